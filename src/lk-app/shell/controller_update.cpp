// The application's side of the updater: the scheduler, the three menu commands and the messages of the
// update threads, which become notices, error reports and dialogs here.
#include <QAction>
#include <QApplication>
#include <QMainWindow>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "lk-app/auftraege/auftraege.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/extern_start.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/plattform/version.h"

namespace {

std::int64_t jetzt_utc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Formats in the local time zone: "%d.%m. %H:%M" gives a text like "05.03. 14:30". The result must
// fit into 63 characters. localtime_r fills the caller's own tm, so threads don't share a buffer.
std::string lokal(std::int64_t sekunden, const char* form) {
    const std::time_t t = static_cast<std::time_t>(sekunden);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char puffer[64];
    std::strftime(puffer, sizeof puffer, form, &tm);
    return puffer;
}

}  // namespace

// Called from the update threads. The message is moved to the main thread, and the controller is
// looked up only there, when the posted call runs.
void update_melden(update::UpdateMeldung m) {
    hauptfaden::posten([m = std::move(m)]() mutable { mit_controller([&](Controller& c) { c.update_meldung(std::move(m)); }); });
}

void update_suchen(bool von_hand) {
    // exchange tests and claims in one step, so two calls at the same moment can't both start a
    // search.
    if (update::UPDATE_LAEUFT.exchange(true)) return;
    std::thread([von_hand] { update::suchen(von_hand, update::Suchumgebung::echt(), update_melden); }).detach();
}

// Runs for the life of the program on a detached thread. It searches once at the start unless
// automatic searching is off, then checks every minute; start stays 0 when there was no first
// search.
void update_suche_starten() {
    std::thread([] {
        auto stand = update::stand_laden();
        std::int64_t start = 0;
        if (!stand.auto_aus) {
            update_suchen(false);
            start = jetzt_utc();
        }
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            // Loaded again in each round, so that switching the automatic search on or off takes
            // effect within about a minute.
            stand = update::stand_laden();
            // The plan is asked first: the other way round, a round with nothing due would claim
            // the flag and block later searches.
            if (update::planen(stand, jetzt_utc(), start, update::UPDATE_ABSTAND.load()) &&
                !update::UPDATE_LAEUFT.exchange(true))
                std::thread([] { update::suchen(false, update::Suchumgebung::echt(), update_melden); }).detach();
        }
    }).detach();
}

void LKController::update_suchen_aktion() {
    // Only decides whether to show the message; the claim itself is made in update_suchen.
    if (update::UPDATE_LAEUFT.load()) {
        melden("Update-Suche läuft schon");
        return;
    }
    // A status of kind 3 is left standing and not overwritten by update notices.
    if (statusart() != 3) status(1, "Suche nach Updates …");
    update_suchen(true);
}

void LKController::update_auto(QAction* eintrag) {
    auto stand = update::stand_laden();
    stand.auto_aus = !stand.auto_aus;
    update::stand_sichern(stand);
    // The stored value says "off", the check mark says "on", hence the negation.
    if (eintrag) eintrag->setChecked(!stand.auto_aus);
}

void LKController::update_seite() {
    const auto seite = update::endpunkte().seite;
    // Anything but an https address is not handed to xdg-open.
    if (!seite.starts_with("https://")) return;
    extern_start::starten("/usr/bin/xdg-open", {seite}, "/", [](std::string meldung) {
        hauptfaden::posten([meldung = std::move(meldung)] {
            mit_controller([&](Controller& c) { c.melden(fmt::format("Starten fehlgeschlagen: {}", meldung)); });
        });
    });
}

// Handles one message kind per branch. An accepted offer (Neu) starts the installation, whose
// thread reports back through update_melden and so arrives here again as Installiert or
// NichtInstalliert. Results of a manual search open a dialog, while automatic ones mostly stay in
// the status line.
void LKController::update_meldung(update::UpdateMeldung m) {
    using M = update::UpdateMeldung;
    auto hinweis = [this](std::string text) {
        if (statusart() != 3) status(1, text);
    };
    auto dialog = [](std::string titel, std::string text) {
        dialoge::Dialogfrage f;
        f.titel = std::move(titel);
        f.nachricht = std::move(text);
        f.knoepfe = {"OK"};
        dialoge::fragen(f);
    };
    const bool auftraege_laufen = warteschlange_ && warteschlange_->anzahl() != 0;
    if (auto* v = std::get_if<M::Versuch>(&m.art)) {
        if (v->warten && v->fehler) {
            std::string kurz = *v->fehler;
            // Cuts the details in brackets to keep the line short: "Keine Verbindung (Code 7)"
            // becomes "Keine Verbindung".
            if (auto p = kurz.find(" ("); p != std::string::npos) kurz.resize(p);
            hinweis(fmt::format("{} – Versuch {} von {} in {} s …", kurz, v->nr, v->von, *v->warten));
        } else if (v->nr > 1) {
            hinweis(fmt::format("Suche nach Updates (Versuch {} von {}) …", v->nr, v->von));
        } else {
            hinweis("Suche nach Updates …");
        }
    } else if (auto* a = std::get_if<M::Aktuell>(&m.art)) {
        const std::string naechste = lokal(a->naechste, "%d.%m. %H:%M");
        if (a->von_hand) {
            // An automatic result replaces a status of kind 1 or 2 and fills in for kind 0 or 4;
            // with kind 3 showing, it stays silent.
            dialog("Larkspan ist aktuell", fmt::format("Version {} ist die neueste.", version::nummer()));
        } else if (statusart() == 1 || statusart() == 2) {
            status(1, fmt::format("Larkspan {} ist aktuell · nächste Suche {}", version::nummer(), naechste));
        } else if ((statusart() == 0 || statusart() == 4)) {
            status(2, fmt::format("Larkspan {} ist aktuell", version::nummer()));
            status(1, fmt::format("nächste Suche {}", naechste));
        }
    } else if (auto* f = std::get_if<M::Fehlgeschlagen>(&m.art)) {
        if (f->von_hand) dialog("Update-Suche fehlgeschlagen", f->text);
        else melden(fmt::format("Update-Suche nach {} Versuchen fehlgeschlagen: {}", 4, f->text));
    } else if (auto* n = std::get_if<M::Neu>(&m.art)) {
        // Only automatic offers wait for running jobs. After a manual search the dialog appears at
        // once, and the jobs are dealt with when the user chooses to install.
        if (!n->von_hand && auftraege_laufen) {
            // The offer comes back every minute until no job runs.
            zeitgeber_->einmal(std::chrono::seconds(60), [m]() mutable {
                mit_controller([&](Controller& c) { c.update_meldung(std::move(m)); });
            });
            return;
        }
        if (ui_ && ui_->fenster) {
            ui_->fenster->raise();
            ui_->fenster->activateWindow();
        }
        dialoge::Dialogfrage f;
        f.titel = fmt::format("Larkspan {} ist verfügbar", n->version.version);
        f.nachricht = fmt::format("Installiert ist {}.", version::nummer());
        if (!n->version.aenderungen.empty()) f.nachricht += "\n\n" + n->version.aenderungen;
        f.nachricht += "\n\nLarkspan lädt die neue Version, prüft Signatur und Prüfsummen und startet danach neu.";
        f.knoepfe = {"Jetzt installieren", "Später", "Diese Version überspringen"};
        f.standard = 0;
        const auto antwort = dialoge::fragen(f);
        // Buttons count from 0 in the order of knoepfe. "Später" stores nothing, so the version
        // can be offered again, whereas skipping records its number.
        if (antwort.knopf == 1) return;
        if (antwort.knopf != 0) {
            auto stand = update::stand_laden();
            stand.uebersprungen = n->version.version;
            update::stand_sichern(stand);
            protokoll::schreiben(fmt::format("Update {} wird übersprungen", n->version.version));
            return;
        }
        if (auftraege_laufen) {
            dialoge::hinweis("Erst die Aufträge abwarten",
                             "Solange kopiert oder verschoben wird, installiert Larkspan kein Update. Danach geht es über "
                             "„Nach Updates suchen …“.");
            return;
        }
        // Unsaved editor texts are settled before the download starts; a refusal stops without a message.
        if (!beenden_ablauf().bearbeitungen().klaeren()) return;
        // Claimed only after all questions are settled, so that calling off earlier leaves the
        // flag free. Searches use the same flag, which keeps them from running beside a download.
        if (update::UPDATE_LAEUFT.exchange(true)) return;
        hinweis(fmt::format("Update {} wird geladen …", n->version.version));
        protokoll::schreiben(fmt::format("Update {} wird geladen", n->version.version));
        if (update_installation_) {
            update_installation_(n->version);
        } else {
            // The thread gets its own copy of the version, because the message ends with this
            // call.
            std::thread([v = n->version] { update::installieren_faden(v, update_melden); }).detach();
        }
    } else if (auto* i = std::get_if<M::Installiert>(&m.art)) {
        // The restart is arranged before quitting; if that fails, the program keeps running and
        // the user is asked to restart it by hand.
        auto r = update_neustart_ ? update_neustart_(i->programm) : update::neu_starten_nach_ende(i->programm);
        if (!r) {
            protokoll::schreiben(fmt::format("Update {} installiert, Neustart fehlgeschlagen: {}", i->version, r.error()));
            dialog("Update installiert", "Bitte Larkspan beenden und neu öffnen.");
            return;
        }
        protokoll::schreiben(fmt::format("Update {} installiert, starte neu", i->version));
        // Must be set before soll_beenden, since beenden_angenommen arms no watchdog without it.
        neustart_vorbereitet_ = true;
        // The normal quit: editors, uploads and jobs are asked first. The watchdog is armed only once the quit
        // is accepted (beenden_angenommen); a quit that is called off calls the restart off too. A quit that
        // waits for jobs or uploads ends the program itself when they are through.
        switch (soll_beenden()) {
            case beenden::Antwort::Jetzt: programm_beenden_(); return;
            case beenden::Antwort::Spaeter: return;
            case beenden::Antwort::Abbrechen: break;
        }
        // Reached only when the quit was called off. Clearing the flag keeps a later ordinary quit
        // from arming the watchdog.
        neustart_vorbereitet_ = false;
        update::neustart_absagen();
        protokoll::schreiben("Neustart abgesagt, Larkspan läuft weiter");
        status(1, fmt::format("Update {} installiert; es gilt ab dem nächsten Start.", i->version));
    } else if (auto* x = std::get_if<M::NichtInstalliert>(&m.art)) {
        dialog("Update nicht installiert", fmt::format("{}\n\nDie bisherige Version läuft weiter.", x->text));
    }
}

// Does nothing on an ordinary quit. Before an update restart, a separate thread ends the process
// after 5 seconds, even if the main thread hangs; _Exit runs no destructors or exit handlers.
void LKController::beenden_angenommen() {
    if (!neustart_vorbereitet_) return;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        update::protokoll("Beenden für das Update dauerte zu lange, Prozess wird beendet");
        std::_Exit(0);
    }).detach();
}
