/*
 * Keeps a tab list and its current index in step while tabs are opened, closed and moved, and
 * converts lists to and from the saved state. Closing and moving correct the index in place;
 * inserting and stepping only return an index, which the caller has to adopt. Only the choice of
 * the path to load looks at the file system; the rest is plain arithmetic on the arguments.
 */
#include "lk-app/seiten/reiter.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "lk-app/server/entfernt.h"
#include "lk-app/einstellungen/zustand.h"

namespace reiter {

namespace {

// Ignores trailing slashes: "/a/b/" gives "/a" and "/a" gives "/". Both "/" and a name without a
// slash give an empty string, which is what ends the climb in im_archiv.
std::string eltern(std::string_view pfad) {
    while (pfad.size() > 1 && pfad.back() == '/') pfad.remove_suffix(1);
    const auto p = pfad.rfind('/');
    if (p == std::string_view::npos) return {};
    if (p == 0) return pfad.size() > 1 ? "/" : "";
    return std::string(pfad.substr(0, p));
}

std::string verbinden(std::string_view ordner, std::string_view name) {
    std::string r(ordner);
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

bool ist_archivname(std::string_view name) {
    static constexpr std::array<std::string_view, 8> ENDUNGEN = {".zip", ".tar", ".tar.gz", ".tgz",
                                                                 ".tar.xz", ".txz", ".7z", ".gz"};
    std::string klein(name);
    for (auto& c : klein)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::any_of(ENDUNGEN.begin(), ENDUNGEN.end(), [&](std::string_view e) { return klein.ends_with(e); });
}

// A path inside an archive: the path itself or one of its parents is an archive file.
bool im_archiv(std::string_view pfad) {
    // Climbs until something exists on disk, and that first hit decides. For "/d/a.zip/x" the full
    // path fails, then "/d/a.zip" is found as a regular file with an archive name. A folder that
    // happens to be called "a.zip" is no archive.
    std::string p(pfad);
    while (!p.empty()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return false;
            const auto schnitt = p.rfind('/');
            return S_ISREG(st.st_mode) && ist_archivname(schnitt == std::string::npos ? p : p.substr(schnitt + 1));
        }
        p = eltern(p);
    }
    return false;
}

}  // namespace

Reiter neuer_reiter(std::string_view seitenpfad, const std::optional<CursorEintrag>& cursor) {
    Reiter r;
    if (cursor && cursor->ordner) {
        r.pfad = verbinden(seitenpfad, cursor->name);
    } else {
        r.pfad = std::string(seitenpfad);
        if (cursor) r.cursor = cursor->name;
    }
    return r;
}

std::size_t einfuegen(std::vector<Reiter>& liste, std::size_t aktuell, Reiter r) {
    // An index at or past the end appends instead of inserting out of range.
    const auto index = std::min(aktuell + 1, liste.size());
    liste.insert(liste.begin() + static_cast<std::ptrdiff_t>(index), std::move(r));
    return index;
}

std::optional<std::size_t> vor(std::size_t anzahl, std::size_t aktuell) {
    if (anzahl < 2) return std::nullopt;
    return (aktuell + 1) % anzahl;
}

std::optional<std::size_t> zurueck(std::size_t anzahl, std::size_t aktuell) {
    if (anzahl < 2) return std::nullopt;
    // Adding `anzahl` first keeps the unsigned value from wrapping below zero: with 3 tabs, 0
    // gives (0 + 3 - 1) % 3 = 2.
    return (aktuell + anzahl - 1) % anzahl;
}

Schliessen schliessen(std::vector<Reiter>& liste, std::size_t& aktuell, std::size_t index) {
    if (liste.size() < 2 || index >= liste.size()) return Schliessen::Verweigert;
    liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(index));
    if (index != aktuell) {
        // Everything behind the closed tab moved one place left, so the current index follows its
        // tab.
        if (index < aktuell) --aktuell;
        return Schliessen::Anderer;
    }
    // The right neighbour has slid into the gap; after closing the last tab the new last one takes
    // over. Closing 2 of 3 tabs' indices 0 to 2 gives min(2, 1) = 1.
    aktuell = std::min(index, liste.size() - 1);
    return Schliessen::Aktueller;
}

bool verschieben(std::vector<Reiter>& liste, std::size_t& aktuell, std::size_t von, std::size_t nach) {
    const auto n = liste.size();
    if (von >= n || nach >= n || von == nach) return false;
    auto r = std::move(liste[von]);
    liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(von));
    liste.insert(liste.begin() + static_cast<std::ptrdiff_t>(nach), std::move(r));
    auto& c = aktuell;
    // Tabs between the two places shift by one towards the gap. Moving 0 to 2 with current 1 makes
    // it 0; moving 2 to 0 with current 1 makes it 2.
    if (c == von) c = nach;
    else if (von < c && c <= nach) --c;
    else if (nach <= c && c < von) ++c;
    return true;
}

std::string ladepfad(std::string_view pfad) {
    // The remote test comes first, so a remote path never reaches the local stat calls.
    if (entfernt::ist_entfernt(pfad) || im_archiv(pfad)) return std::string(pfad);
    return zustand::vorhandener_ordner(std::string(pfad));
}

zustand::Seite seite_aus(const std::vector<Reiter>& liste, std::size_t aktuell) {
    zustand::Seite s;
    s.aktiv = aktuell;
    for (const auto& r : liste) s.reiter.push_back(r.pfad);
    return s;
}

zustand::Zustand zustand_aus(const Reiterliste& links, const Reiterliste& rechts, int aktive_seite) {
    zustand::Zustand z;
    z.aktive_seite = aktive_seite == 1 ? 1 : 0;
    z.seiten.push_back(seite_aus(links.reiter, links.aktuell));
    z.seiten.push_back(seite_aus(rechts.reiter, rechts.aktuell));
    return z;
}

Reiterliste aus_zustand(const zustand::Seite& seite) {
    Reiterliste l;
    // An empty page keeps the one blank tab a new Reiterliste starts with, so the list is not
    // empty; otherwise that tab is cleared before the saved ones go in.
    if (seite.reiter.empty()) return l;
    l.reiter.clear();
    for (const auto& p : seite.reiter) l.reiter.push_back(Reiter{p, std::nullopt, nullptr});
    l.aktuell = static_cast<std::size_t>(std::min<std::uint64_t>(seite.aktiv, l.reiter.size() - 1));
    return l;
}

}  // namespace reiter
