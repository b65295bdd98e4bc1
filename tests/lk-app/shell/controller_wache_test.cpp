/*
 * Checks that a change of the settings file is applied once, 0.3 s after the last event, whichever
 * way the file was saved. The first two tests announce changes through Handwache; the later ones
 * write real files and fetch the system's events with beobachten::abholen. In both cases the delay
 * runs on the hand clock, so a test must deliver the events first and move the clock afterwards.
 * The counter anwendungen() shows how often settings were applied, and leiste_anzahl() shows that
 * the new content was read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/einstellungen_wache.h"

namespace {

using namespace std::chrono_literals;

// A folder watch by hand: the test says which names changed.
struct Handwache {
    // Callbacks by folder path, exactly as the controller spelled it. Watching the same folder
    // again replaces the earlier callback.
    std::map<std::string, std::function<void(const std::vector<std::string>&)>> rueckrufe;
    LKController::OrdnerWache wache() {
        return [this](const std::string& ordner, std::function<void(const std::vector<std::string>&)> f) {
            rueckrufe[ordner] = std::move(f);
            // The controller gets a token to hold, as it would from a real watch. Dropping it does
            // not remove the callback here, and the lambda holds this, so the Handwache has to
            // outlive its use.
            return std::make_shared<int>(0);
        };
    }
    void melden(const std::string& ordner, std::vector<std::string> namen) {
        // A folder nobody watches is passed over in silence, so a test that depends on a folder
        // should first check that it is registered.
        if (auto it = rueckrufe.find(ordner); it != rueckrufe.end()) it->second(namen);
    }
};

struct Wache : ::testing::Test {
    lktest::KonfigOrdner k;
    // Borrowed from the controller, which owns the clock; valid only as long as c lives.
    lktest::Handuhr* uhr = nullptr;
    std::unique_ptr<LKController> c;
    Handwache h;
    void SetUp() override {
        auto z = std::make_unique<lktest::Handuhr>();
        uhr = z.get();
        c = std::make_unique<LKController>(std::move(z));
        c->ton_spieler([](std::string_view) {});
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
    }
};

TEST_F(Wache, FuenfEreignisseEineAnwendung) {
    k.datei("einstellungen.yaml", "darstellung:\n  f_leiste: 6\n");
    c->einstellungen_beobachten(h.wache());
    const auto vorher = c->anwendungen();
    // Events fall at 0, 100, 200, 300 and 400 ms and the clock then stands at 500 ms. Nothing has
    // been applied although 300 ms have passed since the first event, so each event must restart
    // the delay.
    for (int i = 0; i < 5; ++i) {
        h.melden(k.ordner().string(), {"einstellungen.yaml"});
        uhr->vorspulen(100ms);
    }
    EXPECT_EQ(c->anwendungen(), vorher);
    uhr->vorspulen(300ms);
    EXPECT_EQ(c->anwendungen(), vorher + 1);
    EXPECT_EQ(c->leiste_anzahl(), 6);
    // Names are compared whole: a temporary file that merely contains the name of the settings
    // file does not count.
    h.melden(k.ordner().string(), {"zustand.yaml", ".einstellungen.yaml.1.x.lk-tmp"});
    uhr->vorspulen(1s);
    EXPECT_EQ(c->anwendungen(), vorher + 1);
}

TEST_F(Wache, ZielEinesLinksWirdMitBeobachtet) {
    lktest::TestOrdner woanders;
    const auto ziel = woanders.datei("meine.yaml", "darstellung:\n  f_leiste: 8\n");
    std::filesystem::create_directories(k.ordner());
    std::filesystem::create_symlink(ziel, k / "einstellungen.yaml");
    c->einstellungen_beobachten(h.wache());
    // The watch is registered under the resolved path. The temporary folder may itself lie behind
    // a link, so the test resolves it the same way before looking it up.
    ASSERT_TRUE(h.rueckrufe.contains(std::filesystem::canonical(woanders.pfad()).string()));
    const auto vorher = c->anwendungen();
    h.melden(std::filesystem::canonical(woanders.pfad()).string(), {"meine.yaml"});
    uhr->vorspulen(300ms);
    EXPECT_EQ(c->anwendungen(), vorher + 1);
    EXPECT_EQ(c->leiste_anzahl(), 8);
}

// Saving as editors do, with the real folder watch (inotify).
namespace fs = std::filesystem;

// Rewrites the same file in place. The stream closes on return, so the write is complete before
// the events are fetched.
void vor_ort(const fs::path& p, std::string_view text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

void umbenennen_ueber(const fs::path& p, std::string_view text) {
    // The new file lies in the same folder, so the rename stays within one file system and swaps
    // the content in one step. The path then leads to a different file than before.
    const fs::path neu = p.parent_path() / ("." + p.filename().string() + ".neu");
    vor_ort(neu, text);
    fs::rename(neu, p);
}

// The events of the save are taken in; the settings apply exactly once, 0.3 s after them.
void wirkt_einmal(LKController& c, lktest::Handuhr& uhr, const std::function<void()>& sichern, int f_leiste) {
    const auto vorher = c.anwendungen();
    sichern();
    // Fetching the events starts the delay; moving the clock first would let the time pass before
    // any delay was running.
    beobachten::abholen();
    uhr.vorspulen(299ms);
    EXPECT_EQ(c.anwendungen(), vorher);
    uhr.vorspulen(1ms);
    EXPECT_EQ(c.anwendungen(), vorher + 1);
    EXPECT_EQ(c.leiste_anzahl(), f_leiste);
    // Catches events that arrive late or that applying the settings caused itself; a full second
    // would be enough for a second application to show.
    beobachten::abholen();
    uhr.vorspulen(1s);
    EXPECT_EQ(c.anwendungen(), vorher + 1);
}

std::string leiste(int n) { return "darstellung:\n  f_leiste: " + std::to_string(n) + "\n"; }

TEST_F(Wache, EchteDateiUmbenanntOderVorOrtGeschrieben) {
    const fs::path datei = k.datei("einstellungen.yaml", leiste(6));
    c->einstellungen_beobachten(einstellungen_wache::echt());
    wirkt_einmal(*c, *uhr, [&] { umbenennen_ueber(datei, leiste(8)); }, 8);
    // Written in place after a rename, so this also proves that the watch did not stay with the
    // file that was replaced.
    wirkt_einmal(*c, *uhr, [&] { vor_ort(datei, leiste(10)); }, 10);
    // Another file of the folder changes nothing.
    const auto vorher = c->anwendungen();
    vor_ort(k / "zustand.yaml", "aktive_seite: 0\n");
    beobachten::abholen();
    uhr->vorspulen(1s);
    EXPECT_EQ(c->anwendungen(), vorher);
}

TEST_F(Wache, EchteDateiDurchEinenLink) {
    lktest::TestOrdner woanders, dritter;
    const fs::path ziel = woanders.datei("meine.yaml", leiste(6));
    fs::create_directories(k.ordner());
    fs::create_symlink(ziel, k / "einstellungen.yaml");
    c->einstellungen_beobachten(einstellungen_wache::echt());
    wirkt_einmal(*c, *uhr, [&] { vor_ort(ziel, leiste(8)); }, 8);
    wirkt_einmal(*c, *uhr, [&] { umbenennen_ueber(ziel, leiste(10)); }, 10);
    // The link is pointed elsewhere (a new link renamed over it): applied once, and the watch follows.
    const fs::path neu = dritter.datei("andere.yaml", leiste(12));
    // The new link is made under another name and renamed over the old one, so the settings path
    // never goes missing in between.
    wirkt_einmal(*c, *uhr, [&] {
        fs::create_symlink(neu, k / ".einstellungen.yaml.link");
        fs::rename(k / ".einstellungen.yaml.link", k / "einstellungen.yaml");
    }, 12);
    // Only a watch that moved to the third folder notices this write, since the link itself does
    // not change.
    wirkt_einmal(*c, *uhr, [&] { vor_ort(neu, leiste(6)); }, 6);
    const auto vorher = c->anwendungen();
    vor_ort(ziel, leiste(8));  // the old target no longer counts
    beobachten::abholen();
    uhr->vorspulen(1s);
    EXPECT_EQ(c->anwendungen(), vorher);
}

}  // namespace
