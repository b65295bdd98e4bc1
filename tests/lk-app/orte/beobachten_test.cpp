#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/testordner.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/shell/controller.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<int> MELDUNGEN;
void gemeldet(int seite) { MELDUNGEN.push_back(seite); }

// Real inotify; the latency timer is driven by hand and posted calls run when the test says so.
struct Beobachten : ::testing::Test {
    lktest::Handuhr uhr;
    lktest::TestOrdner t;

    void SetUp() override {
        MELDUNGEN.clear();
        beobachten::spaeter_setzen([this](std::chrono::milliseconds d, std::function<void()> f) { uhr.einmal(d, std::move(f)); });
    }
    void TearDown() override { beobachten::spaeter_setzen(nullptr); }
    // Takes the waiting events in and runs what they posted.
    void abholen() {
        beobachten::abholen();
        QCoreApplication::sendPostedEvents(nullptr, 0);
    }
    void vorspulen(std::chrono::milliseconds d) {
        uhr.vorspulen(d);
        QCoreApplication::sendPostedEvents(nullptr, 0);
    }
};

TEST_F(Beobachten, EinNeuLesenJeSchubUndEinesAmEndeDerLatenz) {
    auto w = beobachten::beobachten(1, t.pfad().string(), gemeldet);
    ASSERT_TRUE(w);
    for (int i = 0; i < 50; ++i) t.datei("d" + std::to_string(i), "x");
    abholen();
    EXPECT_EQ(MELDUNGEN, std::vector<int>{1});  // the leading edge goes out at once
    vorspulen(300ms);
    EXPECT_EQ(MELDUNGEN.size(), 1u);  // nothing came after it

    // A quiet period has passed: the next change goes out at once again; what follows waits for the end.
    vorspulen(300ms);
    t.datei("neu1");
    abholen();
    EXPECT_EQ(MELDUNGEN.size(), 2u);
    t.datei("neu2");
    abholen();
    fs::rename(t / "neu2", t / "neu3");
    abholen();
    EXPECT_EQ(MELDUNGEN.size(), 2u);
    vorspulen(299ms);
    EXPECT_EQ(MELDUNGEN.size(), 2u);
    vorspulen(1ms);
    EXPECT_EQ(MELDUNGEN.size(), 3u);
    vorspulen(600ms);
    EXPECT_EQ(MELDUNGEN.size(), 3u);
}

TEST_F(Beobachten, UnterordnerZaehltNicht) {
    t.ordner("unter");
    auto w = beobachten::beobachten(0, t.pfad().string(), gemeldet);
    ASSERT_TRUE(w);
    t.datei("unter/innen.txt", "x");
    fs::remove(t / "unter/innen.txt");
    abholen();
    EXPECT_TRUE(MELDUNGEN.empty());
    // Writing a file of the folder itself counts.
    std::ofstream(t / "oben.txt") << "a";
    abholen();
    EXPECT_EQ(MELDUNGEN.size(), 1u);
}

TEST_F(Beobachten, OrdnerWegGibtEineMeldung) {
    const fs::path o = t.ordner("weg");
    auto w = beobachten::beobachten(0, o.string(), gemeldet);
    ASSERT_TRUE(w);
    fs::remove(o);
    abholen();
    EXPECT_EQ(MELDUNGEN.size(), 1u);
    // The kernel ended the watch; dropping the guard later is harmless and frees nothing twice.
    EXPECT_EQ(beobachten::anzahl(), 0u);
    w.reset();
    EXPECT_EQ(beobachten::anzahl(), 0u);
}

TEST_F(Beobachten, VerknuepfterOrdnerWirdAufgeloest) {
    const fs::path echt = t.ordner("echt");
    fs::create_directory_symlink(echt, t / "verweis");
    auto w = beobachten::beobachten(0, (t / "verweis").string(), gemeldet);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ordner(), fs::canonical(echt).string());
    t.datei("echt/a");
    abholen();
    EXPECT_EQ(MELDUNGEN.size(), 1u);
}

TEST_F(Beobachten, ZweiSeitenAufEinemOrdnerNehmenSichNichtsWeg) {
    const std::size_t vorher = beobachten::anzahl();
    std::vector<std::string> links, rechts;
    auto a = beobachten::ordner_beobachten(t.pfad().string(), [&](const beobachten::Aenderung& x) {
        for (auto& n : x.namen) links.push_back(n);
    });
    auto b = beobachten::ordner_beobachten(t.pfad().string(), [&](const beobachten::Aenderung& x) {
        for (auto& n : x.namen) rechts.push_back(n);
    });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(beobachten::anzahl(), vorher + 1);  // one kernel watch for both
    a.reset();
    t.datei("x");
    abholen();
    EXPECT_TRUE(links.empty());
    EXPECT_FALSE(rechts.empty());
    // A new watch taken before the old one is dropped keeps the folder watched.
    auto c = beobachten::ordner_beobachten(t.pfad().string(), [](const beobachten::Aenderung&) {});
    b = std::move(c);
    rechts.clear();
    t.datei("y");
    abholen();
    EXPECT_EQ(beobachten::anzahl(), vorher + 1);
    b.reset();
    EXPECT_EQ(beobachten::anzahl(), vorher);
}

TEST_F(Beobachten, NamenDerAenderungenUndUnbeobachtbares) {
    std::vector<beobachten::Aenderung> gesehen;
    auto w = beobachten::ordner_beobachten(t.pfad().string(), [&](const beobachten::Aenderung& a) { gesehen.push_back(a); });
    ASSERT_TRUE(w);
    t.datei("einstellungen.yaml", "a: 1\n");
    abholen();
    ASSERT_EQ(gesehen.size(), 1u);
    EXPECT_NE(std::find(gesehen[0].namen.begin(), gesehen[0].namen.end(), "einstellungen.yaml"), gesehen[0].namen.end());
    EXPECT_FALSE(gesehen[0].verloren);
    // A file, a missing folder and a NUL byte give no watch.
    EXPECT_FALSE(beobachten::ordner_beobachten((t / "einstellungen.yaml").string(), [](auto&) {}));
    EXPECT_FALSE(beobachten::ordner_beobachten((t / "fehlt").string(), [](auto&) {}));
    EXPECT_FALSE(beobachten::ordner_beobachten(std::string("/tmp\0x", 6), [](auto&) {}));
}

TEST_F(Beobachten, SeiteLiestNeuWennSichIhrOrdnerAendert) {
    auto z = std::make_unique<lktest::Handuhr>();
    LKController c(std::move(z));
    controller_setzen(&c);
    ASSERT_TRUE(c.laden(0, t.pfad().string(), std::nullopt, 0));
    ASSERT_TRUE(c.seite(0).wache);
    EXPECT_TRUE(c.seite(0).eintraege.empty());
    t.datei("neu.txt");
    abholen();
    // The page lists its folder on a thread of its own and takes the result in on the main thread.
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (c.seite(0).eintraege.empty() && std::chrono::steady_clock::now() < ende) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(c.seite(0).eintraege.size(), 1u);
    EXPECT_TRUE(c.seite(0).neue.contains("neu.txt"));
    // Moving on ends the old watch: the old folder no longer re-reads the page.
    const fs::path anders = t.ordner("anders");
    abholen();
    vorspulen(300ms);
    ASSERT_TRUE(c.laden(0, anders.string(), std::nullopt, 0));
    t.datei("noch.txt");
    abholen();
    vorspulen(300ms);
    EXPECT_TRUE(c.seite(0).eintraege.empty());
    EXPECT_EQ(c.seite(0).pfad, anders.string());
}

}  // namespace
