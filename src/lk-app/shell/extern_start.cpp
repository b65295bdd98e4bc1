/*
 * Spawns a program, waits for its end and turns a failure into one message. The blocking call does
 * the work; the starter runs it on a detached thread and hands on the message. Standard error is
 * the one stream kept, through a pipe that is drained before the child is reaped. The path lookup
 * stands apart and yields the absolute path the spawn needs, since the spawn does not search PATH.
 */
#include "lk-app/shell/extern_start.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "lk-vfs/kindprozess.h"
#include "lk-vfs/lib.h"

extern char** environ;

namespace extern_start {

namespace {

// More of a program's error output than this is not kept (the end of it).
constexpr std::size_t FEHLERAUSGABE_HOECHSTENS = 64 * 1024;

std::string_view trimmen(std::string_view s) {
    const auto a = s.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

}  // namespace

std::optional<std::string> ausfuehren(const std::string& programm, const std::vector<std::string>& argumente,
                                      const std::string& ordner) {
    int rohr[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy made as descriptor 2
    // loses that flag and stays open.
    if (::pipe2(rohr, O_CLOEXEC) != 0) return lk_vfs::IoFehler::aus_errno(errno).anzeige();
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&aktionen, rohr[1], 2);
    if (!ordner.empty()) posix_spawn_file_actions_addchdir_np(&aktionen, ordner.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programm.c_str()));
    for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    kindprozess::Attribute attr;
    pid_t pid = 0;
    // The error number is the return value, not errno, so rc is what gets turned into text.
    const int rc = ::posix_spawn(&pid, programm.c_str(), &aktionen, attr.zeiger(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&aktionen);
    ::close(rohr[1]);
    if (rc != 0) {
        ::close(rohr[0]);
        return lk_vfs::IoFehler::aus_errno(rc).anzeige();
    }
    std::string fehler;
    char puffer[4096];
    // End of file arrives only when no process holds the write end, so the parent's own copy has
    // to be closed before this loop. Reading comes before waitpid because a child that fills the
    // pipe would otherwise block and never exit.
    for (;;) {
        const ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        fehler.append(puffer, static_cast<std::size_t>(n));
        // Cuts only past 131072 bytes, back to the last 65536, so that the text is not shifted at
        // each read.
        if (fehler.size() > 2 * FEHLERAUSGABE_HOECHSTENS) fehler.erase(0, fehler.size() - FEHLERAUSGABE_HOECHSTENS);
    }
    ::close(rohr[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal also counts as failed. An empty message is still a failure;
    // only nullopt means success.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return std::string(trimmen(lk_vfs::utf8_reparieren(fehler)));
}

std::optional<std::string> suchen(std::string_view programm) {
    auto ausfuehrbar = [](const std::string& p) {
        struct ::stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (programm.empty()) return std::nullopt;
    if (programm.find('/') != std::string_view::npos) {
        std::string p(programm);
        if (p.front() == '/' && ausfuehrbar(p)) return p;
        return std::nullopt;
    }
    const char* weg = std::getenv("PATH");
    std::string_view rest = weg && *weg ? weg : "/usr/local/bin:/usr/bin:/bin";
    // With "/a::bin:/b" it tries /a, skips the empty entry and bin, then tries /b; the first hit
    // wins.
    while (!rest.empty()) {
        const auto doppelpunkt = rest.find(':');
        const std::string_view ordner = rest.substr(0, doppelpunkt);
        rest = doppelpunkt == std::string_view::npos ? std::string_view() : rest.substr(doppelpunkt + 1);
        // Only absolute entries: an empty or relative one would mean the current folder.
        if (ordner.empty() || ordner.front() != '/') continue;
        std::string p = std::string(ordner) + "/" + std::string(programm);
        if (ausfuehrbar(p)) return p;
    }
    return std::nullopt;
}

void starten(std::string programm, std::vector<std::string> argumente, std::string ordner,
             std::function<void(std::string)> fertig) {
    // The arguments are moved into the closure because the detached thread can outlive this call.
    // What `fertig` refers to must live as long.
    std::thread([programm = std::move(programm), argumente = std::move(argumente), ordner = std::move(ordner),
                 fertig = std::move(fertig)] {
        pthread_setname_np(pthread_self(), "extern");
        if (auto meldung = ausfuehren(programm, argumente, ordner)) fertig(std::move(*meldung));
    }).detach();
}

}  // namespace extern_start
