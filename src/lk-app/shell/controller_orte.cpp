// Favourites and the jump bar: the controller's copies of both lists, the star and its menu, opening a
// favourite or a mark, adding the current folder, and writing either list into the settings file.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

#include <filesystem>

#include <fmt/format.h>

#include "lk-app/editor/editorprozess.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/orte/favoritenfenster.h"
#include "lk-app/orte/laufwerke.h"
#include "lk-app/orte/smb.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/seiten/pfadanzeige.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/sprungleiste.h"
#include "lk-app/seiten/symbole.h"
#include "lk-app/seiten/trenner.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"

namespace {

using qtext::qs_repariert;

// The name a new favourite or mark proposes: the last component, or the volume's name for a root.
std::string name_vorschlag(const std::string& pfad) {
    if (::seite::eltern(pfad)) return pfadanzeige::name_von(pfad);
    return laufwerke::anzeigename(pfad);
}

}  // namespace

// Turns a menu tag into a page. 1 and 2 stand for the pages 0 and 1; every other value, such as
// the 0 used by "Gehe zu", means the active page. The menu actions call this when they are
// triggered, so tag 0 follows a change of page made after the menu was built.
int LKController::seite_aus(int tag) const {
    if (tag == 1 || tag == 2) return tag - 1;
    return aktive_seite_;
}

// The path alone does not tell, since an ordinary folder on a server is remote too; the kind of
// its source decides. A path without a source counts as no archive. Favourites and jump bar both
// refuse such paths.
bool LKController::archiv_auf_server(const std::string& pfad) const {
    if (!entfernt::ist_entfernt(pfad)) return false;
    const Ortsquelle* q = quelle_fuer(pfad);
    return q && q->art() == OrtArt::Archiv;
}

// ---------------------------------------------------------------------------------------------------------
// Favourites

void LKController::favoriten_laden() {
    auto e = einstellungen::laden();
    if (!e) {
        melden(fmt::format("Favoriten nicht lesbar, werden nicht überschrieben: {}", e.error()));
        // The remembered error blocks writing in favoriten_uebernehmen until a later load
        // succeeds; otherwise the next change would replace an unreadable file's list. The list in
        // memory stays, and the menu is still built so that its commands are there.
        favoriten_fehler_ = e.error();
        gehe_zu_bauen();
        return;
    }
    favoriten_aus(e->favoriten);
}

void LKController::favoriten_aus(const std::optional<std::vector<favoriten::Favorit>>& liste) {
    // A list arriving here comes from settings that could be read, so saving is allowed again.
    favoriten_fehler_.reset();
    std::vector<favoriten::Favorit> neu;
    if (liste && !liste->empty()) {
        neu = *liste;
    } else {
        // No list in the settings yet (the default text carries an empty one): the older file is taken over
        // once; without it, an installation converted from the older files would start without its favourites.
        auto alt = favoriten::laden_aus((konfig::ordner() / "favoriten.yaml").string());
        if (!alt) {
            melden(fmt::format("Alte Favoriten nicht lesbar: {}", alt.error()));
        } else if (!alt->empty()) {
            // Entries without a date get today's, separators stay without one. The list is written
            // into the settings at once, so the next load finds it there and does not come back to
            // the older file. If that write fails, the list is still used for this run.
            neu = std::move(*alt);
            for (auto& f : neu)
                if (!f.angelegt && !f.ist_trenner()) f.angelegt = favoriten::heute();
            if (auto fehler = favoriten::in_einstellungen({"favoriten"}, neu))
                melden(fmt::format("Favoriten nicht übernommen: {}", *fehler));
        }
    }
    // An unchanged list normally needs no work, but a menu never filled must still be built: at a
    // first start without favourites, neu and favoriten_ are both empty, and returning here would
    // leave "Gehe zu" without any of its commands.
    const bool leeres_menue = gehe_zu_ && gehe_zu_->isEmpty();
    if (neu == favoriten_ && !leeres_menue) return;
    favoriten_ = std::move(neu);
    favoriten_gezeigt();
}

// Takes the whole new list, not a single change. It is shown even when saving fails or is blocked
// by favoriten_fehler_; the failure is only reported, and the file keeps its older content.
void LKController::favoriten_uebernehmen(std::vector<favoriten::Favorit> liste) {
    favoriten_ = std::move(liste);
    if (favoriten_fehler_) {
        melden(fmt::format("Favoriten nicht gespeichert, die Datei ist nicht lesbar: {}", *favoriten_fehler_));
    } else if (auto fehler = favoriten::in_einstellungen({"favoriten"}, favoriten_)) {
        melden(fmt::format("Favoriten nicht gespeichert: {}", *fehler));
    }
    favoriten_gezeigt();
}

bool LKController::ist_favorit(const std::string& pfad) const {
    // Favourites are stored as repaired UTF-8 and, for shares, under the symbolic name. The page
    // may show the same folder by its mount path, so both spellings are compared.
    const std::string text = lk_vfs::utf8_reparieren(pfad);
    const std::string symbolisch = lk_vfs::utf8_reparieren(smb::als_name(pfad));
    for (const auto& f : favoriten_)
        if (!f.ist_trenner() && (f.pfad == text || f.pfad == symbolisch)) return true;
    return false;
}

void LKController::stern_setzen(int s) {
    Panel& p = seite(s);
    if (p.ansicht) p.ansicht->stern_setzen(ist_favorit(p.pfad));
}

// Fills the star's menu as well as "Gehe zu". The tag decides at the click which page opens the
// favourite. With pfad given, the matching entry gets a tick; "Gehe zu" passes none, because it
// does not belong to one page.
void LKController::favoriten_eintraege(QMenu* menue, int tag, const std::optional<std::string>& pfad) {
    const std::vector<favoriten::Favorit> liste = favoriten_;
    // A list made up of separators alone counts as empty too.
    const bool keine = std::ranges::none_of(liste, [](const favoriten::Favorit& f) { return !f.ist_trenner(); });
    if (keine) {
        menue->addAction(QStringLiteral("Noch keine Favoriten"))->setEnabled(false);
        return;
    }
    int nummer = 0;
    for (const auto& g : trenner::gliedern(liste)) {
        if (g.ist_trenner()) {
            trenner::eintragen(menue, g.linie, g.titel);
            continue;
        }
        const favoriten::Favorit& f = *g.eintrag;
        ++nummer;
        // The short path follows the name, set apart by four blanks (menus show plain text only).
        QAction* a = menue->addAction(qs_repariert(f.name + "    " + favoriten::kurz(f.pfad)));
        a->setIcon(symbole::sf(pfadanzeige::symbol(f.pfad)));
        a->setToolTip(qs_repariert(f.pfad));
        a->setData(qs_repariert(f.pfad));
        a->setProperty("tag", tag);
        if (pfad && lk_vfs::utf8_reparieren(*pfad) == f.pfad) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        // Only favourites are counted, separators use up no number: in the list A, separator, B
        // the second favourite B gets Ctrl+2. Qt's digit keys follow one another, so Key_0 + 2 is
        // Key_2; from the tenth favourite on no digit is left.
        if (nummer <= 9) a->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + nummer)));
        // Copied for the lambda, because the list that f refers to ends with this function while
        // the action lives on.
        const std::string ziel = f.pfad;
        connect(a, &QAction::triggered, this, [this, tag, ziel] { favorit_oeffnen(seite_aus(tag), ziel); });
    }
}

QMenu* LKController::favoriten_menue(int s) {
    const std::string pfad = seite(s).pfad;
    auto* m = new QMenu(ui_ ? static_cast<QWidget*>(ui_->fenster) : nullptr);
    m->setToolTipsVisible(true);
    // The page is passed as s + 1, because tag 0 would mean the active page.
    favoriten_eintraege(m, s + 1, pfad);
    m->addSeparator();
    QAction* dazu = m->addAction(QStringLiteral("Aktuellen Ordner hinzufügen …"));
    dazu->setEnabled(!ist_favorit(pfad));
    connect(dazu, &QAction::triggered, this, [this, s] { favorit_hinzufuegen(s); });
    connect(m->addAction(QStringLiteral("Favoriten verwalten …")), &QAction::triggered, this,
            [this] { favoriten_verwalten(); });
    return m;
}

// popup returns at once, so the menu has to outlive this call; the attribute lets Qt delete it
// when it closes. Pass only menus built for this one showing, never the lasting gehe_zu_. The menu
// opens two pixels below the anchor's lower edge.
void LKController::menue_unter(QMenu* menue, QWidget* anker) {
    menue->setAttribute(Qt::WA_DeleteOnClose);
    menue->popup(anker->mapToGlobal(QPoint(0, anker->height() + 2)));
}

void LKController::favoriten_zeigen(int s) {
    if (ui_) menue_unter(favoriten_menue(s), ui_->seiten[static_cast<std::size_t>(s & 1)]->stern());
}

void LKController::favorit_oeffnen(int s, const std::string& pfad) {
    // Server and share paths are symbolic and unknown to the local file system, so they are sorted
    // out before is_directory is asked. With the error code an unreadable path gives false instead
    // of an exception, and the page stays where it is.
    if (entfernt::zerlegen(pfad)) return server_pfad_oeffnen(s, pfad);
    if (auto ort = smb::zerlegen(pfad)) return smb_oeffnen(s, ort->name, ort->innen);
    std::error_code ec;
    if (std::filesystem::is_directory(pfad, ec)) return springen(s, pfad);
    melden(fmt::format("Favorit nicht erreichbar: {}", pfad));
}

void LKController::favorit_hinzufuegen(int s) {
    const std::string pfad = seite(s).pfad;
    // All reasons for a refusal are checked before the dialog, so no name is asked for a path that
    // cannot be stored.
    if (archiv_auf_server(pfad)) {
        QApplication::beep();
        return status(1, "Ein Archiv auf einem Server lässt sich nicht als Favorit ablegen.");
    }
    if (ist_favorit(pfad)) return status(1, "Der Ordner ist schon ein Favorit.");
    // The settings file is UTF-8 text: a path with other bytes could not be read back as itself.
    if (lk_vfs::utf8_reparieren(pfad) != pfad) {
        QApplication::beep();
        return status(1, "Der Pfad ist kein gültiger UTF-8-Text und lässt sich nicht als Favorit ablegen.");
    }
    auto name = dialoge::name_abfragen("Als Favorit hinzufügen", pfad, name_vorschlag(pfad), "Hinzufügen");
    // Cancelled: nothing is stored, and the keyboard goes back from the dialog to the page.
    if (!name) return fokus(s);
    auto liste = favoriten_;
    // A folder inside a share is stored under its symbolic name, so the favourite does not depend
    // on where the share is mounted at the moment.
    liste.push_back(favoriten::Favorit{.name = *name, .pfad = smb::als_name(pfad), .angelegt = favoriten::heute()});
    favoriten_uebernehmen(std::move(liste));
    fokus(s);
}

void LKController::favoriten_verwalten() {
    if (!favoriten_fenster_) {
        favoriten_fenster_ = new favoritenfenster::FavoritenFenster(
            [this](const std::vector<favoriten::Favorit>& liste) { favoriten_uebernehmen(liste); },
            ui_ ? static_cast<QWidget*>(ui_->fenster) : nullptr);
        // Closing only hides the window, so the pointer stays valid and the same window is shown
        // again next time. Its callback always hands back the complete list.
        favoriten_fenster_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    favoriten_fenster_->zeigen(favoriten_);
}

// An open favourites window follows every change of the list made elsewhere, so that its next change
// cannot hand back a list without the favourites added meanwhile.
void LKController::favoriten_gezeigt() {
    if (favoriten_fenster_ && favoriten_fenster_->isVisible()) favoriten_fenster_->auffrischen(favoriten_);
    gehe_zu_bauen();
    // Both stars are set, since either page may show the folder that was added or removed.
    if (ui_) {
        stern_setzen(0);
        stern_setzen(1);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Jump bar

bool LKController::sprung_gezeigt() const { return sprung_an_.value_or(false); }

sprungleiste::Sprungleiste* LKController::sprung_ansicht() const {
    return ui_ ? static_cast<sprungleiste::Sprungleiste*>(ui_->sprungleiste) : nullptr;
}

void LKController::sprung_anwenden(const einstellungen::Sprungleiste& leiste) {
    // Without an explicit setting the bar is shown exactly when it has marks: three marks and no
    // "anzeigen" give true, an empty list gives false.
    const bool an = leiste.anzeigen.value_or(!leiste.eintraege.empty());
    // sprung_an_ is empty before the first call, and an empty optional equals neither true nor
    // false. So the first call always goes through, even with no marks and the bar off.
    if (sprung_an_ == an && sprung_ == leiste.eintraege) return;
    sprung_ = leiste.eintraege;
    sprung_an_ = an;
    if (ui_) {
        sprung_ansicht()->setzen(sprung_);
        ui_->sprungleiste_an = an;
        anordnen();
    }
    // The menu carries the tick of "Sprungleiste zeigen", which would otherwise keep the old
    // state.
    gehe_zu_bauen();
}

void LKController::sprung_klick(std::size_t index, bool andere_seite) {
    if (index >= sprung_.size()) return;
    // A mark may be written with ~ in the settings; it is expanded here, because favorit_oeffnen
    // hands local paths to the file system as they stand.
    const std::string pfad = pfadanzeige::tilde(sprung_[index].pfad);
    favorit_oeffnen(andere_seite ? 1 - aktive_seite_ : aktive_seite_, pfad);
}

void LKController::sprung_aktuell() { sprung_hinzufuegen(smb::als_name(seite(aktive_seite_).pfad)); }

void LKController::sprung_hinzufuegen(const std::string& pfad) {
    if (archiv_auf_server(pfad)) {
        QApplication::beep();
        return status(1, "Ein Archiv auf einem Server lässt sich nicht in die Sprungleiste legen.");
    }
    const std::string text = lk_vfs::utf8_reparieren(pfad);
    auto liste = sprung_;
    for (const auto& m : liste)
        if (m.pfad == text) return status(1, "Der Ordner ist schon in der Sprungleiste.");
    // Like the favourites, marks live in a UTF-8 file. A difference from the repaired text means
    // the path has other bytes and could not be read back as itself.
    if (text != pfad) {
        QApplication::beep();
        return status(1, "Der Pfad ist kein gültiger UTF-8-Text und lässt sich nicht in die Sprungleiste legen.");
    }
    std::string name;
    // For the share itself, where innen is "/", the connection's name is proposed; a folder
    // further inside gets its last component like any other path.
    if (auto ort = smb::zerlegen(text); ort && ort->innen == "/") name = ort->name;
    else name = name_vorschlag(text);
    liste.push_back(favoriten::Favorit{.name = name, .pfad = text, .angelegt = favoriten::heute()});
    // A mark that did not reach the file is not reported as added.
    if (sprung_speichern(liste, sprung_gezeigt() ? std::nullopt : std::optional<bool>(true)))
        status(1, fmt::format("„{}“ zur Sprungleiste hinzugefügt", name));
}

void LKController::sprung_umbenennen(std::size_t index) {
    if (index >= sprung_.size()) return;
    // Changes are made on a copy; sprung_ itself is not touched until sprung_speichern has written
    // the file and the settings are applied again. A failed save thus leaves no half-changed list
    // in memory.
    auto liste = sprung_;
    auto name = dialoge::name_abfragen("Sprungmarke umbenennen", liste[index].pfad, liste[index].name, "Umbenennen");
    if (!name) return;
    liste[index].name = *name;
    sprung_speichern(liste, std::nullopt);
}

void LKController::sprung_entfernen(std::size_t index) {
    if (index >= sprung_.size()) return;
    auto liste = sprung_;
    // Copied before the erase, since the status line still needs it afterwards.
    const std::string name = liste[index].name;
    liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(index));
    if (sprung_speichern(liste, std::nullopt)) status(1, fmt::format("Sprungmarke „{}“ entfernt", name));
}

void LKController::sprung_bearbeiten() {
    // The settings file is made sure to exist, so the section can be edited right away.
    auto datei = einstellungen::anlegen();
    if (!datei) return melden(fmt::format("Einstellungen nicht angelegt: {}", datei.error().anzeige()));
    // The YAML path names the section sprungleiste, eintraege for the editor to open at;
    // einstellungen() opens the same file without one.
    editorprozess::oeffnen(datei->string(), false,
                           yaml_baum::Pfad{yaml_baum::Teil::schluessel("sprungleiste"), yaml_baum::Teil::schluessel("eintraege")});
}

void LKController::einstellungen() {
    auto datei = einstellungen::anlegen();
    if (!datei) return melden(fmt::format("Einstellungen: {}", datei.error().anzeige()));
    editorprozess::oeffnen(datei->string(), false);
}

// Writes the same marks again and turns over what is shown now, not what the file says. A bar
// visible only because it has marks therefore gets an explicit "false".
void LKController::sprung_umschalten() { sprung_speichern(sprung_, !sprung_gezeigt()); }

// Makes two separate writes, first the marks, then the optional switch; if the first fails, the
// second is skipped. If only the second fails, the marks are already in the file, and the function
// still returns false. sprung_ is not assigned here: it follows from applying the settings again.
bool LKController::sprung_speichern(const std::vector<favoriten::Favorit>& liste, std::optional<bool> zeigen) {
    std::optional<std::string> fehler = favoriten::in_einstellungen({"sprungleiste", "eintraege"}, liste);
    if (!fehler && zeigen)
        if (auto r = einstellungen::einstellung_setzen("sprungleiste", "anzeigen", *zeigen ? "true" : "false"); !r)
            fehler = r.error();
    // What the file holds now is what the bar shows; the error is the last word in the status line.
    einstellungen_anwenden();
    if (fehler) melden(fmt::format("Sprungleiste nicht gespeichert: {}", *fehler));
    return !fehler;
}
