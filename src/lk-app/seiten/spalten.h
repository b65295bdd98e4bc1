#pragma once
// The 30 columns a page can show: their ids, titles, widths and menu groups, the text of a column for one
// entry, the per-file lookups, the column comparisons and the page sort (folders first, natural name order
// for ties, stable), and the settings lines of the column layout.
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lk-vfs/lib.h"

// The column id: one byte 0 to 29, in the order of the column table; the enumerators are the id texts.
enum class Spalte : std::uint8_t {
    name, endung, groesse, geaendert, erstellt, geoeffnet, hinzugefuegt, status, rechte, oktal,
    besitzer, gruppe, flags, acl, xattr, art, uti, belegt, gepackt, anzahl,
    linkziel, hardlinks, programm, version, tags, kommentar, herkunft, quarantaene, icloud, inode,
};

namespace spalten {

inline constexpr std::size_t ANZAHL = 30;

struct Beschreibung {
    Spalte spalte;
    std::string_view id;     // text form: settings file, column identifier, menu item object
    std::string_view titel;  // header text
    double breite;           // default width in points
    std::uint8_t gruppe;     // header-menu group, 0..5
    bool rechts;             // right-aligned header and cells
    bool je_datei;           // looked up per file: not sortable, header tooltip
};

// Group titles by group number.
inline constexpr std::array<std::string_view, 6> GRUPPEN_TITEL = {
    "Spalten", "Zeit", "Rechte und Besitz", "Art und Inhalt", "Finder", "Technisch"};

inline constexpr std::string_view TOOLTIP_JE_DATEI =
    "Wird je Datei abgefragt: auf Netzlaufwerken langsamer, nicht sortierbar";

std::span<const Beschreibung, ANZAHL> alle();
const Beschreibung& beschreibung(Spalte s);
inline std::string_view id(Spalte s) { return beschreibung(s).id; }
inline std::string_view titel(Spalte s) { return beschreibung(s).titel; }
inline int breite(Spalte s) { return static_cast<int>(beschreibung(s).breite); }
inline bool rechtsbuendig(Spalte s) { return beschreibung(s).rechts; }
// Looked up on the file system per entry (never sorted by).
inline bool je_datei(Spalte s) { return beschreibung(s).je_datei; }

// The column whose id is exactly this text (case and blanks count).
std::optional<Spalte> aus_id(std::string_view id);

// 120 for name, 30 for every other column.
double mindestbreite(Spalte s);
// The stored width when the map has one of at least 20 for the column, else the default width.
double breite_aus(Spalte s, const std::map<std::string, double>& breiten);
// A text as wide as the column's cells usually get ("88.88.8888 88:88" for the dates), so that its default
// width can follow the font in use; empty where only the title counts.
std::string_view muster(Spalte s);

// The default column list: name, endung, groesse, geaendert, rechte.
std::vector<Spalte> standard();

struct IdListe {
    std::vector<Spalte> spalten;          // known ids, first occurrence wins, name always present
    std::vector<std::string> unbekannt;   // unknown texts, unchanged, duplicates kept
};
IdListe aus_ids(const std::vector<std::string>& ids);

// Text of a column from the entry alone; none for the per-file columns.
std::optional<std::string> wert(Spalte s, const lk_vfs::Eintrag& e, bool endung_gezeigt);
// Text of a per-file column, looked up at the entry's local path; empty on any failure and for every
// column that is not looked up per file.
std::string langsamer_wert(Spalte s, const std::string& pfad, const lk_vfs::Eintrag& e);

// A column's own comparison (equal for name, the per-file columns and columns without an order).
std::weak_ordering vergleichen(Spalte s, const lk_vfs::Eintrag& a, const lk_vfs::Eintrag& b);
// The page order: folders first in both directions, then the column, then natural name order; the
// whole result reversed when descending.
std::weak_ordering seitenvergleich(Spalte s, bool absteigend, const lk_vfs::Eintrag& a,
                                   const lk_vfs::Eintrag& b);
// Stable in-place sort of a page's entries in the page order. Keys are computed once per entry, and each
// entry is moved at most once. Without `versteckte_zeigen` the hidden entries are left out on the way.
void sortieren(std::vector<lk_vfs::Eintrag>& eintraege, Spalte s, bool absteigend, bool versteckte_zeigen = true);

// Pieces used by the texts above.
std::string rechte(std::uint32_t modus);
std::string oktal(std::uint32_t modus);
std::string flags(std::uint32_t flags);
std::string endung(const lk_vfs::Eintrag& e);
std::string anzeige_name(const lk_vfs::Eintrag& e, bool endung_gezeigt);
std::string nutzer_name(std::uint32_t uid);
std::string gruppen_name(std::uint32_t gid);
// An extended attribute of the path (final link not followed); none when it is missing or unreadable.
std::optional<std::string> xattr(const std::string& pfad, const std::string& name);

// Settings lines of the column layout: "- {}" per id in order, and "{}: {}" per stored width, sorted by
// id text, widths rounded to whole points.
std::vector<std::string> spalten_zeilen(const std::vector<Spalte>& liste);
std::vector<std::string> breiten_zeilen(const std::map<std::string, double>& breiten);

// Shows a hidden column at the end, hides a shown one; name always stays.
std::vector<Spalte> umschalten(std::vector<Spalte> liste, Spalte s);
// Without a saved width the name column takes the rest of the view: max(W - S - g - 2, 140), S the sum
// of (width + g) over the other columns.
double name_breite(double sicht_breite, double abstand, double andere);
// The fit width of a column: the widest of its title (+ 24) and its cells, plus padding (34 for name,
// 14 otherwise), rounded up, at least the minimum width.
double passende_breite(Spalte s, double titel_breite, double groesste_zelle);
// A saved width: rounded to the nearest whole point, halves away from zero.
double gerundet(double breite);

// The settings text with darstellung.spalten and darstellung.breiten replaced (breiten removed when the
// map is empty). The error is the text that follows "Spalten nicht gespeichert: ".
std::expected<std::string, std::string> in_einstellungen(std::string_view text, std::string_view datei,
                                                         const std::vector<Spalte>& liste,
                                                         const std::map<std::string, double>& breiten);

}  // namespace spalten
