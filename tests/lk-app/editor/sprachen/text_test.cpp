/*
 * Pins the wording of the line count for plain text, the dot before each group of three digits in
 * large numbers, and the way UTF-8 byte offsets turn into UTF-16 units.
 */
#include "lk-app/editor/sprachen/text.h"

#include <gtest/gtest.h>

namespace text = editor::sprachen::text;

namespace {

TEST(Tausender, Tabelle) {
    EXPECT_EQ(text::tausender(0), "0");
    EXPECT_EQ(text::tausender(12), "12");
    EXPECT_EQ(text::tausender(999), "999");
    EXPECT_EQ(text::tausender(1000), "1.000");
    EXPECT_EQ(text::tausender(1234567), "1.234.567");
    EXPECT_EQ(text::tausender(1000000), "1.000.000");
    EXPECT_EQ(text::tausender(18446744073709551615ull), "18.446.744.073.709.551.615");
}

TEST(TextSprache, Zeilenzahl) {
    const text::Text t;
    EXPECT_EQ(t.pruefen("", "").text, "Text · UTF-8 · 0 Zeilen");
    EXPECT_TRUE(t.pruefen("", "").in_ordnung);
    EXPECT_EQ(t.pruefen("a\nb", "").text, "Text · UTF-8 · 2 Zeilen");
    // A final line break ends the last line and opens no new one, so the count stays 2.
    EXPECT_EQ(t.pruefen("a\nb\n", "").text, "Text · UTF-8 · 2 Zeilen");
    EXPECT_EQ(t.pruefen("a\r\nb\r\n", "").text, "Text · UTF-8 · 2 Zeilen");
    EXPECT_EQ(t.pruefen("\n", "").text, "Text · UTF-8 · 1 Zeile");
    std::string viele(1234, '\n');
    EXPECT_EQ(t.pruefen(viele, "").text, "Text · UTF-8 · 1.234 Zeilen");
}

TEST(Utf16, Laengen) {
    EXPECT_EQ(text::utf16_laenge("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
    // The emoji takes 4 bytes and 2 units, ä 2 bytes and 1 unit: offset 5 gives 2 + 1 = 3, and 99
    // stops at the total of 5.
    text::Utf16Zeiger z("\xF0\x9F\x98\x80x\xC3\xA4y");
    EXPECT_EQ(z.bei(0), 0u);
    EXPECT_EQ(z.bei(4), 2u);
    EXPECT_EQ(z.bei(5), 3u);
    EXPECT_EQ(z.bei(8), 5u);
    EXPECT_EQ(z.bei(99), 5u);
}

}  // namespace
