// Keys of the file tables, the cursor, and the marks: by key, by click, by pattern, all, none, inverted;
// jumping with the cursor on the folder one came from; type-ahead; the selection that commands receive.
#include <QApplication>

#include <fmt/format.h>

#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/seiten/seitenansicht.h"

namespace {

// Narrows the view's row index to int, because the marking functions take a plain int in which -1
// stands for "no cursor"; callers get that with value_or(-1). A page without a view counts as
// having no cursor.
std::optional<int> cursor_von(const Panel& p) {
    if (!p.ansicht) return std::nullopt;
    if (auto c = p.ansicht->cursor()) return static_cast<int>(*c);
    return std::nullopt;
}

}  // namespace

// Common last step after a change of the marks: view, footer and preview are derived from
// p.markiert and would go on showing the old state without it.
void LKController::marken_gezeigt(int s) {
    Panel& p = seite(s);
    if (p.ansicht) p.ansicht->zeilen_geaendert();
    fuss_setzen(s);
    vorschau_aktualisieren();
}

bool LKController::taste(int s, const markierung::Taste& t) {
    using markierung::Aktion;
    // Two reading states go in: whether page s itself is loading, and whether either page is. The
    // second matters for cancelling, which may concern the page without the focus.
    const auto d = markierung::taste_deuten(t, lesend(s), lesend(0) || lesend(1));
    Panel& p = seite(s);
    switch (d.aktion) {
        case Aktion::NichtBehandelt: return false;
        case Aktion::Verschluckt: return true;
        case Aktion::Oeffnen:
            if (auto c = cursor_von(p)) oeffnen(s, static_cast<std::size_t>(*c));
            else piepen_();  // no row to open (a page without rows)
            return true;
        case Aktion::AndereSeite:
            fokus(1 - s);
            return true;
        case Aktion::MarkeUmschalten: {
            // The order counts: first the row under the cursor is toggled, then the cursor steps
            // on by one. The step passes erweitern as false, so that it changes no marks of its
            // own.
            const markierung::Zeilen z{p.eintraege, p.hoch_zeile()};
            markierung::markieren(z, p.markiert, cursor_von(p).value_or(-1), markierung::Modus::Um);
            marken_gezeigt(s);
            cursor_bewegen(s, markierung::Bewegung::Schritt, 1, false);
            return true;
        }
        case Aktion::Hoch: hoch(s); return true;
        case Aktion::Abbrechen: {
            // The active page's read is cancelled if there is one, otherwise the other page's:
            // with page 0 active and idle, a becomes 1. Only the flag is set here, whoever reads
            // has to notice it. An empty slot means nothing to cancel, and the key still counts as
            // used.
            const int a = lesend(aktive_seite_) ? aktive_seite_ : 1 - aktive_seite_;
            if (auto& l = lesen[static_cast<std::size_t>(a)]) l->abbruch->store(true);
            return true;
        }
        case Aktion::Cursor: cursor_bewegen(s, d.bewegung, d.schritte, d.erweitern); return true;
        case Aktion::Umkehren: umkehren(s); return true;
        case Aktion::GruppeMarkieren: gruppe(s, true); return true;
        case Aktion::GruppeAbwaehlen: gruppe(s, false); return true;
    }
    return false;
}

void LKController::cursor_bewegen(int s, markierung::Bewegung b, int anzahl, bool erweitern) {
    Panel& p = seite(s);
    const int zeilen = static_cast<int>(p.zeilen());
    // Without rows there is no target, and the index set at the end is unsigned and could not
    // express "none".
    if (zeilen == 0 || !p.ansicht) return;
    const int cur = cursor_von(p).value_or(-1);
    const int ziel = markierung::cursor_ziel(b, anzahl, cur, zeilen, p.ansicht->seiten_schritt());
    if (erweitern) {
        // Gets both ends of the move, the cursor as it was before the step (-1 for none) and the
        // target, so that the marks can follow the movement.
        markierung::cursor_erweitern(markierung::Zeilen{p.eintraege, p.hoch_zeile()}, p.markiert, b, cur, ziel);
        marken_gezeigt(s);
    }
    p.ansicht->cursor_setzen(static_cast<std::size_t>(ziel));
}

// Without bereich the clicked row is toggled and the cursor stays where it is. With bereich the
// marks are set between the cursor and the clicked row, and the cursor then moves there, so the
// next range starts from this row.
void LKController::klick_markieren(int s, int zeile, bool bereich) {
    fokus(s);
    Panel& p = seite(s);
    const markierung::Zeilen z{p.eintraege, p.hoch_zeile()};
    const int cur = cursor_von(p).value_or(-1);
    if (!bereich) {
        markierung::markieren(z, p.markiert, zeile, markierung::Modus::Um);
        marken_gezeigt(s);
        return;
    }
    markierung::klick_bereich(z, p.markiert, cur, zeile);
    marken_gezeigt(s);
    // A row outside the list must not reach the view: cast to size_t, -1 would become a huge
    // index.
    if (p.ansicht && zeile >= 0 && zeile < static_cast<int>(p.zeilen()))
        p.ansicht->cursor_setzen(static_cast<std::size_t>(zeile));
}

void LKController::mark_keine() {
    seite(aktive_seite_).markiert.clear();
    marken_gezeigt(aktive_seite_);
}

void LKController::mark_alle() {
    Panel& p = seite(aktive_seite_);
    markierung::alle(p.eintraege, p.markiert);
    marken_gezeigt(aktive_seite_);
}

void LKController::mark_gruppe() { gruppe(aktive_seite_, true); }
void LKController::mark_gruppe_ab() { gruppe(aktive_seite_, false); }
void LKController::mark_umkehren() { umkehren(aktive_seite_); }

void LKController::gruppe(int s, bool markieren) {
    dialoge::Dialogfrage f;
    // One remembered pattern serves both pages, for marking as well as unmarking. The first time,
    // or after an empty pattern was confirmed, "*" is offered.
    f.vorgabe = letztes_muster_.empty() ? std::string("*") : letztes_muster_;
    f.titel = markieren ? "Gruppe markieren" : "Gruppe abwählen";
    f.nachricht = "Muster mit * und ?, mehrere mit ; trennen. Mit / am Ende für Ordner (z. B. „alt*/“).";
    f.knoepfe = {markieren ? "Markieren" : "Abwählen", "Abbrechen"};
    const auto a = dialoge::fragen(f);
    // Button 0 is the first of f.knoepfe. Any other answer leaves the marks and the remembered
    // pattern as they were.
    if (a.knopf != 0 || !a.text) return;
    letztes_muster_ = *a.text;
    Panel& p = seite(s);
    markierung::gruppe(p.eintraege, p.markiert, letztes_muster_, markieren);
    marken_gezeigt(s);
}

void LKController::umkehren(int s) {
    Panel& p = seite(s);
    markierung::umkehren(p.eintraege, p.markiert);
    marken_gezeigt(s);
}

void LKController::springen(int s, std::string ziel) {
    // Must run before the load, because it compares the folder being left with the target, and
    // seite(s).pfad changes with the load. It also needs ziel before the next line moves it away.
    auto cursor = markierung::sprung_cursor(seite(s).pfad, ziel);
    laden_oder_melden(s, std::move(ziel), std::move(cursor));
    fokus(s);
}

std::optional<std::size_t> LKController::tippsuche(int s, std::string_view zeichen) {
    Panel& p = seite(s);
    // Each page collects its typed characters separately; s & 1 keeps the index at 0 or 1.
    auto& t = tippsuchen_[static_cast<std::size_t>(s & 1)];
    // Set again with each key, so a changed desktop setting for the typing pause applies at once.
    t.pause_setzen(std::chrono::milliseconds(QApplication::keyboardInputInterval()));
    const int cur = cursor_von(p).value_or(-1);
    auto text_von = [&](int zeile) -> std::optional<std::string> {
        const auto* e = p.eintrag(static_cast<std::size_t>(zeile));
        if (!e) return std::nullopt;
        return e->anzeigename();
    };
    auto ziel = t.tippen(zeichen, markierung::Tippsuche::Uhr::now(), cur, static_cast<int>(p.zeilen()), text_von);
    if (!ziel) return std::nullopt;
    if (p.ansicht) p.ansicht->cursor_setzen(static_cast<std::size_t>(*ziel));
    return static_cast<std::size_t>(*ziel);
}

std::vector<std::string> LKController::aktive_auswahl() const {
    const Panel& p = seite(aktive_seite_);
    std::vector<std::string> r;
    const int cur = cursor_von(p).value_or(-1);
    // The indexes that come back count entries, not rows of the view, so they need no correction
    // for hoch_zeile. The leading colons in ::seite are needed because plain seite is the member
    // function here.
    for (auto i : markierung::auswahl(markierung::Zeilen{p.eintraege, p.hoch_zeile()}, p.markiert, cur))
        r.push_back(::seite::verbinden(p.pfad, p.eintraege[i].name));
    return r;
}

void LKController::versteckte_umschalten() {
    versteckte_ = !versteckte_;
    alle_neu_laden();
}

void LKController::fokus(int s) {
    Panel& p = seite(s);
    if (p.ansicht) p.ansicht->fokus();
}
