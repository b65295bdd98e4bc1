#include <gtest/gtest.h>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

TEST(KommentarZeilen, Formen) {
    EXPECT_EQ(kommentar_zeilen("eins\n\nzwei  \n", 2), "  # eins\n  #\n  # zwei");
    EXPECT_EQ(kommentar_zeilen("a\r\nb", 0), "# a\n# b");
}

TEST(KommentarSetzen, Faelle) {
    auto d = lies("a: 1\n# eins\n# zwei\nb: 2\n");
    // members: a, comment block, b
    EXPECT_EQ(d.kommentar_setzen({}, 1, "neu"), "a: 1\n# neu\nb: 2\n");
    EXPECT_EQ(d.kommentar_setzen({}, 1, "  "), "a: 1\nb: 2\n");
    EXPECT_FALSE(d.kommentar_setzen({}, 0, "x"));
    EXPECT_FALSE(d.kommentar_setzen({}, 9, "x"));

    auto ende = lies("a: 1\n# eins\n# zwei");
    EXPECT_EQ(ende.kommentar_setzen({}, 1, ""), "a: 1");
    // The last line break of a block text stays with it.
    EXPECT_EQ(lies("a: |\n  x\n# eins").kommentar_setzen({}, 1, ""), "a: |\n  x\n");
    auto tief = lies("s:\n  x: 1\n  # alt\n  y: 2\n");
    auto neu = tief.kommentar_setzen({S("s")}, 1, "erste\nzweite");
    EXPECT_EQ(neu, "s:\n  x: 1\n  # erste\n  # zweite\n  y: 2\n");
    liest_sich(neu);
}

TEST(KommentarAnhaengen, Faelle) {
    auto d = lies("s:\n  a: 1\n  b:\n    c: 2\n\nt: 3\n");
    EXPECT_EQ(d.kommentar_anhaengen({S("s")}, "Notiz"), "s:\n  a: 1\n  b:\n    c: 2\n  # Notiz\n\nt: 3\n");
    EXPECT_EQ(d.kommentar_anhaengen({S("s")}, ""), "s:\n  a: 1\n  b:\n    c: 2\n  #\n\nt: 3\n");
    auto l = lies("l:\n  - a\n");
    EXPECT_EQ(l.kommentar_anhaengen({S("l")}, "x"), "l:\n  - a\n  # x\n");
    EXPECT_EQ(lies("").kommentar_anhaengen({}, "x"), "# x");
    auto leer = lies("k:\nz: 1\n");
    EXPECT_EQ(leer.kommentar_anhaengen({S("k")}, "x"), "k:\n  # x\nz: 1\n");
}

TEST(KommentarEinfuegen, Faelle) {
    auto d = lies("a: 1\nb:\n  c: 2\n\n\n");
    EXPECT_EQ(d.kommentar_einfuegen({}, {"Neu in 2.1", "timeout: 5"}),
              "a: 1\nb:\n  c: 2\n\n# Neu in 2.1\n# timeout: 5\n");
    EXPECT_EQ(d.kommentar_einfuegen({S("b")}, {"x: 1", ""}), "a: 1\nb:\n  c: 2\n  # x: 1\n  #\n\n\n");
    EXPECT_EQ(lies("").kommentar_einfuegen({}, {"x"}), "# x\n");
    EXPECT_EQ(lies("a:\n     b: 1\r\n").kommentar_einfuegen({S("a")}, {"c: 2"}), "a:\n     b: 1\r\n     # c: 2\n");
    EXPECT_EQ(lies("a: ~\n").kommentar_einfuegen({S("a")}, {"c: 2"}), "a: ~\n  # c: 2\n");
    EXPECT_EQ(lies("# k").kommentar_einfuegen({}, {"x"}), "# k\n# x\n");
    EXPECT_FALSE(d.kommentar_einfuegen({S("a")}, {"x"}));
    EXPECT_FALSE(d.kommentar_einfuegen({}, {}));
    EXPECT_FALSE(lies("a: {b: 1}\n").kommentar_einfuegen({S("a")}, {"x"}));
    auto eingefuegt = lies("s:\n  a: 1\n").kommentar_einfuegen({S("s")}, {"b: 2"});
    ASSERT_TRUE(eingefuegt);
    // The inserted default is found again as a commented-out entry.
    auto a = lies(*eingefuegt).auskommentierte({S("s")});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].schluessel, "b");
}

TEST(KommentarZeilen, JederZeilenumbruchBeginntEineZeile) {
    EXPECT_EQ(kommentar_zeilen("a\rb: 1", 0), "# a\n# b: 1");
    EXPECT_EQ(kommentar_zeilen("a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\r\n", 2), "  # a\n  # b\n  # c\n  # d");
    EXPECT_EQ(kommentar_zeilen("a\r\rb", 0), "# a\n#\n# b");
    EXPECT_EQ(kommentar_zeilen("", 2), "");
}

TEST(KommentarBearbeiten, ZeilenumbruecheMachenKeineSchluessel) {
    // Each line break the reader knows ends a comment; what follows it must not become data.
    const std::string text = "s:\n  a: 1\n  # alt\n  b: 2\n";
    for (const std::string bruch : {"\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\r\n"}) {
        const std::string kommentar = "eins" + bruch + "x: 5" + bruch + "- y";
        const Dokument d = lies(text);
        const std::optional<std::string> ergebnisse[] = {
            d.kommentar_setzen({S("s")}, 1, kommentar),
            d.kommentar_anhaengen({S("s")}, kommentar),
            d.kommentar_einfuegen({S("s")}, {kommentar, "z: 1"}),
            d.kommentar_einfuegen({}, {kommentar}),
        };
        for (const auto& neu : ergebnisse) {
            ASSERT_TRUE(neu) << bruch;
            liest_sich(neu);
            const Dokument n = lies(*neu);
            ASSERT_TRUE(n.wurzel);
            EXPECT_EQ(abbild(*n.wurzel), abbild(*d.wurzel)) << *neu;
            EXPECT_NE(neu->find("# x: 5\n"), std::string::npos) << *neu;
        }
    }
}

// A section whose key stands on the last line, without a line end after it, begins after the end of the line
// table; so does every section of a text whose lines end in CR alone (the table counts LF only). Such a
// section has no lines of its own to read commented-out entries from.
TEST(Auskommentierte, AbschnittAmEndeDerZeilentabelle) {
    struct Fall {
        std::string text;
        Pfad pfad;
        std::string erwartet;  // "key=value@line", comma-separated
    };
    const std::vector<Fall> faelle = {
        {"editor:", {S("editor")}, ""},
        {"a: 1\nb:", {S("b")}, ""},
        {"s: {b: 1}", {S("s")}, ""},
        {"", {}, ""},
        {"a: 1", {}, ""},
        {"a: 1", {S("a")}, ""},
        {"a: 1\rb: 2", {S("a")}, ""},
        {"a: 1\rb: 2", {S("b")}, ""},
        {"s:\r  # x: 1\r", {S("s")}, ""},
        // Entries on the last line without a line end are still found.
        {"# a: 1", {}, "a=1@0"},
        {"s:\n  b: 1\n  # c: 2", {S("s")}, "c=2@2"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(testing::PrintToString(f.text));
        const Dokument d = lies(f.text);
        std::string gefunden;
        for (const auto& a : d.auskommentierte(f.pfad))
            gefunden += (gefunden.empty() ? "" : ",") + a.schluessel + "=" + a.wert + "@" + std::to_string(a.zeile);
        EXPECT_EQ(gefunden, f.erwartet);
    }
}

// Comments below a key on the last line: the new lines go below it, and the text keeps its own end.
TEST(KommentarBearbeiten, UnterDemSchluesselDerLetztenZeile) {
    EXPECT_EQ(lies("editor:").kommentar_anhaengen({S("editor")}, "x"), "editor:\n  # x");
    EXPECT_EQ(lies("editor:").kommentar_einfuegen({S("editor")}, {"standard: intern"}), "editor:\n  # standard: intern");
    EXPECT_EQ(lies("a: 1\nb:").kommentar_einfuegen({S("b")}, {"c: 2"}), "a: 1\nb:\n  # c: 2");
    EXPECT_EQ(lies("editor:").glieder({S("editor")}), std::vector<Glied>{});
    // Lines that end in CR alone are not edited.
    EXPECT_FALSE(lies("a:\rb: 2").kommentar_anhaengen({S("a")}, "x"));
}

}  // namespace
