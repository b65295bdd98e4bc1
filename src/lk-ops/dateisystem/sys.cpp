// System file primitives: temporary names, the exclusive rename, syncing, removing trees, times and modes.
#include "lk-ops/dateisystem/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "lk-ops/auftraege/lib.h"
#include "lk-ops/dateisystem/sys_intern.h"
#include "lk-vfs/sftp_datei.h"

namespace lk_ops::sys {

// ---------------------------------------------------------------------------------------------------------------
// Seam and helpers

namespace {
// Held while the seam runs, so that a test's seam is never called from two threads at once (the copy's sync
// thread asks it beside the worker); recursive, as a seam may call the primitives itself.
std::recursive_mutex naht_m;
Naht naht_f;
std::atomic<bool> naht_an{false};
std::atomic<std::uint64_t> temp_zaehler{0};
std::atomic<std::uint64_t> sichern_zaehler{0};
}  // namespace

void naht_setzen(Naht naht) {
    std::lock_guard l(naht_m);
    naht_f = std::move(naht);
    naht_an = static_cast<bool>(naht_f);
}

int intern::eingespeist(std::string_view aufruf, std::string_view pfad) {
    if (!naht_an.load(std::memory_order_relaxed)) return 0;
    std::lock_guard l(naht_m);
    return naht_f ? naht_f(aufruf, pfad) : 0;
}

std::optional<IoFehler> intern::nullbyte(std::string_view p) {
    if (p.find('\0') != std::string_view::npos)
        return IoFehler::eigen(lk_vfs::IoArt::InvalidInput, "Pfad enthält ein Nullbyte");
    return std::nullopt;
}

IoFehler umhuellen(std::string_view schritt, const IoFehler& f) {
    return IoFehler{f.art, f.code, fmt::format("{}: {}", schritt, f.text)};
}

namespace {
using intern::eingespeist;
using intern::nullbyte;
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Temporary names

Temp Temp::neben(std::string_view ziel) {
    const std::string datei = lk_vfs::zwischen_dateiname(letzter_name(ziel).value_or(""), temp_zaehler.fetch_add(1));
    auto eltern = elternordner(ziel);
    return Temp(eltern ? pfad_verbinden(*eltern, datei) : datei);
}

Temp& Temp::operator=(Temp&& o) noexcept {
    if (this != &o) {
        if (scharf_) entfernen();
        pfad_ = std::move(o.pfad_);
        scharf_ = o.scharf_;
        o.scharf_ = false;
    }
    return *this;
}

Temp::~Temp() {
    if (scharf_) entfernen();
}

void Temp::entfernen() const {
    if (!pfad_.empty()) ::unlink(pfad_.c_str());
}

// ---------------------------------------------------------------------------------------------------------------
// Devices, syncing

namespace {
bool kein_sync_moeglich(int e) { return e == EINVAL || e == ENOTTY || e == ENOTSUP || e == EOPNOTSUPP || e == EROFS; }
}  // namespace

Ergebnis<void> auf_platte(int fd) {
    int e = eingespeist("fsync", "");
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (e == 0 || kein_sync_moeglich(e)) return {};
    return std::unexpected(IoFehler::aus_errno(e));
}

bool intern::sync_entfaellt(int e) { return kein_sync_moeglich(e) || e == ENOSYS; }

namespace {
// Opens a path, runs one sync call on it and closes it again: 0, or the error number.
int offen_syncen(const std::string& pfad, int flags, int (*sync)(int)) {
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return errno;
    const int e = sync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return intern::sync_entfaellt(e) ? 0 : e;
}
}  // namespace

bool intern::sync_laeuft(const std::atomic<bool>& fertig, std::string_view ordner) {
    if (naht_an.load(std::memory_order_relaxed)) return eingespeist("sync_laeuft", ordner) != 0;
    return !fertig.load(std::memory_order_acquire);
}

void intern::schreiben_anstossen(int fd, std::uint64_t von, std::uint64_t bis) {
    ::sync_file_range(fd, static_cast<off64_t>(von), static_cast<off64_t>(bis - von), SYNC_FILE_RANGE_WRITE);
}

int intern::laufwerk_sync(const std::string& ordner) { return offen_syncen(ordner, O_DIRECTORY, ::syncfs); }

int intern::datei_sync(const std::string& pfad) {
    const int e = offen_syncen(pfad, O_NOFOLLOW, ::fdatasync);
    // A copy whose mode does not let us read it is covered by a sync of its file system instead.
    if (e == EACCES || e == EPERM) return laufwerk_sync(elternordner(pfad).value_or("/"));
    return e;
}

Ergebnis<void> laufwerk_auf_platte(const std::string& pfad) {
    if (auto f = nullbyte(pfad)) return std::unexpected(*f);
    int e = eingespeist("syncfs", pfad);
    if (e == 0) e = intern::laufwerk_sync(pfad);
    if (e == 0 || intern::sync_entfaellt(e)) return {};
    return std::unexpected(IoFehler::aus_errno(e));
}

// ---------------------------------------------------------------------------------------------------------------
// Exclusive rename

namespace {
bool kein_exklusives_umbenennen(int e) { return e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS; }

Ergebnis<void> umbenennen_mit_pruefung(int ordner, const std::string& von, const std::string& nach) {
    // Best effort for folders on file systems that can neither rename exclusively nor link: look first.
    struct ::stat st {};
    if (::fstatat(ordner, nach.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::unexpected(IoFehler{lk_vfs::IoArt::AlreadyExists, EEXIST, IoFehler::aus_errno(EEXIST).text});
    int e = eingespeist("rename", von);
    if (e == 0 && ::renameat(ordner, von.c_str(), ordner, nach.c_str()) != 0) e = errno;
    if (e != 0) return std::unexpected(IoFehler::aus_errno(e));
    return {};
}
}  // namespace

Ergebnis<void> umbenennen_ohne_ueberschreiben(const std::string& von, const std::string& nach) {
    return umbenennen_ohne_ueberschreiben_in(AT_FDCWD, von, nach);
}

Ergebnis<void> umbenennen_ohne_ueberschreiben_in(int ordner, const std::string& von, const std::string& nach) {
    if (auto f = nullbyte(von)) return std::unexpected(*f);
    if (auto f = nullbyte(nach)) return std::unexpected(*f);
    int e = eingespeist("renameat2", von);
    if (e == 0 && ::renameat2(ordner, von.c_str(), ordner, nach.c_str(), RENAME_NOREPLACE) != 0) e = errno;
    if (e == 0) return {};
    if (!kein_exklusives_umbenennen(e)) return std::unexpected(IoFehler::aus_errno(e));
    struct ::stat st {};
    if (::fstatat(ordner, von.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    if (S_ISDIR(st.st_mode)) return umbenennen_mit_pruefung(ordner, von, nach);
    // A file: a hard link under the new name fails atomically when the name is taken.
    int l = eingespeist("link", von);
    if (l == 0 && ::linkat(ordner, von.c_str(), ordner, nach.c_str(), 0) != 0) l = errno;
    if (l == EEXIST) return std::unexpected(IoFehler::aus_errno(EEXIST));
    if (l == 0) {
        if (::unlinkat(ordner, von.c_str(), 0) != 0) {
            const int u = errno;
            ::unlinkat(ordner, nach.c_str(), 0);
            return std::unexpected(IoFehler::aus_errno(u));
        }
        return {};
    }
    if (l == EPERM || l == ENOTSUP || l == EOPNOTSUPP || l == EMLINK || l == ENOSYS || l == EINVAL)
        return umbenennen_mit_pruefung(ordner, von, nach);
    return std::unexpected(IoFehler::aus_errno(l));
}

// ---------------------------------------------------------------------------------------------------------------
// Removing trees

namespace {
template <class Eintrag>
Ergebnis<std::vector<Eintrag>> auflisten(const std::string& ordner) {
    if (int e = intern::eingespeist("opendir", ordner)) return std::unexpected(IoFehler::aus_errno(e));
    DIR* d = ::opendir(ordner.c_str());
    if (!d) return std::unexpected(IoFehler::aus_errno(errno));
    std::vector<Eintrag> n;
    errno = 0;
    while (auto* e = ::readdir(d)) {
        std::string_view s(e->d_name);
        if (s != "." && s != "..") {
            if constexpr (std::is_same_v<Eintrag, std::string>)
                n.emplace_back(s);
            else
                n.push_back(Eintrag{std::string(s), e->d_type});
        }
        errno = 0;
    }
    const int fehler = errno;
    ::closedir(d);
    if (fehler != 0) return std::unexpected(IoFehler::aus_errno(fehler));
    return n;
}
}  // namespace

Ergebnis<std::vector<std::string>> intern::namen(const std::string& ordner) { return auflisten<std::string>(ordner); }

Ergebnis<std::vector<intern::Name>> intern::namen_mit_art(const std::string& ordner) {
    return auflisten<intern::Name>(ordner);
}

Ergebnis<struct ::stat> intern::lstat_von(const std::string& p) {
    if (auto f = nullbyte(p)) return std::unexpected(*f);
    if (int e = eingespeist("lstat", p)) return std::unexpected(IoFehler::aus_errno(e));
    struct ::stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    return st;
}

Ergebnis<void> intern::datei_weg(const std::string& p) {
    int e = eingespeist("unlink", p);
    if (e == 0 && ::unlink(p.c_str()) != 0) e = errno;
    if (e != 0) return std::unexpected(IoFehler::aus_errno(e));
    return {};
}

std::optional<std::string> intern::kanonisch(const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r) return std::nullopt;
    std::string s(r);
    std::free(r);
    return s;
}

namespace {
using intern::namen;
}  // namespace

Ergebnis<void> ordner_entfernen(const std::string& ordner) {
    if (auto f = nullbyte(ordner)) return std::unexpected(*f);
    for (int runde = 1;; ++runde) {
        auto liste = namen(ordner);
        if (!liste) return std::unexpected(liste.error());
        for (const auto& n : *liste) {
            const std::string p = pfad_verbinden(ordner, n);
            struct ::stat st {};
            if (::lstat(p.c_str(), &st) != 0) {
                if (errno == ENOENT) continue;
                return std::unexpected(IoFehler::aus_errno(errno));
            }
            if (S_ISDIR(st.st_mode)) {
                auto r = ordner_entfernen(p);
                if (!r && r.error().art != lk_vfs::IoArt::NotFound) return r;
            } else if (auto r = intern::datei_weg(p); !r && r.error().art != lk_vfs::IoArt::NotFound) {
                return r;
            }
        }
        int e = eingespeist("rmdir", ordner);
        if (e == 0 && ::rmdir(ordner.c_str()) != 0) e = errno;
        if (e == 0 || e == ENOENT) return {};
        if (e != ENOTEMPTY) return std::unexpected(IoFehler::aus_errno(e));
        auto wieder = namen(ordner);
        if (wieder && wieder->empty() && runde > 1)
            return std::unexpected(IoFehler::eigen(
                lk_vfs::IoArt::Other,
                fmt::format("{}: für den Rechner leer, der Server meldet aber „nicht leer“. Dort liegen Einträge, die "
                            "die NAS über SMB nicht zeigt (z. B. @eaDir bei Synology oder Thumbs.db). Abhilfe: auf "
                            "der NAS selbst löschen oder in ihren SMB-Einstellungen „delete veto files“ einschalten.",
                            lk_vfs::utf8_reparieren(ordner))));
        if (runde >= 5) return std::unexpected(IoFehler::aus_errno(ENOTEMPTY));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Copies of whole trees and the way into the home trash

Ergebnis<void> kopie_rekursiv(const std::string& quelle, const std::string& ziel) {
    if (auto f = nullbyte(quelle)) return std::unexpected(*f);
    if (auto f = nullbyte(ziel)) return std::unexpected(*f);
    struct ::stat st {};
    if (::lstat(quelle.c_str(), &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    if (!S_ISDIR(st.st_mode)) {
        auto r = copyfile_alles(quelle, ziel, [](std::uint64_t) { return true; });
        if (!r) return std::unexpected(r.error());
        return {};
    }
    if (::mkdir(ziel.c_str(), 0777) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    auto liste = namen(quelle);
    if (!liste) return std::unexpected(liste.error());
    for (const auto& n : *liste) {
        auto r = kopie_rekursiv(pfad_verbinden(quelle, n), pfad_verbinden(ziel, n));
        if (!r) return r;
    }
    auto m = metadaten_kopieren(quelle, ziel);
    if (!m) return std::unexpected(m.error());
    return {};
}

Ergebnis<void> ueber_mac_sichern(const std::string& pfad, const std::string& ablage) {
    if (auto f = nullbyte(pfad)) return std::unexpected(*f);
    const auto n = sichern_zaehler.fetch_add(1);
    const std::string unter = pfad_verbinden(ablage, fmt::format("{}-k{}", ::getpid(), n));
    auto name = letzter_name(pfad);
    if (!name) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::Other, "kein Name"));
    if (auto r = intern::ordner_mit_eltern(unter); !r) return r;
    const std::string kopie = pfad_verbinden(unter, *name);
    auto r = kopie_rekursiv(pfad, kopie);
    if (r) r = papierkorb(kopie);
    (void)ordner_entfernen(unter);
    return r;
}

Ergebnis<void> intern::ordner_mit_eltern(const std::string& ordner) {
    struct ::stat st {};
    if (::stat(ordner.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    if (auto eltern = elternordner(ordner); eltern && *eltern != ordner)
        if (auto r = ordner_mit_eltern(*eltern); !r) return r;
    int e = eingespeist("mkdir", ordner);
    if (e == 0 && ::mkdir(ordner.c_str(), 0777) != 0) e = errno;
    if (e != 0 && e != EEXIST) return std::unexpected(IoFehler::aus_errno(e));
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Times and modes

void zeit_setzen(const std::string& pfad, lk_vfs::Zeitpunkt zeit) {
    if (zeit.sekunden < 0 || nullbyte(pfad)) return;
    const struct ::timespec t[2] = {{zeit.sekunden, static_cast<long>(zeit.nanos / 1000 * 1000)},
                                    {zeit.sekunden, static_cast<long>(zeit.nanos / 1000 * 1000)}};
    ::utimensat(AT_FDCWD, pfad.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

std::optional<Zeiten> zeiten_von(const std::string& pfad) {
    struct ::stat st {};
    if (nullbyte(pfad) || ::lstat(pfad.c_str(), &st) != 0) return std::nullopt;
    return Zeiten{st.st_atim, st.st_mtim};
}

void zeiten_und_rechte(const std::string& quelle, const std::string& ziel, const std::optional<Zeiten>& zeiten) {
    if (nullbyte(quelle) || nullbyte(ziel)) return;
    struct ::stat st {};
    if (::lstat(quelle.c_str(), &st) != 0) return;
    if (!S_ISLNK(st.st_mode)) ::fchmodat(AT_FDCWD, ziel.c_str(), st.st_mode & 07777, 0);
    if (zeiten) {
        st.st_atim = zeiten->zugriff;
        st.st_mtim = zeiten->geaendert;
    }
    const struct ::timespec t[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, ziel.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

}  // namespace lk_ops::sys
