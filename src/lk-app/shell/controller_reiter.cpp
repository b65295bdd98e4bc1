// Tabs of the pages: remembering the page in its tab, new, switch, next and previous, close, move, the tab
// bar, and the tab state file that keeps them from one run to the next.
#include <QApplication>

#include <cstdio>
#include <fmt/format.h>

#include "lk-app/shell/controller.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/seiten/pfadanzeige.h"
#include "lk-app/seiten/reiterleiste.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/einstellungen/zustand.h"

namespace {

// How long the tabs must stay unchanged before `zustand_bald_speichern` writes them.
constexpr std::chrono::milliseconds ZUSTAND_RUHE{1000};

// Null when the page has no view, the view has no cursor, or the row has no entry, as with the
// "..\" row. The pointer leads into the page's list and is good only until that list changes.
const lk_vfs::Eintrag* eintrag_unter_cursor(const Panel& p) {
    if (!p.ansicht) return nullptr;
    auto c = p.ansicht->cursor();
    return c ? p.eintrag(*c) : nullptr;
}

}  // namespace

// Copies path and cursor name from the page into its current tab, so it has to run before
// `reiter_index` changes; afterwards the same call would write them into the wrong tab. Without an
// entry under the cursor the remembered name is cleared.
void LKController::reiter_merken(int s) {
    Panel& p = seite(s);
    Reiter& r = p.aktueller_reiter();
    r.pfad = p.pfad;
    const auto* e = eintrag_unter_cursor(p);
    r.cursor = e ? std::optional<std::string>(e->name) : std::nullopt;
}

void LKController::reiter_neu(int s) {
    reiter_merken(s);
    Panel& p = seite(s);
    std::optional<reiter::CursorEintrag> ce;
    // The cursor's entry goes along with its kind, so that `neuer_reiter` can tell a folder from a
    // file when it picks the new tab's place.
    if (const auto* e = eintrag_unter_cursor(p)) ce = reiter::CursorEintrag{e->name, e->ist_ordner()};
    const auto index = reiter::einfuegen(p.reiter, p.reiter_index, reiter::neuer_reiter(p.pfad, ce));
    reiter_wechseln(s, index);
}

void LKController::reiter_wechseln(int s, std::size_t index) {
    reiter_merken(s);
    Panel& p = seite(s);
    // An index past the end leaves the page as it is; the current tab has merely been remembered.
    if (index >= p.reiter.size()) return;
    p.reiter_index = index;
    // A copy, because loading writes the path, and possibly the end of a search, into this same
    // tab.
    const Reiter r = p.reiter[index];
    laden_oder_melden(s, reiter::ladepfad(r.pfad), r.cursor);
    reiterleiste_setzen(s);
    zustand_speichern();
}

void LKController::reiter_vor() {
    const Panel& p = seite(aktive_seite_);
    // No value from `reiter::vor` means there is no tab to go to, and nothing is loaded or saved.
    if (auto i = reiter::vor(p.reiter.size(), p.reiter_index)) reiter_wechseln(aktive_seite_, *i);
}

void LKController::reiter_zurueck() {
    const Panel& p = seite(aktive_seite_);
    if (auto i = reiter::zurueck(p.reiter.size(), p.reiter_index)) reiter_wechseln(aktive_seite_, *i);
}

// `reiter::schliessen` changes the tab list and the index itself and reports what that means for
// the page. When another tab went, the page keeps its listing and just the bar is redrawn; when
// the current one went, the tab now current is loaded.
void LKController::reiter_schliessen_bei(int s, std::size_t index) {
    Panel& p = seite(s);
    switch (reiter::schliessen(p.reiter, p.reiter_index, index)) {
        case reiter::Schliessen::Verweigert: QApplication::beep(); return;
        case reiter::Schliessen::Anderer:
            reiterleiste_setzen(s);
            zustand_speichern();
            return;
        case reiter::Schliessen::Aktueller: {
            const Reiter r = p.aktueller_reiter();
            laden_oder_melden(s, reiter::ladepfad(r.pfad), r.cursor);
            reiterleiste_setzen(s);
            zustand_speichern();
            return;
        }
    }
}

void LKController::reiter_zu_aktion() { reiter_schliessen(aktive_seite_); }

void LKController::reiter_schliessen(int s) { reiter_schliessen_bei(s, seite(s).reiter_index); }

void LKController::reiter_verschieben(int s, std::size_t von, std::size_t nach) {
    // Path and cursor are stored first so that they travel with the tab when it moves.
    reiter_merken(s);
    Panel& p = seite(s);
    if (!reiter::verschieben(p.reiter, p.reiter_index, von, nach)) return;
    reiterleiste_setzen(s);
    zustand_speichern();
}

std::vector<std::string> LKController::reiter_titel(int s) const {
    const Panel& p = seite(s);
    std::vector<std::string> titel;
    // A search tab hands over its own title; the others are named from their path alone.
    for (const auto& r : p.reiter)
        titel.push_back(pfadanzeige::reiter_titel(r.pfad, r.suche ? std::optional<std::string>(r.suche->titel)
                                                                  : std::nullopt));
    return titel;
}

void LKController::reiterleiste_setzen(int s) {
    Panel& p = seite(s);
    if (p.ansicht) p.ansicht->reiter_setzen(reiter_titel(s), p.reiter_index, s == aktive_seite_);
}

// Does nothing unless the pages came from the state file. Both current tabs are remembered first,
// because path and cursor otherwise live in the page and would be written out of date. A failed
// write goes to stderr and does not disturb the user.
void LKController::zustand_speichern() {
    if (!seiten_aus_zustand) return;
    reiter_merken(0);
    reiter_merken(1);
    zustand::Zustand z;
    z.aktive_seite = static_cast<std::uint64_t>(aktive_seite_);
    for (int s = 0; s < 2; ++s) z.seiten.push_back(reiter::seite_aus(seite(s).reiter, seite(s).reiter_index));
    if (auto r = zustand::speichern_nach(konfig::ordner() / "zustand.yaml", z); !r)
        std::fprintf(stderr, "Zustand nicht gespeichert: %s\n", r.error().anzeige().c_str());
}

// Each call takes a new number, and a timer saves only if its number is still the latest. With
// calls at 0 ms and 400 ms, the timer at 1000 ms finds a newer number and does nothing; the one at
// 1400 ms writes once for both.
void LKController::zustand_bald_speichern() {
    if (!seiten_aus_zustand) return;
    const std::uint64_t nummer = ++zustand_nummer_;
    zeitgeber_->einmal(ZUSTAND_RUHE, [this, nummer] {
        if (nummer == zustand_nummer_) zustand_speichern();
    });
}
