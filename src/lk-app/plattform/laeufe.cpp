#include "lk-app/plattform/laeufe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "lk-app/plattform/privatordner.h"

namespace fs = std::filesystem;

namespace laeufe {

namespace {

std::mutex M;
int EIGENE = -1;
fs::path NAHT_ORDNER;

std::expected<fs::path, lk_vfs::IoFehler> ordner() {
    {
        std::lock_guard l(M);
        if (!NAHT_ORDNER.empty()) return NAHT_ORDNER;
    }
    return privatordner::pfad();
}

std::string dateiname(pid_t pid) { return fmt::format("lauf-{}.sperre", pid); }

std::optional<pid_t> pid_aus(std::string_view name) {
    constexpr std::string_view VORN = "lauf-", HINTEN = ".sperre";
    if (!name.starts_with(VORN) || !name.ends_with(HINTEN)) return std::nullopt;
    name.remove_prefix(VORN.size());
    name.remove_suffix(HINTEN.size());
    pid_t pid = 0;
    const auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || p != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The descriptor still names the file at `pfad` (no checker removed it between open and lock).
bool noch_da(int fd, const fs::path& pfad) {
    struct ::stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(pfad.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::expected<void, lk_vfs::IoFehler> anmelden() {
    {
        std::lock_guard l(M);
        if (EIGENE >= 0) return {};
    }
    auto o = ordner();
    if (!o) return std::unexpected(o.error());
    const fs::path pfad = *o / dateiname(::getpid());
    // A checker may hold the lock of a left-over file of this name for a moment (and then remove it).
    for (int versuch = 0; versuch < 1000; ++versuch) {
        const int fd = ::open(pfad.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(lk_vfs::IoFehler::aus_errno(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && noch_da(fd, pfad)) {
            std::lock_guard l(M);
            EIGENE = fd;
            return {};
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unexpected(lk_vfs::IoFehler::eigen(lk_vfs::IoArt::Other, fmt::format("{} bleibt gesperrt", pfad.string())));
}

bool laeuft(pid_t pid) {
    if (pid == ::getpid()) {
        std::lock_guard l(M);
        return EIGENE >= 0;
    }
    auto o = ordner();
    if (!o) return false;
    const fs::path pfad = *o / dateiname(pid);
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool laeuft = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: that run is over. Removed only while locked and still the same file.
        if (noch_da(fd, pfad)) ::unlink(pfad.c_str());
    } else {
        laeuft = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return laeuft;
}

bool andere_laufen() {
    auto o = ordner();
    if (!o) return false;
    DIR* d = ::opendir(o->c_str());
    if (!d) return false;
    std::vector<pid_t> pids;
    while (const dirent* e = ::readdir(d))
        if (auto pid = pid_aus(e->d_name); pid && *pid != ::getpid()) pids.push_back(*pid);
    ::closedir(d);
    bool andere = false;
    // Every file is looked at, so that those of ended runs go.
    for (pid_t pid : pids) andere = laeuft(pid) || andere;
    return andere;
}

void naht::ordner_setzen(fs::path ordner) {
    std::lock_guard l(M);
    NAHT_ORDNER = std::move(ordner);
}

}  // namespace laeufe
