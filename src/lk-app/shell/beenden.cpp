// The quit's questions, its wait for jobs and uploads, and the clean-up order.
#include "lk-app/shell/beenden.h"

#include <fmt/format.h>

namespace beenden {

namespace {
void rufen(const std::function<void()>& f) {
    if (f) f();
}
}  // namespace

std::string offen_liste(const std::vector<Offen>& offen) {
    std::string t;
    for (const Offen& o : offen) {
        if (!t.empty()) t += '\n';
        t += fmt::format("• {} auf „{}“", o.datei, o.verbindung);
    }
    return t;
}

Antwort Ablauf::soll_beenden() {
    // A second request while the quit waits changes nothing: the jobs are cancelled already.
    if (laeuft_ || endet_) return Antwort::Spaeter;
    if (!b_.klaeren()) return Antwort::Abbrechen;
    bool hochladen = false;
    if (const auto offen = b_.offen(); !offen.empty()) {
        const std::string ordner = u_.bearbeitungsordner ? u_.bearbeitungsordner() : std::string();
        switch (u_.hochladen_fragen(offen_liste(offen), ordner)) {
            case Umgebung::Hochladen::UndBeenden: hochladen = true; break;
            case Umgebung::Hochladen::TrotzdemBeenden: break;
            case Umgebung::Hochladen::Abbrechen: return Antwort::Abbrechen;
        }
    }
    auto uploads = [&] {
        marke_ = Marke::Gut;
        ausstehend_ = hochladen ? b_.alle_hochladen() : 0;
        return ausstehend_ != 0;
    };
    Schlange* s = u_.schlange ? u_.schlange() : nullptr;
    if (s && s->anzahl() != 0) {
        if (!u_.trotzdem_fragen()) return Antwort::Abbrechen;
        laeuft_ = true;
        s->beenden_setzen(true);
        s->abbrechen();
        uploads();
        return Antwort::Spaeter;
    }
    if (uploads()) {
        laeuft_ = true;
        return Antwort::Spaeter;
    }
    return Antwort::Jetzt;
}

void Ablauf::weiter() {
    if (!laeuft_ || endet_) return;
    Schlange* s = u_.schlange ? u_.schlange() : nullptr;
    if (s && s->anzahl() != 0) return;
    if (ausstehend_ != 0 && marke_ != Marke::Erledigt) return;
    const Marke vorher = marke_;
    marke_ = Marke::Erledigt;
    if (vorher == Marke::Fehlgeschlagen) {
        // The program stays open: the queue must run jobs again, or every later one would be skipped.
        laeuft_ = false;
        ausstehend_ = 0;
        if (s) s->beenden_setzen(false);
        if (u_.melden) u_.melden("Nicht alles hochgeladen; Larkspan bleibt offen");
        return;
    }
    endet_ = true;
    rufen(u_.programm_beenden);
}

void Ablauf::hochgeladen(bool ok) {
    if (ausstehend_ == 0) return;
    --ausstehend_;
    if (!ok && marke_ == Marke::Gut) marke_ = Marke::Fehlgeschlagen;
    weiter();
}

void Ablauf::wird_beendet() {
    rufen(u_.fenster_sichern);
    rufen(u_.zustand_speichern);
    if (u_.protokoll) u_.protokoll("Beenden");
    rufen(b_.aufraeumen);
    rufen(u_.server_trennen);
    rufen(u_.fragen_aufraeumen);
    rufen(b_.editoren_beenden);
    // Last: only a run that got this far counts as ended normally.
    rufen(u_.lauf_ende);
}

}  // namespace beenden
