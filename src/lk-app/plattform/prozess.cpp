/*
 * Starts a program with posix_spawn and collects its output through pipes in one poll loop. Each
 * round checks the cancel flag and the time limit, reads what has arrived, and passes the growing
 * transcript to `antworten`, whose reply goes to the child's standard input. The loop normally
 * ends when both output pipes reach their end; giving up kills the child's process group first.
 * The child is then reaped and its status worked out.
 */
#include "lk-app/plattform/prozess.h"

#include "lk-vfs/kindprozess.h"
#include "lk-vfs/lib.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace prozess {

namespace {

// The untranslated system text, whatever locale the program runs under.
std::string fehlertext(int e) { return lk_vfs::IoFehler::aus_errno(e).text; }

// Both ends of a pipe. -1 marks an end that is not open, so whoever closes one early must set it
// to -1, or the destructor closes that number again.
struct Rohr {
    int lesen = -1;
    int schreiben = -1;
    ~Rohr() {
        if (lesen >= 0) ::close(lesen);
        if (schreiben >= 0) ::close(schreiben);
    }
    bool anlegen() {
        int fd[2];
        if (::pipe2(fd, O_CLOEXEC) != 0) return false;
        lesen = fd[0];
        schreiben = fd[1];
        return true;
    }
};

// Continues after partial writes and interruptions. Any other error, such as EPIPE from a tool
// that has ended, drops the rest silently.
void alles_schreiben(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::expected<Ergebnis, std::string> ausfuehren(const Auftrag& a) {
    // A tool that ends while its answer is written must not take the whole program with it.
    static std::once_flag einmal;
    std::call_once(einmal, [] { ::signal(SIGPIPE, SIG_IGN); });
    Rohr aus, fehler, ein;
    if (!aus.anlegen() || !fehler.anlegen() || (a.antworten && !ein.anlegen())) return std::unexpected(fehlertext(errno));

    std::vector<std::string> umgebung;
    for (char** e = environ; e && *e; ++e) {
        std::string_view z(*e);
        const auto gleich = z.find('=');
        bool ersetzt = false;
        // Compared including the "=": "LANG=C" replaces an inherited "LANG=de_DE.UTF-8" but leaves
        // "LANGUAGE=de" alone.
        for (const auto& neu : a.umgebung)
            if (gleich != std::string_view::npos && neu.starts_with(std::string(z.substr(0, gleich + 1)))) ersetzt = true;
        if (!ersetzt) umgebung.emplace_back(z);
    }
    for (const auto& neu : a.umgebung) umgebung.push_back(neu);
    std::vector<char*> envp, argv;
    // Pointers are taken only once `umgebung` is complete, since growing the vector would move its
    // strings.
    for (auto& u : umgebung) envp.push_back(u.data());
    envp.push_back(nullptr);
    std::string programm = a.programm;
    argv.push_back(programm.data());
    std::vector<std::string> argumente = a.argumente;
    for (auto& x : argumente) argv.push_back(x.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    if (a.antworten) posix_spawn_file_actions_adddup2(&aktionen, ein.lesen, 0);
    else posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 stay open across exec, while the pipe's own descriptors close there
    // through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&aktionen, aus.schreiben, 1);
    posix_spawn_file_actions_adddup2(&aktionen, fehler.schreiben, 2);
    kindprozess::Attribute attr(POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new group numbered like its pid, which is what the kill
    // of -pid in `beenden` relies on.
    posix_spawnattr_setpgroup(attr.zeiger(), 0);
    pid_t pid = 0;
    const int r = ::posix_spawn(&pid, a.programm.c_str(), &aktionen, attr.zeiger(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&aktionen);
    if (r != 0) return std::unexpected(fehlertext(r));
    ::close(aus.schreiben);
    // While this process held a writing end open, reading would never report the end of the
    // output.
    aus.schreiben = -1;
    ::close(fehler.schreiben);
    fehler.schreiben = -1;
    if (a.antworten) {
        ::close(ein.lesen);
        ein.lesen = -1;
    }

    Ergebnis e;
    auto beenden = [&] { ::kill(-pid, SIGKILL); };
    using Uhr = std::chrono::steady_clock;
    auto frist_ende = Uhr::now() + a.frist;
    bool aus_offen = true, fehler_offen = true;
    bool gestorben = false;
    int status = 0;
    std::size_t gefragt = 0;  // the transcript's length when `antworten` was last asked
    for (;;) {
        if (a.abbruch && a.abbruch->load()) {
            e.abgebrochen = true;
            beenden();
            break;
        }
        if (a.frist.count() > 0 && Uhr::now() >= frist_ende) {
            e.zeit_um = true;
            beenden();
            break;
        }
        if (!aus_offen && !fehler_offen) {
            ::waitpid(pid, &status, 0);
            // Already reaped, so the waitpid after the loop must be skipped.
            gestorben = true;
            break;
        }
        // poll ignores a negative descriptor, which takes a finished pipe out of the wait. The 100
        // ms limit lets a silent tool still be cancelled or timed out.
        pollfd fds[2] = {{aus_offen ? aus.lesen : -1, POLLIN, 0}, {fehler_offen ? fehler.lesen : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, 100);
        if (n < 0 && errno != EINTR) break;
        char puffer[4096];
        for (int i = 0; i < 2 && n > 0; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t k = ::read(fds[i].fd, puffer, sizeof puffer);
            if (k <= 0) {
                (i == 0 ? aus_offen : fehler_offen) = false;
                continue;
            }
            (i == 0 ? e.aus : e.fehler).append(puffer, static_cast<std::size_t>(k));
            e.verlauf.append(puffer, static_cast<std::size_t>(k));
        }
        if (a.antworten && e.verlauf.size() > gefragt && ein.schreiben >= 0) {
            gefragt = e.verlauf.size();
            const auto vorher = Uhr::now();
            auto antwort = a.antworten(e.verlauf);
            // The limit moves by the time spent answering: with 10 s allowed and 30 s spent at a
            // question, the end comes 40 s after the start.
            frist_ende += Uhr::now() - vorher;
            if (antwort && *antwort == AUFGEBEN) {
                e.abgebrochen = true;
                beenden();
                break;
            }
            if (antwort) alles_schreiben(ein.schreiben, *antwort);
        }
    }
    if (ein.schreiben >= 0) {
        ::close(ein.schreiben);
        ein.schreiben = -1;
    }
    if (!gestorben) ::waitpid(pid, &status, 0);
    // An exit code counts only if the tool ended by itself; after a time-out or cancel the status
    // is -1 even if it had just exited normally.
    e.status = WIFEXITED(status) && !e.zeit_um && !e.abgebrochen ? WEXITSTATUS(status) : -1;
    return e;
}

std::string programm_aus_verweis(std::string verweis) {
    constexpr std::string_view GELOESCHT = " (deleted)";
    if (verweis.ends_with(GELOESCHT)) {
        // "/usr/bin/x (deleted)" becomes "/usr/bin/x" if an executable is there now; otherwise the
        // text is returned unchanged.
        std::string jetzt = verweis.substr(0, verweis.size() - GELOESCHT.size());
        if (::access(jetzt.c_str(), X_OK) == 0) return jetzt;
    }
    return verweis;
}

std::string eigenes_programm() {
    std::string p(4096, '\0');
    const auto n = ::readlink("/proc/self/exe", p.data(), p.size());
    // readlink cuts a long path without an error, so a completely filled buffer counts as
    // unreadable.
    if (n <= 0 || static_cast<std::size_t>(n) >= p.size()) return {};
    p.resize(static_cast<std::size_t>(n));
    return programm_aus_verweis(std::move(p));
}

}  // namespace prozess
