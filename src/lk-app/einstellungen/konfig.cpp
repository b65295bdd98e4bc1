#include "lk-app/einstellungen/konfig.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdio.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lk-app/einstellungen/konfig_naht.h"
#include "lk-app/plattform/zufall.h"
#include "lk-vfs/lesen.h"
#include "lk-vfs/reste.h"

namespace fs = std::filesystem;

namespace konfig {

namespace {

std::atomic<naht::Schritt> NAHT_SCHRITT{naht::Schritt::Keiner};
std::atomic<int> NAHT_FEHLER{0};

// errno of the injected failure for this step, or -1 when the step runs for real.
int naht_fehler(naht::Schritt schritt) {
    if (NAHT_SCHRITT.load(std::memory_order_relaxed) != schritt) return -1;
    return NAHT_FEHLER.load(std::memory_order_relaxed);
}

// The home folder as given; "/" when HOME is not set.
fs::path heim() {
    const char* h = std::getenv("HOME");
    return h ? fs::path(h) : fs::path("/");
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid and ignored),
// else the home folder joined with the default.
fs::path xdg(const char* variable, const char* vorgabe) {
    const char* wert = std::getenv(variable);
    if (wert && *wert == '/') return fs::path(wert);
    return heim() / vorgabe;
}

lk_vfs::IoFehler os_fehler(int err) { return lk_vfs::IoFehler::aus_errno(err); }

int oeffnen_exklusiv(const fs::path& pfad) {
    if (int e = naht_fehler(naht::Schritt::Anlegen); e >= 0) {
        errno = e;
        return -1;
    }
    int fd;
    do {
        fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::expected<void, lk_vfs::IoFehler> alles_schreiben(int fd, std::string_view daten) {
    while (!daten.empty()) {
        ssize_t n;
        if (int e = naht_fehler(naht::Schritt::Schreiben); e >= 0) {
            errno = e;
            n = e == 0 ? 0 : -1;
        } else {
            n = ::write(fd, daten.data(), daten.size());
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_fehler(errno));
        }
        if (n == 0) return std::unexpected(lk_vfs::IoFehler::eigen(lk_vfs::IoArt::Other, "failed to write whole buffer"));
        daten.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The temporary name: ".{name}.{pid}.{random}.lk-tmp". The random part makes it unique per call, so two
// replaces of one file never share (and never remove) each other's temporary file, and a file left by an
// earlier process with the same id is no obstacle. A very long name is shortened (at a character
// boundary) so that the temporary name still fits the file system's limit.
std::string temp_name(std::string name) {
    std::string rest = fmt::format(".{}.{}.lk-tmp", ::getpid(), zufall::kennung(10));
    constexpr std::size_t GRENZE = 255;
    if (name.size() + 1 + rest.size() > GRENZE) {
        std::size_t n = GRENZE - 1 - rest.size();
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
        name.resize(n);
    }
    return "." + name + rest;
}

}  // namespace

fs::path ordner() { return xdg("XDG_CONFIG_HOME", ".config") / "larkspan"; }
fs::path cache_ordner() { return xdg("XDG_CACHE_HOME", ".cache") / "larkspan"; }
fs::path zustands_ordner() { return xdg("XDG_STATE_HOME", ".local/state") / "larkspan"; }

std::expected<std::string, lk_vfs::IoFehler> lesen(const fs::path& pfad) {
    int fd;
    do fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_fehler(errno));
    if (int e = naht_fehler(naht::Schritt::Lesen); e >= 0) {
        ::close(fd);
        return std::unexpected(os_fehler(e));
    }
    auto text = lk_vfs::alles_lesen(fd);
    ::close(fd);
    if (!text) return std::unexpected(os_fehler(text.error()));
    return std::move(*text);
}

namespace {

// A written and synced temporary file beside the target, ready to be moved into place.
struct Vorrat {
    fs::path ordner;
    fs::path temp;
    int fd = -1;
};

lk_vfs::IoFehler aufgeben(Vorrat& v, lk_vfs::IoFehler f) {
    ::close(v.fd);
    ::unlink(v.temp.c_str());
    return f;
}

std::expected<Vorrat, lk_vfs::IoFehler> vorbereiten(const fs::path& ziel, std::span<const std::string_view> teile,
                                                     std::optional<unsigned> modus) {
    Vorrat v;
    v.ordner = ziel.parent_path();
    if (v.ordner.empty()) v.ordner = ziel.has_root_directory() ? fs::path("/") : fs::path(".");
    std::error_code ec;
    fs::create_directories(v.ordner, ec);
    if (ec) return std::unexpected(os_fehler(ec.value()));

    const std::string name = lk_vfs::utf8_reparieren(ziel.filename().native());
    // A clash of the random names is practically impossible; a few attempts cover it all the same.
    for (int versuch = 0; versuch < 16 && v.fd < 0; ++versuch) {
        v.temp = v.ordner / temp_name(name);
        v.fd = oeffnen_exklusiv(v.temp);
        if (v.fd < 0 && errno != EEXIST) break;
    }
    if (v.fd < 0) return std::unexpected(os_fehler(errno));  // nothing of ours exists to clean up

    for (const std::string_view daten : teile)
        if (auto r = alles_schreiben(v.fd, daten); !r) return std::unexpected(aufgeben(v, std::move(r.error())));

    int rc;
    if (int e = naht_fehler(naht::Schritt::Synchronisieren); e >= 0) {
        errno = e;
        rc = -1;
    } else {
        do rc = ::fsync(v.fd);
        while (rc < 0 && errno == EINTR);
    }
    if (rc < 0) return std::unexpected(aufgeben(v, os_fehler(errno)));

    if (modus) {
        // Only the permission bits; set through our own descriptor, never by path.
        if (int e = naht_fehler(naht::Schritt::Rechte); e >= 0) {
            errno = e;
            rc = -1;
        } else {
            rc = ::fchmod(v.fd, *modus & 07777);
        }
        if (rc < 0) return std::unexpected(aufgeben(v, os_fehler(errno)));
    }
    return v;
}

// Makes the rename or link itself durable. The new content is in place already, so a failure here is not
// reported: the caller would otherwise believe the old state still stood.
void ordner_sichern(const fs::path& ordner) {
    int ordner_fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ordner_fd >= 0) {
        while (::fsync(ordner_fd) < 0 && errno == EINTR) {
        }
        ::close(ordner_fd);
    }
}

}  // namespace

std::expected<void, lk_vfs::IoFehler> ersetzen(const fs::path& ziel, std::string_view daten) {
    return ersetzen_stueckweise(ziel, std::span<const std::string_view>(&daten, 1));
}

std::expected<void, lk_vfs::IoFehler> ersetzen_stueckweise(const fs::path& ziel_angegeben, std::span<const std::string_view> teile) {
    // A symbolic link is followed, so the file it points to is replaced and the link stays a link.
    std::error_code ec;
    fs::path ziel = fs::canonical(ziel_angegeben, ec);
    if (ec) ziel = ziel_angegeben;

    struct stat alt {};
    std::optional<unsigned> modus;
    if (::stat(ziel.c_str(), &alt) == 0) modus = alt.st_mode;

    auto v = vorbereiten(ziel, teile, modus);
    if (!v) return std::unexpected(std::move(v.error()));

    int rc;
    if (int e = naht_fehler(naht::Schritt::Umbenennen); e >= 0) {
        errno = e;
        rc = -1;
    } else {
        rc = ::rename(v->temp.c_str(), ziel.c_str());
    }
    if (rc < 0) return std::unexpected(aufgeben(*v, os_fehler(errno)));
    ::close(v->fd);
    ordner_sichern(v->ordner);
    lk_vfs::reste_wegraeumen(v->ordner.string());
    return {};
}

std::expected<void, lk_vfs::IoFehler> anlegen(const fs::path& ziel, std::string_view daten, std::optional<unsigned> modus) {
    auto v = vorbereiten(ziel, std::span<const std::string_view>(&daten, 1), modus);
    if (!v) return std::unexpected(std::move(v.error()));
    // A hard link never replaces: an existing name (file, link or anything else) makes it fail.
    int rc;
    do rc = ::link(v->temp.c_str(), ziel.c_str());
    while (rc < 0 && errno == EINTR);
    const int fehler = errno;
    if (rc < 0 && fehler != EEXIST && fehler != EPERM && fehler != ENOSYS && fehler != EOPNOTSUPP)
        return std::unexpected(aufgeben(*v, os_fehler(fehler)));
    if (rc < 0 && fehler != EEXIST) {
        // A file system without hard links: an exclusive rename does the same.
        rc = ::renameat2(AT_FDCWD, v->temp.c_str(), AT_FDCWD, ziel.c_str(), RENAME_NOREPLACE);
        if (rc < 0) return std::unexpected(aufgeben(*v, os_fehler(errno)));
        ::close(v->fd);
        ordner_sichern(v->ordner);
        lk_vfs::reste_wegraeumen(v->ordner.string());
        return {};
    }
    if (rc < 0) return std::unexpected(aufgeben(*v, os_fehler(EEXIST)));
    ::close(v->fd);
    ::unlink(v->temp.c_str());
    ordner_sichern(v->ordner);
    lk_vfs::reste_wegraeumen(v->ordner.string());
    return {};
}

namespace naht {

void fehler_bei(Schritt schritt, int fehler) {
    NAHT_FEHLER.store(fehler, std::memory_order_relaxed);
    NAHT_SCHRITT.store(schritt, std::memory_order_relaxed);
}

}  // namespace naht

}  // namespace konfig
