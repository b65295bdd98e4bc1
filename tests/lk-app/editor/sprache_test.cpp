#include "lk-app/editor/sprache.h"

#include <gtest/gtest.h>

using editor::sprache::einzug_erkennen;
using editor::sprache::einzug_gefunden;

TEST(Einzug, Gefunden) {
    EXPECT_EQ(einzug_gefunden(""), std::nullopt);
    EXPECT_EQ(einzug_gefunden("a\n b\nc"), std::nullopt);
    EXPECT_EQ(einzug_gefunden("a\n    b\n      c\n"), "    ");
    EXPECT_EQ(einzug_gefunden("a\n    b\n   c\n"), "   ");
    EXPECT_EQ(einzug_gefunden("{\n\t\"a\": 1\n}"), "\t");
    EXPECT_EQ(einzug_gefunden("a\n    b\n\tc\n"), "\t");
    EXPECT_EQ(einzug_gefunden("a\n  b\n\tc\n"), "  ");
    EXPECT_EQ(einzug_gefunden("a\n            b\n"), "        ");
    // Blank lines, even of spaces or a tab, are passed over.
    EXPECT_EQ(einzug_gefunden("a\n\t\n      \n    b\r\n"), "    ");
    EXPECT_EQ(einzug_gefunden("a\n\xC2\xA0\n    b\n"), "    ");
    EXPECT_EQ(einzug_erkennen("a"), "  ");
}

TEST(Einzug, NurZweitausendZeilen) {
    std::string t;
    for (int i = 0; i < 1999; ++i) t += "x\n";
    EXPECT_EQ(einzug_gefunden(t + "    y\n"), "    ");
    EXPECT_EQ(einzug_gefunden(t + "x\n    y\n"), std::nullopt);
}
