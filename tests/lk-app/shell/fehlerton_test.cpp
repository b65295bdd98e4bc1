/*
 * Checks how alert sound names become sound theme event names, and that a name which is empty,
 * starts with a dot or holds a slash finds nothing.
 */
#include <gtest/gtest.h>

#include "lk-app/shell/fehlerton.h"

namespace {

TEST(Fehlerton, NamenWerdenAufDasThemaAbgebildet) {
    EXPECT_EQ(fehlerton::ereignis("Basso"), "dialog-error");
    EXPECT_EQ(fehlerton::ereignis("Glass"), "complete");
    EXPECT_EQ(fehlerton::ereignis("bell"), "bell");  // a theme name passes unchanged
    EXPECT_EQ(fehlerton::ereignis(""), std::nullopt);
    EXPECT_EQ(fehlerton::ereignis("../etc/passwd"), std::nullopt);
    EXPECT_EQ(fehlerton::ereignis(".versteckt"), std::nullopt);
    EXPECT_EQ(fehlerton::datei("a/b"), std::nullopt);
    EXPECT_EQ(fehlerton::datei("gibt-es-sicher-nicht"), std::nullopt);
}

TEST(Fehlerton, DateiAusDemKlangthema) {
    // Whether the sound file exists depends on the installed theme, so its absence skips the test
    // instead of failing.
    auto d = fehlerton::datei("Basso");
    if (!d) GTEST_SKIP() << "freedesktop sound theme not installed";
    EXPECT_NE(d->find("dialog-error"), std::string::npos);
}

}  // namespace
