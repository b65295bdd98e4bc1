// The one executable: the askpass helper for ssh, an editor process, or the file manager.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lk-app/archive/archivseite.h"
#include "lk-app/archive/archivsicht.h"
#include "lk-app/auftraege/auftraege.h"
#include "lk-app/shell/ansicht.h"
#include "lk-app/shell/controller.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/einstellungen_wache.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/laeufe.h"
#include "lk-app/plattform/schluss.h"
#include "lk-app/plattform/version.h"
#include "lk-app/plattform/signale.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/server/sshfragen.h"
#include "lk-app/shell/start.h"
#include "lk-app/einstellungen/zustand.h"

// Role dispatch of the helpers that arrive with their own work: each returns an exit code when the process
// plays its role, nothing otherwise.
#include "lk-app/editor/editorprozess.h"
#include "lk-app/editor/fernbearbeiten.h"
#include "lk-app/editor/editorrolle.h"

namespace {

bool auf_hauptfaden() { return ::syscall(SYS_gettid) == ::getpid(); }

std::string heimordner() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? std::string(h) : std::string("/");
}

std::string absolut(const std::string& pfad) {
    if (pfad.starts_with('/')) return pfad;
    char puffer[4096];
    if (::getcwd(puffer, sizeof puffer)) return seite::verbinden(puffer, pfad);
    return pfad;
}

}  // namespace

int main(int argc, char** argv) {
    signale::einrichten();
    // 1. Roles, before anything else.
    if (auto code = sshfragen::hilfsrolle(argc, argv)) return *code;
    if (auto code = editorrolle::starten(argc, argv)) return *code;
    if (!auf_hauptfaden()) {
        std::fputs("Larkspan muss auf dem Hauptthread starten\n", stderr);
        return 1;
    }
    // The crash handler comes before anything that might crash; it names the version in its files.
    fehlersuche::version_merken(version::nummer());
    fehlersuche::panik_haken();

    // 2. Application, controller, menu bar and window.
    // The viewer's web engine shares its GL contexts with the widgets; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Larkspan");
    QApplication::setApplicationVersion(version::nummer());
    QApplication::setDesktopFileName("larkspan");
    LKController c;
    c.fenster_bauen();
    // 3. The job queue, then the controller becomes reachable for main-queue work.
    c.warteschlange_setzen(auftraege::Warteschlange::starten([](auftraege::Auftragsmeldung m) {
        mit_controller([&](Controller& k) { k.meldung(std::move(m)); });
    }));
    controller_setzen(&c);
    c.fernbearbeiten_anbinden();
    c.server_anbinden();
    archivseite::anbinden(c);
    archivsicht::aufraeumen();
    // This run counts as running from here on; the copies of server files of earlier runs go (not while
    // another run may be showing them).
    if (auto r = laeufe::anmelden(); !r) std::fprintf(stderr, "Larkspan: %s\n", r.error().anzeige().c_str());
    entfernt::kopien_aufraeumen();
    // ssh's questions (passwords, host keys) come through the keyboard dialog kit on the main thread.
    sshfragen::dialog_setzen([](const sshfragen::Frage& f) {
        std::pair<int, std::string> ergebnis{f.abbrechen, {}};
        hauptfaden::ausfuehren_und_warten([&] {
            dialoge::Dialogfrage q;
            q.titel = f.titel;
            q.nachricht = f.text;
            q.knoepfe = f.knoepfe;
            q.standard = static_cast<std::size_t>(std::max(f.standard, 0));
            if (f.textfeld) {
                q.vorgabe = std::string();
                q.geheim = f.art == sshfragen::Frage::Art::Geheim;
            }
            const auto a = dialoge::fragen(q);
            ergebnis = {static_cast<int>(a.knopf), a.text.value_or(std::string())};
        });
        return ergebnis;
    });

    // 4. Home folder, start folders, log.
    const std::string heim = heimordner();
    std::vector<std::string> start;
    for (int i = 1; i < argc && start.size() < 2; ++i) start.push_back(argv[i]);
    c.seiten_aus_zustand = start.empty();
    protokoll::start(version::nummer());
    // A marker left behind means the last run ended unexpectedly; the notice waits until the window shows.
    const auto lauf = fehlersuche::start(version::nummer());

    // 5. Older TOML files are taken over first (their YAML successors do not exist yet); then the settings
    // file: created with its commented default text when missing, completed for this version, then applied.
    // What they find is told at the very end of start-up, after the pages' own reading notices.
    start::Meldungen meldungen;
    meldungen.alte = konfig::alte_uebernehmen();
    if (auto p = einstellungen::anlegen(); !p) meldungen.nicht_angelegt = p.error().anzeige();
    meldungen.ergaenzt = ergaenzen::beim_start(version::nummer());

    // Connection entries lose the keys left over from another kind.
    meldungen.aufgeraeumt = start::verbindungen_beim_start();
    // The check at start comes first: a period that ends "at the next start" must not begin and end at once.
    c.fehlersuche_pruefen(true);
    c.einstellungen_anwenden();
    // An unreadable settings file keeps the favourites from being written over until it reads again.
    c.favoriten_laden();
    // A change saved in any editor applies while the program runs.
    c.einstellungen_beobachten(einstellungen_wache::echt());

    // 6. Tabs restored (or the start folders), pages loaded.
    std::array<std::vector<std::string>, 2> reiter{std::vector<std::string>{heim}, std::vector<std::string>{heim}};
    std::array<std::size_t, 2> aktiver_reiter{0, 0};
    int aktive_seite = 0;
    if (start.empty()) {
        if (auto z = zustand::laden_aus(konfig::ordner() / "zustand.yaml")) {
            for (std::size_t s = 0; s < 2; ++s) {
                reiter[s] = z->seiten[s].reiter;
                aktiver_reiter[s] = std::min<std::size_t>(z->seiten[s].aktiv, reiter[s].size() - 1);
            }
            aktive_seite = z->aktive_seite == 1 ? 1 : 0;
        }
    } else {
        for (std::size_t s = 0; s < start.size(); ++s)
            reiter[s] = {start[s].starts_with("/sftp:") ? start[s] : absolut(start[s])};
    }
    for (int s = 0; s < 2; ++s) {
        const auto i = static_cast<std::size_t>(s);
        Panel& p = c.seite(s);
        p.reiter.clear();
        for (const auto& r : reiter[i]) p.reiter.push_back(Reiter{r});
        p.reiter_index = aktiver_reiter[i];
        std::string pfad = reiter[i][aktiver_reiter[i]];
        // A saved server tab starts at home, so that no connection is made at start.
        if (pfad.starts_with("/sftp:")) {
            if (start.empty()) pfad = heim;
        } else {
            pfad = zustand::vorhandener_ordner(pfad);
        }
        // Server folders are read in the background anyway; local ones too, so that the window shows at once
        // however large the folder is.
        if (pfad.starts_with("/sftp:")) c.laden_oder_melden(s, pfad, std::nullopt);
        else c.im_hintergrund_laden(s, pfad, std::nullopt);
    }
    QMainWindow* fenster = c.fenster();
    c.fenster_lage_setzen();
    // The quit first settles the unsaved changes of every editor (a "no" keeps Larkspan open), then offers to
    // upload the server files edited here; the copies without unsent changes go and the editor processes are told
    // to end at the very end of the clean-up.
    {
        beenden::Bearbeitungen b;
        b.klaeren = [] { return editorprozess::alle_klaeren(); };
        b.offen = [] { return fernbearbeiten::offene(); };
        b.alle_hochladen = [] { return fernbearbeiten::alle_hochladen(); };
        b.aufraeumen = [] { fernbearbeiten::aufraeumen(); };
        b.editoren_beenden = [] { editorprozess::alle_beenden(); };
        c.beenden_ablauf().bearbeitungen_setzen(std::move(b));
    }
    fenster->show();
    fenster->raise();
    fenster->activateWindow();
    c.aktivieren(aktive_seite);
    c.seite(aktive_seite).ansicht->fokus();

    c.absturz_melden(lauf.hinweis, lauf.merker_zeit);
    // Copies of server files that ended runs left with changes not uploaded come back as edits.
    fernbearbeiten::verwaiste_anbieten();

    c.netz_abfrage_starten();

    // The log level and the end of a debug period, every 600 s.
    QTimer fehlersuche_takt;
    QObject::connect(&fehlersuche_takt, &QTimer::timeout, &c, [&c] { c.fehlersuche_pruefen(false); });
    fehlersuche_takt.start(600'000);
    // Coming to the front applies the settings again (they may have been edited elsewhere).
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &c, [&c](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) c.einstellungen_anwenden();
    });

    // The texts of editors that died while Larkspan was not running; then the start-up notices, now that the
    // pages are being read: the end of a read takes away only its own reading notice, not these.
    QTimer::singleShot(0, &c, [] { editorprozess::verwaiste_anbieten(); });
    c.start_melden(meldungen);

    // For checks without a person in front: LARKSPAN_FOTO=<file.png> saves a picture of the window once it
    // is drawn and quits (and asks no release server).
    const char* foto = std::getenv("LARKSPAN_FOTO");
    if (!foto) update_suche_starten();
    if (foto) {
        QString datei = QString::fromLocal8Bit(foto);
        QTimer::singleShot(300, fenster, [fenster, datei] {
            const bool ok = fenster->grab().save(datei);
            QApplication::exit(ok ? 0 : 2);
        });
    }

    // An update that restarts the program arms its watchdog only once the quit is accepted.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &c, [&c] { c.beenden_angenommen(); });
    // Last step of the clean-up: only a run that got this far counts as ended normally.
    c.beenden_ablauf().umgebung().lauf_ende = [] { fehlersuche::sauber_beendet(); };

    // 7. The event loop; a quit request (closing the window, Strg+Q) ends it once its questions are answered
    // and the jobs and uploads it waits for are through.
    const int code = app.exec();
    // Jobs still running when the loop ended some other way are cancelled (each removes its temporary
    // file); waiting ones do not start. Then frame, tabs, connections and the rest are cleaned up.
    c.auftraege_beenden(std::chrono::seconds(10));
    c.wird_beendet();
    // Viewer and preview windows go while the application still stands (they are kept in static lists).
    ansicht::zuruecksetzen();
    // Everything of ours is written and closed now. The libraries' own teardown (the web engine's above all,
    // seconds long once a viewer has been shown) is not waited for.
    schluss::sofort(code);
}
