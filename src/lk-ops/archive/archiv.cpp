// Archive listings, their cache, and the extraction of one entry.
#include "lk-ops/archive/archiv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "lk-ops/archive/archiv_intern.h"
#include "lk-vfs/sftp.h"
#include "lk-ops/auftraege/lib.h"

namespace lk_ops::archiv {

using entpacken::Art;
using entpacken::LesenSpringen;
using lk_vfs::IoFehler;
using lk_vfs::Zeitpunkt;

namespace {
const std::string ABGEBROCHEN = "abgebrochen";

// The parent of "a/b/c" is "a/b"; a top-level name gives the empty view, which ends the walk up in
// aufnehmen and stands for the root in kinder.
std::string_view eltern_von(std::string_view p) {
    const auto s = p.rfind('/');
    return s == std::string_view::npos ? std::string_view() : p.substr(0, s);
}

// p lies at or below a (component-wise).
bool unter(std::string_view p, std::string_view a) {
    // The empty path is the root and covers everything. Below, the test for '/' after the prefix
    // keeps "ab" from counting as part of "a".
    if (a.empty()) return true;
    return p == a || (p.size() > a.size() && p.starts_with(a) && p[a.size()] == '/');
}

std::optional<Zeitpunkt> zeit_aus(time_t s, long ns) {
    return Zeitpunkt{static_cast<std::int64_t>(s), static_cast<std::uint32_t>(ns)};
}
}  // namespace

// Sorts '/' below other characters so that a folder's contents follow it without a gap. In plain
// byte order "a-b" would fall between "a" and "a/b", because '-' is 0x2D and '/' is 0x2F. kinder
// relies on this when it stops at the first path outside the folder. The bytes are compared
// unsigned, so UTF-8 sequences sort after ASCII.
bool PfadOrdnung::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]) ;
        const unsigned char y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    // With an equal beginning the shorter path comes first, which puts a folder ahead of its
    // contents.
    return a.size() < b.size();
}

// ---------------------------------------------------------------------------------------------------------------
// Verzeichnis

void Verzeichnis::aufnehmen(std::string_view name, bool ordner, ArchivEintrag e) {
    // Only the copy gets its backslashes turned into slashes. The name as the archive gave it is
    // kept in e.name, because the extraction looks entries up by it.
    std::string kopie(name);
    for (auto& c : kopie)
        if (c == '\\') c = '/';
    // Metadata entries and names without a usable path are left out silently; they do not make the
    // listing fail.
    if (entpacken::ist_metadaten(kopie)) return;
    auto sicher = entpacken::sicherer_pfad(kopie);
    if (!sicher) return;
    // Archives may hold "a/b/c.txt" without entries for "a" and "a/b". Both are added here as
    // folders, so that kinder can reach the file from the root. A folder already listed keeps its
    // data.
    for (std::string_view a = eltern_von(*sicher); !a.empty(); a = eltern_von(a)) {
        if (eintraege.find(a) != eintraege.end()) continue;
        ArchivEintrag implizit;
        implizit.pfad = std::string(a);
        implizit.ordner = true;
        eintraege.emplace(implizit.pfad, std::move(implizit));
    }
    e.pfad = *sicher;
    e.name = std::string(name);
    e.ordner = ordner;
    if (ordner) {
        e.groesse = 0;
        e.gepackt.reset();
    }
    // A later entry with the same path replaces the earlier one. That is also how a real folder
    // entry takes over from one that was only implied by its contents.
    eintraege.insert_or_assign(e.pfad, std::move(e));
}

// The query goes through the same normalisation as the stored keys, so both meet in one form. The
// pointer leads into the map and is valid only as long as this listing lives.
const ArchivEintrag* Verzeichnis::finden(std::string_view pfad) const {
    auto s = entpacken::sicherer_pfad(pfad);
    if (!s) return nullptr;
    auto it = eintraege.find(*s);
    return it == eintraege.end() ? nullptr : &it->second;
}

// No value means that the path is no folder of this archive; an empty list means a folder without
// contents. The root is asked for as "", "." or "/".
std::optional<std::vector<const ArchivEintrag*>> Verzeichnis::kinder(std::string_view pfad) const {
    std::vector<const ArchivEintrag*> aus;
    std::string ordner;
    if (auto s = entpacken::sicherer_pfad(pfad)) {
        const auto* e = finden(*s);
        if (!e || !e->ordner) return std::nullopt;
        ordner = *s;
    } else if (!pfad.empty() && pfad != "." && pfad != "/") {
        return std::nullopt;
    }
    // Everything below a folder follows it directly in path order.
    auto it = ordner.empty() ? eintraege.begin() : eintraege.upper_bound(ordner);
    for (; it != eintraege.end(); ++it) {
        const std::string& p = it->first;
        if (!ordner.empty() && !unter(p, ordner)) break;
        // The walk passes through the whole subtree, and this keeps the direct children only: for
        // "a" it takes "a/b" and skips "a/b/c".
        if (eltern_von(p) == ordner) aus.push_back(&it->second);
    }
    return aus;
}

// The result follows path order, not the order of the selection. A selected file covers itself, a
// selected folder everything below it.
std::vector<const ArchivEintrag*> Verzeichnis::dateien_unter(const std::vector<std::string>& auswahl) const {
    std::vector<std::string> sicher;
    for (const auto& a : auswahl)
        if (auto s = entpacken::sicherer_pfad(a)) sicher.push_back(*s);
    std::vector<const ArchivEintrag*> aus;
    for (const auto& [p, e] : eintraege) {
        if (e.ordner) continue;
        for (const auto& a : sicher)
            if (unter(p, a)) {
                aus.push_back(&e);
                // One hit is enough: with "a" and "a/b" both selected, "a/b/c" is still listed
                // once.
                break;
            }
    }
    return aus;
}

// ---------------------------------------------------------------------------------------------------------------
// Places

std::optional<std::pair<std::uint64_t, std::optional<Zeitpunkt>>> ArchivOrt::groesse() const {
    // For a server these are the values remembered in the place, so no request is made and there
    // is a value in each case. The local branch asks the disk anew each time.
    if (const auto* s = std::get_if<Server>(&ort)) return std::pair{s->merk_groesse, s->merk_zeit};
    const auto& p = std::get<Lokal>(ort).pfad;
    struct ::stat st {};
    // c_str ends at a null byte, so without this test stat would look at a shortened, different
    // path.
    if (p.find('\0') != std::string::npos || ::stat(p.c_str(), &st) != 0) return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(st.st_size), zeit_aus(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

std::expected<entpacken::Quelle, std::string> ArchivOrt::oeffnen() const {
    auto r = std::holds_alternative<Server>(ort)
                 ? entpacken::server_oeffnen(std::get<Server>(ort).sitzung, std::get<Server>(ort).pfad)
                 : entpacken::lokal_oeffnen(std::get<Lokal>(ort).pfad);
    if (!r) return std::unexpected(r.error().text);
    return std::move(*r);
}

// The cache key. For a server it is the page path, not the path on the server that dateipfad
// returns.
const std::string& ArchivOrt::schluessel() const {
    if (const auto* s = std::get_if<Server>(&ort)) return s->seitenpfad;
    return std::get<Lokal>(ort).pfad;
}

const std::string& ArchivOrt::dateipfad() const {
    if (const auto* s = std::get_if<Server>(&ort)) return s->pfad;
    return std::get<Lokal>(ort).pfad;
}

bool ist_archiv(const std::string& pfad) {
    struct ::stat st {};
    if (pfad.find('\0') != std::string::npos || ::stat(pfad.c_str(), &st) != 0) return false;
    // stat follows symbolic links, so a link to an archive counts, with the type judged by the
    // link's own name.
    return S_ISREG(st.st_mode) && entpacken::art_von(pfad).has_value();
}

// Splits a path that leads into an archive by climbing until something exists on disk. For
// "/d/x.zip/a/b.txt" the first two stats fail, "/d/x.zip" is a regular file, and the result is
// that path with "a/b.txt". The archive itself gives an empty rest.
std::optional<std::pair<std::string, std::string>> zerlegen(std::string_view pfad) {
    if (pfad.find('\0') != std::string_view::npos) return std::nullopt;
    std::string p(pfad);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (std::string a = p;;) {
        struct ::stat st {};
        if (::stat(a.c_str(), &st) == 0) {
            // The first thing that exists decides: a folder or another kind of file ends the
            // search, with no look further up.
            if (!S_ISREG(st.st_mode) || !entpacken::art_von(a)) return std::nullopt;
            std::string rest = p.size() > a.size() ? p.substr(a.size()) : std::string();
            while (rest.starts_with('/')) rest.erase(0, 1);
            return std::pair{a, rest};
        }
        auto e = elternordner(a);
        // Stops at the top, where there is no parent or the parent is the path itself; otherwise
        // the loop would not end.
        if (!e || *e == a) return std::nullopt;
        a = *e;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Cache

namespace {
using Stand = std::pair<std::uint64_t, std::optional<Zeitpunkt>>;
// m guards karte. Each listing is stored with the size and time its archive had, which bekannt_bei
// compares before handing it out.
struct Speicher {
    std::mutex m;
    std::map<std::string, std::pair<Stand, VerzeichnisPtr>> karte;
};
Speicher& speicher() {
    // A local static is set up on first use, and the language makes that safe between threads.
    static Speicher s;
    return s;
}
}  // namespace

void speicher_leeren() {
    std::lock_guard l(speicher().m);
    // Listings already handed out stay valid, since their holders share ownership.
    speicher().karte.clear();
}

VerzeichnisPtr bekannt_bei(const ArchivOrt& ort) {
    // Asked before the lock is taken, so a slow disk does not hold up other users of the cache.
    auto g = ort.groesse();
    if (!g) return nullptr;
    auto& s = speicher();
    std::lock_guard l(s.m);
    auto it = s.karte.find(ort.schluessel());
    // A different size or time means that the archive has changed. The outdated listing stays in
    // the map until a new reading replaces it or the cache is emptied.
    if (it == s.karte.end() || it->second.first != *g) return nullptr;
    return it->second.second;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading a listing

namespace {
std::expected<Verzeichnis, std::string> zip_verzeichnis(LesenSpringen& quelle, const std::atomic<bool>& abbruch,
                                                        Lesestand& stand) {
    archiv_intern::Gepuffert puffer(quelle, 8 * 1024);
    auto z = archiv_intern::zip_oeffnen(puffer);
    if (!z) return std::unexpected(z.error());
    Verzeichnis v;
    const zip_int64_t n = zip_get_num_entries((*z)->z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // Checked per entry, so that a cancel also takes effect within a long directory.
        if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
        zip_stat_t st;
        const auto name = archiv_intern::zip_name((*z)->z, static_cast<zip_uint64_t>(i));
        // A single unreadable entry fails the whole listing instead of leaving a gap in it.
        if (!name || zip_stat_index((*z)->z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0)
            return std::unexpected((*z)->text(zip_get_error((*z)->z)));
        ArchivEintrag e;
        // libzip marks in st.valid which fields it filled; the others must not be read.
        e.groesse = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        if (st.valid & ZIP_STAT_COMP_SIZE) e.gepackt = st.comp_size;
        if ((st.valid & ZIP_STAT_MTIME) && st.mtime >= 0) e.geaendert = Zeitpunkt{st.mtime, 0};
        e.modus = archiv_intern::zip_modus((*z)->z, static_cast<zip_uint64_t>(i));
        // A ZIP keeps a link's target as the entry's data, which is not read here. The empty
        // string still marks the entry as a link, and datei_holen_bei then refuses it without
        // naming a target.
        if (e.modus && (*e.modus & S_IFMT) == S_IFLNK) e.verweis = std::string();
        // The trailing separator alone makes an entry a folder here; the mode is not consulted.
        const bool ordner = name->ends_with('/') || name->ends_with('\\');
        v.aufnehmen(*name, ordner, std::move(e));
        // Counts entries read, including those aufnehmen leaves out. Relaxed order is enough for a
        // counter that no other data depends on.
        stand[LESE_ANZAHL].fetch_add(1, std::memory_order_relaxed);
    }
    return v;
}

std::expected<Verzeichnis, std::string> strom_verzeichnis(Art art, LesenSpringen& quelle,
                                                          const std::atomic<bool>& abbruch, Lesestand& stand) {
    archiv_intern::Gepuffert puffer(quelle, 8 * 1024);
    // Carries only the cancel flag. The byte counter sits in the Messer of verzeichnis_bei, below
    // the buffer; passing it here too would count bytes twice.
    entpacken::Messer pruefend(puffer, nullptr, &abbruch);
    auto l = archiv_intern::leser_mit_namen(art, pruefend);
    if (!l) {
        // A cancel can surface as a read error, so the flag is asked before the error text is
        // used. The same order holds at the other failure points of the stream readers.
        if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
        return std::unexpected(art == Art::SiebenZ ? entpacken::verschluesselt_text(l.error()) : l.error());
    }
    (*l)->uebersprungen = &stand[LESE_BYTES];
    Verzeichnis v;
    for (;;) {
        if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
        archive_entry* e = nullptr;
        const int r = archive_read_next_header((*l)->a, &e);
        if (r == ARCHIVE_EOF) break;
        // libarchive's codes are negative and fall with severity, so this catches failed and fatal
        // results, while an entry with a mere warning is still listed.
        if (r < ARCHIVE_WARN) {
            if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
            const std::string t = (*l)->fehlertext();
            return std::unexpected(art == Art::SiebenZ ? entpacken::verschluesselt_text(t) : t);
        }
        const auto typ = archive_entry_filetype(e);
        // Asked for each header before anything is skipped. holen_strom does the same, so both
        // walks request the names in the same sequence and get matching ones.
        const std::string name = (*l)->namen.naechster(e);
        ArchivEintrag a;
        bool ordner = typ == AE_IFDIR;
        if (art != Art::SiebenZ) {
            // Hard links, devices, pipes and sockets are not listed. For 7z this block is passed
            // over, so its entries carry neither mode nor link target.
            if (archive_entry_hardlink(e) || (typ != AE_IFREG && typ != AE_IFDIR && typ != AE_IFLNK)) continue;
            a.modus = archive_entry_mode(e);
            if (const char* z = typ == AE_IFLNK ? archive_entry_symlink(e) : nullptr) a.verweis = z;
        }
        // Some formats do not give a size up front; such an entry is listed with 0.
        a.groesse = archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
        if (archive_entry_mtime_is_set(e))
            a.geaendert = Zeitpunkt{archive_entry_mtime(e), static_cast<std::uint32_t>(archive_entry_mtime_nsec(e))};
        v.aufnehmen(name, ordner, std::move(a));
        stand[LESE_ANZAHL].fetch_add(1, std::memory_order_relaxed);
    }
    return v;
}
}  // namespace

std::expected<VerzeichnisPtr, std::string> verzeichnis_bei(const ArchivOrt& ort, const std::atomic<bool>& abbruch,
                                                           Lesestand& stand) {
    // With a cached listing nothing is opened, and the counters in stand do not move.
    if (auto v = bekannt_bei(ort)) return v;
    Stand g;
    if (std::holds_alternative<Lokal>(ort.ort)) {
        const auto& p = std::get<Lokal>(ort.ort).pfad;
        struct ::stat st {};
        if (p.find('\0') != std::string::npos) return std::unexpected(std::string("Pfad enthält ein Nullbyte"));
        if (::stat(p.c_str(), &st) != 0) return std::unexpected(IoFehler::aus_errno(errno).text);
        // The state is taken before the reading starts. If the archive changes meanwhile, the
        // stored state no longer fits and the next call reads again; taken afterwards, it would
        // vouch for an outdated listing.
        g = {static_cast<std::uint64_t>(st.st_size), zeit_aus(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
    } else {
        // Dereferenced without a test because groesse gives a value for each server place.
        g = *ort.groesse();
    }
    auto art = entpacken::art_von(ort.dateipfad());
    if (!art) return std::unexpected(std::string("kein bekanntes Archiv"));
    auto q = ort.oeffnen();
    if (!q) return std::unexpected(q.error());
    archiv_intern::Utf8Gebiet utf8;
    entpacken::Messer zaehler(**q, &stand[LESE_BYTES], &abbruch);
    auto v = *art == Art::Zip ? zip_verzeichnis(zaehler, abbruch, stand)
                              : strom_verzeichnis(*art, zaehler, abbruch, stand);
    if (!v) return std::unexpected(v.error());
    auto geteilt = std::make_shared<const Verzeichnis>(std::move(*v));
    auto& s = speicher();
    // Locked only for storing, not for the long reading. Two threads may therefore read the same
    // archive at once, and the later result replaces the earlier one.
    std::lock_guard l(s.m);
    // A full cache is emptied as a whole rather than entry by entry, which needs no record of use;
    // a dropped listing only costs another reading.
    if (s.karte.size() >= SPEICHER_GROESSE) s.karte.clear();
    s.karte.insert_or_assign(ort.schluessel(), std::pair{g, geteilt});
    return geteilt;
}

std::expected<VerzeichnisPtr, std::string> verzeichnis(const std::string& pfad, const std::atomic<bool>& abbruch) {
    Lesestand stand{};
    return verzeichnis_bei(ArchivOrt{Lokal{pfad}}, abbruch, stand);
}

// ---------------------------------------------------------------------------------------------------------------
// One entry

namespace {
// write may take fewer bytes than offered, so the rest is offered again until n is 0. An
// interrupted call is repeated.
std::expected<void, std::string> alles_schreiben(int fd, const char* d, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, d, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoFehler::aus_errno(errno).text);
        }
        // Without this, a write that makes no progress would loop forever.
        if (w == 0) return std::unexpected(std::string("failed to write whole buffer"));
        d += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

// True means written, false that no entry has this name; the caller turns false into its own
// message. On an error fd may already hold part of the data, which the caller discards.
std::expected<bool, std::string> holen_zip(LesenSpringen& quelle, const std::string& name, int fd,
                                           const std::atomic<bool>& abbruch) {
    archiv_intern::Gepuffert puffer(quelle, 8 * 1024);
    auto z = archiv_intern::zip_oeffnen(puffer);
    if (!z) return std::unexpected(z.error());
    // The listing's name is the stored one but for entries from DOS or Windows (code page 437).
    zip_int64_t i = zip_name_locate((*z)->z, name.c_str(), ZIP_FL_ENC_RAW);
    // The search compares stored bytes, while the listing may show a converted name. A hit counts
    // only if its listed name is the wanted one; otherwise the scan below compares the listed
    // names one by one.
    if (i >= 0 && archiv_intern::zip_name((*z)->z, static_cast<zip_uint64_t>(i)) != name) i = -1;
    if (i < 0) {
        const zip_int64_t n = zip_get_num_entries((*z)->z, 0);
        for (zip_int64_t k = 0; k < n && i < 0; ++k)
            if (archiv_intern::zip_name((*z)->z, static_cast<zip_uint64_t>(k)) == name) i = k;
    }
    if (i < 0) return false;
    zip_stat_t st;
    if (zip_stat_index((*z)->z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0)
        return std::unexpected((*z)->text(zip_get_error((*z)->z)));
    zip_file_t* f = zip_fopen_index((*z)->z, static_cast<zip_uint64_t>(i), 0);
    if (!f) return std::unexpected(entpacken::verschluesselt_text((*z)->text(zip_get_error((*z)->z))));
    // From here on each way out closes f first, while the archive in z is still open.
    archiv_intern::ZipDaten daten(**z, f, st);
    std::vector<char> puf(256 * 1024);
    for (;;) {
        if (abbruch.load()) {
            zip_fclose(f);
            return std::unexpected(ABGEBROCHEN);
        }
        const auto r = daten.lesen(puf);
        if (!r) {
            zip_fclose(f);
            return std::unexpected(r.error().text);
        }
        const std::size_t n = *r;
        if (n == 0) break;
        if (auto w = alles_schreiben(fd, puf.data(), static_cast<std::size_t>(n)); !w) {
            zip_fclose(f);
            return std::unexpected(w.error());
        }
    }
    zip_fclose(f);
    return true;
}

// A stream has no index, so the headers are read from the start until the name fits. Reaching the
// end means that the entry is missing.
std::expected<bool, std::string> holen_strom(Art art, LesenSpringen& quelle, const std::string& name, int fd,
                                             const std::atomic<bool>& abbruch) {
    archiv_intern::Gepuffert puffer(quelle, 8 * 1024);
    entpacken::Messer pruefend(puffer, nullptr, &abbruch);
    auto l = archiv_intern::leser_mit_namen(art, pruefend);
    if (!l) return std::unexpected(art == Art::SiebenZ ? entpacken::verschluesselt_text(l.error()) : l.error());
    std::vector<char> puf(256 * 1024);
    for (;;) {
        if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
        archive_entry* e = nullptr;
        const int r = archive_read_next_header((*l)->a, &e);
        if (r == ARCHIVE_EOF) return false;
        if (r < ARCHIVE_WARN) {
            if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
            const std::string t = (*l)->fehlertext();
            return std::unexpected(art == Art::SiebenZ ? entpacken::verschluesselt_text(t) : t);
        }
        if ((*l)->namen.naechster(e) != name) continue;
        // An entry of the right name that is no plain file is passed over and the search goes on.
        // 7z entries are not tested, as in the listing.
        if (art != Art::SiebenZ && (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e))) continue;
        for (;;) {
            const la_ssize_t n = archive_read_data((*l)->a, puf.data(), puf.size());
            if (n < 0) {
                if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
                const std::string t = (*l)->fehlertext();
                return std::unexpected(art == Art::SiebenZ ? entpacken::verschluesselt_text(t) : t);
            }
            if (n == 0) break;
            if (auto w = alles_schreiben(fd, puf.data(), static_cast<std::size_t>(n)); !w) return std::unexpected(w.error());
        }
        // A cancel during the last read could look like the end of the data; without this check a
        // cut-off file would be reported as complete.
        if (abbruch.load()) return std::unexpected(ABGEBROCHEN);
        return true;
    }
}
}  // namespace

// Writes the entry to a temporary file and renames it over the target at the very end. A failure
// or cancel before that leaves an existing target as it was.
std::expected<void, std::string> datei_holen_bei(const ArchivOrt& ort, std::string_view innen, const std::string& ziel,
                                                 const std::atomic<bool>& abbruch) {
    Lesestand stand{};
    auto v = verzeichnis_bei(ort, abbruch, stand);
    if (!v) return std::unexpected(v.error());
    const auto* e = (*v)->finden(innen);
    if (!e) return std::unexpected(fmt::format("{} fehlt im Archiv", innen));
    if (e->ordner) return std::unexpected(fmt::format("{} ist ein Ordner", innen));
    if (e->verweis)
        return std::unexpected(fmt::format("{} ist ein Verweis{}", innen,
                                           e->verweis->empty() ? std::string() : fmt::format(" auf {}", *e->verweis)));
    // The name as the archive gave it, not the cleaned path in innen, is what holen_zip and
    // holen_strom compare.
    const std::string name = e->name;
    const auto zeit = e->geaendert;

    if (auto eltern = elternordner(ziel))
        if (int e = archiv_intern::ordner_mit_eltern(*eltern)) return std::unexpected(IoFehler::aus_errno(e).text);
    // A name at the limit of 255 bytes is shortened for the temporary one.
    const std::string temp = lk_vfs::sftp::versteckt_daneben(ziel, "lk-tmp");
    ::unlink(temp.c_str());
    // With a leftover removed just before, O_EXCL makes sure that the file is newly created here
    // and not one that appeared in between.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno).text);
    // Clears up for failures while fd is open. After the close below it must not be used, since it
    // would close the descriptor a second time.
    auto scheitern = [&](std::string t) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(std::move(t));
    };
    auto art = entpacken::art_von(ort.dateipfad());
    if (!art) return scheitern("kein bekanntes Archiv");
    auto q = ort.oeffnen();
    if (!q) return scheitern(q.error());
    archiv_intern::Utf8Gebiet utf8;
    auto r = *art == Art::Zip ? holen_zip(**q, name, fd, abbruch) : holen_strom(*art, **q, name, fd, abbruch);
    if (!r) return scheitern(r.error());
    if (!*r) return scheitern(fmt::format("{} fehlt im Archiv", innen));
    if (zeit) {
        // Set after the last write, which would otherwise change the time again. The access time
        // is left alone; the modification time is what kopie_passt later compares.
        const struct timespec z[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(zeit->sekunden), static_cast<long>(zeit->nanos)}};
        ::futimens(fd, z);
    }
    // Some file systems report a failed write only on closing, so the result counts. errno is
    // saved because unlink may overwrite it.
    if (::close(fd) != 0) {
        const int e2 = errno;
        ::unlink(temp.c_str());
        return std::unexpected(IoFehler::aus_errno(e2).text);
    }
    if (::rename(temp.c_str(), ziel.c_str()) != 0) {
        const int e2 = errno;
        ::unlink(temp.c_str());
        return std::unexpected(IoFehler::aus_errno(e2).text);
    }
    return {};
}

// Stricter than the other overload: an entry without a time never matches, so its copy is not
// taken for current on size alone.
bool kopie_passt(const std::string& kopie, const ArchivEintrag& eintrag) {
    return eintrag.geaendert && kopie_passt(kopie, eintrag.groesse, eintrag.geaendert);
}

bool kopie_passt(const std::string& kopie, std::uint64_t groesse, const std::optional<lk_vfs::Zeitpunkt>& zeit) {
    struct ::stat st {};
    // lstat does not follow links, so a symbolic link in the copy's place is no match.
    if (::lstat(kopie.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != groesse)
        return false;
    // Without a time the size alone decides. With one, seconds and nanoseconds must both be equal,
    // with no tolerance.
    return !zeit || (st.st_mtim.tv_sec == zeit->sekunden && static_cast<std::uint32_t>(st.st_mtim.tv_nsec) == zeit->nanos);
}

}  // namespace lk_ops::archiv
