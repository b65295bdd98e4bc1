#include <gtest/gtest.h>

#include "gemeinsam/deutsch.h"
#include "lk-app/plattform/prozess.h"

TEST(Prozess, StartfehlerMitUnuebersetztemSystemtext) {
    // The text goes into messages that quote the system's text; it must not follow the desktop's language.
    lktest::DeutscheMeldungen deutsch;
    if (!deutsch.gesetzt()) GTEST_SKIP() << "Gebietsschema de_DE.UTF-8 fehlt";
    prozess::Auftrag a;
    a.programm = "/nicht/vorhanden/lk-werkzeug";
    auto r = prozess::ausfuehren(a);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(Prozess, AusgabeUndStatus) {
    prozess::Auftrag a;
    a.programm = "/bin/sh";
    a.argumente = {"-c", "printf eins; printf zwei >&2; exit 3"};
    auto r = prozess::ausfuehren(a);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 3);
    EXPECT_EQ(r->aus, "eins");
    EXPECT_EQ(r->fehler, "zwei");
}
