#include "lk-app/editor/suche.h"

#include <gtest/gtest.h>

#include "gemeinsam/zeitfaktor.h"

#include <chrono>

namespace {

using editor::suche::Muster;

std::vector<std::pair<std::size_t, std::size_t>> orte(const std::string& muster, const std::string& text, bool gk,
                                                      bool woerter, bool re) {
    auto m = Muster::neu(muster, gk, woerter, re);
    EXPECT_TRUE(m.has_value()) << muster;
    std::vector<std::pair<std::size_t, std::size_t>> r;
    if (!m) return r;
    auto t = m->treffer(text);
    EXPECT_TRUE(t.has_value());
    if (t)
        for (const auto& x : *t) r.emplace_back(x.start, x.laenge);
    return r;
}

TEST(Suche, MusterTabelle) {
    using V = std::vector<std::pair<std::size_t, std::size_t>>;
    // A literal dot is only a dot; as expression it is any character.
    EXPECT_EQ(orte("a.b", "a.b axb", true, false, false), (V{{0, 3}}));
    EXPECT_EQ(orte("a.b", "a.b axb", true, false, true), (V{{0, 3}, {4, 3}}));
    // Whole words: "in" not inside "Linie".
    EXPECT_EQ(orte("in", "Linie in", true, true, false), (V{{6, 2}}));
    // Case.
    EXPECT_EQ(orte("ab", "AB ab", false, false, false), (V{{0, 2}, {3, 2}}));
    EXPECT_EQ(orte("ab", "AB ab", true, false, false), (V{{3, 2}}));
    // A pattern that only matches empty text finds nothing.
    EXPECT_EQ(orte("^", "eins\nzwei", true, false, true), V{});
    // UTF-16 positions: an astral character counts two units, an umlaut one.
    EXPECT_EQ(orte("x", "\xF0\x9F\x98\x80ü x", true, false, false), (V{{4, 1}}));
    // Unicode word boundaries.
    EXPECT_EQ(orte("über", "Rüber über", true, true, false), (V{{6, 4}}));
}

TEST(Suche, ErsetzenMitGruppenNurImAusdruck) {
    auto re = Muster::neu("(\\w+)-(\\w+)", true, false, true);
    ASSERT_TRUE(re);
    auto r = re->alle_ersetzen("links-rechts, a-b", "$2-$1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, "rechts-links, b-a");
    EXPECT_EQ(r->second, 2u);
    auto benannt = Muster::neu("(?<k>\\d+)", true, false, true);
    EXPECT_EQ(benannt->ersatz("x 42", 2, "<${k}>"), "<42>");
    EXPECT_EQ(benannt->ersatz("x 42", 1, "<${k}>"), std::nullopt);
    // Without the expression switch the replacement is literal, dollar signs included.
    auto wort = Muster::neu("a-b", true, false, false);
    auto w = wort->alle_ersetzen("a-b", "$2-$1");
    EXPECT_EQ(w->first, "$2-$1");
}

// Many matches of a word in any case, in a text that holds only one of its cases: every match was a scan of
// the whole rest of the text for the other case (minutes for these 4 MB); now one pass.
TEST(Suche, VieleTrefferOhneGrossbuchstabenInEinemDurchgang) {
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) text += "abc ";
    auto m = Muster::neu("abc", false, false, false);
    ASSERT_TRUE(m);
    const auto beginn = std::chrono::steady_clock::now();
    auto t = m->treffer(text);
    const auto dauer = std::chrono::steady_clock::now() - beginn;
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1'000'000u);
    EXPECT_EQ(t->back().start, text.size() - 4);
    EXPECT_LT(dauer, std::chrono::seconds(10) * lktest::zeitfaktor());  // quadratic: minutes; one pass: milliseconds
}

TEST(Suche, FehlerUndAbbruch) {
    auto kaputt = Muster::neu("(", true, false, true);
    ASSERT_FALSE(kaputt);
    EXPECT_TRUE(kaputt.error().starts_with("Ausdruck ungültig: ")) << kaputt.error();
    // A backtracking bomb gives up with a message instead of hanging.
    auto bombe = Muster::neu("(a+)+$", true, false, true);
    ASSERT_TRUE(bombe);
    const std::string text = std::string(40, 'a') + "b";
    auto t = bombe->treffer(text);
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().starts_with("Suche abgebrochen: ")) << t.error();
    auto e = bombe->alle_ersetzen(text, "x");
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().starts_with("Ersetzen abgebrochen: ")) << e.error();
}

}  // namespace
