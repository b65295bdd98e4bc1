#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lk-vfs/lib.h"

using lk_vfs::natuerlich;
using lk_vfs::NatuerlichSchluessel;

namespace {

int vorzeichen(std::weak_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

std::string sortierschluessel(std::string_view name) {
    std::string k;
    lk_vfs::natuerlich_sortierschluessel(k, name);
    return k;
}

int schnell(std::string_view a, std::string_view b) {
    return vorzeichen(natuerlich(NatuerlichSchluessel(a), NatuerlichSchluessel(b)));
}

struct Fall {
    std::string a;
    std::string b;
    int erwartet;
};

// Both comparisons must give the expected result, and the reverse pair its opposite.
void pruefen(const Fall& f) {
    SCOPED_TRACE("'" + f.a + "' gegen '" + f.b + "'");
    EXPECT_EQ(vorzeichen(natuerlich(f.a, f.b)), f.erwartet);
    EXPECT_EQ(vorzeichen(natuerlich(f.b, f.a)), -f.erwartet);
    EXPECT_EQ(schnell(f.a, f.b), f.erwartet);
    EXPECT_EQ(schnell(f.b, f.a), -f.erwartet);
    // the sort keys, with the raw bytes where they are equal
    int k = vorzeichen(sortierschluessel(f.a).compare(sortierschluessel(f.b)) <=> 0);
    if (k == 0) k = vorzeichen(f.a.compare(f.b) <=> 0);
    EXPECT_EQ(k, f.erwartet);
}

}  // namespace

TEST(Natuerlich, Beispieltabelle) {
    const std::vector<Fall> faelle = {
        {"Bild2", "bild10", -1},
        {"Teil9.txt", "Teil10.txt", -1},
        {"1.9", "1.10", -1},
        {"Datei", "datei", -1},
        {"file007", "file7", -1},
        {"0", "00", -1},
        {"x", "x1", -1},
        {"a1", "ab", -1},
        {"Zebra", "\xC3\x84pfel", -1},  // Äpfel
        {"a", "A", 1},
    };
    for (const auto& f : faelle) pruefen(f);
}

TEST(Natuerlich, ZiffernUndUnicode) {
    const std::vector<Fall> faelle = {
        // Runs of any length, compared as text.
        {"v99999999999999999999999", "v100000000000000000000000", -1},
        {"a0010b", "a10a", 1},  // runs equal, then b after a
        {"a2b10", "a2b9", 1},
        {"12", "12", 0},
        {"", "", 0},
        {"", "a", -1},
        // Decomposed ä sorts among the names with a; the precomposed one after z.
        {"a\xCC\x88pfel", "b", -1},
        {"a\xCC\x88pfel", "a", 1},
        {"\xC3\xA4pfel", "zebra", 1},
        // Full lower-case mapping: İ becomes i plus U+0307.
        {"\xC4\xB0", "i\xCC\x87", 1},     // equal lower case; bytes C4 > 69
        {"\xC4\xB0", "i\xCC\x87" "a", -1},  // the first ends first
        {"\xC4\xB0" "b", "ia", 1},        // U+0307 after a
        // Capital sharp s lowers to ß.
        {"\xE1\xBA\x9E" "a", "\xC3\x9F" "b", -1},
        {"\xE1\xBA\x9E", "\xC3\x9F", 1},
        // Invalid UTF-8 counts as U+FFFD first, then the bytes decide.
        {"\xFF", "\xFE", 1},
        {"a\xFF", "a\xEF\xBF\xBD", 1},  // FF > EF
        {"\xFF", "z", 1},
        // Non-ASCII digits are no digits.
        {"\xD9\xA1", "1", 1},
    };
    for (const auto& f : faelle) pruefen(f);
}

TEST(Natuerlich, GleichNurBeiGleichenBytes) {
    const std::vector<std::string> namen = {"a", "A", "a0", "a00", "\xC3\xA4", "a\xCC\x88", "\xFF", "\xFE", ""};
    for (const auto& a : namen)
        for (const auto& b : namen) {
            EXPECT_EQ(natuerlich(a, b) == 0, a == b) << a << " / " << b;
            EXPECT_EQ(schnell(a, b) == 0, a == b) << a << " / " << b;
        }
}

TEST(Ziffern, LiestLaufUndLaesstRestStehen) {
    const std::u32string text = U"0123ab";
    lk_vfs::Zeichenstrom strom(text);
    EXPECT_EQ(lk_vfs::ziffern(strom), "0123");
    EXPECT_EQ(strom.vorschau(), U'a');
    EXPECT_EQ(lk_vfs::ziffern(strom), "");
    EXPECT_EQ(strom.naechstes(), U'a');
    EXPECT_EQ(strom.naechstes(), U'b');
    EXPECT_EQ(lk_vfs::ziffern(strom), "");
    EXPECT_FALSE(strom.vorschau().has_value());

    const std::u32string arabisch = U"\u0661\u0662";
    lk_vfs::Zeichenstrom s2(arabisch);
    EXPECT_EQ(lk_vfs::ziffern(s2), "");
    EXPECT_EQ(s2.vorschau(), U'\u0661');
}

TEST(Klein, VolleAbbildung) {
    EXPECT_EQ(lk_vfs::klein("\xC4\xB0"), "i\xCC\x87");           // İ → i + combining dot
    EXPECT_EQ(lk_vfs::klein("\xE1\xBA\x9E"), "\xC3\x9F");         // ẞ → ß
    EXPECT_EQ(lk_vfs::klein("ABC\xC3\x84"), "abc\xC3\xA4");       // ABCÄ
    EXPECT_EQ(lk_vfs::klein("a\xFF" "B"), "a\xEF\xBF\xBD" "b");   // repaired
}

TEST(Utf8, ErsetztJedeUngueltigeFolge) {
    EXPECT_EQ(lk_vfs::utf8_reparieren("gut \xC3\xA4"), "gut \xC3\xA4");
    EXPECT_EQ(lk_vfs::utf8_reparieren("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one replacement; the surrogate encoding is three.
    EXPECT_EQ(lk_vfs::utf8_reparieren("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(lk_vfs::utf8_reparieren("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(lk_vfs::utf8_reparieren("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(lk_vfs::utf8_reparieren("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(lk_vfs::utf8_zeichen("\xF0\x9F\x98\x80" "\xC0\xAF"), (std::u32string{0x1F600, 0xFFFD, 0xFFFD}));
}

// The prepared keys must decide exactly as the rule-by-rule comparison, on names made to hit every rule.
TEST(Natuerlich, SchluesselStimmenMitRegelnUeberein) {
    const std::vector<std::string> teile = {
        "0", "00", "1", "7", "9", "10", "007", "123456789012345678901",
        "a", "A", "b", "z", "Z", ".", " ", "-", "_",
        "\xC3\xA4",          // ä
        "\xC3\x84",          // Ä
        "a\xCC\x88",         // a + combining diaeresis
        "\xE1\xBA\x9E",      // ẞ
        "\xC3\x9F",          // ß
        "\xC4\xB0",          // İ
        "i\xCC\x87",         // i + combining dot
        "\xCE\xA3",          // Σ (final-sigma context)
        "\xCF\x82",          // ς
        "\xF0\x9F\x98\x80",  // outside the BMP
        "\xEF\xBF\xBD",      // U+FFFD itself
        "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\x80",
        "\xD9\xA1",          // Arabic-Indic one, no ASCII digit
    };
    std::mt19937 zufall(20260101);
    std::uniform_int_distribution<std::size_t> teil(0, teile.size() - 1);
    std::uniform_int_distribution<int> laenge(0, 6);
    auto name = [&] {
        std::string n;
        for (int i = laenge(zufall); i > 0; --i) n += teile[teil(zufall)];
        return n;
    };

    std::vector<std::string> namen;
    for (int i = 0; i < 3000; ++i) namen.push_back(name());
    // Near neighbours are where the rules matter most: add variants that differ in one piece.
    for (int i = 0; i < 1000; ++i) {
        std::string n = namen[static_cast<std::size_t>(i)];
        namen.push_back(n + teile[teil(zufall)]);
        namen.push_back(teile[teil(zufall)] + n);
    }
    std::vector<NatuerlichSchluessel> schluessel;
    for (const auto& n : namen) schluessel.emplace_back(n);

    std::uniform_int_distribution<std::size_t> wahl(0, namen.size() - 1);
    int abweichungen = 0;
    for (int i = 0; i < 200000 && abweichungen < 10; ++i) {
        std::size_t x = wahl(zufall), y = wahl(zufall);
        int regel = vorzeichen(natuerlich(namen[x], namen[y]));
        int schl = vorzeichen(natuerlich(schluessel[x], schluessel[y]));
        if (regel != schl) {
            ++abweichungen;
            ADD_FAILURE() << "'" << namen[x] << "' / '" << namen[y] << "': Regeln " << regel << ", Schlüssel "
                          << schl;
        }
        // Sort keys compared as bytes, the raw names where the keys are equal, decide as the rules do.
        int sortiert = vorzeichen(sortierschluessel(namen[x]).compare(sortierschluessel(namen[y])) <=> 0);
        if (sortiert == 0) sortiert = vorzeichen(namen[x].compare(namen[y]) <=> 0);
        if (sortiert != regel) {
            ++abweichungen;
            ADD_FAILURE() << "'" << namen[x] << "' / '" << namen[y] << "': Regeln " << regel << ", Sortierschlüssel "
                          << sortiert;
        }
        // Antisymmetry and equality only for identical bytes.
        EXPECT_EQ(vorzeichen(natuerlich(namen[y], namen[x])), -regel);
        EXPECT_EQ(regel == 0, namen[x] == namen[y]);
    }

    // A total order: sorting by keys leaves every neighbour pair in order by the rules, and transitivity
    // holds on random triples.
    std::vector<std::size_t> reihe(namen.size());
    for (std::size_t i = 0; i < reihe.size(); ++i) reihe[i] = i;
    std::sort(reihe.begin(), reihe.end(),
              [&](std::size_t x, std::size_t y) { return natuerlich(schluessel[x], schluessel[y]) < 0; });
    for (std::size_t i = 1; i < reihe.size(); ++i)
        ASSERT_LE(vorzeichen(natuerlich(namen[reihe[i - 1]], namen[reihe[i]])), 0) << i;
    for (int i = 0; i < 20000; ++i) {
        std::size_t x = wahl(zufall), y = wahl(zufall), z = wahl(zufall);
        if (natuerlich(schluessel[x], schluessel[y]) < 0 && natuerlich(schluessel[y], schluessel[z]) < 0) {
            ASSERT_EQ(vorzeichen(natuerlich(schluessel[x], schluessel[z])), -1);
        }
    }
}
