/*
 * Computes display and file orders as lists of old positions, and converts the sort choices to and
 * from stored words and menu texts. One process-wide mode holds the display order; reihenfolge is
 * handed a mode and compares keys folded by sortierschluessel. tabellen_ordnung ignores that mode:
 * it takes its direction from a Tabellenwahl and compares the texts unfolded. Neither moves an
 * element, so the caller has to apply the positions.
 */
#include "lk-app/formular/yaml_formular_ordnung.h"

#include <algorithm>
#include <numeric>

#include "lk-vfs/lib.h"

namespace yaml_formular {

namespace {
std::uint8_t SORTIERUNG = 0;
}  // namespace

std::uint8_t sortierung() { return SORTIERUNG; }
// Stored unchecked: a mode other than 1 or 2 acts as file order in reihenfolge and reads "datei"
// in sortierung_wort.
void sortierung_setzen(std::uint8_t modus) { SORTIERUNG = modus; }

std::uint8_t sortierung_aus(const std::optional<std::string>& wert) {
    if (wert && *wert == "a-z") return 1;
    if (wert && *wert == "z-a") return 2;
    return 0;
}

std::string_view sortierung_wort(std::uint8_t modus) {
    switch (modus) {
    case 1: return "a-z";
    case 2: return "z-a";
    default: return "datei";
    }
}

std::uint8_t sortierung_aus_segment(int segment) { return static_cast<std::uint8_t>(std::clamp(segment, 0, 2)); }

std::string sortierschluessel(std::string_view text) {
    const std::string klein = lk_vfs::klein(text);
    std::string aus;
    aus.reserve(klein.size());
    for (std::size_t i = 0; i < klein.size(); ++i) {
        // ä ö ü ß are C3 A4, C3 B6, C3 BC, C3 9F in UTF-8.
        if (static_cast<unsigned char>(klein[i]) == 0xC3 && i + 1 < klein.size()) {
            const auto z = static_cast<unsigned char>(klein[i + 1]);
            const char* ersatz = z == 0xA4 ? "a" : z == 0xB6 ? "o" : z == 0xBC ? "u" : z == 0x9F ? "ss" : nullptr;
            if (ersatz) {
                aus += ersatz;
                // Steps over the second byte of the pair, which would otherwise land in the key as
                // a stray byte: "größe" becomes "grosse". Other characters led by C3 are copied
                // byte by byte.
                ++i;
                continue;
            }
        }
        aus += klein[i];
    }
    return aus;
}

std::weak_ordering vergleich(std::string_view a, std::string_view b) {
    return lk_vfs::natuerlich(sortierschluessel(a), sortierschluessel(b));
}

std::vector<std::size_t> reihenfolge(const std::vector<std::string>& schluessel, std::uint8_t modus) {
    std::vector<std::size_t> r(schluessel.size());
    std::iota(r.begin(), r.end(), std::size_t{0});
    if (r.size() < 2 || (modus != 1 && modus != 2)) return r;
    // Keys are folded once up front, since the sort compares each of them several times.
    std::vector<lk_vfs::NatuerlichSchluessel> k;
    k.reserve(schluessel.size());
    for (const auto& s : schluessel) k.emplace_back(sortierschluessel(s));
    // Z–A swaps the operands instead of reversing the result, so ties stay in file order: "b",
    // "ä", "a" give 1, 2, 0 for A–Z and 0, 1, 2 for Z–A.
    if (modus == 1)
        std::stable_sort(r.begin(), r.end(), [&](std::size_t x, std::size_t y) { return lk_vfs::natuerlich(k[x], k[y]) < 0; });
    else
        std::stable_sort(r.begin(), r.end(), [&](std::size_t x, std::size_t y) { return lk_vfs::natuerlich(k[y], k[x]) < 0; });
    return r;
}

std::string tabellenwahl_text(std::string_view spalte, bool absteigend) {
    std::string t(spalte);
    t += '\x01';
    t += absteigend ? "ab" : "auf";
    return t;
}

std::optional<Tabellenwahl> tabellenwahl(std::string_view text) {
    const auto p = text.find('\x01');
    if (p == std::string_view::npos) return std::nullopt;
    return Tabellenwahl{std::string(text.substr(0, p)), text.substr(p + 1) == "ab"};
}

std::string tabellenwahl_titel(std::string_view titel, bool datum, bool absteigend) {
    std::string t(titel);
    if (datum) return t + (absteigend ? ": neueste zuerst" : ": älteste zuerst");
    return t + (absteigend ? " Z–A" : " A–Z");
}

std::optional<std::vector<std::size_t>> tabellen_ordnung(const yaml_baum::Dokument& d, const yaml_baum::Pfad& pfad,
                                                         const Tabellenwahl& wahl) {
    if (!d.wurzel) return std::nullopt;
    const yaml_baum::Knoten* liste = d.knoten(pfad);
    if (!liste || liste->art != yaml_baum::Art::Liste) return std::nullopt;
    std::vector<std::string> werte;
    werte.reserve(liste->elemente.size());
    for (const auto& el : liste->elemente) {
        const yaml_baum::Eintrag* e = el.eintrag(wahl.spalte);
        // One value per item, even when the column is missing or holds no scalar, so that
        // positions in werte stay list indexes.
        werte.push_back(e && e->wert.art == yaml_baum::Art::Skalar ? e->wert.text.str() : std::string());
    }
    std::vector<std::size_t> r(werte.size());
    std::iota(r.begin(), r.end(), std::size_t{0});
    std::stable_sort(r.begin(), r.end(), [&](std::size_t x, std::size_t y) {
        const auto c = lk_vfs::natuerlich(werte[x], werte[y]);
        // Both directions are strict comparisons, as stable_sort requires, and leave ties in their
        // old order. Values "10", "2" ascending give 1, 0: the item formerly at index 1 comes
        // first.
        return wahl.absteigend ? c > 0 : c < 0;
    });
    return r;
}

}  // namespace yaml_formular
