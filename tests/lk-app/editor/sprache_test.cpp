/*
 * Pins down how a document gets its language and its indentation. Detection weighs the user's
 * entries, then the file extension, then the start of the text, and ends at plain text when
 * nothing matches. The names in the user's entries follow the same spellings that the name lookup
 * table lists, and the key table shows which part of a path identifies a file. The last tests
 * cover the indentation found in a text and the plain text object with its neutral answers.
 */
#include "lk-app/editor/sprache.h"

#include <gtest/gtest.h>

#include "lk-app/editor/sprachen/syntax.h"

namespace sprache = editor::sprache;

namespace {

using sprache::Art;
using Karte = std::map<std::string, std::string>;

// The map holds the user's entries: a file name or extension as the key, a language name as the
// value. An empty map leaves only the built-in steps.
struct ErkennungFall {
    std::string pfad;
    std::string text;
    Karte sprachen;
    Art::Typ erwartet;
};

class ErkennungTest : public ::testing::TestWithParam<ErkennungFall> {};

TEST_P(ErkennungTest, Art) {
    const auto& f = GetParam();
    EXPECT_EQ(sprache::art(f.pfad, f.text, f.sprachen).typ, f.erwartet) << f.pfad << " / " << f.text;
}

// An extension outranks content, so a .yml file holding a JSON object stays YAML. Without a
// telling extension the start of the text decides, after byte order marks and blanks, including a
// no-break space. An opening bracket alone is not enough: "[1, 2]" is JSON, but "[abschnitt]",
// "{a: 1}" and a lone "[" stay text.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, ErkennungTest,
    ::testing::Values(
        // The user's entries come first: by file name without case, then by extension.
        ErkennungFall{"/a/makefile", "all:\n", {{"Makefile", "yaml"}}, Art::Yaml},
        ErkennungFall{"/a/a.PY", "x = 1\n", {{".py", "json"}}, Art::Json},
        ErkennungFall{"/a/a.py", "", {{"...PY", "JSONC"}}, Art::Json},
        // A name that names no language is passed over, and no other entry is tried.
        ErkennungFall{"/a/x.dat", "[1, 2]", {{"dat", "gibtsnicht"}}, Art::Json},
        ErkennungFall{"/a/x.csv", "a,b\n", {{"x.csv", "gibtsnicht"}, {"csv", "xml"}}, Art::Csv},
        // Built-in steps.
        ErkennungFall{"/a/a.yml", "{\"a\": 1}", {}, Art::Yaml},
        ErkennungFall{"/a/a.YAML", "", {}, Art::Yaml},
        ErkennungFall{"/a/a.JSON", "", {}, Art::Json},
        ErkennungFall{"/a/a.webmanifest", "", {}, Art::Json},
        ErkennungFall{"/a/a.storyboard", "", {}, Art::Xml},
        ErkennungFall{"/a/a.Svg", "", {}, Art::Xml},
        ErkennungFall{"/a/a.tsv", "", {}, Art::Csv},
        ErkennungFall{"/a/daten", "\xEF\xBB\xBF\n\n<?xml version=\"1.0\"?><a/>", {}, Art::Xml},
        ErkennungFall{"/a/daten", "\xEF\xBB\xBF\xEF\xBB\xBF \xC2\xA0<?xml?>", {}, Art::Xml},
        ErkennungFall{"/a/daten", "[1, 2]", {}, Art::Json},
        ErkennungFall{"/a/daten", "{}", {}, Art::Json},
        ErkennungFall{"/a/daten", "{ \n \"a\": 1}", {}, Art::Json},
        ErkennungFall{"/a/daten", "[\n  -1]", {}, Art::Json},
        ErkennungFall{"/a/daten", "[]", {}, Art::Json},
        ErkennungFall{"/a/daten", "[abschnitt]\nschluessel = 1\n", {}, Art::Text},
        ErkennungFall{"/a/daten", "{a: 1}", {}, Art::Text},
        ErkennungFall{"/a/daten", "[", {}, Art::Text},
        ErkennungFall{"/a/daten", "", {}, Art::Text},
        ErkennungFall{"", "", {}, Art::Text},
        ErkennungFall{"/a/x.txt", "Es war einmal.\n", {}, Art::Text}));

// Plain text chosen by the user is a real answer, not a missing one. Neither the .xml extension
// nor the JSON-like content may override it.
TEST(Erkennung, EintragGehtVorInhalt) {
    EXPECT_EQ(sprache::art("/a/b.xml", "[1]", {{"xml", "text"}}).typ, Art::Text);
    EXPECT_EQ(sprache::art("/a/b.xml", "[1]", {{"b.xml", "Klartext"}}).typ, Art::Text);
}

// An empty optional means that the name stands for no language, which differs from naming plain
// text.
struct NameFall {
    std::string name;
    std::optional<Art::Typ> erwartet;
};

class NachNameTest : public ::testing::TestWithParam<NameFall> {};

TEST_P(NachNameTest, Art) {
    const auto& f = GetParam();
    const auto a = sprache::nach_name(f.name);
    // This has to be an ASSERT: it leaves the test on a mismatch, so the expected value below is
    // dereferenced only when it exists.
    ASSERT_EQ(a.has_value(), f.erwartet.has_value()) << f.name;
    if (a) {
        EXPECT_EQ(a->typ, *f.erwartet) << f.name;
    }
}

// Blanks around a name and its case do not matter, so " JSONC " gives JSON. Other unknown names
// and the empty name yield no value instead of falling back to text.
INSTANTIATE_TEST_SUITE_P(Tabelle, NachNameTest,
                         ::testing::Values(NameFall{" JSONC ", Art::Json}, NameFall{"Klartext", Art::Text},
                                           NameFall{"txt", Art::Text}, NameFall{"TEXT", Art::Text},
                                           NameFall{"yml", Art::Yaml}, NameFall{"\tYaml\n", Art::Yaml},
                                           NameFall{"xml", Art::Xml}, NameFall{"tsv", Art::Csv},
                                           NameFall{"Plain Text", std::nullopt}, NameFall{"", std::nullopt},
                                           NameFall{"gibtsnicht", std::nullopt}));

TEST(Art, NameUndKuerzel) {
    EXPECT_EQ(Art{Art::Csv}.kuerzel(), "csv");
    EXPECT_EQ(Art{Art::Text}.kuerzel(), "text");
    EXPECT_EQ(Art{Art::Yaml}.name(), "YAML");
    EXPECT_EQ(Art{Art::Json}.kuerzel(), "json");
    EXPECT_EQ(Art{Art::Xml}.name(), "XML");
}

// An extension is lower-cased, but a name without one keeps its case: "B.Txt" gives "txt",
// "Makefile" stays as it is. Only the last extension counts, and a leading dot does not start one.
TEST(Schluessel, Tabelle) {
    EXPECT_EQ(sprache::schluessel("/a/B.Txt"), "txt");
    EXPECT_EQ(sprache::schluessel("/a/Makefile"), "Makefile");
    EXPECT_EQ(sprache::schluessel("/a/a.tar.GZ"), "gz");
    EXPECT_EQ(sprache::schluessel("/a/.bashrc"), ".bashrc");
    EXPECT_EQ(sprache::schluessel("/a/b/"), "b");
    EXPECT_EQ(sprache::schluessel("/"), "");
    EXPECT_EQ(sprache::schluessel(""), "");
    EXPECT_EQ(sprache::schluessel("/a/.."), "");
    // Lower-casing goes beyond ASCII: the capital umlaut in the extension becomes its small form.
    EXPECT_EQ(sprache::schluessel("/a/\xC3\x84.\xC3\x96L"), "\xC3\xB6l");
}

struct EinzugFall {
    std::string text;
    std::optional<std::string> erwartet;
};

class EinzugTest : public ::testing::TestWithParam<EinzugFall> {};

TEST_P(EinzugTest, Gefunden) {
    const auto& f = GetParam();
    EXPECT_EQ(sprache::einzug_gefunden(f.text), f.erwartet) << f.text;
    // The second function puts two spaces in place of a missing result, so its callers get a
    // usable indentation even for an empty text.
    EXPECT_EQ(sprache::einzug_erkennen(f.text), f.erwartet.value_or("  "));
}

// The smallest indentation wins: widths 4, 2 and 3 give two spaces. Twelve spaces are cut to
// eight, a single space counts as none, and a tab-indented line beats the spaces before it. Lines
// of nothing but blanks have no say, even when they hold a tab.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, EinzugTest,
    ::testing::Values(EinzugFall{"a\n    b\n      c\n", "    "}, EinzugFall{"a\n   b\n", "   "},
                      EinzugFall{"a\n            b\n", "        "}, EinzugFall{"a\n b\n", std::nullopt},
                      EinzugFall{"a\n    b\n\tc\n", "\t"}, EinzugFall{"a\nb\n", std::nullopt},
                      EinzugFall{"", std::nullopt}, EinzugFall{"a\r\n    b\r\n  \r\n", "    "},
                      EinzugFall{"      \n    x\n", "    "}, EinzugFall{"\xC2\xA0\xC2\xA0\n   x", "   "},
                      EinzugFall{"    a\n  b\n   c\n", "  "}, EinzugFall{"\t\n  x\n", "  "}));

TEST(Einzug, NurDieErsten2000Zeilen) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "x\n";
    EXPECT_EQ(sprache::einzug_gefunden(text + "    y\n"), std::nullopt);
    // Removing one two-byte line moves the indented line from place 2001 to place 2000, the last
    // one that is still read.
    text.erase(0, 2);
    EXPECT_EQ(sprache::einzug_gefunden(text + "    y\n"), "    ");
}

TEST(AusArt, TextObjekt) {
    const auto s = sprache::aus_art(Art{Art::Text}, "a\n");
    EXPECT_EQ(s->name(), "Text");
    EXPECT_EQ(s->tab(), "\t");
    EXPECT_FALSE(s->prueft());
    EXPECT_FALSE(s->hat_formular());
    EXPECT_EQ(s->baum(), 0);
    EXPECT_EQ(s->faerben_bis(), sprache::UNBEGRENZT);
    EXPECT_TRUE(s->faerben("a b").empty());
    // The new line repeats the leading blanks exactly, with tabs and spaces in their old order.
    EXPECT_EQ(s->neuer_einzug(" \t x"), " \t ");
    EXPECT_FALSE(s->fuer_schema("x").has_value());
}

}  // namespace
