// Queueing jobs and following them: the job list, the jobs bar, the status line, the log and the job details
// window, all driven by the worker's messages on the main thread.
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <fmt/format.h>

#include "lk-app/auftraege/auftraege.h"
#include "lk-app/auftraege/auftragsfenster.h"
#include "lk-app/auftraege/beschreibung.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/hauptfenster.h"

using auftragsleiste::Zustand;

// Takes ownership of the queue. The methods here test the pointer before use, so until one is set
// einreihen only logs and tidies the page, and cancelling does nothing.
void LKController::warteschlange_setzen(std::unique_ptr<auftraege::Warteschlange> w) { warteschlange_ = std::move(w); }

// A null result is normal: the entry may have gone before a message, a click or a timer for its id
// arrives, so callers must test it. The pointer refers into auftraege_; look it up again after
// entries were added or removed.
AuftragInfo* LKController::auftrag_info(std::uint64_t id) {
    for (auto& a : auftraege_)
        if (a.id == id) return &a;
    return nullptr;
}

void LKController::einreihen(lk_ops::Auftrag auftrag) {
    // The description and the title must be taken here, because the job is moved into the queue
    // below and can't be read afterwards.
    const auto b = auftraege::beschreiben(auftrag);
    const std::string art(auftrag.titel());
    protokoll::schreiben(fmt::format("{} gestartet: {} Einträge{}", art, b.anzahl, b.zusatz));
    if (warteschlange_) {
        bool gesendet = false;
        const std::uint64_t id = warteschlange_->einreihen(std::move(auftrag), gesendet);
        AuftragInfo info;
        info.titel = b.titel;
        info.von = b.von;
        info.nach = b.nach;
        info.art = art;
        info.id = id;
        info.anzahl = b.anzahl;
        auftraege_.push_back(std::move(info));
        // The button starts as waiting; the messages handled in meldung move it on through the
        // same id.
        if (ui_) ui_->auftragsleiste->auftrag(id, QString::fromStdString(b.titel), Zustand::Wartet, 0);
    }
    // The marks of the active page are used up; its row stays where it was.
    Panel& p = seite(aktive_seite_);
    if (!p.markiert.empty()) {
        p.markiert.clear();
        if (p.ansicht) p.ansicht->zeilen_geaendert();
    }
    fuss_setzen(aktive_seite_);
    vorschau_aktualisieren();
}

namespace {
// Whole percent, never 100 before the end.
int prozent(double anteil) { return static_cast<int>(std::clamp(anteil, 0.0, 1.0) * 100); }

// Bytes count before files, so one large file moves the share steadily. A job with only empty
// files has no byte total and falls back to files: 3 of 4 gives 0.75. With both totals still 0 the
// share is 0 instead of a division by zero.
double anteil_von(const lk_ops::Fortschritt& f) {
    if (f.bytes_gesamt != 0) return static_cast<double>(f.bytes) / static_cast<double>(f.bytes_gesamt);
    if (f.dateien_gesamt != 0) return static_cast<double>(f.dateien) / static_cast<double>(f.dateien_gesamt);
    return 0;
}
}  // namespace

// Each branch but the last returns, so only a finished job reaches the reload and beenden_weiter.
// A new message kind needs its own branch above the final std::get, which throws for any kind
// other than Fertig.
void LKController::meldung(auftraege::Auftragsmeldung m) {
    using M = auftraege::Auftragsmeldung;
    if (auto* g = std::get_if<M::Gestartet>(&m.art)) {
        if (AuftragInfo* a = auftrag_info(g->id)) {
            a->zustand = Zustand::Laeuft;
            a->anteil = 0;
            // The clock starts with the job, not when it was queued, so waiting time doesn't count
            // towards the duration.
            a->beginn = std::chrono::steady_clock::now();
            if (ui_) ui_->auftragsleiste->auftrag(g->id, QString::fromStdString(fmt::format("{} · {} %", a->titel, 0)),
                                                  Zustand::Laeuft, 0);
            if (auftragsfenster_ && auftragsfenster_->id() == g->id) auftragsfenster_aktualisieren();
        }
        if (ui_) ui_->auftragsleiste->zeigen(g->id);
        return;
    }
    if (auto* f = std::get_if<M::Fortschritt>(&m.art)) {
        AuftragInfo* a = auftrag_info(f->id);
        if (!a) return;
        const double anteil = anteil_von(f->stand);
        // A job can switch between connecting and running with each progress message. While it
        // connects, the button shows the bare title, as a percentage would suggest movement.
        a->zustand = f->stand.verbindung ? Zustand::Verbindet : Zustand::Laeuft;
        a->anteil = anteil;
        a->fortschritt = f->stand;
        if (ui_) {
            if (a->zustand == Zustand::Laeuft)
                ui_->auftragsleiste->auftrag(f->id, QString::fromStdString(fmt::format("{} · {} %", a->titel, prozent(anteil))),
                                             Zustand::Laeuft, anteil);
            else
                ui_->auftragsleiste->auftrag(f->id, QString::fromStdString(a->titel), Zustand::Verbindet, anteil);
        }
        if (auftragsfenster_ && auftragsfenster_->id() == f->id) auftragsfenster_aktualisieren();
        return;
    }
    // New counts go only to the entry and an open details window; the state, the share and the
    // button keep their values.
    if (auto* z = std::get_if<M::Gezaehlt>(&m.art)) {
        if (AuftragInfo* a = auftrag_info(z->id)) {
            a->fortschritt = z->stand;
            if (auftragsfenster_ && auftragsfenster_->id() == z->id) auftragsfenster_aktualisieren();
        }
        return;
    }
    auto& e = std::get<M::Fertig>(m.art);
    // Runs for cancelled jobs and jobs taken from the queue too, not just for successful ones.
    alle_neu_laden();
    // A job taken out of the queue has no result to show, so its entry and button go at once,
    // without a status text or a timer.
    if (e.herausgenommen) {
        protokoll::schreiben(fmt::format("{} aus der Warteschlange genommen", e.titel));
        auftrag_entfernen(e.id);
    } else {
        const auto& r = e.ergebnis;
        if (r.abgebrochen)
            protokoll::schreiben(fmt::format("{} abgebrochen", e.titel));
        else if (r.probleme != 0)
            protokoll::schreiben(fmt::format("{} fertig, {} übersprungen", e.titel, r.probleme));
        else
            protokoll::schreiben(fmt::format("{} fertig", e.titel));
        // Stays empty without notes, so the texts below can append it unconditionally.
        const std::string metadaten = e.hinweise == 0   ? std::string()
                                      : e.hinweise == 1 ? std::string(" – bei 1 Eintrag fehlen Metadaten, siehe Protokoll")
                                                        : fmt::format(" – bei {} Einträgen fehlen Metadaten, siehe Protokoll", e.hinweise);
        std::string text;
        Zustand z;
        // The order decides: a cancel wins over any problems counted so far, and a job counts as
        // done only with neither problems nor missing metadata. Only the two problem cases play
        // the sound.
        if (r.abgebrochen) {
            text = fmt::format("{} abgebrochen", e.titel);
            z = Zustand::Abgebrochen;
            status(1, text);
        } else if (r.probleme == 0 && e.hinweise == 0) {
            text = fmt::format("{}: fertig", e.titel);
            z = Zustand::Fertig;
            status(2, text);
        } else if (!r.nicht_geschrieben.empty()) {
            // A pack job that left an archive unwritten says so: no entry was skipped, a whole archive is missing.
            const std::uint64_t archive = r.nicht_geschrieben.size();
            text = archive == 1 ? fmt::format("{}: {}", e.titel, r.nicht_geschrieben.front())
                                : fmt::format("{}: {} Archive nicht geschrieben", e.titel, archive);
            // The unwritten archives are contained in probleme, so they are subtracted to avoid
            // counting them twice: 5 problems with 2 archives leave 3 skipped entries. The
            // comparison also keeps the unsigned subtraction from wrapping around.
            if (r.probleme > archive) text += fmt::format(", {} Einträge übersprungen", r.probleme - archive);
            text += metadaten;
            z = Zustand::Probleme;
            status(1, text);
            ton_spieler_(fehler_anzeige_().ton);
        } else {
            // With no problems this branch is reached only because of notes, so the text reads
            // "fertig" followed by the metadata remark.
            text = r.probleme != 0 ? fmt::format("{}: {} Einträge übersprungen{}", e.titel, r.probleme, metadaten)
                                   : fmt::format("{}: fertig{}", e.titel, metadaten);
            z = Zustand::Probleme;
            status(1, text);
            ton_spieler_(fehler_anzeige_().ton);
        }
        if (AuftragInfo* a = auftrag_info(e.id)) {
            // Without a final state in the message, the last reported progress stays visible.
            if (e.stand) a->fortschritt = e.stand;
            a->zustand = z;
            // Fixes the duration, so the details window stops counting. A job that never reported
            // its start has no beginn and gets no duration.
            if (a->beginn) a->dauer = std::chrono::steady_clock::now() - *a->beginn;
            a->ergebnis = text;
            a->abgebrochen = r.abgebrochen;
            a->hinweise = e.notizen;
            a->unvollstaendig = r.probleme + e.hinweise;
            if (ui_) ui_->auftragsleiste->auftrag(e.id, QString::fromStdString(a->titel), z, a->anteil);
            if (auftragsfenster_ && auftragsfenster_->id() == e.id) auftragsfenster_aktualisieren();
        }
        // A clean job leaves after 5 s, a cancelled one after 3 s; one with problems stays until its ×.
        const std::uint64_t id = e.id;
        if (z == Zustand::Fertig) zeitgeber_->einmal(std::chrono::seconds(5), [this, id] { auftrag_entfernen(id); });
        if (z == Zustand::Abgebrochen) zeitgeber_->einmal(std::chrono::seconds(3), [this, id] { auftrag_entfernen(id); });
    }
    beenden_weiter();
}

// An unfinished job is only asked to stop; its entry stays until the finish message arrives and
// meldung deals with it. A finished one has nothing left to cancel and is removed directly.
void LKController::auftrag_weg_id(std::uint64_t id) {
    AuftragInfo* a = auftrag_info(id);
    if (!a) return;
    if (a->zustand == Zustand::Wartet || a->zustand == Zustand::Laeuft || a->zustand == Zustand::Verbindet) {
        if (warteschlange_) warteschlange_->auftrag_abbrechen(id);
        return;
    }
    auftrag_entfernen(id);
}

void LKController::auftrag_abbrechen() {
    if (warteschlange_) warteschlange_->abbrechen();
}

// An open details window isn't closed here. It finds no entry on its next refresh and keeps
// showing the last values.
void LKController::auftrag_entfernen(std::uint64_t id) {
    std::erase_if(auftraege_, [id](const AuftragInfo& a) { return a.id == id; });
    if (ui_) ui_->auftragsleiste->entfernen(id);
}

void LKController::auftrag_klick(std::uint64_t id) {
    if (!auftrag_info(id)) return;
    // There is one details window at a time. A visible window for the same job is just brought to
    // the front; otherwise the old one is closed and replaced.
    if (!(auftragsfenster_ && auftragsfenster_->id() == id && auftragsfenster_->isVisible())) {
        if (auftragsfenster_) {
            auftragsfenster_->close();
            // deleteLater puts the deletion off until control returns to the event loop, so a
            // handler of the window that is still running doesn't lose its object.
            auftragsfenster_->deleteLater();
        }
        auftragsfenster_ = new auftragsfenster::AuftragsFenster(id, ui_ ? ui_->fenster : nullptr);
        connect(auftragsfenster_, &auftragsfenster::AuftragsFenster::abbrechen, this,
                [this](std::uint64_t i) { auftrag_fenster_abbrechen(i); });
        connect(auftragsfenster_, &auftragsfenster::AuftragsFenster::zu, this,
                [this](std::uint64_t i) { auftrag_fenster_zu(i); });
        connect(auftragsfenster_, &auftragsfenster::AuftragsFenster::jetzt, this,
                [this](std::uint64_t i) { auftrag_fenster_jetzt(i); });
    }
    // One timer serves whichever window is open. It moves the elapsed time on even when no message
    // comes, and its refresh also notices a window that was closed.
    if (!fenster_takt_) {
        fenster_takt_ = new QTimer(this);
        fenster_takt_->setInterval(1000);
        connect(fenster_takt_, &QTimer::timeout, this, [this] { auftragsfenster_aktualisieren(); });
        fenster_takt_->start();
    }
    auftragsfenster_->show();
    auftragsfenster_->raise();
    auftragsfenster_->activateWindow();
    // Must come after show(): the refresh deletes a window that isn't visible.
    auftragsfenster_aktualisieren();
}

// The state is checked first because auftrag_weg_id would remove a finished job's entry, while
// this button may only cancel.
void LKController::auftrag_fenster_abbrechen(std::uint64_t id) {
    AuftragInfo* a = auftrag_info(id);
    if (a && (a->zustand == Zustand::Wartet || a->zustand == Zustand::Laeuft || a->zustand == Zustand::Verbindet))
        auftrag_weg_id(id);
}

// Hiding is enough: the refresh that follows sees the invisible window and deletes it together
// with its timer. The id isn't needed with a single window.
void LKController::auftrag_fenster_zu(std::uint64_t) {
    if (auftragsfenster_) auftragsfenster_->hide();
    auftragsfenster_aktualisieren();
}

void LKController::auftrag_fenster_jetzt(std::uint64_t id) {
    if (warteschlange_) warteschlange_->jetzt_verbinden(id);
}

// Both refresh and cleanup. Clearing the two pointers after deleteLater is what lets auftrag_klick
// build a new window and timer later.
void LKController::auftragsfenster_aktualisieren() {
    if (!auftragsfenster_) return;
    if (!auftragsfenster_->isVisible()) {
        auftragsfenster_->deleteLater();
        auftragsfenster_ = nullptr;
        if (fenster_takt_) {
            fenster_takt_->stop();
            fenster_takt_->deleteLater();
            fenster_takt_ = nullptr;
        }
        return;
    }
    const AuftragInfo* a = auftrag_info(auftragsfenster_->id());
    if (!a) return;
    auftragsfenster::Ansicht v;
    v.titel = fmt::format("{} · {} {}", a->art, a->anzahl, a->anzahl == 1 ? "Eintrag" : "Einträge");
    v.von = a->von;
    v.nach = a->nach;
    v.fortschritt = a->fortschritt;
    // A finished job shows its fixed duration, a running one the time since its start, and a
    // waiting one leaves the field unset.
    if (a->dauer)
        v.dauer = std::chrono::duration<double>(*a->dauer);
    else if (a->beginn)
        v.dauer = std::chrono::duration<double>(std::chrono::steady_clock::now() - *a->beginn);
    v.laeuft = a->zustand == Zustand::Laeuft || a->zustand == Zustand::Verbindet;
    v.wartet = a->zustand == Zustand::Wartet;
    v.ergebnis = a->ergebnis;
    v.abgebrochen = a->abgebrochen;
    v.unvollstaendig = a->unvollstaendig;
    auftragsfenster_->setzen(v);
}

void LKController::auftraege_beenden(std::chrono::milliseconds hoechstens) {
    if (!warteschlange_ || warteschlange_->anzahl() == 0) return;
    warteschlange_->beenden_setzen(true);
    warteschlange_->abbrechen();
    // The running job sees its cancel flag and removes its temporary file; messages still arrive here.
    const auto ende = std::chrono::steady_clock::now() + hoechstens;
    // The worker's messages are handled on this thread, so the loop must keep processing events
    // while it waits; a plain sleep would hold them up. It ends when the queue is empty or the
    // time is up, whichever comes first, so jobs may remain. The short sleep keeps the loop from
    // using a full core.
    while (warteschlange_->anzahl() != 0 && std::chrono::steady_clock::now() < ende) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}
