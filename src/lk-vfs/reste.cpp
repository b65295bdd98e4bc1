/*
 * Deletes temporary files left in a folder by processes that no longer run. The process id is read
 * from the file name, and a file goes only if that process is gone and the file is regular, owned
 * by the effective user and at least ten minutes old. Errors are not reported: a folder that
 * cannot be opened counts as zero removals, a file that cannot be checked or deleted is skipped.
 */
#include "lk-vfs/reste.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace lk_vfs {

namespace {
bool nur_ziffern(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<pid_t> als_pid(std::string_view s) {
    // Nine digits at most keep the sum below within a 32-bit int. Zero is refused further down
    // because kill() would take it as the caller's own process group.
    if (!nur_ziffern(s) || s.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (char c : s) pid = pid * 10 + (c - '0');
    if (pid <= 0) return std::nullopt;
    return pid;
}

// The part after the last '.', cut off `s`.
std::optional<std::string_view> letzter_teil(std::string_view& s) {
    const auto punkt = s.rfind('.');
    if (punkt == std::string_view::npos) return std::nullopt;
    const auto teil = s.substr(punkt + 1);
    s = s.substr(0, punkt);
    return teil;
}

// ".{name}.{pid}.{random}.lk-tmp" or ".{name}.{pid}.lk-tmp".
std::optional<pid_t> gesichert(std::string_view n) {
    constexpr std::string_view ENDE = ".lk-tmp";
    if (!n.ends_with(ENDE)) return std::nullopt;
    n.remove_suffix(ENDE.size());
    auto letzter = letzter_teil(n);
    if (!letzter) return std::nullopt;
    std::string_view pid_text = *letzter;
    // With "a.txt.123.k3j9x0a1bz" the last part has ten characters and "123" before it is the pid.
    // A pid of at most nine digits can never be mistaken for the random part.
    const bool zufaellig = letzter->size() == 10 && std::all_of(letzter->begin(), letzter->end(), [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
                           });
    if (zufaellig) {
        auto davor = letzter_teil(n);
        if (davor && nur_ziffern(*davor)) pid_text = *davor;
    }
    return als_pid(pid_text);
}

// ".{name}.lk-{pid}-{n}.tmp".
std::optional<pid_t> auftrag(std::string_view n) {
    constexpr std::string_view ENDE = ".tmp";
    if (!n.ends_with(ENDE)) return std::nullopt;
    n.remove_suffix(ENDE.size());
    const auto marke = n.rfind(".lk-");
    // The last mark counts, since the name itself may contain ".lk-"; "a.txt.lk-42-3" leaves
    // "42-3" and gives 42.
    if (marke == std::string_view::npos || marke == 0) return std::nullopt;
    n.remove_prefix(marke + 4);
    const auto strich = n.find('-');
    if (strich == std::string_view::npos || !nur_ziffern(n.substr(strich + 1))) return std::nullopt;
    return als_pid(n.substr(0, strich));
}
}  // namespace

std::optional<pid_t> temp_prozess(std::string_view n) {
    if (!n.starts_with('.')) return std::nullopt;
    n.remove_prefix(1);
    if (auto p = auftrag(n)) return p;
    return gesichert(n);
}

// Signal 0 only tests for existence; EPERM means the process exists under another user. A reused
// pid also counts as running, which keeps the file.
bool prozess_laeuft(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

std::size_t reste_wegraeumen_in(int ordner_fd) {
    constexpr auto ALTER = std::chrono::minutes(10);
    // Opening "." anew gives a separate read position and a descriptor that closedir may close,
    // while the caller's stays open.
    const int fd = ::openat(ordner_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return 0;
    }
    const auto jetzt = std::chrono::system_clock::now();
    std::size_t weg = 0;
    while (dirent* e = ::readdir(d)) {
        auto pid = temp_prozess(e->d_name);
        if (!pid || prozess_laeuft(*pid)) continue;
        struct ::stat st {};
        // Links are not followed, so a symlink fails the regular-file test and stays.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const auto geaendert = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
        // A modification time in the future gives a negative age, so that file stays too.
        if (jetzt - geaendert < ALTER) continue;
        if (::unlinkat(fd, e->d_name, 0) == 0) ++weg;
    }
    ::closedir(d);
    return weg;
}

std::size_t reste_wegraeumen(const std::string& ordner) {
    const int fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const std::size_t weg = reste_wegraeumen_in(fd);
    ::close(fd);
    return weg;
}

}  // namespace lk_vfs
