// The lock files of running file managers: another run is seen while it lives, its file goes once it ended.
#include "lk-app/plattform/laeufe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "gemeinsam/anderer_lauf.h"
#include "gemeinsam/testordner.h"

namespace fs = std::filesystem;

namespace {

struct Laeufe : ::testing::Test {
    lktest::TestOrdner o;
    void SetUp() override { laeufe::naht::ordner_setzen(o.pfad()); }
    void TearDown() override { laeufe::naht::ordner_setzen({}); }
};

TEST_F(Laeufe, AndererLaufBisErEndet) {
    EXPECT_FALSE(laeufe::andere_laufen());
    // A file of a run that ended long ago (its process id is taken by no file manager now) and names that
    // are no lock files.
    o.datei("lauf-1.sperre");
    o.datei("lauf-x.sperre");
    o.datei("lauf-2.txt");
    EXPECT_FALSE(laeufe::andere_laufen());
    EXPECT_FALSE(fs::exists(o / "lauf-1.sperre"));
    EXPECT_TRUE(fs::exists(o / "lauf-x.sperre"));
    EXPECT_TRUE(fs::exists(o / "lauf-2.txt"));

    lktest::AndererLauf anderer(o.pfad());
    ASSERT_GT(anderer.pid(), 0);
    const fs::path datei = o / fmt::format("lauf-{}.sperre", anderer.pid());
    // Asked twice: looking does not take the lock away.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(laeufe::laeuft(anderer.pid()));
        EXPECT_TRUE(laeufe::andere_laufen());
    }
    EXPECT_TRUE(fs::exists(datei));
    const pid_t pid = anderer.pid();
    anderer.beenden();
    EXPECT_TRUE(fs::exists(datei));  // killed: nobody removed it
    EXPECT_FALSE(laeufe::laeuft(pid));
    EXPECT_FALSE(fs::exists(datei));
    EXPECT_FALSE(laeufe::andere_laufen());
}

TEST_F(Laeufe, EigenerLaufNachDemAnmelden) {
    // This process is never "another" run; before signing in it is not running either.
    EXPECT_FALSE(laeufe::laeuft(::getpid()));
    ASSERT_TRUE(laeufe::anmelden());
    ASSERT_TRUE(laeufe::anmelden());
    EXPECT_TRUE(laeufe::laeuft(::getpid()));
    EXPECT_TRUE(fs::exists(o / fmt::format("lauf-{}.sperre", ::getpid())));
    EXPECT_FALSE(laeufe::andere_laufen());
}

}  // namespace
