// Columns of the file tables: building them from the configured list, the header menu, showing and hiding,
// the delayed save of order and widths into the settings file, the fit width and sorting by header click.
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>

#include <cmath>
#include <fmt/format.h>

#include "lk-app/shell/controller.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/spaltenmenue.h"
#include "lk-app/seiten/tabelle.h"

namespace {

// How long after the last move or resize the layout is written.
constexpr std::chrono::milliseconds SICHERN_NACH{800};

// Returns the first failing step's message instead of showing it, so that the caller decides how
// to report it. The file is read afresh each time and only the columns are worked into its text.
std::expected<void, std::string> spalten_schreiben(const std::vector<Spalte>& liste,
                                                   const std::map<std::string, double>& breiten) {
    // A first save writes the whole default text first, so that nothing else goes missing from the file.
    const auto pfad = einstellungen::anlegen();
    if (!pfad) return std::unexpected(pfad.error().anzeige());
    auto text = einstellungen::text_lesen(*pfad);
    if (!text) return std::unexpected(text.error());
    auto neu = spalten::in_einstellungen(*text, pfad->string(), liste, breiten);
    if (!neu) return std::unexpected(neu.error());
    // A layout that yields the same text leaves the file untouched.
    if (*neu == *text) return {};
    if (auto r = konfig::ersetzen(*pfad, *neu); !r) return std::unexpected(r.error().anzeige());
    return {};
}

}  // namespace

// Without ids the standard columns apply. A list that is present is taken as it is, and names it
// doesn't recognise are reported while the remaining columns still take effect.
void LKController::spalten_anwenden(const std::optional<std::vector<std::string>>& ids,
                                    const std::map<std::string, double>& breiten) {
    auto r = spalten::aus_ids(ids ? *ids : std::vector<std::string>{});
    if (!ids) r.spalten = spalten::standard();
    if (!r.unbekannt.empty()) {
        std::string namen;
        for (const auto& u : r.unbekannt) namen += (namen.empty() ? "" : ", ") + u;
        melden(fmt::format("Einstellungen: unbekannte Spalte {}", namen));
    }
    // Applying the same values again stops here and spares both tables a rebuild. spalten_gebaut_
    // forces the first build, even when the values equal what the members already hold.
    if (r.spalten == spalten_ && breiten == breiten_ && spalten_gebaut_) return;
    spalten_ = std::move(r.spalten);
    breiten_ = breiten;
    spalten_aufbauen();
}

// Returns null while there is no window or no page, so callers must check it. The mask brings the
// page number to 0 or 1.
QHeaderView* LKController::spalten_kopf(int s) const {
    if (!ui_ || !ui_->seiten[static_cast<std::size_t>(s & 1)]) return nullptr;
    return ui_->seiten[static_cast<std::size_t>(s & 1)]->tabelle()->horizontalHeader();
}

void LKController::spalten_aufbauen() {
    spalten_gebaut_ = true;
    // While this is set, spalten_spaeter_sichern ignores header changes; otherwise the rebuild's
    // own moves and resizes would be saved as if the user had made them.
    baut_spalten_ = true;
    spaltenmenue::Handler h;
    h.umschalten = [this](const QVariant& d) { spalte_umschalten(d); };
    h.breiten_zurueck = [this] { spalten_breiten_zurueck(); };
    h.standard = [this] { spalten_standard(); };
    delete kopf_menue_;
    kopf_menue_ = spaltenmenue::bauen(spalten_, h, ui_ ? ui_->fenster : nullptr);
    for (int s = 0; s < 2; ++s) {
        auto* w = ui_ ? ui_->seiten[static_cast<std::size_t>(s)] : nullptr;
        if (!w) continue;
        Panel& p = seite(s);
        const auto cursor = w->cursor();
        // Drops the cached per-file values, which the cells then ask for again. The list number
        // stays as it is, so answers already under way for this listing are still accepted.
        p.werte.clear();
        w->spalten_neu(spalten_, breiten_, cursor);
    }
    // Comes after the rebuild because the sort arrow is placed by the column's position in the new
    // list.
    for (int s = 0; s < 2; ++s) sortier_anzeige(s);
    baut_spalten_ = false;
}

// Takes both arguments by value, so callers can pass spalten_ and breiten_ themselves. A failed
// write is only reported: the new columns still apply to the running program.
void LKController::spalten_setzen(std::vector<Spalte> liste, std::map<std::string, double> breiten) {
    spalten_ = std::move(liste);
    breiten_ = std::move(breiten);
    if (auto r = spalten_schreiben(spalten_, breiten_); !r) melden(fmt::format("Spalten nicht gespeichert: {}", r.error()));
    spalten_aufbauen();
}

// The menu hands over the column's id as a string; any other type or an unknown id changes
// nothing.
void LKController::spalte_umschalten(const QVariant& daten) {
    if (daten.typeId() != QMetaType::QString) return;
    const auto s = spalten::aus_id(daten.toString().toStdString());
    if (!s) return;
    spalten_setzen(spalten::umschalten(spalten_, *s), breiten_);
}

// The empty map drops every stored width, while the columns and their order stay.
void LKController::spalten_breiten_zurueck() { spalten_setzen(spalten_, {}); }

void LKController::spalten_standard() { spalten_setzen(spalten::standard(), {}); }

// Each change outdates the timers before it by raising the number. With changes at 0, 300 and 700
// ms the timers fire at 800, 1100 and 1500 ms, and only the last one saves.
void LKController::spalten_spaeter_sichern(int s) {
    if (baut_spalten_) return;
    // Both pages share one layout, so the header that was changed last is the one read when
    // saving.
    spalten_seite_ = s & 1;
    const auto nummer = ++spalten_sicher_nummer_;
    zeitgeber_->einmal(SICHERN_NACH, [this, nummer] {
        if (nummer == spalten_sicher_nummer_) spalten_sichern();
    });
}

// Walks the header in visual order to get the new list. If the third of three columns is dragged
// to the front, logicalIndex gives 2, 0, 1 and the list is stored in that order. spalten_setzen
// then rebuilds both pages, which brings the other page to the same layout.
void LKController::spalten_sichern() {
    auto* k = spalten_kopf(spalten_seite_);
    if (!k) return;
    std::vector<Spalte> liste;
    // Starts from the stored widths so that columns not shown at the moment keep theirs.
    auto breiten = breiten_;
    for (int v = 0; v < k->count(); ++v) {
        const int logisch = k->logicalIndex(v);
        if (logisch < 0 || static_cast<std::size_t>(logisch) >= spalten_.size()) continue;
        const Spalte sp = spalten_[static_cast<std::size_t>(logisch)];
        liste.push_back(sp);
        breiten[std::string(spalten::id(sp))] = spalten::gerundet(k->sectionSize(logisch));
    }
    if (!liste.empty()) spalten_setzen(std::move(liste), std::move(breiten));
}

// Measures the title and every row's cell text and lets spalten::passende_breite choose from the
// two. A column that doesn't exist gets 100.
double LKController::passende_breite(int s, int spalte) {
    auto* k = spalten_kopf(s);
    if (!k || spalte < 0 || spalte >= k->count() || static_cast<std::size_t>(spalte) >= spalten_.size()) return 100;
    const Spalte sp = spalten_[static_cast<std::size_t>(spalte)];
    QFont normal = QApplication::font();
    QFont fett = normal;
    fett.setBold(true);
    const QFontMetricsF mn(normal), mf(fett);
    const double titel = mn.horizontalAdvance(QString::fromUtf8(spalten::titel(sp).data(),
                                                                static_cast<qsizetype>(spalten::titel(sp).size())));
    const bool endung = std::find(spalten_.begin(), spalten_.end(), Spalte::endung) != spalten_.end();
    Panel& p = seite(s);
    double zelle = 0;
    for (std::size_t z = 0; z < p.zeilen(); ++z) {
        const lk_vfs::Eintrag* e = p.eintrag(z);
        const bool hoch = p.hoch_zeile() && z == 0;
        const auto text = QString::fromStdString(::seite::zellen_text(p, sp, e, endung));
        // Folder names and the row leading up are measured in bold; with the normal font the
        // result would be too narrow for them.
        const bool bold = sp == Spalte::name && (hoch || (e && e->ist_ordner()));
        zelle = std::max(zelle, (bold ? mf : mn).horizontalAdvance(text));
    }
    // The save reads the header only when its timer fires, so it picks up the width the caller has
    // set by then.
    spalten_spaeter_sichern(s);
    return spalten::passende_breite(sp, titel, zelle);
}

void LKController::kopf_geklickt(int s, int spalte) {
    if (spalte < 0 || static_cast<std::size_t>(spalte) >= spalten_.size()) return;
    const Spalte sp = spalten_[static_cast<std::size_t>(spalte)];
    // Values of these columns arrive one by one from a background lookup, so there is nothing
    // complete to sort by. The arrow is put back on the column that is really in force.
    if (spalten::je_datei(sp)) {
        QApplication::beep();
        melden(fmt::format("Nach „{}“ lässt sich nicht sortieren (wird je Datei abgefragt)", spalten::titel(sp)));
        sortier_anzeige(s);
        return;
    }
    Panel& p = seite(s);
    std::optional<std::string> name;
    // The cursor follows its entry by name, because sorting moves the rows. Where there is no
    // entry, as on a row without one, the old row number is kept.
    std::size_t alt = 0;
    if (p.ansicht) {
        if (auto c = p.ansicht->cursor()) {
            alt = *c;
            if (const auto* e = p.eintrag(*c)) name = e->name;
        }
    }
    // A second click on the same column turns the direction round; a different column starts
    // ascending.
    if (p.sortierung == sp) {
        p.absteigend = !p.absteigend;
    } else {
        p.sortierung = sp;
        p.absteigend = false;
    }
    spalten::sortieren(p.eintraege, p.sortierung, p.absteigend);
    std::size_t zeile = alt;
    if (name) {
        if (auto z = markierung::Zeilen{p.eintraege, p.hoch_zeile()}.zeile_von_name(*name))
            zeile = static_cast<std::size_t>(*z);
    }
    // An empty table gets no cursor at all.
    if (p.ansicht) p.ansicht->zeilen_neu(p.zeilen(), p.zeilen() ? std::optional<std::size_t>(zeile) : std::nullopt);
    sortier_anzeige(s);
}

void LKController::sortier_anzeige(int s) {
    auto* w = ui_ ? ui_->seiten[static_cast<std::size_t>(s & 1)] : nullptr;
    if (!w) return;
    const Panel& p = seite(s);
    // Stays -1 when the sort column is hidden; the order of the entries isn't touched by that.
    int index = -1;
    for (std::size_t i = 0; i < spalten_.size(); ++i)
        if (spalten_[i] == p.sortierung) index = static_cast<int>(i);
    w->sortier_anzeige(index, p.absteigend);
}

void LKController::spalte_verschoben(int s) { spalten_spaeter_sichern(s); }

void LKController::spalte_verbreitert(int s, bool vom_nutzer) {
    // Width changes made by the program itself are not saved.
    if (vom_nutzer) spalten_spaeter_sichern(s);
}
