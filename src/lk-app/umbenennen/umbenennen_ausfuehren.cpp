/*
 * Carries out a list of renames through an `Umbenenner` and undoes them if one fails. A pair whose
 * new name is also the old name of a pair in the list goes to a temporary name first and gets its
 * final name in a second pass. Both passes log each success in one list, which the roll-back walks
 * in reverse.
 */
#include "lk-app/umbenennen/umbenennen.h"

#include <unistd.h>

#include <chrono>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lk-vfs/lib.h"

namespace umbenennen {

std::string kennung() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return fmt::format("{}-{}", ::getpid(), ms < 0 ? 0 : ms);
}

std::string zwischenname(std::string_view kennung, std::size_t index) {
    return fmt::format(".lk-umbenennen-{}-{}", kennung, index);
}

std::expected<std::size_t, std::string> ausfuehren(const std::vector<Paar>& paare, Umbenenner& umbenenner,
                                                   std::string_view kennung) {
    std::vector<const Paar*> echte;
    for (const Paar& p : paare)
        if (p.first != p.second) echte.push_back(&p);
    if (echte.empty()) return 0;

    // Compared in lower case, so "a.txt" → "A.txt" meets its own old name and takes the detour as
    // well.
    std::unordered_set<std::string> ziehen;
    for (const Paar* p : echte) ziehen.insert(lk_vfs::klein(p->first));

    std::vector<Paar> protokoll;  // every rename done, in order
    std::vector<std::pair<std::size_t, std::string>> zweite;  // pair index, its temporary name
    std::optional<std::string> fehler;
    const auto schritt = [&](const std::string& von, const std::string& nach) {
        if (auto r = umbenenner.umbenennen(von, nach); !r) {
            fehler = fmt::format("„{}“ → „{}“: {}", von, nach, r.error());
            return false;
        }
        protokoll.emplace_back(von, nach);
        return true;
    };

    // To swap "a" and "b", both leave for temporary names ending in "-0" and "-1"; renaming
    // directly would hit a name still in use.
    for (std::size_t k = 0; k < echte.size() && !fehler; ++k) {
        const Paar& p = *echte[k];
        if (ziehen.contains(lk_vfs::klein(p.second))) {
            std::string zwischen = zwischenname(kennung, k);
            if (schritt(p.first, zwischen)) zweite.emplace_back(k, std::move(zwischen));
        } else {
            schritt(p.first, p.second);
        }
    }
    for (const auto& [k, zwischen] : zweite) {
        if (fehler) break;
        schritt(zwischen, echte[k]->second);
    }
    if (!fehler) return echte.size();

    std::vector<std::string> nicht_zurueck;
    // Newest first, because an earlier rename's old name may since have been taken by a later one.
    // A failed undo is noted and the loop goes on.
    for (auto it = protokoll.rbegin(); it != protokoll.rend(); ++it) {
        if (auto r = umbenenner.umbenennen(it->second, it->first); !r)
            nicht_zurueck.push_back(fmt::format("„{}“ → „{}“: {}", it->second, it->first, r.error()));
    }
    if (nicht_zurueck.empty()) return std::unexpected(fmt::format("{}. Alles wurde zurückbenannt.", *fehler));
    return std::unexpected(fmt::format("{}. Zurückbenennen ging nicht vollständig: {}", *fehler,
                                       fmt::join(nicht_zurueck, "; ")));
}

}  // namespace umbenennen
