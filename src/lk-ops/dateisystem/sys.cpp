// System file primitives: temporary names, the exclusive rename, syncing, removing trees, times and modes.
#include "lk-ops/dateisystem/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <deque>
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
// Lets the primitives skip the mutex when no seam is set. It is read relaxed, so it is only a
// hint: `eingespeist` looks at `naht_f` again under the lock.
std::atomic<bool> naht_an{false};
// Atomic because temporary names may be drawn on several threads; `fetch_add` hands each caller
// its own number without a lock.
std::atomic<std::uint64_t> temp_zaehler{0};
std::atomic<std::uint64_t> sichern_zaehler{0};
}  // namespace

// Function and flag change under the same lock that covers a running seam, so on return no other
// thread is still inside the old one. An empty `naht` turns the seam off.
void naht_setzen(Naht naht) {
    std::lock_guard l(naht_m);
    naht_f = std::move(naht);
    naht_an = static_cast<bool>(naht_f);
}

// Gives the error number a primitive is to report in place of making its system call, or 0 to go
// ahead. Callers therefore ask here first and run the real call only on 0.
int intern::eingespeist(std::string_view aufruf, std::string_view pfad) {
    if (!naht_an.load(std::memory_order_relaxed)) return 0;
    std::lock_guard l(naht_m);
    // The seam may have been taken away between the flag check and the lock, hence the second
    // test; calling an empty function would throw.
    return naht_f ? naht_f(aufruf, pfad) : 0;
}

// The system calls take C strings, which end at the first null byte: "a\0b" would act on "a".
// Entry points that take a path refuse it here before any call is made.
std::optional<IoFehler> intern::nullbyte(std::string_view p) {
    if (p.find('\0') != std::string_view::npos)
        return IoFehler::eigen(lk_vfs::IoArt::InvalidInput, "Pfad enthält ein Nullbyte");
    return std::nullopt;
}

// Only the text gains the step's name; kind and code stay, so callers can still branch on them.
IoFehler umhuellen(std::string_view schritt, const IoFehler& f) {
    return IoFehler{f.art, f.code, fmt::format("{}: {}", schritt, f.text)};
}

namespace {
using intern::eingespeist;
using intern::nullbyte;
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Paths of any length

intern::Ort::Ort(const std::string& pfad) : pfad_(&pfad), name_(pfad.c_str()) {
    // `PATH_MAX` counts the terminating null, so a path of 4095 bytes still fits where the limit
    // is 4096. Such a path is used as it stands, and `name_` points into the caller's string,
    // which has to outlive this object.
    if (pfad.size() < PATH_MAX) return;
    std::string_view v = pfad;
    while (v.size() > 1 && v.back() == '/') v.remove_suffix(1);
    const auto schnitt = v.rfind('/');
    // The last name is kept in a member because `name_` points into it; the view it is cut from
    // ends with the constructor.
    blatt_ = std::string(v.substr(schnitt + 1));
    name_ = blatt_.c_str();
    // For a name directly under the root the cut is at 0, and the folder has to be "/" rather than
    // empty.
    std::string_view ordner = v.substr(0, schnitt == 0 ? 1 : schnitt);
    // The folder a piece at a time, each piece within the limit and cut at a "/"; O_PATH asks for no more
    // than the calls on the path themselves would need (searching the folders on the way).
    int fd = AT_FDCWD;
    while (!ordner.empty()) {
        std::size_t n = ordner.size();
        if (n >= PATH_MAX) {
            // The search starts at `PATH_MAX - 1`, so a piece is at most that long and leaves room
            // for its null. With a limit of 4096 and slashes at 4000 and 4100, the first piece is
            // the 4000 bytes before the earlier slash. A slash at 0 alone means that the first
            // name is already too long.
            const auto s = ordner.rfind('/', PATH_MAX - 1);
            n = s == std::string_view::npos || s == 0 ? 0 : s;
        }
        if (n == 0) {  // a single name beyond the limit
            fehler_ = ENAMETOOLONG;
            break;
        }
        const std::string stueck(ordner.substr(0, n));
        const int neu = ::openat(fd, stueck.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Taken before the close of the previous folder, which may change `errno`.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        fd = neu;
        if (neu < 0) {
            fehler_ = e;
            break;
        }
        // The slashes after the piece go too. Otherwise the next piece would be an absolute path,
        // and `openat` would ignore the folder just opened.
        ordner.remove_prefix(n);
        while (!ordner.empty() && ordner.front() == '/') ordner.remove_prefix(1);
    }
    fd_ = fd;
    eigen_ = fd >= 0;
}

intern::Ort::~Ort() {
    if (eigen_) {
        // `bei` returns the result of its call while this object is being destroyed, and the
        // caller reads `errno` afterwards, so closing must not disturb it.
        const int e = errno;
        ::close(fd_);
        errno = e;
    }
}

// A short spelling for calls that accept only a path. For a long path it goes through the open
// descriptor, so it holds only while this object lives and only in this process.
std::string intern::Ort::kurz() const {
    if (fd_ == AT_FDCWD) return *pfad_;
    return fmt::format("/proc/self/fd/{}/{}", fd_, blatt_);
}

namespace {
// The path with every link resolved as realpath resolves it, but a name at a time beneath the folder before it,
// so that neither the path nor what it resolves to is bound by the system's limit. errno tells why it failed.
std::optional<std::string> kanonisch_stueckweise(const std::string& p) {
    std::string aus;  // "" stands for "/"
    // `fd` is open on the folder that `aus` names whenever the loop takes the next name; each step
    // has to move both together, or later names would be looked up in the wrong place.
    int fd = -1;
    auto fehler = [&](int e) -> std::optional<std::string> {
        if (fd >= 0) ::close(fd);
        errno = e;
        return std::nullopt;
    };
    // The new folder is already opened, relative to the old one, when this runs, so the old one
    // can be closed. The `errno` of a failed open survives that close for the caller's
    // `fehler(errno)`.
    auto wechseln = [&](int neu) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        fd = neu;
        errno = e;
        return neu >= 0;
    };
    if (p.starts_with('/')) {
        if (!wechseln(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))) return fehler(errno);
    } else {
        char* hier = ::getcwd(nullptr, 0);
        if (!hier) return fehler(errno);
        aus = hier;
        std::free(hier);
        // Names are appended as "/" plus name, so a root kept as "/" would give "//name".
        if (aus == "/") aus.clear();
        if (!wechseln(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC))) return fehler(errno);
    }
    std::deque<std::string> rest;
    // Puts the names of `s` in front of those still waiting. If a link to "x/y" is met while "z"
    // waits, the queue becomes x, y, z. Empty parts from doubled or trailing slashes are dropped.
    auto voran = [&](std::string_view s) {
        std::vector<std::string> teile;
        for (std::size_t i = 0; i <= s.size();) {
            const auto j = std::min(s.find('/', i), s.size());
            if (j > i) teile.emplace_back(s.substr(i, j - i));
            i = j + 1;
        }
        rest.insert(rest.begin(), teile.begin(), teile.end());
    };
    voran(p);
    int verweise = 0;
    while (!rest.empty()) {
        const std::string n = std::move(rest.front());
        rest.pop_front();
        if (n == ".") continue;
        // Links before this point are already replaced, so cutting the last name is correct here:
        // "/a/b" becomes "/a". At the root, ".." stays at the root.
        if (n == "..") {
            // What lies in `aus` is resolved already: its parent is the folder above.
            if (aus.empty()) continue;
            aus.resize(aus.rfind('/'));
            if (!wechseln(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC))) return fehler(errno);
            continue;
        }
        struct ::stat st {};
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fehler(errno);
        if (S_ISLNK(st.st_mode)) {
            // The 41st link ends the walk. Without a bound, two links that point at each other
            // would refill the queue forever.
            if (++verweise > 40) return fehler(ELOOP);
            std::string ziel(PATH_MAX, '\0');
            const ssize_t l = ::readlinkat(fd, n.c_str(), ziel.data(), ziel.size());
            if (l < 0) return fehler(errno);
            // `readlinkat` writes no terminating null; its return value is the only word on where
            // the target ends.
            ziel.resize(static_cast<std::size_t>(l));
            // An absolute target starts over from the root. A relative one goes on from the folder
            // that holds the link, which `aus` and `fd` still name because the link's own name was
            // never appended.
            if (ziel.starts_with('/')) {
                aus.clear();
                if (!wechseln(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))) return fehler(errno);
            }
            voran(ziel);
            continue;
        }
        aus += "/" + n;
        if (S_ISDIR(st.st_mode)) {
            // With `O_NOFOLLOW`, a folder replaced by a link since the `fstatat` makes the open
            // fail instead of leading `fd` somewhere `aus` does not say.
            if (!wechseln(::openat(fd, n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))) return fehler(errno);
        } else if (!rest.empty()) {
            // Only the last name may be something other than a folder. This also keeps `fd` and
            // `aus` in step, as a file is appended without being opened.
            return fehler(ENOTDIR);
        }
    }
    ::close(fd);
    return aus.empty() ? std::string("/") : aus;
}
}  // namespace

// `realpath` does the work where it can. A short path can still resolve to a long one through its
// links, so `ENAMETOOLONG` from it leads to the stepwise walk, while other errors are final and
// stay in `errno`.
std::optional<std::string> intern::kanonisch(const std::string& p) {
    if (p.size() < PATH_MAX) {
        if (char* r = ::realpath(p.c_str(), nullptr)) {
            std::string s(r);
            std::free(r);
            return s;
        }
        // Only what resolves beyond the limit is walked a name at a time.
        if (errno != ENAMETOOLONG) return std::nullopt;
    }
    if (p.find('\0') != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    return kanonisch_stueckweise(p);
}

namespace lang {
namespace {
// Runs `f(folder, name)` on the path's place; -1 with errno where the folders on the way cannot be opened.
template <class F>
auto bei(const std::string& pfad, F&& f) -> decltype(f(0, "")) {
    // The usual case costs no extra open: the path goes to the call as it is, relative to the
    // working directory. Only from `PATH_MAX` bytes on is an `Ort` built, and it lives until `f`
    // has returned, so its descriptor is valid during the call.
    if (pfad.size() < PATH_MAX) return f(AT_FDCWD, pfad.c_str());
    const intern::Ort o(pfad);
    if (o.fehler()) {
        errno = o.fehler();
        return -1;
    }
    return f(o.fd(), o.name());
}
}  // namespace

int lstat(const std::string& p, struct ::stat* st) {
    return bei(p, [&](int d, const char* n) { return ::fstatat(d, n, st, AT_SYMLINK_NOFOLLOW); });
}
int stat(const std::string& p, struct ::stat* st) {
    return bei(p, [&](int d, const char* n) { return ::fstatat(d, n, st, 0); });
}
int open(const std::string& p, int flags, mode_t modus) {
    // The mode is passed in every case; the system looks at it only when the flags can create a
    // file.
    return bei(p, [&](int d, const char* n) { return ::openat(d, n, flags, modus); });
}
int unlink(const std::string& p) {
    return bei(p, [&](int d, const char* n) { return ::unlinkat(d, n, 0); });
}
int rmdir(const std::string& p) {
    return bei(p, [&](int d, const char* n) { return ::unlinkat(d, n, AT_REMOVEDIR); });
}
int mkdir(const std::string& p, mode_t modus) {
    return bei(p, [&](int d, const char* n) { return ::mkdirat(d, n, modus); });
}
int symlink(const std::string& text, const std::string& p) {
    // Only the place of the link is split up when too long. `text` is stored as the link's content
    // and not resolved here, so it may name something that does not exist.
    return bei(p, [&](int d, const char* n) { return ::symlinkat(text.c_str(), d, n); });
}
ssize_t readlink(const std::string& p, char* puffer, std::size_t groesse) {
    return bei(p, [&](int d, const char* n) { return ::readlinkat(d, n, puffer, groesse); });
}
int fchmodat(const std::string& p, mode_t modus, int flags) {
    return bei(p, [&](int d, const char* n) { return ::fchmodat(d, n, modus, flags); });
}
int fchownat(const std::string& p, uid_t uid, gid_t gid, int flags) {
    return bei(p, [&](int d, const char* n) { return ::fchownat(d, n, uid, gid, flags); });
}
int utimensat(const std::string& p, const struct ::timespec zeiten[2], int flags) {
    return bei(p, [&](int d, const char* n) { return ::utimensat(d, n, zeiten, flags); });
}
}  // namespace lang

// ---------------------------------------------------------------------------------------------------------------
// Temporary names

Temp Temp::neben(std::string_view ziel) {
    const std::string datei = lk_vfs::zwischen_dateiname(letzter_name(ziel).value_or(""), temp_zaehler.fetch_add(1));
    auto eltern = elternordner(ziel);
    return Temp(eltern ? pfad_verbinden(*eltern, datei) : datei);
}

Temp& Temp::operator=(Temp&& o) noexcept {
    if (this != &o) {
        // The file this object answered for goes first, since its path is about to be overwritten.
        // Disarming `o` afterwards leaves exactly one owner that will remove the taken file.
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
    if (!pfad_.empty()) lang::unlink(pfad_);
}

// ---------------------------------------------------------------------------------------------------------------
// Devices, syncing

namespace {
// The file system or the kind of file knows no syncing, or is read-only: there is nothing to wait
// for, so callers count this as done. Errors such as `EIO` or `ENOSPC` are not in the set and are
// reported.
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
    const int fd = lang::open(pfad, O_RDONLY | O_CLOEXEC | flags);
    // An open error is returned unfiltered; only the result of the sync call itself is checked
    // against the errors that count as done.
    if (fd < 0) return errno;
    const int e = sync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return intern::sync_entfaellt(e) ? 0 : e;
}
}  // namespace

bool intern::sync_laeuft(const std::atomic<bool>& fertig, std::string_view ordner) {
    // With a seam set, the seam alone decides and the real flag is not read, so a test does not
    // depend on how fast the thread is.
    if (naht_an.load(std::memory_order_relaxed)) return eingespeist("sync_laeuft", ordner) != 0;
    return !fertig.load(std::memory_order_acquire);
}

// Starts writing the range out and does not wait for it, so nothing is promised about the disk; a
// later sync still has to do that. `bis` is exclusive: 8 MiB to 16 MiB gives a length of 8 MiB. A
// length of 0 means up to the end of the file to this call.
void intern::schreiben_anstossen(int fd, std::uint64_t von, std::uint64_t bis) {
    ::sync_file_range(fd, static_cast<off64_t>(von), static_cast<off64_t>(bis - von), SYNC_FILE_RANGE_WRITE);
}

// Syncs the whole file system the folder lies on, not only the folder, so it may also wait for
// other programs' data.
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
// The errors by which a kernel or file system says it cannot do the exclusive rename. `EEXIST`
// must stay out: it is the answer that the name is taken, and a fallback must not be tried on it.
bool kein_exklusives_umbenennen(int e) { return e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS; }

// One side of a rename: a folder and a name in it.
struct Stelle {
    int ordner;
    const char* name;
};

Ergebnis<void> umbenennen_mit_pruefung(Stelle von, Stelle nach, std::string_view naht) {
    // Best effort for folders on file systems that can neither rename exclusively nor link: look first.
    struct ::stat st {};
    // Links are not followed, so a link counts as taking the name even when its target is missing.
    if (::fstatat(nach.ordner, nach.name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::unexpected(IoFehler{lk_vfs::IoArt::AlreadyExists, EEXIST, IoFehler::aus_errno(EEXIST).text});
    int e = eingespeist("rename", naht);
    if (e == 0 && ::renameat(von.ordner, von.name, nach.ordner, nach.name) != 0) e = errno;
    if (e != 0) return std::unexpected(IoFehler::aus_errno(e));
    return {};
}

// `naht`: the path the test seam hears of.
Ergebnis<void> umbenennen_exklusiv(Stelle von, Stelle nach, std::string_view naht) {
    int e = eingespeist("renameat2", naht);
    if (e == 0 && ::renameat2(von.ordner, von.name, nach.ordner, nach.name, RENAME_NOREPLACE) != 0) e = errno;
    if (e == 0) return {};
    if (!kein_exklusives_umbenennen(e)) return std::unexpected(IoFehler::aus_errno(e));
    struct ::stat st {};
    if (::fstatat(von.ordner, von.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    // Folders cannot be hard linked, so the middle way is closed to them.
    if (S_ISDIR(st.st_mode)) return umbenennen_mit_pruefung(von, nach, naht);
    // A file: a hard link under the new name fails atomically when the name is taken.
    int l = eingespeist("link", naht);
    if (l == 0 && ::linkat(von.ordner, von.name, nach.ordner, nach.name, 0) != 0) l = errno;
    if (l == EEXIST) return std::unexpected(IoFehler::aus_errno(EEXIST));
    if (l == 0) {
        // Until this succeeds, the file has both names. If the old one cannot be removed, the new
        // one is taken back, so that a failed rename leaves the file where it was; `u` is saved
        // first because that second unlink may change `errno`.
        if (::unlinkat(von.ordner, von.name, 0) != 0) {
            const int u = errno;
            ::unlinkat(nach.ordner, nach.name, 0);
            return std::unexpected(IoFehler::aus_errno(u));
        }
        return {};
    }
    if (l == EPERM || l == ENOTSUP || l == EOPNOTSUPP || l == EMLINK || l == ENOSYS || l == EINVAL)
        return umbenennen_mit_pruefung(von, nach, naht);
    return std::unexpected(IoFehler::aus_errno(l));
}
}  // namespace

Ergebnis<void> umbenennen_ohne_ueberschreiben(const std::string& von, const std::string& nach) {
    if (auto f = nullbyte(von)) return std::unexpected(*f);
    if (auto f = nullbyte(nach)) return std::unexpected(*f);
    // Both objects have to stay until the rename returns, as the two `Stelle` values point at
    // their descriptors and names.
    const intern::Ort v(von), n(nach);
    if (v.fehler()) return std::unexpected(IoFehler::aus_errno(v.fehler()));
    if (n.fehler()) return std::unexpected(IoFehler::aus_errno(n.fehler()));
    return umbenennen_exklusiv({v.fd(), v.name()}, {n.fd(), n.name()}, von);
}

// Both names are taken relative to the open folder `ordner`, which stays the caller's to close.
// The seam hears the relative name, not a whole path.
Ergebnis<void> umbenennen_ohne_ueberschreiben_in(int ordner, const std::string& von, const std::string& nach) {
    if (auto f = nullbyte(von)) return std::unexpected(*f);
    if (auto f = nullbyte(nach)) return std::unexpected(*f);
    return umbenennen_exklusiv({ordner, von.c_str()}, {ordner, nach.c_str()}, von);
}

// ---------------------------------------------------------------------------------------------------------------
// Removing trees

namespace {
// The entries of an open folder (taken over and closed) without "." and "..".
template <class Eintrag>
Ergebnis<std::vector<Eintrag>> auflisten_fd(int fd) {
    // On success the stream owns `fd` and `closedir` closes it; on failure it is still ours, hence
    // the close below.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int e = errno;
        ::close(fd);
        return std::unexpected(IoFehler::aus_errno(e));
    }
    std::vector<Eintrag> n;
    // `readdir` returns null both at the end and on an error, and only `errno` tells them apart.
    // It is cleared again after every entry, because storing the name may have set it.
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

template <class Eintrag>
Ergebnis<std::vector<Eintrag>> auflisten(const std::string& ordner) {
    if (int e = intern::eingespeist("opendir", ordner)) return std::unexpected(IoFehler::aus_errno(e));
    const int fd = lang::open(ordner, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoFehler::aus_errno(errno));
    return auflisten_fd<Eintrag>(fd);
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
    if (lang::lstat(p, &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    return st;
}

// A file that is already gone is an error here, unlike in `entfernen_in`, which takes `ENOENT` as
// done.
Ergebnis<void> intern::datei_weg(const std::string& p) {
    int e = eingespeist("unlink", p);
    if (e == 0 && lang::unlink(p) != 0) e = errno;
    if (e != 0) return std::unexpected(IoFehler::aus_errno(e));
    return {};
}

namespace {
// Removes the folder `name` in the open folder `eltern` with everything in it; `pfad` is its whole path, for
// the seam and the messages. Each folder is opened beneath the one around it, so no call needs more than one
// name, however deep the tree. `wo` receives the path of the entry that could not be removed.
Ergebnis<void> entfernen_in(int eltern, const char* name, const std::string& pfad, std::string& wo) {
    auto fehler = [&](const std::string& p, IoFehler f) -> Ergebnis<void> {
        wo = p;
        return std::unexpected(std::move(f));
    };
    // One round lists, empties and then removes the folder. A further round follows only when the
    // final removal says `ENOTEMPTY`, for instance because something was added meanwhile or a
    // server is slow to catch up.
    for (int runde = 1;; ++runde) {
        int e = eingespeist("opendir", pfad);
        // `O_NOFOLLOW` makes a link in the folder's place fail to open, so the contents of its
        // target are never removed.
        const int fd = e == 0 ? ::openat(eltern, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (fd < 0) {
            if (e == 0) e = errno;
            if (e == ENOENT) return {};
            // A folder that may not be read (or searched) can still be removed when it is empty: the right to
            // remove it lies with the folder around it.
            if (e == EACCES || e == EPERM) {
                int r = eingespeist("rmdir", pfad);
                if (r == 0 && ::unlinkat(eltern, name, AT_REMOVEDIR) != 0) r = errno;
                if (r == 0 || r == ENOENT) return {};
                // If the folder turns out not to be empty, the error from opening it is reported
                // below, since that is what keeps its contents from being removed.
                if (r != ENOTEMPTY && r != EEXIST) return fehler(pfad, IoFehler::aus_errno(r));
            }
            return fehler(pfad, IoFehler::aus_errno(e));
        }
        // The listing keeps its own descriptor; this one stays for the removals beneath it.
        const int liste_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (liste_fd < 0) {
            const int d = errno;
            ::close(fd);
            return fehler(pfad, IoFehler::aus_errno(d));
        }
        auto liste = auflisten_fd<intern::Name>(liste_fd);
        if (!liste) {
            ::close(fd);
            return fehler(pfad, liste.error());
        }
        for (const auto& n : *liste) {
            const std::string p = pfad_verbinden(pfad, n.name);
            bool ordner = n.art == DT_DIR;
            if (n.art == DT_UNKNOWN) {
                struct ::stat st {};
                if (::fstatat(fd, n.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    // Somebody else removed the entry after the listing; the aim is reached, so it
                    // is skipped.
                    if (errno == ENOENT) continue;
                    const int d = errno;
                    ::close(fd);
                    return fehler(p, IoFehler::aus_errno(d));
                }
                ordner = S_ISDIR(st.st_mode);
            }
            if (ordner) {
                // `fd` stays open while the level below works, so a tree takes at least one
                // descriptor per level of depth. `wo` was already set by the level that failed and
                // is passed up unchanged.
                if (auto r = entfernen_in(fd, n.name.c_str(), p, wo); !r && r.error().art != lk_vfs::IoArt::NotFound) {
                    ::close(fd);
                    return r;
                }
                continue;
            }
            int u = eingespeist("unlink", p);
            if (u == 0 && ::unlinkat(fd, n.name.c_str(), 0) != 0) u = errno;
            if (u != 0 && u != ENOENT) {
                ::close(fd);
                return fehler(p, IoFehler::aus_errno(u));
            }
        }
        ::close(fd);
        e = eingespeist("rmdir", pfad);
        if (e == 0 && ::unlinkat(eltern, name, AT_REMOVEDIR) != 0) e = errno;
        if (e == 0 || e == ENOENT) return {};
        if (e != ENOTEMPTY) return fehler(pfad, IoFehler::aus_errno(e));
        auto wieder = auflisten<std::string>(pfad);
        // A folder that lists as empty yet cannot be removed gets one more full round before the
        // server is held responsible: round 1 only waits, and from round 2 on this message is
        // given.
        if (wieder && wieder->empty() && runde > 1)
            return fehler(pfad, IoFehler::eigen(
                lk_vfs::IoArt::Other,
                fmt::format("{}: für den Rechner leer, der Server meldet aber „nicht leer“. Dort liegen Einträge, die "
                            "die NAS über SMB nicht zeigt (z. B. @eaDir bei Synology oder Thumbs.db). Abhilfe: auf "
                            "der NAS selbst löschen oder in ihren SMB-Einstellungen „delete veto files“ einschalten.",
                            lk_vfs::utf8_reparieren(pfad))));
        // Five rounds with 200 ms between them: at most four waits, or 800 ms, for one folder
        // before it is given up.
        if (runde >= 5) return fehler(pfad, IoFehler::aus_errno(ENOTEMPTY));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
}  // namespace

Ergebnis<void> ordner_entfernen(const std::string& ordner, std::string* wo) {
    if (auto f = nullbyte(ordner)) return std::unexpected(*f);
    std::string wo_;
    const intern::Ort o(ordner);
    if (o.fehler()) {
        if (wo) *wo = ordner;
        return std::unexpected(IoFehler::aus_errno(o.fehler()));
    }
    auto r = entfernen_in(o.fd(), o.name(), ordner, wo_);
    // `wo` is written only on failure; after a success the caller's string is as it was.
    if (!r && wo) *wo = std::move(wo_);
    return r;
}

// ---------------------------------------------------------------------------------------------------------------
// Copies of whole trees and the way into the home trash

Ergebnis<void> kopie_rekursiv(const std::string& quelle, const std::string& ziel) {
    if (auto f = nullbyte(quelle)) return std::unexpected(*f);
    if (auto f = nullbyte(ziel)) return std::unexpected(*f);
    struct ::stat st {};
    // `lstat`, so a link to a folder is not entered but handed to `copyfile_alles` like a file.
    if (lang::lstat(quelle, &st) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    if (!S_ISDIR(st.st_mode)) {
        auto r = copyfile_alles(quelle, ziel, [](std::uint64_t) { return true; });
        if (!r) return std::unexpected(r.error());
        return {};
    }
    // Only the owner may enter the copy until it has all of its content and the source's mode.
    if (lang::mkdir(ziel, 0700) != 0) return std::unexpected(IoFehler::aus_errno(errno));
    auto liste = intern::namen(quelle);
    if (!liste) return std::unexpected(liste.error());
    for (const auto& n : *liste) {
        auto r = kopie_rekursiv(pfad_verbinden(quelle, n), pfad_verbinden(ziel, n));
        // The first failure ends the copy and leaves what was made so far; clearing it away is the
        // caller's part, as `ueber_mac_sichern` does with its whole subfolder.
        if (!r) return r;
    }
    // Comes after the entries: a source mode without write permission would block creating them,
    // and each new entry would change the folder's modification time again.
    auto m = metadaten_kopieren(quelle, ziel);
    if (!m) return std::unexpected(m.error());
    return {};
}

Ergebnis<void> ueber_mac_sichern(const std::string& pfad, const std::string& ablage) {
    if (auto f = nullbyte(pfad)) return std::unexpected(*f);
    const auto n = sichern_zaehler.fetch_add(1);
    // Process id and counter keep parallel calls apart: process 4711 gets "4711-k0", then
    // "4711-k1". The item can so keep its own name inside the subfolder.
    const std::string unter = pfad_verbinden(ablage, fmt::format("{}-k{}", ::getpid(), n));
    auto name = letzter_name(pfad);
    if (!name) return std::unexpected(IoFehler::eigen(lk_vfs::IoArt::Other, "kein Name"));
    if (auto r = intern::ordner_mit_eltern(unter); !r) return r;
    const std::string kopie = pfad_verbinden(unter, *name);
    auto r = kopie_rekursiv(pfad, kopie);
    // Only a complete copy goes to the trash. The subfolder is cleared afterwards in either case,
    // and the result returned is that of the copy or the trash, not of the clearing.
    if (r) r = papierkorb(kopie);
    (void)ordner_entfernen(unter);
    return r;
}

Ergebnis<void> intern::ordner_mit_eltern(const std::string& ordner) {
    struct ::stat st {};
    if (lang::stat(ordner, &st) == 0 && S_ISDIR(st.st_mode)) return {};
    // Climbs until a folder exists, then creates downwards on the way back. The comparison with
    // `ordner` ends the climb should a path be its own parent.
    if (auto eltern = elternordner(ordner); eltern && *eltern != ordner)
        if (auto r = ordner_mit_eltern(*eltern); !r) return r;
    int e = eingespeist("mkdir", ordner);
    if (e == 0 && lang::mkdir(ordner, 0777) != 0) e = errno;
    // `EEXIST` is accepted because another thread or process may have created the folder since the
    // check above.
    if (e != 0 && e != EEXIST) return std::unexpected(IoFehler::aus_errno(e));
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Times and modes

void zeit_setzen(const std::string& pfad, lk_vfs::Zeitpunkt zeit) {
    // Times before 1970 are left unset, as is a path with a null byte. Nothing is reported in
    // these cases, nor when setting the time fails.
    if (zeit.sekunden < 0 || nullbyte(pfad)) return;
    // Integer division cuts to whole microseconds: 123456789 ns becomes 123456000 ns. Access and
    // modification time get the same value.
    const struct ::timespec t[2] = {{zeit.sekunden, static_cast<long>(zeit.nanos / 1000 * 1000)},
                                    {zeit.sekunden, static_cast<long>(zeit.nanos / 1000 * 1000)}};
    lang::utimensat(pfad, t, AT_SYMLINK_NOFOLLOW);
}

std::optional<Zeiten> zeiten_von(const std::string& pfad) {
    struct ::stat st {};
    if (nullbyte(pfad) || lang::lstat(pfad, &st) != 0) return std::nullopt;
    return Zeiten{st.st_atim, st.st_mtim};
}

void zeiten_und_rechte(const std::string& quelle, const std::string& ziel, const std::optional<Zeiten>& zeiten) {
    if (nullbyte(quelle) || nullbyte(ziel)) return;
    struct ::stat st {};
    if (lang::lstat(quelle, &st) != 0) return;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100644 becomes 0644. A link is left out because with flags 0 the call would change the file
    // it points to.
    if (!S_ISLNK(st.st_mode)) lang::fchmodat(ziel, st.st_mode & 07777, 0);
    // Times noted earlier by the caller win over the current ones, since reading the source for a
    // copy can already have moved its access time.
    if (zeiten) {
        st.st_atim = zeiten->zugriff;
        st.st_mtim = zeiten->geaendert;
    }
    const struct ::timespec t[2] = {st.st_atim, st.st_mtim};
    lang::utimensat(ziel, t, AT_SYMLINK_NOFOLLOW);
}

}  // namespace lk_ops::sys
