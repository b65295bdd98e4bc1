#include <gtest/gtest.h>

#include "gemeinsam/konfigordner.h"
#include "lk-app/einstellungen/fehlersuche.h"

namespace {

using fehlersuche::Fehlersuchestand;
using A = Fehlersuchestand::Art;

class Fehlersuche : public ::testing::Test {
protected:
    lktest::KonfigOrdner k;
    std::int64_t jetzt = 1'700'000'000;
    void SetUp() override {
        fehlersuche::naht::uhr_setzen([this] { return std::chrono::system_clock::time_point(std::chrono::seconds(jetzt)); });
    }
    void TearDown() override { fehlersuche::naht::uhr_setzen({}); }
};

TEST_F(Fehlersuche, VierundzwanzigStunden) {
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", true), (Fehlersuchestand{A::Rest, 86'400}));
    EXPECT_EQ(lktest::lesen(fehlersuche::seit_pfad()), "1700000000\n");
    jetzt += 86'400 - 3'599;
    const auto s = fehlersuche::ablauf(true, "24h", false);
    EXPECT_EQ(fehlersuche::hinweis(s), "Fehlersuche an · noch 60 min");
    jetzt -= 1;
    EXPECT_EQ(fehlersuche::hinweis(fehlersuche::ablauf(true, "24h", false)), "Fehlersuche an · noch 1 h");
    jetzt = 1'700'000'000 + 90'000;
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", false).art, A::Abgelaufen);
    EXPECT_FALSE(std::filesystem::exists(fehlersuche::seit_pfad()));
}

TEST_F(Fehlersuche, NeustartImmerUndAus) {
    EXPECT_EQ(fehlersuche::ablauf(true, "neustart", true).art, A::Offen);  // begins at start: ends at the next one
    EXPECT_EQ(fehlersuche::ablauf(true, "neustart", false).art, A::Offen);
    EXPECT_EQ(fehlersuche::ablauf(true, "neustart", true).art, A::Abgelaufen);
    EXPECT_EQ(fehlersuche::ablauf(true, "immer", true).art, A::Offen);
    EXPECT_EQ(fehlersuche::ablauf(true, "immer", true).art, A::Offen);
    EXPECT_EQ(fehlersuche::hinweis({A::Offen}), "Fehlersuche an");
    EXPECT_EQ(fehlersuche::ablauf(false, "immer", false).art, A::Aus);
    EXPECT_FALSE(std::filesystem::exists(fehlersuche::seit_pfad()));
}

TEST_F(Fehlersuche, UnlesbareStartdateiBeginntNeu) {
    k.datei("fehlersuche.seit", "gestern\n");
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", false), (Fehlersuchestand{A::Rest, 86'400}));
    k.datei("fehlersuche.seit", " +1700000000 \n");
    jetzt += 60;
    EXPECT_EQ(fehlersuche::ablauf(true, "24h", false), (Fehlersuchestand{A::Rest, 86'340}));
}

}  // namespace
