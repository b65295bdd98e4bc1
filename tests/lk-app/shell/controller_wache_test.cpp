#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/shell/controller.h"

namespace {

using namespace std::chrono_literals;

// A folder watch by hand: the test says which names changed.
struct Handwache {
    std::map<std::string, std::function<void(const std::vector<std::string>&)>> rueckrufe;
    LKController::OrdnerWache wache() {
        return [this](const std::string& ordner, std::function<void(const std::vector<std::string>&)> f) {
            rueckrufe[ordner] = std::move(f);
            return std::make_shared<int>(0);
        };
    }
    void melden(const std::string& ordner, std::vector<std::string> namen) {
        if (auto it = rueckrufe.find(ordner); it != rueckrufe.end()) it->second(namen);
    }
};

struct Wache : ::testing::Test {
    lktest::KonfigOrdner k;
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
    for (int i = 0; i < 5; ++i) {
        h.melden(k.ordner().string(), {"einstellungen.yaml"});
        uhr->vorspulen(100ms);
    }
    EXPECT_EQ(c->anwendungen(), vorher);
    uhr->vorspulen(300ms);
    EXPECT_EQ(c->anwendungen(), vorher + 1);
    EXPECT_EQ(c->leiste_anzahl(), 6);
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
    ASSERT_TRUE(h.rueckrufe.contains(std::filesystem::canonical(woanders.pfad()).string()));
    const auto vorher = c->anwendungen();
    h.melden(std::filesystem::canonical(woanders.pfad()).string(), {"meine.yaml"});
    uhr->vorspulen(300ms);
    EXPECT_EQ(c->anwendungen(), vorher + 1);
    EXPECT_EQ(c->leiste_anzahl(), 8);
}

}  // namespace
