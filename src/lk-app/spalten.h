#pragma once
// The columns of the file lists: ids, titles, widths, alignment, the text of a column for one entry and the
// comparison a page sorts by. Pure functions; no Qt.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-vfs/lib.h"

enum class Spalte : std::uint8_t {
    name, endung, groesse, geaendert, erstellt, geoeffnet, hinzugefuegt, status, rechte, oktal,
    besitzer, gruppe, flags, acl, xattr, art, uti, belegt, gepackt, anzahl,
    linkziel, hardlinks, programm, version, tags, kommentar, herkunft, quarantaene, icloud, inode,
};

namespace spalten {

inline constexpr std::size_t ANZAHL = 30;

std::string_view id(Spalte s);
std::string_view titel(Spalte s);
int breite(Spalte s);
bool rechtsbuendig(Spalte s);
// Looked up on the file system per entry (never sorted by).
bool je_datei(Spalte s);
std::optional<Spalte> aus_id(std::string_view id);

// The default column list.
std::vector<Spalte> standard();

// The text a column shows for an entry; nothing for the per-file columns (their value is looked up elsewhere).
std::optional<std::string> wert(Spalte s, const lk_vfs::Eintrag& e, bool endung_gezeigt);

// The column part of a page sort (ties are broken by the natural name order of the caller).
std::weak_ordering vergleichen(Spalte s, const lk_vfs::Eintrag& a, const lk_vfs::Eintrag& b);

// Sort a page's entries: folders first in both directions, then the column, then natural name order;
// descending reverses the latter two. Stable.
void sortieren(std::vector<lk_vfs::Eintrag>& eintraege, Spalte s, bool absteigend);

}  // namespace spalten
