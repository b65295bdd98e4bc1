/*
 * Judges proposed names against the naming rules, against each other and against what the folder
 * already holds. A Pruefer prepares the folder's names once on construction, so its pruefen can
 * run again and again on changing proposals, giving one verdict per row in the order of the old
 * names.
 */
#include "lk-app/umbenennen/umbenennen.h"

#include <unicode/uchar.h>

#include <unordered_map>
#include <unordered_set>

#include "lk-vfs/lib.h"

namespace umbenennen {

std::optional<std::string> ungueltig(std::string_view name) {
    bool nur_leerraum = true;
    for (std::size_t i = 0; i < name.size();) {
        const auto z = lk_vfs::utf8_zeichen_bei(name, i);
        // An invalid byte counts as content. Only white space throughout, or an empty name, which
        // never enters the loop, leaves the flag set.
        if (!z.gueltig || !u_isUWhiteSpace(static_cast<UChar32>(z.wert))) {
            nur_leerraum = false;
            break;
        }
        i += z.laenge;
    }
    if (nur_leerraum) return "leer";
    if (name == "." || name == "..") return "ungültig";
    if (name.find_first_of("/:") != std::string_view::npos) return "/ und : gehen nicht";
    for (std::size_t i = 0; i < name.size();) {
        const auto z = lk_vfs::utf8_zeichen_bei(name, i);
        if (z.gueltig && (z.wert < 0x20 || (z.wert >= 0x7F && z.wert <= 0x9F))) return "Steuerzeichen";
        i += z.laenge;
    }
    // Counts bytes, not characters: 255 pass, while 128 times a two-byte "ä" makes 256 and is too
    // long.
    if (name.size() >= 256) return "zu lang";
    return std::nullopt;
}

struct Pruefer::Mengen {
    std::vector<std::string> alte;
    std::unordered_set<std::string> bleiben;  // lower case, without the names that move
};

Pruefer::Pruefer(const std::vector<std::string>& alte, const std::vector<std::string>& vorhandene) {
    auto m = std::make_shared<Mengen>();
    m->alte = alte;
    std::unordered_set<std::string> ziehen;
    ziehen.reserve(alte.size());
    for (const auto& a : alte) ziehen.insert(lk_vfs::klein(a));
    m->bleiben.reserve(vorhandene.size());
    for (const auto& v : vorhandene) {
        std::string k = lk_vfs::klein(v);
        // A name about to move does not block its place, so with a and b both selected, a may
        // become b.
        if (!ziehen.contains(k)) m->bleiben.insert(std::move(k));
    }
    mengen_ = std::move(m);
}

std::vector<Pruefung> Pruefer::pruefen(const std::vector<std::string>& neue) const {
    const auto& alte = mengen_->alte;
    const std::size_t n = std::min(alte.size(), neue.size());
    std::vector<std::string> klein;
    klein.reserve(n);
    // The keys are views into klein, which is therefore filled completely before the counting
    // starts.
    std::unordered_map<std::string_view, std::size_t> anzahl;
    anzahl.reserve(n);
    for (std::size_t i = 0; i < n; ++i) klein.push_back(lk_vfs::klein(neue[i]));
    for (const auto& k : klein) ++anzahl[k];
    std::vector<Pruefung> aus;
    aus.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        using A = Pruefung::Art;
        // The first matching case wins: "x.txt" and "X.TXT" in two rows are both Doppelt, even if
        // one of them is unchanged.
        if (auto grund = ungueltig(neue[i])) aus.push_back({A::Ungueltig, std::move(*grund)});
        else if (anzahl[klein[i]] >= 2) aus.push_back({A::Doppelt, {}});
        else if (mengen_->bleiben.contains(klein[i])) aus.push_back({A::GibtEsSchon, {}});
        else if (neue[i] == alte[i]) aus.push_back({A::Bleibt, {}});
        else aus.push_back({A::Neu, {}});
    }
    return aus;
}

std::vector<Pruefung> pruefen(const std::vector<std::string>& alte, const std::vector<std::string>& neue,
                              const std::vector<std::string>& vorhandene) {
    return Pruefer(alte, vorhandene).pruefen(neue);
}

}  // namespace umbenennen
