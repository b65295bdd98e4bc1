#pragma once
// Orderings of the form: the display orders of the section tree and of a mapping's rows (file order, A–Z,
// Z–A; the text is never touched by them), and the reordering of an object table's list in the file by one
// column. Main thread only.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace yaml_formular {

// The display order of this editor process: 0 file order, 1 A–Z, 2 Z–A.
std::uint8_t sortierung();
void sortierung_setzen(std::uint8_t modus);
// The stored word: exactly "a-z" is 1, exactly "z-a" is 2, anything else (or nothing) 0.
std::uint8_t sortierung_aus(const std::optional<std::string>& wert);
// "datei", "a-z" or "z-a".
std::string_view sortierung_wort(std::uint8_t modus);
// A selected segment as a mode: below 0 counts as 0, above 2 as 2.
std::uint8_t sortierung_aus_segment(int segment);

// The display comparison: lower-cased, ä ö ü folded to a o u and ß to ss, then natural order.
std::string sortierschluessel(std::string_view text);
std::weak_ordering vergleich(std::string_view a, std::string_view b);

// The positions of the keys in display order for a mode; stable, and Z–A reverses the comparison (equal keys
// keep their file order). File order (or an unknown mode) gives 0 … n−1.
std::vector<std::size_t> reihenfolge(const std::vector<std::string>& schluessel, std::uint8_t modus);

// Sorts in place by the current mode, the key taken once per element.
template <class T, class F>
void ordnen(std::vector<T>& folge, F schluessel) {
    if (folge.size() < 2) return;
    const std::uint8_t modus = sortierung();
    if (modus != 1 && modus != 2) return;
    std::vector<std::string> s;
    s.reserve(folge.size());
    for (const auto& e : folge) s.emplace_back(schluessel(e));
    std::vector<T> neu;
    neu.reserve(folge.size());
    for (std::size_t i : reihenfolge(s, modus)) neu.push_back(std::move(folge[i]));
    folge = std::move(neu);
}

// The choice of an object table's "Sortieren" menu: the column key, U+0001, "auf" or "ab". The menu's
// button carries the chosen item's text in this property when it sends its action.
inline constexpr const char* TABELLENWAHL = "lk_wahl";
struct Tabellenwahl {
    std::string spalte;
    bool absteigend = false;
};
std::string tabellenwahl_text(std::string_view spalte, bool absteigend);
// Nothing without U+0001; descending exactly for "ab".
std::optional<Tabellenwahl> tabellenwahl(std::string_view text);
// The menu item's title: "{} A–Z" / "{} Z–A", or for dates "{}: älteste zuerst" / "{}: neueste zuerst".
std::string tabellenwahl_titel(std::string_view titel, bool datum, bool absteigend);

// The new order of the list at `pfad` (the old index of each new position) sorted by the column's scalar
// values in natural order, without folding; items without a scalar there count as empty. Nothing when the
// document is empty or the path does not lead to a list.
std::optional<std::vector<std::size_t>> tabellen_ordnung(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                                         const Tabellenwahl& wahl);

}  // namespace yaml_formular
