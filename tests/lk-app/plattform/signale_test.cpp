#include <gtest/gtest.h>

#include <cerrno>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/protokoll_naht.h"
#include "lk-app/plattform/signale.h"

// A file-size limit below the log's size: writes fail with EFBIG instead of killing the process, and the
// entry after a line the limit cut starts on a line of its own.
TEST(Signale, DateigroessenGrenzeBeendetDasProgrammNicht) {
    lktest::TestOrdner t;
    int rohr[2];
    ASSERT_EQ(::pipe(rohr), 0);
    pid_t kind = ::fork();
    if (kind == 0) {
        ::close(rohr[0]);
        signale::einrichten();
        protokoll::naht::ordner_setzen(t.pfad());
        protokoll::naht::uhr_setzen([] { return std::chrono::system_clock::time_point{}; });
        rlimit alt{};
        ::getrlimit(RLIMIT_FSIZE, &alt);
        rlimit eng = alt;
        eng.rlim_cur = 60;
        ::setrlimit(RLIMIT_FSIZE, &eng);
        protokoll::schreiben("eins");                 // 25 bytes
        protokoll::schreiben(std::string(100, 'x'));  // cut at 60 bytes
        auto r = konfig::ersetzen(t / "gross.yaml", std::string(200, 'y'));
        std::string meldung = r ? "gelungen" : r.error().text;
        (void)!::write(rohr[1], meldung.data(), meldung.size());
        ::setrlimit(RLIMIT_FSIZE, &alt);
        protokoll::schreiben("drei");
        ::_exit(0);
    }
    ::close(rohr[1]);
    std::string meldung = lktest::bis_zum_ende(rohr[0]);
    ::close(rohr[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(meldung, "File too large (os error 27)");
    EXPECT_FALSE(std::filesystem::exists(t / "gross.yaml"));

    // The first line whole, the second cut at the limit (its stamp, a blank and 15 of the 100 "x"), the third
    // on a fresh line.
    const std::string log = lktest::lesen(t / "app.log");
    ASSERT_GE(log.size(), 19u);
    const std::string stempel = log.substr(0, 19);
    EXPECT_EQ(log, stempel + " eins\n" + stempel + " " + std::string(15, 'x') + "\n" + stempel + " drei\n");
}

// A message to a reader that is gone fails with EPIPE instead of ending the process.
TEST(Signale, SchreibenOhneLeserBeendetDasProgrammNicht) {
    pid_t kind = ::fork();
    if (kind == 0) {
        signale::einrichten();
        int rohr[2];
        if (::pipe(rohr) != 0) ::_exit(2);
        ::close(rohr[0]);
        const bool gescheitert = ::write(rohr[1], "x\n", 2) < 0 && errno == EPIPE;
        ::_exit(gescheitert ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
