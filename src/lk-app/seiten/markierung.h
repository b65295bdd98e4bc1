#pragma once
// Cursor and marks of a page, kept apart: the marks are a set of exact entry names, so they follow their
// entries through any re-sort and reload; the cursor is a table row. Everything here works on the page's
// entry list and mark set alone, so the table and the controller only have to call it and redraw.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lk-vfs/lib.h"

namespace markierung {

using Marken = std::unordered_set<std::string>;
using Eintraege = std::vector<lk_vfs::Eintrag>;

// Rows of a table: row 0 is ".." when the page has one, then one row per entry.
struct Zeilen {
    const Eintraege& eintraege;
    bool hat_hoch = false;

    int anzahl() const { return static_cast<int>(eintraege.size()) + (hat_hoch ? 1 : 0); }
    // The entry index of a row; none for a negative row, the ".." row and rows beyond the entries.
    std::optional<std::size_t> eintrag(int zeile) const;
    int zeile_von(std::size_t index) const { return static_cast<int>(index) + (hat_hoch ? 1 : 0); }
    // The row of the entry with exactly this name.
    std::optional<int> zeile_von_name(std::string_view name) const;
};

enum class Modus : std::uint8_t { Ab = 0, An = 1, Um = 2 };

// The one primitive that changes a mark; the ".." row, negative rows and rows beyond the entries are ignored.
void markieren(const Zeilen& z, Marken& m, int zeile, Modus modus);

// What commands act on: the marked entries in list order when any is marked; else the entry under the
// cursor; empty on ".." or without a cursor. Indices into the entry list.
std::vector<std::size_t> auswahl(const Zeilen& z, const Marken& m, int cursor);

// Group patterns: split at ";", blanks trimmed, empty parts dropped; a trailing "/" makes a folder pattern.
struct Gruppenmuster {
    std::vector<std::string> dateien;
    std::vector<std::string> ordner;
};
Gruppenmuster muster_zerlegen(std::string_view text);
bool passt(const Gruppenmuster& g, const lk_vfs::Eintrag& e);
// Marks (or unmarks) every matching entry; others keep their state. Returns how many marks changed.
std::size_t gruppe(const Eintraege& e, Marken& m, std::string_view text, bool markieren);
// Inverts the marks of every entry that is not a folder.
void umkehren(const Eintraege& e, Marken& m);
// Marks every entry, folders included.
void alle(const Eintraege& e, Marken& m);
// After a reload of the same folder: drops the names that are no longer listed.
void bereinigen(const Eintraege& e, Marken& m);

// Jumping to a target: the first component of the current path below the target, or none when the
// current path is not inside it (or is the target itself). Compared component by component.
std::optional<std::string> sprung_cursor(std::string_view aktuell, std::string_view ziel);

// Cursor movement: 0 step by a signed count, 1 first row, 2 last row, 3 page up, 4 page down.
enum class Bewegung : std::uint8_t { Schritt = 0, Anfang = 1, Ende = 2, SeiteHoch = 3, SeiteRunter = 4 };

// Rows per page step: max(floor(visible height / (row height + spacing)) - 1, 1).
int seiten_schritt(double sichtbare_hoehe, double zeilen_hoehe, double abstand);
// The target row (rows > 0); cur < 0 counts as row 0.
int cursor_ziel(Bewegung b, int anzahl, int cur, int zeilen, int schritt);
// Marking while moving with Shift: for a step only the row the cursor leaves, for the other movements the
// whole range between the cursor and the target. The mark value comes from the entry under the cursor
// (unmark when it is marked), or mark on ".." and without a cursor.
void cursor_erweitern(const Zeilen& z, Marken& m, Bewegung b, int cur, int ziel);
// Shift-click: every row between the cursor and the clicked row gets the value that the clicked row
// decides (".." marks; a marked entry unmarks).
void klick_bereich(const Zeilen& z, Marken& m, int cur, int zeile);

// The page's keys. Keys with Ctrl, Alt or Meta are left to menus and shortcuts.
struct Taste {
    int code = 0;           // Qt::Key
    std::string text;       // the characters the key produced (UTF-8)
    bool shift = false;
    bool strg = false;
    bool alt = false;
    bool meta = false;
};

enum class Aktion : std::uint8_t {
    NichtBehandelt,   // to the table (plain arrows, type-ahead)
    Verschluckt,      // handled, nothing happens (page busy)
    Oeffnen,
    AndereSeite,
    MarkeUmschalten,  // toggle the cursor row's mark, then one row down
    Hoch,
    Abbrechen,        // cancel a read
    Cursor,           // move with `bewegung`, `schritte`, `erweitern`
    Umkehren,
    GruppeMarkieren,
    GruppeAbwaehlen,
};

struct Tastendeutung {
    Aktion aktion = Aktion::NichtBehandelt;
    Bewegung bewegung = Bewegung::Schritt;
    int schritte = 0;
    bool erweitern = false;
};

// `beschaeftigt`: the page is being read; `lesen_laeuft`: either page is being read (Escape cancels).
Tastendeutung taste_deuten(const Taste& t, bool beschaeftigt, bool lesen_laeuft);

// Type-ahead over the rows' display names: typed characters within the pause add to the text, a longer
// pause starts a new one. A new text searches from the row after the cursor, a growing text from the
// cursor itself; repeating one character steps through the rows that begin with it. The search runs
// in row order (the page's sort order) and wraps; rows without a text ("..") are skipped. No match
// leaves the cursor where it is.
class Tippsuche {
public:
    using Uhr = std::chrono::steady_clock;
    explicit Tippsuche(std::chrono::milliseconds pause = std::chrono::milliseconds(1000)) : pause_(pause) {}

    std::optional<int> tippen(std::string_view zeichen, Uhr::time_point jetzt, int cursor, int zeilen,
                              const std::function<std::optional<std::string>(int)>& text_von);
    void zuruecksetzen() { text_.clear(); }
    void pause_setzen(std::chrono::milliseconds pause) { pause_ = pause; }
    const std::string& text() const { return text_; }

private:
    std::chrono::milliseconds pause_;
    std::string text_;
    Uhr::time_point zuletzt_{};
};

}  // namespace markierung
