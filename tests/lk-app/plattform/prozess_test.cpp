#include <gtest/gtest.h>

#include "gemeinsam/deutsch.h"
#include "lk-app/plattform/prozess.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

TEST(Prozess, StartfehlerMitUnuebersetztemSystemtext) {
    // The text goes into messages that quote the system's text; it must not follow the desktop's language.
    lktest::DeutscheMeldungen deutsch;
    if (!deutsch.gesetzt()) GTEST_SKIP() << "Gebietsschema de_DE.UTF-8 fehlt";
    prozess::Auftrag a;
    a.programm = "/nicht/vorhanden/lk-werkzeug";
    auto r = prozess::ausfuehren(a);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(Prozess, AusgabeUndStatus) {
    prozess::Auftrag a;
    a.programm = "/bin/sh";
    a.argumente = {"-c", "printf eins; printf zwei >&2; exit 3"};
    auto r = prozess::ausfuehren(a);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 3);
    EXPECT_EQ(r->aus, "eins");
    EXPECT_EQ(r->fehler, "zwei");
}

// The kernel names a program file replaced while it runs "… (deleted)"; the file now at that path is started.
TEST(Prozess, ProgrammPfadNachDemErsetzen) {
    const std::filesystem::path t = std::filesystem::temp_directory_path() / fmt::format("lk-programm-{}", ::getpid());
    std::filesystem::create_directories(t);
    const auto prog = t / "larkspan neu";
    std::filesystem::copy_file("/bin/true", prog);
    struct Fall {
        std::string verweis, erwartet;
    };
    for (const Fall& f : {Fall{prog.string() + " (deleted)", prog.string()},
                          Fall{(t / "weg").string() + " (deleted)", (t / "weg").string() + " (deleted)"},
                          Fall{prog.string(), prog.string()}})
        EXPECT_EQ(prozess::programm_aus_verweis(f.verweis), f.erwartet) << f.verweis;

    // The real thing: a copy of this test program is replaced while it runs and then names its path.
    const auto kopie = t / "testprogramm";
    std::filesystem::copy_file("/proc/self/exe", kopie);
    prozess::Auftrag a;
    a.programm = kopie.string();
    a.argumente = {"--gtest_filter=Prozess.KindNenntSeinProgramm"};
    a.umgebung = {"LK_TEST_PROGRAMM_NENNEN=1"};
    a.frist = std::chrono::seconds(60);
    bool ersetzt = false;
    a.antworten = [&](std::string_view bisher) -> std::optional<std::string> {
        if (ersetzt || bisher.find("bereit\n") == std::string_view::npos) return std::nullopt;
        ersetzt = true;
        std::filesystem::remove(kopie);
        std::filesystem::copy_file("/proc/self/exe", kopie);
        return std::string("weiter\n");
    };
    auto r = prozess::ausfuehren(a);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(ersetzt);
    EXPECT_NE(r->aus.find("programm=" + kopie.string() + "\n"), std::string::npos) << r->aus;
    std::filesystem::remove_all(t);
}

// Run only as the child of the test above.
TEST(Prozess, KindNenntSeinProgramm) {
    if (!std::getenv("LK_TEST_PROGRAMM_NENNEN")) GTEST_SKIP() << "nur als Kind von ProgrammPfadNachDemErsetzen";
    std::printf("bereit\n");
    std::fflush(stdout);
    char zeile[64];
    if (!std::fgets(zeile, sizeof zeile, stdin)) return;
    std::printf("programm=%s\n", prozess::eigenes_programm().c_str());
    std::fflush(stdout);
}
