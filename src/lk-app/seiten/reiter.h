#pragma once
// The tabs of one page: an ordered list with a current tab. The index rules of opening, switching,
// closing and moving live here, apart from the page and the view, so that they can be checked alone.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SuchReiter;

namespace zustand {
struct Seite;
struct Zustand;
}  // namespace zustand

namespace reiter {

struct Reiter {
    std::string pfad;
    std::optional<std::string> cursor;  // name of the entry that had the cursor when the tab was left
    std::shared_ptr<SuchReiter> suche;  // search hits: shared between copies, never copied
};

// A side's tabs; never empty, `aktuell` always inside the list.
struct Reiterliste {
    std::vector<Reiter> reiter{Reiter{}};
    std::size_t aktuell = 0;

    Reiter& aktueller() { return reiter[aktuell]; }
    const Reiter& aktueller() const { return reiter[aktuell]; }
    std::size_t anzahl() const { return reiter.size(); }
};

// The tab a new tab is made from: the page path and the entry under the cursor (none on "..").
struct CursorEintrag {
    std::string name;
    bool ordner = false;
};
// A new tab: into the folder under the cursor, else the same folder with the cursor on the same entry.
Reiter neuer_reiter(std::string_view seitenpfad, const std::optional<CursorEintrag>& cursor);
// Each operation works on a tab list with its current index, as a page holds them, or on a Reiterliste.

// Inserts directly after the current tab; returns its index (not yet current).
std::size_t einfuegen(std::vector<Reiter>& liste, std::size_t aktuell, Reiter r);
inline std::size_t einfuegen(Reiterliste& l, Reiter r) { return einfuegen(l.reiter, l.aktuell, std::move(r)); }

// The next and previous tab, wrapping; none with fewer than two tabs.
std::optional<std::size_t> vor(std::size_t anzahl, std::size_t aktuell);
std::optional<std::size_t> zurueck(std::size_t anzahl, std::size_t aktuell);
inline std::optional<std::size_t> vor(const Reiterliste& l) { return vor(l.anzahl(), l.aktuell); }
inline std::optional<std::size_t> zurueck(const Reiterliste& l) { return zurueck(l.anzahl(), l.aktuell); }

enum class Schliessen {
    Verweigert,  // the only tab, or no such tab: beep
    Anderer,     // another tab closed: nothing to load
    Aktueller,   // the current tab closed: load the new current tab
};
Schliessen schliessen(std::vector<Reiter>& liste, std::size_t& aktuell, std::size_t index);
inline Schliessen schliessen(Reiterliste& l, std::size_t index) { return schliessen(l.reiter, l.aktuell, index); }

// Moves a tab (indices of the list after removal); the current tab stays the same tab. False when the
// pair is invalid or equal.
bool verschieben(std::vector<Reiter>& liste, std::size_t& aktuell, std::size_t von, std::size_t nach);
inline bool verschieben(Reiterliste& l, std::size_t von, std::size_t nach) {
    return verschieben(l.reiter, l.aktuell, von, nach);
}

// The path a tab opens at: a remote path and a path inside an archive as it is, any other path at its
// nearest existing folder.
std::string ladepfad(std::string_view pfad);

// The saved tab state of both sides: the tab folders, each side's current tab and the active side.
zustand::Zustand zustand_aus(const Reiterliste& links, const Reiterliste& rechts, int aktive_seite);
zustand::Seite seite_aus(const std::vector<Reiter>& liste, std::size_t aktuell);
// A side's tabs from its saved page (one tab per folder); the current tab is capped at the last one.
Reiterliste aus_zustand(const zustand::Seite& seite);

}  // namespace reiter
