/*
 * Checks how separators in a list of favourites turn into lines and titles, and how a separator is
 * labelled by itself.
 */
#include <gtest/gtest.h>

#include "lk-app/orte/favoriten.h"
#include "lk-app/seiten/trenner.h"

using favoriten::Favorit;

namespace {

Favorit t(std::optional<std::string> b = std::nullopt) { return Favorit{"trenner", std::move(b), "", "", std::nullopt}; }
Favorit f(std::string n) { return Favorit{std::nullopt, std::nullopt, n, "/" + n, std::nullopt}; }

// Writes the result as one string: "|" for a line, "[x]" for a title, a name for a favourite.
std::string bild(const std::vector<Favorit>& l) {
    std::string s;
    for (const auto& g : trenner::gliedern(l)) {
        if (g.ist_trenner()) s += std::string(g.linie ? "|" : "") + (g.titel ? "[" + *g.titel + "]" : "") + " ";
        else s += g.eintrag->name + " ";
    }
    return s;
}

TEST(Trenner, Gliedern) {
    // Of two separators in a row the first counts, so "x" is lost. A leading one keeps its title
    // without a line, a trailing one vanishes.
    EXPECT_EQ(bild({t("Arbeit"), f("A"), t(), t("x"), f("B"), t()}), "[Arbeit] A | B ");
    EXPECT_EQ(bild({t(), t("a")}), "");
    EXPECT_EQ(bild({f("A"), f("B")}), "A B ");
    EXPECT_EQ(bild({t(), f("A")}), "A ");
    EXPECT_EQ(bild({t("  Büro "), f("A")}), "[Büro] A ");
    EXPECT_EQ(trenner::anzeige(std::string("   ")), "────────");
    EXPECT_EQ(trenner::anzeige(std::string(" Büro ")), "── Büro");
    EXPECT_EQ(trenner::anzeige(std::nullopt), "────────");
}

}  // namespace
