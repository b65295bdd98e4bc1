// Quitting: the window's close request runs the quit's questions; job messages and uploads continue a quit
// that waits; the clean-up runs when the event loop has ended.
#include <QCoreApplication>

#include "lk-app/auftraege/auftraege.h"
#include "lk-app/editor/fernbearbeiten.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/server/sshfragen.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"

namespace {

// The controller's job queue as the quit sees it; none while no queue is set.
class SchlangeSicht final : public beenden::Schlange {
public:
    // Holds the controller rather than the queue and asks for the queue on each call, so a queue
    // that is set or replaced after construction is picked up without building a new view.
    explicit SchlangeSicht(const LKController& c) : c_(c) {}
    std::uint64_t anzahl() const override { return c_.warteschlange() ? c_.warteschlange()->anzahl() : 0; }
    void beenden_setzen(bool an) override {
        if (auto* w = c_.warteschlange()) w->beenden_setzen(an);
    }
    void abbrechen() override {
        if (auto* w = c_.warteschlange()) w->abbrechen();
    }

private:
    const LKController& c_;
};

}  // namespace

// The other quit methods here use beenden_ without a check, and schliessen() also calls
// programm_beenden_ directly, so this has to run before the first of them.
void LKController::beenden_einrichten() {
    schlange_sicht_ = std::make_unique<SchlangeSicht>(*this);
    // Queued: the request may come from inside a close event or a modal question.
    programm_beenden_ = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    beenden::Umgebung u;
    u.hochladen_fragen = [](std::string_view liste, std::string_view ordner) {
        using H = beenden::Umgebung::Hochladen;
        // Cancel breaks out to the return below the switch, so a result that is neither of the two
        // explicit consents keeps the program running.
        switch (dialoge::beenden_nicht_hochgeladen(liste, ordner)) {
            case dialoge::Beendenantwort::HochladenUndBeenden: return H::UndBeenden;
            case dialoge::Beendenantwort::TrotzdemBeenden: return H::TrotzdemBeenden;
            case dialoge::Beendenantwort::Abbrechen: break;
        }
        return H::Abbrechen;
    };
    u.trotzdem_fragen = [] {
        return dialoge::bestaetigen("Trotzdem beenden?",
                                    "Ein Auftrag läuft noch. Beim Beenden wird er abgebrochen; was schon kopiert ist, "
                                    "bleibt, halbe Dateien werden entfernt.",
                                    "Abbrechen und beenden", true);
    };
    // A null pointer tells the quit that there is no queue to ask. Otherwise it gets a pointer to
    // the view, which the controller keeps owning.
    u.schlange = [this]() -> beenden::Schlange* { return warteschlange_ ? schlange_sicht_.get() : nullptr; };
    u.bearbeitungsordner = [] {
        auto o = fernbearbeiten::ordner();
        return o ? o->string() : std::string();
    };
    u.melden = [this](std::string_view t) { melden(t); };
    // Calls the member at the time of the quit instead of copying it now, so a function put into
    // programm_beenden_ later is the one that runs.
    u.programm_beenden = [this] { programm_beenden_(); };
    u.fenster_sichern = [this] { fenster_sichern(); };
    u.zustand_speichern = [this] { zustand_speichern(); };
    u.protokoll = [](std::string_view t) { protokoll::schreiben(t); };
    u.server_trennen = [] {
        entfernt::alle_trennen();
        entfernt::kopien_aufraeumen();
    };
    u.fragen_aufraeumen = [] {
        // Without a socket path there is nothing to tidy up, so the call is skipped.
        if (!sshfragen::socket_pfad().empty()) sshfragen::aufraeumen();
    };
    beenden_ = std::make_unique<beenden::Ablauf>(std::move(u));
}

void LKController::schliessen() {
    // Only the answer Jetzt leaves the event loop from here. With another answer the window stays
    // open, and a waiting quit goes on through beenden_weiter() or hochladen_beendet(), ending in
    // the same programm_beenden_.
    if (soll_beenden() == beenden::Antwort::Jetzt) programm_beenden_();
}

beenden::Antwort LKController::soll_beenden() { return beenden_->soll_beenden(); }

void LKController::beenden_weiter() { beenden_->weiter(); }

void LKController::hochladen_beendet(bool ok) { beenden_->hochgeladen(ok); }

void LKController::wird_beendet() { beenden_->wird_beendet(); }
