// Local directory entries and the local listing.
#include "lk-vfs/lib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lk_vfs {

namespace {

constexpr unsigned MASKE = STATX_BASIC_STATS | STATX_BTIME;

// One statx relative to a folder handle (or AT_FDCWD with a whole path): the listing stats each entry by
// its name alone, without building a path per entry.
bool status_lesen(int ordner_fd, const char* pfad, bool folgen, struct statx& sx) {
    int flags = AT_STATX_SYNC_AS_STAT | (folgen ? 0 : AT_SYMLINK_NOFOLLOW);
    return ::statx(ordner_fd, pfad, flags, MASKE, &sx) == 0;
}

std::uint64_t geraet_von(const struct statx& sx) { return ::makedev(sx.stx_dev_major, sx.stx_dev_minor); }

Zeitpunkt zeitpunkt(const struct statx_timestamp& t) {
    return Zeitpunkt{t.tv_sec, std::min<std::uint32_t>(t.tv_nsec, 999'999'999u)};
}

std::optional<Zeitpunkt> zeit(const struct statx& sx, unsigned bit, const struct statx_timestamp& t) {
    if (!(sx.stx_mask & bit)) return std::nullopt;
    return zeitpunkt(t);
}

// Access and status-change times only from 1970 on.
std::optional<Zeitpunkt> zeit_ab_1970(const struct statx& sx, unsigned bit, const struct statx_timestamp& t) {
    if (!(sx.stx_mask & bit) || t.tv_sec < 0) return std::nullopt;
    return zeitpunkt(t);
}

std::optional<std::string> link_lesen(int ordner_fd, const char* pfad) {
    std::string ziel(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(ordner_fd, pfad, ziel.data(), ziel.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < ziel.size()) {
            ziel.resize(static_cast<std::size_t>(n));
            return ziel;
        }
        if (ziel.size() >= (1u << 20)) return std::nullopt;
        ziel.resize(ziel.size() * 4);
    }
}

// Fills an entry in place (its name already set): the listing builds its entries where they stay.
void eintrag_fuellen(Eintrag& e, int ordner_fd, const char* pfad, std::uint64_t geraet) {

    struct statx eigen;
    struct statx gefolgt;
    const bool eigen_ok = status_lesen(ordner_fd, pfad, false, eigen);
    const bool link = eigen_ok && S_ISLNK(eigen.stx_mode);
    e.ist_link = link;
    const struct statx* wirksam = nullptr;
    if (link) {
        if (status_lesen(ordner_fd, pfad, true, gefolgt)) wirksam = &gefolgt;
    } else if (eigen_ok) {
        wirksam = &eigen;
    }

    if (wirksam) {
        if (S_ISDIR(wirksam->stx_mode))
            e.art = EintragArt::Ordner;
        else if (S_ISREG(wirksam->stx_mode))
            e.art = EintragArt::Datei;
    }

    // Linux has no hidden flag: only dot names are hidden.
    e.versteckt = !e.name.empty() && e.name.front() == '.';

    // A broken link shows the link's own data.
    const struct statx* detail = wirksam ? wirksam : (eigen_ok ? &eigen : nullptr);
    if (detail) {
        e.flags = 0;
        e.modus = detail->stx_mode;
        e.besitzer = detail->stx_uid;
        e.gruppe = detail->stx_gid;
        e.hardlinks = detail->stx_nlink;
        e.inode = detail->stx_ino;
        e.belegt = detail->stx_blocks * 512;
        e.erstellt = zeit(*detail, STATX_BTIME, detail->stx_btime);
        e.geoeffnet = zeit_ab_1970(*detail, STATX_ATIME, detail->stx_atime);
        e.status_geaendert = zeit_ab_1970(*detail, STATX_CTIME, detail->stx_ctime);
        e.geaendert = zeit(*detail, STATX_MTIME, detail->stx_mtime);
    }

    if (link) e.linkziel = link_lesen(ordner_fd, pfad);

    if (e.art == EintragArt::Datei && wirksam) e.groesse = wirksam->stx_size;

    e.einhaengepunkt = e.art == EintragArt::Ordner && !link && eigen_ok && geraet_von(eigen) != geraet;
}

Eintrag eintrag_bauen(int ordner_fd, const char* pfad, std::string name, std::uint64_t geraet) {
    Eintrag e;
    e.name = std::move(name);
    eintrag_fuellen(e, ordner_fd, pfad, geraet);
    return e;
}

// The parent of a path as the system sees it ("a/b/" → "a", "/a" → "/"); none for "/" and "".
std::optional<std::string> elternpfad(std::string_view pfad) {
    while (pfad.size() > 1 && pfad.back() == '/') pfad.remove_suffix(1);
    if (pfad.empty() || pfad == "/") return std::nullopt;
    std::size_t schnitt = pfad.rfind('/');
    if (schnitt == std::string_view::npos) return std::string();  // relative single name: "" cannot be read
    std::string_view eltern = pfad.substr(0, schnitt);
    while (eltern.size() > 1 && eltern.back() == '/') eltern.remove_suffix(1);
    if (eltern.empty()) return std::string("/");
    return std::string(eltern);
}

// The last named component of a path ("a/." → "a"); empty for "/", "", "." and a path ending in "..".
std::string_view letzte_komponente(std::string_view pfad) {
    for (;;) {
        while (!pfad.empty() && pfad.back() == '/') pfad.remove_suffix(1);
        std::size_t schnitt = pfad.rfind('/');
        std::string_view letzte = schnitt == std::string_view::npos ? pfad : pfad.substr(schnitt + 1);
        if (letzte == "..") return {};
        if (letzte != ".") return letzte;
        pfad.remove_suffix(1);
    }
}

// Large lists are touched page by page as they fill; in pages of 2 MiB (where the system offers them) that
// takes a fraction of the page faults. Only whole large pages inside the block are advised.
constexpr std::size_t GROSSE_SEITE = std::size_t{2} << 20;

struct OrdnerGriff {
    DIR* dir = nullptr;
    ~OrdnerGriff() {
        if (dir) ::closedir(dir);
    }
};

}  // namespace

std::expected<std::vector<Eintrag>, VfsFehler> Lokal::auflisten(const std::string& ordner) {
    return auflisten(ordner, nullptr, nullptr);
}

std::expected<std::vector<Eintrag>, VfsFehler> Lokal::auflisten(const std::string& ordner,
                                                                std::atomic<std::uint64_t>* zaehler,
                                                                const std::atomic<bool>* abbruch) {
    auto fehler = [&](int err) { return std::unexpected(VfsFehler{ordner, IoFehler::aus_errno(err)}); };

    struct statx sx;
    if (!status_lesen(AT_FDCWD, ordner.c_str(), true, sx)) return fehler(errno);
    std::uint64_t geraet = geraet_von(sx);

    int fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fehler(errno);
    // The device of the folder actually opened, should the path have been swapped in between.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &sx) == 0) geraet = geraet_von(sx);
    OrdnerGriff griff;
    griff.dir = ::fdopendir(fd);
    if (!griff.dir) {
        int err = errno;
        ::close(fd);
        return fehler(err);
    }

    auto abgebrochen = [&] { return abbruch && abbruch->load(std::memory_order_relaxed); };
    auto abbrechen = [&] { return std::unexpected(VfsFehler{ordner, IoFehler::eigen(IoArt::Interrupted, "abgebrochen")}); };
    constexpr std::size_t TAKT = 1024;  // how often the counter and the cancel flag are looked at

    // Names first, one after the other in one buffer, then the entries in a list of the final size: large
    // entries are never moved, and no memory is touched twice. A folder's size is at least the bytes of its
    // names on the common file systems, so the buffer rarely grows.
    std::string namen;
    namen.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(sx.stx_size, std::uint64_t{1} << 30)));
    speicher_in_grossen_seiten(namen.data(), namen.capacity());
    std::size_t anzahl = 0;
    for (;;) {
        if (anzahl % TAKT == TAKT - 1) {
            if (zaehler) zaehler->store(anzahl, std::memory_order_relaxed);
            if (abgebrochen()) return abbrechen();
        }
        errno = 0;
        const struct dirent* d = ::readdir(griff.dir);
        if (!d) {
            if (errno != 0) return fehler(errno);
            break;
        }
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        namen.append(n, std::strlen(n) + 1);  // with its NUL, which ends it
        ++anzahl;
    }
    if (zaehler) zaehler->store(anzahl, std::memory_order_relaxed);
    std::vector<Eintrag> eintraege;
    eintraege.reserve(anzahl);
    speicher_in_grossen_seiten(eintraege.data(), anzahl * sizeof(Eintrag));
    for (std::size_t i = 0, pos = 0; i < anzahl; ++i) {
        if (i % TAKT == TAKT - 1 && abgebrochen()) return abbrechen();
        const char* name = namen.data() + pos;
        const std::size_t laenge = std::strlen(name);
        pos += laenge + 1;
        Eintrag& e = eintraege.emplace_back();
        e.name.assign(name, laenge);
        eintrag_fuellen(e, fd, name, geraet);
    }
    return eintraege;
}

void speicher_in_grossen_seiten(const void* anfang, std::size_t laenge) {
    if (laenge < 2 * GROSSE_SEITE) return;
    const auto a = reinterpret_cast<std::uintptr_t>(anfang);
    const std::uintptr_t von = (a + GROSSE_SEITE - 1) & ~(GROSSE_SEITE - 1);
    const std::uintptr_t bis = (a + laenge) & ~(GROSSE_SEITE - 1);
    if (bis > von) ::madvise(reinterpret_cast<void*>(von), bis - von, MADV_HUGEPAGE);  // a refusal changes nothing
}

Eintrag lokaler_eintrag(const std::string& pfad, std::string name, std::uint64_t geraet) {
    return eintrag_bauen(AT_FDCWD, pfad.c_str(), std::move(name), geraet);
}

std::optional<Eintrag> eintrag_fuer(const std::string& pfad, std::string name) {
    struct statx sx;
    if (!status_lesen(AT_FDCWD, pfad.c_str(), false, sx)) return std::nullopt;

    std::uint64_t geraet = 0;
    if (auto eltern = elternpfad(pfad)) {
        struct statx esx;
        if (status_lesen(AT_FDCWD, eltern->c_str(), true, esx)) geraet = geraet_von(esx);
    }

    Eintrag e = eintrag_bauen(AT_FDCWD, pfad.c_str(), std::move(name), geraet);
    std::string_view letzte = letzte_komponente(pfad);
    e.versteckt = !letzte.empty() && letzte.front() == '.';
    return e;
}

}  // namespace lk_vfs
