#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lib.h"
#include "lk-ops/skript.h"

namespace fs = std::filesystem;

// A write beyond the process's file-size limit is an error to ask about, not the end of the program: the
// question comes, nothing stays under the target's name, no temporary file is left. Run in a child process,
// so that the limit binds nothing else.
TEST(Dateigroessengrenze, WirdGefragtNichtTodesursache) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", std::string(2 << 20, 'x'));
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct ::rlimit r {1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &r);
        lktest::Skript s;
        s.antworten = {lk_ops::BeiFehler::Ueberspringen};
        const auto e = lk_ops::ausfuehren(
            lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{{{q.string(), (t / "z").string()}}}}, s, lk_ops::Abbruch::neu());
        bool gut = e == lk_ops::Ergebnis{false, 1} && !fs::exists(t / "z") && s.fragen.size() == 1 &&
                   s.fragen[0].find("File too large") != std::string::npos;
        for (auto& d : fs::directory_iterator(t.pfad())) gut = gut && d.path().filename().string().find(".lk-") == std::string::npos;
        ::_exit(gut ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(WIFEXITED(status)) << "vom Signal " << WTERMSIG(status) << " beendet";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A copy whose mode gives its owner no reading (readable only through "others"), made by a user who is not
// root: it is still put on the disk and takes its name, without a question.
TEST(Kopieren, OhneLeserechtDesEigentuemers) {
    if (::geteuid() != 0) GTEST_SKIP() << "nicht root: der Test wechselt im Kindprozess den Benutzer";
    lktest::TestOrdner t;
    const auto q = t.datei("q/f", "hallo");
    fs::permissions(q, fs::perms(0044));
    fs::permissions(t.pfad(), fs::perms(0777));
    fs::permissions(t.pfad().parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        lktest::Skript s;
        const auto e = lk_ops::ausfuehren(
            lk_ops::Auftrag{lk_ops::Auftrag::Kopieren{{{(t / "q").string(), (t / "z").string()}}}}, s,
            lk_ops::Abbruch::neu());
        ::_exit(e == lk_ops::Ergebnis{false, 0} && s.fragen.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "Benutzerwechsel nicht möglich";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(lktest::lesen(t / "z/f"), "hallo");
    EXPECT_EQ(fs::status(t / "z/f").permissions(), fs::perms(0044));
}
