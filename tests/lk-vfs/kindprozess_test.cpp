/*
 * Checks which signal state a started program receives. The child copies its own or its parent's
 * /proc status into a file, and the test reads the ignored and blocked signals from that file
 * afterwards. The first test shows that a plain posix_spawn passes the caller's state on; the
 * second runs four ways of starting a program under the same inherited state and expects a reset
 * one.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gemeinsam/signalzustand.h"
#include "gemeinsam/testordner.h"
#include "lk-vfs/kindprozess.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sshconfig.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The pointers lead into the given strings, so the vector must stay alive and unchanged until the
// call that uses them. The null at the end marks the end of the argument list for exec.
std::vector<char*> argv_aus(std::vector<std::string>& argumente) {
    std::vector<char*> argv;
    for (auto& a : argumente) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// A signal can interrupt the wait, so EINTR starts it again. Waiting also ensures the child has
// finished writing the status file before it is read.
int warten(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Copies the child's status through posix_spawn with the given attributes.
void spawnen(const fs::path& datei, const posix_spawnattr_t* attr) {
    std::vector<std::string> argumente = lktest::status_kopieren(datei);
    argumente.insert(argumente.begin(), lktest::STATUS_KOPIERER);
    auto argv = argv_aus(argumente);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument has to be a usable path to the
    // program.
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, attr, argv.data(), environ), 0);
    warten(pid);
}

}  // namespace

// The caller's state reaches a child started without care: the test's caller is the one the program is.
TEST(Kindprozess, OhneZuruecksetzenErbtDasKindIgnoriertesUndBlockiertes) {
    lktest::TestOrdner o;
    {
        lktest::GeerbterZustand geerbt;
        // Without attributes, ignored signals and the signal mask both survive the exec.
        spawnen(o / "status", nullptr);
    }
    const auto z = lktest::signalzustand(o / "status");
    ASSERT_TRUE(z.gelesen);
    EXPECT_TRUE(z.ist_ignoriert(SIGPIPE));
    EXPECT_TRUE(z.ist_ignoriert(SIGXFSZ));
    EXPECT_TRUE(z.ist_blockiert(SIGUSR1));
    EXPECT_TRUE(z.ist_blockiert(SIGPIPE));
}

// Every way this library starts a program hands it default dispositions and an empty mask.
TEST(Kindprozess, JederWegStartetWieAusDerShell) {
    struct Weg {
        const char* name;
        bool sigpipe_pruefen;
        std::function<void(const fs::path& datei, const lktest::TestOrdner& o)> starten;
    };
    const Weg wege[] = {
        {"posix_spawn mit Attributen", true,
         [](const fs::path& datei, const lktest::TestOrdner&) {
             kindprozess::Attribute attr;
             spawnen(datei, attr.zeiger());
         }},
        {"fork und exec", true,
         [](const fs::path& datei, const lktest::TestOrdner&) {
             // The arguments are built before the fork, leaving the child only the reset and the
             // exec.
             std::vector<std::string> argumente = lktest::status_kopieren(datei);
             argumente.insert(argumente.begin(), lktest::STATUS_KOPIERER);
             auto argv = argv_aus(argumente);
             const pid_t pid = ::fork();
             ASSERT_GE(pid, 0);
             if (pid == 0) {
                 // This has to come before execv, since the new program would otherwise keep the
                 // ignored signals and the mask.
                 kindprozess::im_kind_zuruecksetzen();
                 ::execv(argv[0], argv.data());
                 ::_exit(127);
             }
             warten(pid);
         }},
        // ssh's own status, copied by the command of a "Match exec" it runs; ssh ignores SIGPIPE itself.
        {"ssh -G", false,
         [](const fs::path& datei, const lktest::TestOrdner& o) {
             // The command runs in a shell started by ssh, so $PPID names ssh itself and its
             // status is the one copied.
             const std::string befehl =
                 lktest::STATUS_KOPIERER + " if=/proc/$PPID/status 'of=" + datei.string() + "' status=none";
             // The port applies only if the command succeeds, so reading 2201 back proves that the
             // copy ran.
             const auto cfg = o.datei("ssh_config", "Match exec \"" + befehl + "\"\n  Port 2201\n");
             ::setenv("LK_SSH_CONFIG", cfg.c_str(), 1);
             auto a = lk_vfs::sshconfig::aufloesen("ziel");
             ::unsetenv("LK_SSH_CONFIG");
             ASSERT_TRUE(a) << a.error();
             EXPECT_EQ(a->port, 2201);
         }},
        {"SFTP-Sitzung", true,
         [](const fs::path& datei, const lktest::TestOrdner&) {
             lk_vfs::sftp::Befehl b{lktest::STATUS_KOPIERER, lktest::status_kopieren(datei)};
             // The copier does not speak SFTP, so opening the session must fail; what counts is
             // the status file it leaves.
             EXPECT_FALSE(lk_vfs::sftp::Sitzung::oeffnen(lk_vfs::sftp::Ziel{"x"}, std::nullopt, b));
         }},
    };
    for (const auto& w : wege) {
        SCOPED_TRACE(w.name);
        // A new folder for each way keeps one way's status file from being taken for another's.
        lktest::TestOrdner o;
        {
            lktest::GeerbterZustand geerbt;
            w.starten(o / "status", o);
        }
        lktest::erwarte_wie_aus_der_shell(lktest::signalzustand(o / "status"), w.sigpipe_pruefen);
    }
}
