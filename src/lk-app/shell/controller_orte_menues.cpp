// The places' menus and ways to a folder: the "Gehe zu" menu, the typed path (Strg+L), the path menu with its
// commands, the drives menu and the drive button's title, and opening server and share locations.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QUrl>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/orte/laufwerke.h"
#include "lk-app/orte/laufwerkfenster.h"
#include "lk-app/orte/smb.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/qtext.h"
#include "lk-app/seiten/kopf.h"
#include "lk-app/seiten/pfadanzeige.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/menuezeile.h"
#include "lk-app/seiten/symbole.h"
#include "lk-app/seiten/trenner.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/extern_start.h"
#include "lk-app/shell/hauptfenster.h"

namespace fs = std::filesystem;

namespace {

// Used in two directions: the drives menu puts it between name and path, and laufwerk_titel cuts a
// drive's name at its first occurrence.
constexpr std::string_view STRICH = "  –  ";

using qtext::qs_repariert;

// An unset and an empty HOME are treated alike, so callers never get an empty path: the drives
// menu then leaves out its item, and a failed mount falls back to "/".
std::optional<std::string> heim() {
    const char* h = std::getenv("HOME");
    if (!h || !*h) return std::nullopt;
    return std::string(h);
}

// The error code form does not throw: a missing or unreachable path is simply no folder.
bool ist_ordner(const std::string& pfad) {
    std::error_code ec;
    return fs::is_directory(pfad, ec);
}

// symlink_status does not follow a link, so a broken link counts as present and can still be shown
// in its folder.
bool vorhanden(const std::string& pfad) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(pfad, ec));
}

// A path inside a share without any normal component counts as none.
std::optional<std::string> unterpfad(const std::optional<std::string>& innen) {
    // The test goes by components, but the text comes back unchanged: "/" and "/./.." give
    // nothing, "/Filme/Alt" gives "/Filme/Alt". With nothing, the connection's own start folder is
    // used.
    if (!innen) return std::nullopt;
    for (const auto& teil : fs::path(*innen))
        if (teil != "/" && teil != "." && teil != ".." && !teil.empty()) return innen;
    return std::nullopt;
}

// The kinds of sign-in of an SFTP entry as its badge names them; only the exact lower-case words count.
std::string_view anmeldeart(const std::optional<std::string>& a) {
    // A missing value or any other spelling ends up as "Agent".
    if (a == "schluessel") return "Schlüssel";
    if (a == "passwort") return "Passwort";
    return "Agent";
}

// A small grey heading inside a menu, as the separators of the lists draw theirs.
void kopfzeile(QMenu* m, const char* titel) { trenner::eintragen(m, false, std::string(titel)); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// "Gehe zu"

void LKController::gehe_zu_bauen() {
    // Rebuilt as a whole after each change of the favourites or the jump bar; clear() deletes the
    // actions owned by the menu and their connections with them. Before the menu bar exists there
    // is nothing to fill.
    if (!gehe_zu_) return;
    gehe_zu_->clear();
    gehe_zu_->setToolTipsVisible(true);
    // Tag 0 lets each command find the active page when it is triggered, so a change of page needs
    // no rebuild.
    pfad_befehle(gehe_zu_, 0);
    gehe_zu_->addSeparator();
    QAction* fav = gehe_zu_->addAction(QStringLiteral("Favoriten …"));
    fav->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(fav, &QAction::triggered, this, [this] { favoriten_zeigen(aktive_seite_); });
    connect(gehe_zu_->addAction(QStringLiteral("Aktuellen Ordner hinzufügen …")), &QAction::triggered, this,
            [this] { favorit_hinzufuegen(aktive_seite_); });
    connect(gehe_zu_->addAction(QStringLiteral("Favoriten verwalten …")), &QAction::triggered, this,
            [this] { favoriten_verwalten(); });
    gehe_zu_->addSeparator();
    connect(gehe_zu_->addAction(QStringLiteral("Aktuellen Ordner zur Sprungleiste")), &QAction::triggered, this,
            [this] { sprung_aktuell(); });
    QAction* zeigen = gehe_zu_->addAction(QStringLiteral("Sprungleiste zeigen"));
    zeigen->setCheckable(true);
    zeigen->setChecked(sprung_gezeigt());
    connect(zeigen, &QAction::triggered, this, [this] { sprung_umschalten(); });
    gehe_zu_->addSeparator();
    favoriten_eintraege(gehe_zu_, 0, std::nullopt);
}

void LKController::pfad_eingeben(int s) {
    dialoge::Dialogfrage f;
    f.titel = "Gehe zu";
    f.nachricht = "Ordner oder Datei, ~ steht für den Benutzerordner, /sftp:name/… für einen Server.";
    f.vorgabe = lk_vfs::utf8_reparieren(seite(s).pfad);
    f.knoepfe = {"Öffnen", "Abbrechen"};
    const auto a = dialoge::fragen(f);
    // Comes before the button is checked, so the page gets the keyboard back after a cancel as
    // well.
    fokus(s);
    if (a.knopf != 0) return;
    pfad_oeffnen(s, a.text.value_or(""));
}

// Works out in order what was typed: a server, a share, a local folder, then any other existing
// local entry, which is shown in its folder with the cursor on it. Only when none fits is there a
// message, and the page stays as it is.
void LKController::pfad_oeffnen(int s, const std::string& eingabe) {
    std::string text = qtext::getrimmt(eingabe);
    if (text.empty()) return;
    // Without the slash, "sftp:web/etc" would be taken as a folder name relative to the page; it
    // becomes "/sftp:web/etc".
    if (text.starts_with("sftp:") || text.starts_with("smb:")) text.insert(0, "/");
    text = pfadanzeige::tilde(text);
    // Relative input counts from the page's folder: "docs" typed on /home/a becomes /home/a/docs.
    std::string ziel = text.starts_with('/') ? text : ::seite::verbinden(seite(s).pfad, text);
    // "a/../b" and "./x" are read as written, without asking the file system.
    if (!entfernt::ist_entfernt(ziel) && !smb::ist_smb_pfad(ziel)) {
        ziel = fs::path(ziel).lexically_normal().string();
        // Normalising can leave a slash at the end, as "/a/b/.." turns into "/a/", and it is taken
        // off here. The size check keeps the root "/" whole.
        if (ziel.size() > 1 && ziel.ends_with('/')) ziel.pop_back();
    }
    if (entfernt::zerlegen(ziel)) return server_pfad_oeffnen(s, ziel);
    if (auto ort = smb::zerlegen(ziel)) return smb_oeffnen(s, ort->name, ort->innen);
    if (ist_ordner(ziel)) return springen(s, ziel);
    if (vorhanden(ziel)) {
        if (auto oben = ::seite::eltern(ziel)) {
            laden_oder_melden(s, *oben, ::seite::letzter_teil(ziel));
            return fokus(s);
        }
    }
    melden(fmt::format("„{}“ gibt es nicht.", ziel));
}

void LKController::server_pfad_oeffnen(int s, const std::string& pfad) {
    auto ort = entfernt::zerlegen(pfad);
    if (!ort) return;
    // Checked before anything is loaded, so a name missing from the settings gives a clear message
    // instead of a failed connection.
    if (!entfernt::verbindung(ort->name))
        return melden(fmt::format("Keine Verbindung „{}“ in den Einstellungen (verbindungen)", ort->name));
    // Only the connection itself ("/sftp:NAME", with or without "/"): its own start folder.
    const std::string wurzel = "/sftp:" + ort->name;
    // "/sftp:web" and "/sftp:web/" both load the bare connection, while "/sftp:web/etc" goes on
    // below with its path. The bare form must stay bare: with a path added it would no longer ask
    // for the start folder.
    if (pfad == wurzel || pfad == wurzel + "/") {
        laden_oder_melden(s, wurzel, std::nullopt);
        return fokus(s);
    }
    springen(s, entfernt::pfad(ort->name, ort->pfad));
}

// ---------------------------------------------------------------------------------------------------------
// SMB shares on a page

namespace {

// Last step of smb_oeffnen, reached either at once or after the mount, when the share is available
// under punkt. A path inside the share wins over the start folder of the connection.
void smb_zeigen(LKController& c, int s, const einstellungen::Verbindung& v, const std::string& punkt,
                const std::optional<std::string>& innen) {
    std::string ziel;
    if (innen) {
        // innen counts from the share's root, so its leading slashes are removed before joining:
        // "/Filme" with the mount point /mnt/nas gives /mnt/nas/Filme.
        std::string_view rest = *innen;
        while (rest.starts_with('/')) rest.remove_prefix(1);
        ziel = ::seite::verbinden(punkt, std::string(rest));
    } else {
        ziel = smb::start(v, punkt);
    }
    if (ist_ordner(ziel)) return c.springen(s, ziel);
    if (vorhanden(ziel)) {
        if (auto oben = ::seite::eltern(ziel)) {
            c.laden_oder_melden(s, *oben, ::seite::letzter_teil(ziel));
            return c.fokus(s);
        }
    }
    c.melden(fmt::format("{}: „{}“ gibt es nicht.", v.name, ziel));
    const Panel& p = c.seite(s);
    // A page without entries that stands on a root has nothing useful to show, so it gets the top
    // of the share instead. A page with content keeps its folder and only the message appears.
    if (p.eintraege.empty() && (!::seite::eltern(p.pfad) || entfernt::ist_wurzel(p.pfad))) c.springen(s, punkt);
    c.fokus(s);
}

// The sign-in question of a share, asked on the main thread for the mount thread.
std::optional<smb::Anmeldung> anmelden_fragen(const smb::Anmeldefrage& frage) {
    std::optional<smb::Anmeldung> antwort;
    // The mount thread waits here until the dialogs are done. That is what makes it valid for the
    // lambda to hold references to frage and antwort.
    hauptfaden::ausfuehren_und_warten([&] {
        std::string benutzer = frage.benutzer;
        if (!frage.nur_passwort) {
            auto b = dialoge::eingabe("Anmelden", fmt::format("Benutzer für „{}“ auf {}:", frage.freigabe, frage.host),
                                      benutzer, "Weiter");
            // Returns from the lambda only: antwort stays empty, which tells the mount that the
            // sign-in was cancelled. The password dialog below does the same.
            if (!b) return;
            benutzer = *b;
        }
        dialoge::Dialogfrage f;
        f.titel = "Anmelden";
        f.nachricht = fmt::format("Passwort von {} für „{}“ auf {}:", benutzer, frage.freigabe, frage.host);
        f.vorgabe = "";
        f.geheim = true;
        f.knoepfe = {"Anmelden", "Abbrechen"};
        auto a = dialoge::fragen(f);
        if (a.knopf != 0 || !a.text) return;
        antwort = smb::Anmeldung{benutzer, std::move(*a.text)};
    });
    return antwort;
}

}  // namespace

// A share already mounted is shown directly. Otherwise the page goes into its reading state and a
// separate thread mounts, because that may wait for the network or for the sign-in dialogs. Its
// result comes back to the main thread, which alone touches the pages.
void LKController::smb_oeffnen(int s, const std::string& name, const std::string& innen_text) {
    auto v = smb::verbindung(name);
    if (!v) return melden(fmt::format("Keine SMB-Verbindung „{}“ in den Einstellungen (verbindungen)", name));
    // A bare "/" is no path of its own here, so opening just the connection leads to its
    // configured start folder.
    const std::optional<std::string> innen = unterpfad(innen_text.empty() ? std::nullopt : std::optional(innen_text));
    if (auto punkt = smb::einbindung(*v)) return smb_zeigen(*this, s, *v, *punkt, innen);

    const std::string url = smb::url(*v);
    // The number identifies this attempt. If the page begins another read meanwhile, the slot
    // holds a different number and the late result is recognised as outdated.
    const std::uint64_t nummer = lesen_beginnen(s, name, lk_vfs::utf8_reparieren(smb::pfad(name, innen.value_or("/"))),
                                                "SMB · verbinde …");
    auto& l = *lesen[static_cast<std::size_t>(s & 1)];
    l.einbinden_titel = fmt::format("Verbinde mit {} …", name);
    l.einbinden_ziel = url;
    // A shared copy of the cancel flag: the thread can go on asking it even after the page's slot
    // was emptied or replaced.
    auto abbruch = l.abbruch;
    status(0, fmt::format("{}: wird eingebunden … (Esc bricht ab)", name));
    protokoll::schreiben(fmt::format("SMB einbinden: {} ({})", name, url));
    std::thread([this, v = *v, s, nummer, innen, abbruch] {
        // Linux allows at most 15 characters for a thread name; a longer one is refused and the
        // name not set.
        pthread_setname_np(pthread_self(), "smb-einbinden");
        auto r = smb::einbinden(v, anmelden_fragen, abbruch.get());
        hauptfaden::posten([this, v, s, nummer, innen, abbruch, r = std::move(r)] {
            // The controller may have gone while the share was being mounted. Comparing the
            // pointer touches none of its members, so this test has to stay first.
            if (controller() != this) return;
            auto& slot = lesen[static_cast<std::size_t>(s & 1)];
            // The page has moved on to something else: even a successful mount is not shown then,
            // only the status line and the header are brought up to date.
            if (!slot || slot->nummer != nummer) {
                status(0, "");
                return kopf_setzen(s);
            }
            // From here on the attempt is over whatever its outcome, so the reading state ends
            // before any branch loads a folder or reports something.
            archiv_lesen_beenden(s, false);
            // A cancel counts even if the mount was finished at the same moment; the page does not
            // jump to the share.
            if (abbruch->load()) {
                status(1, fmt::format("{}: Einbinden abgebrochen.", v.name));
                return kopf_setzen(s);
            }
            status(0, "");
            if (!r) {
                protokoll::schreiben(fmt::format("SMB nicht eingebunden: {}: {}", v.name, r.error()));
                const Panel& p = seite(s);
                // After a failed mount, a page with no entries on a root would stay blank, so the
                // home folder is loaded, or "/" without one. The message follows afterwards, so
                // that the load cannot replace it in the status line.
                if (p.eintraege.empty() && (!::seite::eltern(p.pfad) || entfernt::ist_wurzel(p.pfad)))
                    (void)laden(s, heim().value_or("/"), std::nullopt, 0);
                kopf_setzen(s);
                return melden(fmt::format("{}: {}", v.name, r.error()));
            }
            protokoll::schreiben(fmt::format("SMB eingebunden: {} unter {}", v.name, *r));
            // The settings may have changed during the mount, so the connection is looked up
            // again. If it is gone, the mount point itself is opened.
            if (auto neu = smb::verbindung(v.name)) return smb_zeigen(*this, s, *neu, *r, innen);
            springen(s, *r);
        });
    }).detach();
}

// ---------------------------------------------------------------------------------------------------------
// Path menu and path commands

void LKController::pfad_befehle(QMenu* menue, int tag) {
    // Shared by "Gehe zu" with tag 0 and by the path menu with s + 1; seite_aus turns the tag into
    // a page only when a command is triggered.
    QAction* eingeben = menue->addAction(QStringLiteral("Pfad eingeben …"));
    eingeben->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(eingeben, &QAction::triggered, this, [this, tag] { pfad_eingeben(seite_aus(tag)); });
    QAction* kopieren = menue->addAction(QStringLiteral("Pfad kopieren"));
    kopieren->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    connect(kopieren, &QAction::triggered, this, [this, tag] { pfad_kopieren(seite_aus(tag)); });
    connect(menue->addAction(QStringLiteral("Im Dateimanager zeigen")), &QAction::triggered, this,
            [this, tag] { im_dateimanager(seite_aus(tag)); });
}

QMenu* LKController::pfad_menue(int s) {
    const std::string pfad = seite(s).pfad;
    // Collected from the current folder upwards and then turned round, so the root comes first:
    // /a/b gives /, /a, /a/b.
    std::vector<std::string> kette{pfad};
    while (auto oben = ::seite::eltern(kette.back())) kette.push_back(*oben);
    std::reverse(kette.begin(), kette.end());

    auto* m = new QMenu(ui_ ? static_cast<QWidget*>(ui_->fenster) : nullptr);
    for (std::size_t i = 0; i < kette.size(); ++i) {
        const std::string& glied = kette[i];
        // Menus have no indentation levels of their own: the level is drawn with leading blanks.
        const std::string titel = i == 0 ? laufwerke::anzeigename(glied)
                                         : std::string(2 * std::min<std::size_t>(i - 1, 15), ' ') + "└ " +
                                               pfadanzeige::name_von(glied);
        QAction* a = m->addAction(symbole::sf(pfadanzeige::symbol(glied)), qs_repariert(titel));
        a->setData(qs_repariert(glied));
        a->setProperty("tag", s + 1);
        if (i + 1 == kette.size()) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        // Capturing glied copies the string, which is necessary because kette ends with this
        // function.
        connect(a, &QAction::triggered, this, [this, s, glied] { springen(s, glied); });
    }
    m->addSeparator();
    pfad_befehle(m, s + 1);
    return m;
}

void LKController::pfad_menue_zeigen(int s) {
    if (ui_) menue_unter(pfad_menue(s), ui_->seiten[static_cast<std::size_t>(s & 1)]->kopf());
}

void LKController::pfad_kopieren(int s) {
    const std::string pfad = lk_vfs::utf8_reparieren(seite(s).pfad);
    QApplication::clipboard()->setText(QString::fromStdString(pfad));
    status(1, fmt::format("Pfad kopiert: {}", pfad));
}

// The entry under the cursor is selected, the marks play no part. Everything needed is copied
// before the thread starts, so the thread never reaches into the panel while the page changes.
void LKController::im_dateimanager(int s) {
    const Panel& p = seite(s);
    const lk_vfs::Eintrag* e = nullptr;
    if (p.ansicht)
        if (auto z = p.ansicht->cursor()) e = p.eintrag(*z);
    std::optional<std::string> auswahl;
    if (e) auswahl = ::seite::verbinden(p.pfad, e->name);
    const std::string ordner = p.pfad;
    // The desktop's file manager is asked over D-Bus to select the entry; without one the folder opens.
    std::thread([ordner, auswahl] {
        pthread_setname_np(pthread_self(), "dateimanager");
        if (auswahl) {
            const std::string uri = QUrl::fromLocalFile(QString::fromStdString(*auswahl)).toString(QUrl::FullyEncoded).toStdString();
            // ausfuehren gives something back only on failure. An empty result means the file
            // manager took the request and the thread is done; otherwise xdg-open gets its turn
            // with the folder. Waiting for the reply, for three seconds at most, is what makes a
            // failed request noticeable.
            if (!extern_start::ausfuehren("/usr/bin/dbus-send",
                                          {"--session", "--print-reply", "--reply-timeout=3000",
                                           "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"},
                                          "/"))
                return;
        }
        if (!extern_start::ausfuehren("/usr/bin/xdg-open", {ordner}, "/")) return;
        // Messages belong on the main thread. The controller is looked up there instead of being
        // captured, since it may no longer exist by then.
        hauptfaden::posten([] {
            mit_controller([](Controller& c) { c.melden("Der Dateimanager konnte den Ordner nicht zeigen."); });
        });
    }).detach();
}

// ---------------------------------------------------------------------------------------------------------
// Drives menu

QMenu* LKController::laufwerke_menue(int s) {
    const std::string pfad = seite(s).pfad;
    const auto e = einstellungen::laden();
    // Settings that cannot be read do not prevent the menu; it then uses the default order.
    const einstellungen::Laufwerksmenue reihenfolge = e ? e->laufwerksmenue : einstellungen::Laufwerksmenue{};
    const auto volumes = laufwerke::nach_reihenfolge(laufwerke::liste(), reihenfolge.orte);
    const auto ablagen = laufwerke::nach_reihenfolge(laufwerke::ablagen(), reihenfolge.cloud);
    std::vector<laufwerke::Laufwerk> alle = volumes;
    alle.insert(alle.end(), ablagen.begin(), ablagen.end());
    // Both groups are joined only for this search, so that one place at most is found for the
    // page. The result points into alle, which must therefore not be changed any more below.
    const laufwerke::Laufwerk* eigenes = laufwerke::zu_pfad(pfad, alle);

    auto* m = new QMenu(ui_ ? static_cast<QWidget*>(ui_->fenster) : nullptr);
    m->setToolTipsVisible(true);
    // The lambda takes its surroundings by reference because it is used only while the menu is
    // built. The click handler inside outlives that and holds copies.
    auto ort = [&](const laufwerke::Laufwerk& l, const std::string& titel) {
        QAction* a =
            m->addAction(symbole::fuer_laufwerk(symbole_einfach_, laufwerke::info(l.pfad)), qs_repariert(titel));
        a->setData(qs_repariert(l.pfad));
        // Here the tag is the page itself, 0 or 1, not s + 1 as in the path and favourites menus,
        // so it must not be passed to seite_aus.
        a->setProperty("tag", s);
        if (eigenes && lk_vfs::gleicher_pfad(eigenes->pfad, l.pfad)) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        const std::string ziel = l.pfad;
        connect(a, &QAction::triggered, this, [this, s, ziel] {
            laden_oder_melden(s, ziel, std::nullopt);
            fokus(s);
        });
    };
    if (auto h = heim()) {
        QAction* a = m->addAction(qs_repariert(fmt::format("Benutzerordner ({})", laufwerke::anzeigename(*h))));
        a->setData(qs_repariert(*h));
        a->setProperty("tag", s);
        const std::string ziel = *h;
        connect(a, &QAction::triggered, this, [this, s, ziel] {
            laden_oder_melden(s, ziel, std::nullopt);
            fokus(s);
        });
    }
    m->addSeparator();
    kopfzeile(m, "Festplatten und Orte");
    // The root is listed by its name alone; other volumes also show their path, as in "Daten  –
    // /mnt/daten".
    for (const auto& l : volumes)
        ort(l, lk_vfs::gleicher_pfad(l.pfad, "/") ? l.name : fmt::format("{}{}{}", l.name, STRICH, l.pfad));
    if (!ablagen.empty()) {
        m->addSeparator();
        kopfzeile(m, "Cloud-Ablagen");
        for (const auto& l : ablagen) ort(l, l.name);
    }

    std::vector<einstellungen::Verbindung> verbindungen;
    // Connections whose name is empty or blank are left out, since a name is what a click hands
    // on. Separators need none and stay. The entries are moved out of e2, which is a separate read
    // of the settings.
    if (auto e2 = einstellungen::laden())
        for (auto& v : e2->verbindungen)
            if (v.ist_trenner() || !qtext::getrimmt(v.name).empty()) verbindungen.push_back(std::move(v));
    // With nothing but separators left, the whole section is dropped, and the item further down
    // offers to create a connection instead of editing them.
    const bool welche = std::ranges::any_of(verbindungen, [](const auto& v) { return !v.ist_trenner(); });
    if (welche) {
        const Panel& p = seite(s);
        std::optional<std::string> sftp_hier;
        // A page showing an archive does not count as standing on the connection, so no SFTP row
        // is ticked for it.
        if (!p.archiv)
            if (auto o = entfernt::zerlegen(pfad)) sftp_hier = o->name;
        // Read once and used for every SMB row, so all rows are judged by the same state of the
        // mounts.
        const auto einbindungen = smb::einbindungen();
        std::optional<std::string> smb_hier;
        if (auto a = smb::anzeige(pfad)) smb_hier = a->name;
        m->addSeparator();
        kopfzeile(m, "Verbindungen");
        for (const auto& g : trenner::gliedern(verbindungen)) {
            if (g.ist_trenner()) {
                trenner::eintragen(m, g.linie, g.titel);
                continue;
            }
            const auto& v = *g.eintrag;
            std::string abzeichen, tipp, symbol;
            bool verbunden = false, hier = false;
            if (v.ist_smb()) {
                const std::string beschreibung =
                    fmt::format("SMB · {}/{}", qtext::getrimmt(v.host), qtext::getrimmt(v.freigabe.value_or("")));
                const auto punkt = smb::einbindung_in(v, einbindungen);
                verbunden = punkt.has_value();
                abzeichen = verbunden ? "SMB · eingebunden" : "SMB";
                tipp = verbunden ? fmt::format("{} · eingebunden unter {}", beschreibung, *punkt)
                                 : fmt::format("{} · nicht eingebunden", beschreibung);
                // An empty smb_hier equals no name, so no share is ticked when the page is
                // elsewhere.
                hier = smb_hier == v.name;
                symbol = "server.rack";
            } else {
                verbunden = entfernt::verbunden(v.name);
                abzeichen = verbunden ? "SFTP · verbunden" : fmt::format("SFTP · {}", anmeldeart(v.anmeldung));
                tipp = entfernt::beschreibung(v.name) + (verbunden ? "" : " · nicht verbunden");
                hier = sftp_hier == v.name;
                symbol = "network";
            }
            QAction* a = menuezeile::hinzufuegen(m, v.name, abzeichen, symbol, verbunden, hier, tipp);
            a->setData(qs_repariert(v.name));
            a->setProperty("tag", s);
            a->setProperty("verbunden", verbunden);
            if (hier) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            // v refers to the local list, so the handlers of this row and of its disconnect item
            // get a copy of the name.
            const std::string name = v.name;
            connect(a, &QAction::triggered, this, [this, s, name] { verbindung_waehlen(s, name); });
            // The disconnect item follows its row directly: the row's × performs it, Alt shows it instead.
            if (verbunden) {
                QAction* trennen = m->addAction(qs_repariert(fmt::format("{} trennen", v.name)));
                trennen->setData(qs_repariert(v.name));
                trennen->setProperty("tag", s);
                menuezeile::als_alternative(trennen);
                connect(trennen, &QAction::triggered, this, [this, name] { verbindung_trennen(name); });
            }
        }
    }
    // Comes after the loop, when the disconnect items marked by als_alternative are all in the
    // menu.
    menuezeile::alternativen_einrichten(m);
    m->addSeparator();
    kopfzeile(m, "Verwalten");
    connect(m->addAction(welche ? QStringLiteral("Verbindungen bearbeiten …") : QStringLiteral("Verbindung anlegen …")),
            &QAction::triggered, this, [this] { einstellungen(); });
    connect(m->addAction(QStringLiteral("Eingebundene SMB-Freigaben übernehmen …")), &QAction::triggered, this,
            [this] { smb_uebernehmen(); });
    connect(m->addAction(QStringLiteral("Reihenfolge ändern …")), &QAction::triggered, this, [this] {
        // One window for the life of the main window, which owns it.
        if (!ui_) return;
        auto* w = ui_->fenster->findChild<laufwerkfenster::LaufwerkFenster*>();
        // The main window passed as parent is what lets findChild find this window the next time.
        if (!w) w = new laufwerkfenster::LaufwerkFenster([this](const std::string& t) { melden(t); }, ui_->fenster);
        w->zeigen();
    });
    return m;
}

void LKController::laufwerke_zeigen(int s) {
    if (ui_) menue_unter(laufwerke_menue(s), ui_->seiten[static_cast<std::size_t>(s & 1)]->laufwerk());
}

// Titles the drive button by the first match: server connection, share, then local drive, with
// "Laufwerke" if none fits. The share is asked before the drives because its mount point is a
// local path too and could be taken for part of a volume.
void LKController::laufwerk_titel(int s) {
    Panel& p = seite(s);
    if (!p.ansicht) return;
    std::string name = "Laufwerke";
    if (auto o = entfernt::zerlegen(p.pfad)) {
        name = o->name;
    } else if (auto a = smb::anzeige(p.pfad)) {
        name = a->name;
    } else {
        auto alle = laufwerke::liste();
        auto ablagen = laufwerke::ablagen();
        alle.insert(alle.end(), ablagen.begin(), ablagen.end());
        // Keeps the part of the name before the dash. Without a dash find returns npos, and substr
        // then takes the whole name.
        if (const auto* l = laufwerke::zu_pfad(p.pfad, alle)) name = l->name.substr(0, l->name.find(STRICH));
    }
    p.ansicht->laufwerk_setzen(name + " ▾");
}
