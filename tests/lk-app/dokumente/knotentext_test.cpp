// The text of a tree node: reads like the std::string it replaces, in place up to seven bytes and in
// a shared block beyond, and a copy outlives the text it came from.
#include "lk-app/dokumente/knotentext.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using yaml_baum::Knotentext;

namespace {

const std::vector<std::string> TEXTE = {
    "", "a", "null", "abcdefg", "abcdefgh", std::string("a\0b", 3), std::string(7, '\0'), "Gr\xC3\xB6\xC3\x9F" "e",
    "/usr/share/a/b17", std::string(1000, 'x'), "@beschreibung", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
};

TEST(Knotentext, LiestSichWieDerString) {
    for (const std::string& s : TEXTE) {
        const Knotentext k(s);
        EXPECT_EQ(k.size(), s.size()) << s;
        EXPECT_EQ(k.empty(), s.empty());
        EXPECT_EQ(std::string(k.data(), k.size()), s);
        EXPECT_EQ(k.str(), s);
        EXPECT_EQ(std::string(k.begin(), k.end()), s);
        EXPECT_EQ(k, s);
        EXPECT_EQ(k.view(), std::string_view(s));
        EXPECT_EQ(fmt::format("[{}]", k), "[" + s + "]");
        EXPECT_EQ(std::hash<Knotentext>{}(k), std::hash<std::string_view>{}(s));
        EXPECT_EQ(k + "!", s + "!");
        EXPECT_EQ("<" + k, "<" + s);
        std::ostringstream o;
        o << k;
        EXPECT_EQ(o.str(), s);
        if (s.size() > 2) {
            EXPECT_EQ(k.substr(1, 2), s.substr(1, 2));
            EXPECT_EQ(k.find(s.substr(1)), s.find(s.substr(1)));
            EXPECT_EQ(k.front(), s.front());
            EXPECT_EQ(k.back(), s.back());
            EXPECT_TRUE(k.starts_with(s.substr(0, 2)) && k.ends_with(s.substr(s.size() - 2)));
        }
    }
}

TEST(Knotentext, OrdnetWieDerString) {
    for (const std::string& a : TEXTE)
        for (const std::string& b : TEXTE) {
            const Knotentext ka(a), kb(b);
            EXPECT_EQ(ka == kb, a == b) << a << " / " << b;
            EXPECT_EQ(ka < kb, a < b) << a << " / " << b;
            EXPECT_EQ(ka < b, a < b);
            EXPECT_EQ(ka == b.c_str(), a == b.c_str());
            EXPECT_EQ(std::string_view(b) == ka, a == b);
        }
    std::vector<Knotentext> sortiert(TEXTE.begin(), TEXTE.end());
    std::vector<std::string> soll = TEXTE;
    std::sort(sortiert.begin(), sortiert.end());
    std::sort(soll.begin(), soll.end());
    EXPECT_TRUE(std::equal(sortiert.begin(), sortiert.end(), soll.begin(), soll.end()));
}

// A copy shares a long text's block and keeps it after the original is gone; an assignment replaces
// the whole text and leaves the other copies alone.
TEST(Knotentext, KopienTeilenUndUeberleben) {
    for (const std::string& s : TEXTE) {
        std::optional<Knotentext> erst(std::in_place, s);
        Knotentext kopie = *erst;
        Knotentext zweite;
        zweite = kopie;
        EXPECT_EQ(kopie.teilt_mit(*erst), s.size() > Knotentext::KURZ) << s;
        erst.reset();
        EXPECT_EQ(kopie, s);
        zweite = "neu";
        EXPECT_EQ(zweite, "neu");
        EXPECT_EQ(kopie, s);
        zweite += kopie.view();
        EXPECT_EQ(zweite, "neu" + s);
        Knotentext bewegt = std::move(kopie);
        EXPECT_EQ(bewegt, s);
        EXPECT_TRUE(kopie.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        bewegt = bewegt;
        EXPECT_EQ(bewegt, s);
        bewegt.clear();
        EXPECT_EQ(bewegt, "");
    }
}

}  // namespace
