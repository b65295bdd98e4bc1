// Archives as folders of a page.
#include "lk-app/archive/archivsicht.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "lk-app/plattform/hauptfaden.h"
#include "lk-app/plattform/privatordner.h"
#include "lk-app/server/entfernt.h"

namespace archivsicht {

namespace fs = std::filesystem;
using lk_ops::archiv::ArchivOrt;

namespace {
// Copies live in the user's private folder, one subfolder per process, so that a second instance never
// removes the copies of a running one.
std::optional<fs::path> kopien_wurzel() {
    // Without a private folder there is no root: kopie_pfad then returns an empty string,
    // ist_kopie says false and aufraeumen does nothing.
    auto p = privatordner::pfad();
    if (!p) return std::nullopt;
    return *p / "larkspan-archiv";
}
std::optional<fs::path> kopien_ordner() {
    auto w = kopien_wurzel();
    if (!w) return std::nullopt;
    return *w / std::to_string(::getpid());
}

// One spelling for comparing paths: a leading slash, single slashes between the pieces and none at
// the end. A path without pieces becomes "/".
std::string norm(std::string_view p) {
    std::string n;
    for (auto t : lk_vfs::pfad_teile(p)) {
        if (t == "/") continue;
        n += "/";
        n += t;
    }
    return n.empty() ? "/" : n;
}

// Locked because the main thread records and splits paths while holen looks archives up on its own
// thread.
struct ServerArchive {
    std::mutex m;
    // Keys went through norm; every lookup has to do the same or it misses.
    std::map<std::string, std::pair<std::uint64_t, std::optional<lk_vfs::Zeitpunkt>>> a;
};
ServerArchive& server_archive() {
    static ServerArchive s;
    return s;
}

// Nobody joins the thread, so the work must own all it uses. The name is kept as a bare pointer
// and read only once the thread runs; Linux accepts at most 15 characters for it.
void faden(const char* name, std::function<void()> arbeit) {
    std::thread([name, arbeit = std::move(arbeit)] {
        pthread_setname_np(pthread_self(), name);
        arbeit();
    }).detach();
}

// b must lie between 1 and 63; 0 would shift by 64 bits, which is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

std::uint64_t siphash13(std::string_view d) {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                  v3 = 0x7465646279746573ull;
    auto runde = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    auto wort = [&](std::size_t i, std::size_t n) {
        std::uint64_t m = 0;
        // Put together low byte first, so the result doesn't depend on the machine's byte order.
        // The step through unsigned char keeps bytes above 127 from being sign-extended over the
        // others.
        for (std::size_t k = 0; k < n; ++k) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(d[i + k])) << (8 * k);
        return m;
    };
    const std::size_t ganz = d.size() / 8 * 8;
    for (std::size_t i = 0; i < ganz; i += 8) {
        const std::uint64_t m = wort(i, 8);
        v3 ^= m;
        runde();
        v0 ^= m;
    }
    // The last word carries the 0 to 7 left-over bytes at the bottom and the length modulo 256 in
    // the top byte. For 13 bytes, ganz is 8, five bytes fill bits 0 to 39 and 13 sits in bits 56
    // to 63.
    const std::uint64_t b = (static_cast<std::uint64_t>(d.size() & 0xff) << 56) | wort(ganz, d.size() - ganz);
    v3 ^= b;
    runde();
    v0 ^= b;
    v2 ^= 0xff;
    runde();
    runde();
    runde();
    return v0 ^ v1 ^ v2 ^ v3;
}
}  // namespace

// Hashes the components without their separators, so "/a/b", "/a//b", "/a/./b" and "/a/b/" all
// give the same value.
std::uint64_t pfad_hash(std::string_view seitenpfad) {
    std::string bytes;
    std::uint64_t c = 0;
    std::size_t i = 0;
    bool erstes = true;
    while (i <= seitenpfad.size()) {
        std::size_t j = seitenpfad.find('/', i);
        if (j == std::string_view::npos) j = seitenpfad.size();
        const std::string_view teil = seitenpfad.substr(i, j - i);
        const bool nach_trenner = i > 0;
        i = j + 1;
        if (teil.empty()) {
            erstes = false;
            continue;
        }
        // A "." is dropped except as the very first piece of a relative path.
        if (teil == "." && (nach_trenner || !erstes)) continue;
        erstes = false;
        bytes += teil;
        // The folded lengths tell apart paths whose joined bytes are equal. "/ab/c" and "/a/bc"
        // both give "abc", but the first ends with c = 0x6000000000000000 and the second with
        // 0x9000000000000000.
        c = c + teil.size();
        c = (c >> 2) | (c << 62);
    }
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>((c >> (8 * k)) & 0xff));
    return siphash13(bytes);
}

void aufraeumen() {
    auto w = kopien_wurzel();
    if (!w) return;
    std::error_code ec;
    // With the error code a missing root doesn't throw; the loop just has nothing to visit.
    for (const auto& e : fs::directory_iterator(*w, ec)) {
        const std::string n = e.path().filename().string();
        // Only names made of digits are process folders; anything else here is left alone.
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone means it
        // is gone; a refusal for lack of rights means it still runs, and its folder stays.
        const long pid = std::strtol(n.c_str(), nullptr, 10);
        // Only the copies of processes that are gone.
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        fs::remove_all(e.path(), ec);
    }
}

std::string kopie_pfad(std::string_view seitenpfad, std::string_view innen) {
    auto o = kopien_ordner();
    if (!o) return {};
    fs::path p = *o / fmt::format("{:016x}", pfad_hash(seitenpfad));
    // Root and parent pieces are left out, so an inner path "../x/y" lands in x/y below the
    // archive's own folder instead of climbing out of it.
    for (auto t : lk_vfs::pfad_teile(innen))
        if (t != "/" && t != "..") p /= std::string(t);
    return p.string();
}

// Tests against the common root, so copies of other running instances count too.
bool ist_kopie(std::string_view pfad) {
    auto o = kopien_wurzel();
    if (!o) return false;
    const std::string wurzel = norm(o->string());
    const std::string p = norm(pfad);
    // The slash after the root keeps a sibling whose name merely starts the same from matching;
    // the root itself is no copy.
    return p.size() > wurzel.size() && p.starts_with(wurzel) && p[wurzel.size()] == '/';
}

// Entering again overwrites the record with the newer size and time.
void server_archiv_merken(const std::string& seitenpfad, std::uint64_t groesse, std::optional<lk_vfs::Zeitpunkt> zeit) {
    auto& s = server_archive();
    std::lock_guard l(s.m);
    s.a[norm(seitenpfad)] = {groesse, zeit};
}

// Local paths go to lk_ops. A server path is cut back piece by piece until a recorded archive is
// met: with "/s/a.zip" recorded, "/s/a.zip/b/c" fails twice and then splits into "/s/a.zip" and
// "b/c". The longest match wins, and the server isn't asked.
std::optional<std::pair<std::string, std::string>> zerlegen(std::string_view seitenpfad) {
    if (!entfernt::ist_entfernt(seitenpfad)) return lk_ops::archiv::zerlegen(seitenpfad);
    const std::string p = norm(seitenpfad);
    auto& s = server_archive();
    std::lock_guard l(s.m);
    for (std::string a = p; a.size() > 1;) {
        if (s.a.contains(a)) {
            // The archive's own path gives an empty inner path, its top folder.
            std::string rest = p.size() > a.size() ? p.substr(a.size() + 1) : std::string();
            return std::pair{a, rest};
        }
        const auto k = a.rfind('/');
        if (k == std::string::npos || k == 0) break;
        a.resize(k);
    }
    return std::nullopt;
}

// A local path becomes a place without any test. A server archive needs both its record and a
// session that is still open.
std::expected<ArchivOrt, std::string> ort(const std::string& archiv) {
    auto o = entfernt::zerlegen(archiv);
    if (!o) return ArchivOrt{lk_ops::archiv::Lokal{archiv}};
    std::pair<std::uint64_t, std::optional<lk_vfs::Zeitpunkt>> merk;
    {
        // The lock covers only the copy of the record and is released before the session is looked
        // up.
        auto& s = server_archive();
        std::lock_guard l(s.m);
        auto it = s.a.find(norm(archiv));
        if (it == s.a.end()) return std::unexpected(std::string("Archiv auf dem Server unbekannt; neu betreten"));
        merk = it->second;
    }
    auto sitzung = entfernt::offene(o->name);
    if (!sitzung) return std::unexpected(fmt::format("{}: nicht mehr verbunden; Strg+R verbindet neu", o->name));
    return ArchivOrt{lk_ops::archiv::Server{o->pfad, norm(archiv), merk.first, merk.second, std::move(sitzung)}};
}

std::string kopf(std::string_view archiv, std::string_view innen) {
    std::string k;
    if (auto o = entfernt::zerlegen(archiv)) k = fmt::format("{}: {}", o->name, o->pfad);
    else k = lk_vfs::utf8_reparieren(archiv);
    for (auto t : lk_vfs::pfad_teile(innen)) {
        k += " ▸ ";
        k += lk_vfs::utf8_reparieren(t);
    }
    return k;
}

lk_vfs::Eintrag eintrag(const lk_ops::archiv::ArchivEintrag& e) {
    lk_vfs::Eintrag p;
    const auto s = e.pfad.rfind('/');
    // "docs/a.txt" shows as "a.txt"; a path without a slash is the name already.
    p.name = s == std::string::npos ? e.pfad : e.pfad.substr(s + 1);
    p.versteckt = p.name.starts_with('.');
    p.art = e.ordner ? lk_vfs::EintragArt::Ordner : lk_vfs::EintragArt::Datei;
    p.ist_link = e.verweis.has_value();
    p.linkziel = e.verweis;
    p.groesse = e.ordner ? 0 : e.groesse;
    p.gepackt = e.gepackt;
    p.geaendert = e.geaendert;
    if (e.modus) {
        // The type bits as stat has them, chosen from the entry's kind; the mask drops any that
        // the archive's mode brought along. A folder with mode 0755 becomes 040755.
        const std::uint32_t typ = e.ordner ? 0040000 : e.verweis ? 0120000 : 0100000;
        p.modus = typ | (*e.modus & 07777);
    }
    return p;
}

std::expected<std::vector<lk_vfs::Eintrag>, lk_vfs::VfsFehler> kinder(const lk_ops::archiv::Verzeichnis& v,
                                                                    const std::string& seitenpfad,
                                                                    std::string_view innen) {
    auto k = v.kinder(innen);
    // The error names the whole page path, as the inner one alone would tell the user little.
    if (!k) return std::unexpected(lk_vfs::VfsFehler{seitenpfad, lk_vfs::IoFehler::aus_errno(ENOENT)});
    std::vector<lk_vfs::Eintrag> liste;
    liste.reserve(k->size());
    for (const auto* e : *k) liste.push_back(eintrag(*e));
    return liste;
}

std::expected<std::string, std::string> holen(const std::string& archiv, const std::string& innen) {
    auto o = ort(archiv);
    if (!o) return std::unexpected(o.error());
    const std::string ziel = kopie_pfad(archiv, innen);
    // Empty only because the private folder is missing, so that folder's error is passed on.
    if (ziel.empty()) return std::unexpected(privatordner::pfad().error().text);
    // Never raised: a single fetch can't be cancelled.
    std::atomic<bool> nie{false};
    // A kept copy can only be compared when the listing is known; otherwise the entry is fetched
    // again to the same path.
    if (auto v = lk_ops::archiv::bekannt_bei(*o))
        if (const auto* e = v->finden(innen); e && lk_ops::archiv::kopie_passt(ziel, *e)) return ziel;
    auto r = lk_ops::archiv::datei_holen_bei(*o, innen, ziel, nie);
    if (!r) return std::unexpected(r.error());
    return ziel;
}

void holen_im_hintergrund(const std::string& archiv, const std::string& innen,
                          std::function<void(std::expected<std::string, std::string>)> fertig) {
    faden("archiv-holen", [archiv, innen, fertig = std::move(fertig)] {
        auto r = holen(archiv, innen);
        hauptfaden::posten([fertig, r = std::move(r)] { fertig(r); });
    });
}

void lesen_im_hintergrund(ArchivOrt ort, std::shared_ptr<std::atomic<bool>> abbruch,
                          std::shared_ptr<lk_ops::Lesestand> stand,
                          std::function<void(std::expected<std::size_t, std::string>)> fertig) {
    faden("archiv-lesen", [ort = std::move(ort), abbruch, stand, fertig = std::move(fertig)] {
        // Only the number of entries travels back. The page gets the listing itself through
        // bekannt_bei when it loads again.
        auto v = lk_ops::archiv::verzeichnis_bei(ort, *abbruch, *stand);
        std::expected<std::size_t, std::string> r =
            v ? std::expected<std::size_t, std::string>((*v)->eintraege.size()) : std::unexpected(v.error());
        hauptfaden::posten([fertig, r = std::move(r)] { fertig(r); });
    });
}

}  // namespace archivsicht
