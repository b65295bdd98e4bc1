// The readers' stack of open collections: members handed over in order, nested collections above outer ones,
// and the large blocks of a long collection given back once its members are in their list.
#include "lk-app/dokumente/stapel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "lk-app/dokumente/ablage.h"
#include "yaml_hilfe.h"

using namespace yaml_baum;

namespace {

using S = Stapel<Eintrag>;

// More members than the small blocks and two large ones hold.
constexpr std::size_t VIELE = S::KLEIN * S::KLEINE + 2 * S::GROSS + 77;

Eintrag& eintrag(S& s, std::size_t i) {
    Eintrag& e = s.neu();
    e.schluessel = "k" + std::to_string(i);
    e.wert.art = Art::Skalar;
    e.wert.text = std::to_string(i);
    return e;
}

TEST(Stapel, GibtInReihenfolgeAbUndLaesstGrosseBloeckeLos) {
    S s;
    Ablage ablage;
    for (const bool mit_ablage : {false, true}) {
        SCOPED_TRACE(mit_ablage);
        const std::size_t basis = s.size();
        for (std::size_t i = 0; i < VIELE; ++i) {
            Eintrag& e = eintrag(s, i);
            if (i != 5) continue;
            // A collection opened inside: its members lie above, and go first.
            e.wert.art = Art::Abbildung;
            const std::size_t b = s.size();
            for (std::size_t j = 0; j < 3; ++j) eintrag(s, 1000 + j);
            s.abgeben(b, e.wert.eintraege);
            ASSERT_EQ(s.size(), b);
        }
        const std::size_t gehalten = s.bloecke();
        EXPECT_GT(gehalten, S::KLEINE + 2);
        Reihe<Eintrag> aus;
        if (mit_ablage) s.abgeben(basis, aus, ablage);
        else s.abgeben(basis, aus);
        EXPECT_EQ(s.size(), basis);
        // The small blocks stay for the next collection, and one large one.
        EXPECT_LE(s.bloecke(), S::KLEINE + 1);
        ASSERT_EQ(aus.size(), VIELE);
        EXPECT_EQ(aus.capacity(), VIELE);
        for (std::size_t i = 0; i < VIELE; ++i) {
            ASSERT_EQ(aus[i].schluessel, "k" + std::to_string(i));
            if (i != 5) {
                ASSERT_EQ(aus[i].wert.text, std::to_string(i));
            }
        }
        ASSERT_EQ(aus[5].wert.eintraege.size(), 3u);
        EXPECT_EQ(aus[5].wert.eintraege[2].schluessel, "k1002");
    }
}

// Members handed over from below the top keep the blocks under them.
TEST(Stapel, InnereSammlungUeberLangerAeussererBleibtStehen) {
    S s;
    for (std::size_t i = 0; i < VIELE; ++i) eintrag(s, i);
    const std::size_t b = s.size();
    for (std::size_t i = 0; i < S::GROSS + 10; ++i) eintrag(s, VIELE + i);
    Reihe<Eintrag> innen;
    s.abgeben(b, innen);
    EXPECT_EQ(innen.size(), S::GROSS + 10);
    EXPECT_EQ(innen.back().schluessel, "k" + std::to_string(VIELE + S::GROSS + 9));
    // The outer members are still there, and more go on top.
    eintrag(s, 1);
    Reihe<Eintrag> aus;
    s.abgeben(0, aus);
    ASSERT_EQ(aus.size(), VIELE + 1);
    EXPECT_EQ(aus[VIELE - 1].schluessel, "k" + std::to_string(VIELE - 1));
    EXPECT_EQ(aus[VIELE].schluessel, "k1");
    EXPECT_LE(s.bloecke(), S::KLEINE + 1);
}

// Through the readers: a long mapping and list at the root, members of nested ones between them.
TEST(Stapel, LangeWurzelLiestSich) {
    const std::size_t n = S::KLEIN * S::KLEINE + S::GROSS + 5;
    std::string json = "{", yaml;
    for (std::size_t i = 0; i < n; ++i) {
        json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + (i % 1000 == 0 ? "{\"a\":[1,2]}" : std::to_string(i));
        yaml += "k" + std::to_string(i) + ": " + (i % 1000 == 0 ? "{a: [1, 2]}" : std::to_string(i)) + "\n";
    }
    json += "}";
    for (const auto& [text, format] : {std::pair{json, Format::Json}, std::pair{yaml, Format::Yaml}}) {
        const Dokument d = yamltest::lies_als(text, format);
        ASSERT_TRUE(d.wurzel);
        const auto& e = d.wurzel->eintraege;
        ASSERT_EQ(e.size(), n);
        for (std::size_t i = 0; i < n; i += 997) {
            ASSERT_EQ(e[i].schluessel, "k" + std::to_string(i));
            if (i % 1000 == 0) EXPECT_EQ(yamltest::abbild(e[i].wert), "{a:['1','2',],}");
            else EXPECT_EQ(e[i].wert.text, std::to_string(i));
        }
    }
}

}  // namespace
