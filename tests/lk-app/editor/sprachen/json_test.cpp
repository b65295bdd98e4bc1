/*
 * Checks JSON validation, comment removal, colouring and indentation. Validation stops at the
 * first error and reports its place, while comments are accepted and mentioned in the result.
 * Comment removal overwrites them with spaces, so places in the stripped text still fit the
 * original. Colouring works line by line: each line takes the state left by the one before and may
 * ask for later lines, because only a following colon tells a key from a string value.
 */
#include "lk-app/editor/sprachen/json.h"

#include <gtest/gtest.h>

#include <random>

#include "gemeinsam/json_farben.h"
#include "gemeinsam/spitze.h"

namespace sprache = editor::sprache;
namespace json = editor::sprachen::json;

namespace {

using sprache::Farbspanne;

// One object with two-space indentation serves nearly all tests. It is const, so the calls here go
// through its const interface.
const json::Json J("  ");

// The line is expected twice, inside the message and as a number of its own, and the two must
// agree.
struct Fall {
    std::string text;
    std::string meldung;
    std::size_t zeile;
};

class JsonFehlerTest : public ::testing::TestWithParam<Fall> {};

TEST_P(JsonFehlerTest, MeldungMitStelle) {
    const auto& f = GetParam();
    const auto p = J.pruefen(f.text, "");
    EXPECT_FALSE(p.in_ordnung) << f.text;
    EXPECT_EQ(p.text, f.meldung) << f.text;
    EXPECT_EQ(p.zeile, f.zeile) << f.text;
}

// One malformed snippet per error kind; an umlaut before the error counts as one column.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, JsonFehlerTest,
    ::testing::Values(
        Fall{"", "Zeile 1: Die Datei ist leer, JSON braucht einen Wert", 1},
        Fall{" \n\t\r\n", "Zeile 1: Die Datei ist leer, JSON braucht einen Wert", 1},
        Fall{"// nur ein Kommentar\n", "Zeile 1: Die Datei ist leer, JSON braucht einen Wert", 1},
        Fall{"{\"ä\": \"abc", "Zeile 1, Spalte 10: Zeichenkette nicht geschlossen", 1},
        Fall{"[1,\n2\n", "Zeile 2, Spalte 1: Liste nicht geschlossen, „]“ fehlt", 2},
        Fall{"{\"a\": 1\n", "Zeile 1, Spalte 7: Objekt nicht geschlossen, „}“ fehlt", 1},
        Fall{"{\"a\":", "Zeile 1, Spalte 5: Datei endet, wo ein Wert stehen müsste", 1},
        Fall{"{\"a\": 1 \"b\": 2}", "Zeile 1, Spalte 9: „,“ oder „}“ erwartet", 1},
        Fall{"[1 2]", "Zeile 1, Spalte 4: „,“ oder „]“ erwartet", 1},
        Fall{"{\"a\" 1}", "Zeile 1, Spalte 6: „:“ erwartet", 1},
        Fall{"[1, @]", "Zeile 1, Spalte 5: Wert erwartet", 1},
        Fall{"[tru]", "Zeile 1, Spalte 5: true, false oder null erwartet", 1},
        Fall{"{\"ö\": 1, a: 2}", "Zeile 1, Spalte 10: Schlüssel muss in Anführungszeichen stehen", 1},
        Fall{"{\n  \"a\": 1,\n}", "Zeile 3, Spalte 1: Komma zu viel", 3},
        Fall{"[1, 2, ]", "Zeile 1, Spalte 8: Komma zu viel", 1},
        Fall{"{} x", "Zeile 1, Spalte 4: Zeichen nach dem Ende des Werts", 1},
        Fall{"[01]", "Zeile 1, Spalte 3: Zahl ungültig", 1},
        Fall{"[1.e5]", "Zeile 1, Spalte 4: Zahl ungültig", 1},
        Fall{"[-x]", "Zeile 1, Spalte 3: Zahl ungültig", 1},
        Fall{"[1e999]", "Zeile 1, Spalte 2: Zahl zu groß", 1},
        Fall{"[\"\\x\"]", "Zeile 1, Spalte 4: ungültiges Zeichen nach „\\“", 1},
        Fall{"[\"\\u12G4\"]", "Zeile 1, Spalte 7: ungültiges Zeichen nach „\\“", 1},
        Fall{"[\"\\uDC00\"]", "Zeile 1, Spalte 3: ungültiges Unicode-Zeichen", 1},
        Fall{"[\"\\uD800x\"]", "Zeile 1, Spalte 3: ungültiges Unicode-Zeichen", 1},
        Fall{"[\"a\tb\"]", "Zeile 1, Spalte 4: Steuerzeichen (z. B. Tab oder Zeilenumbruch) in einer Zeichenkette", 1},
        Fall{"\xC2\xA0[]", "Zeile 1, Spalte 1: Wert erwartet", 1},
        Fall{"{\r\n\"\xF0\x9F\x98\x80\": x}", "Zeile 2, Spalte 6: Wert erwartet", 2}));

TEST(JsonPruefen, InOrdnung) {
    EXPECT_EQ(J.pruefen("{\"a\": [1, -1.5e+3, true, false, null, \"\\u00e4\\ud83d\\ude00\"]}", "").text,
              "JSON in Ordnung");
    EXPECT_TRUE(J.pruefen("[]", "").in_ordnung);
    EXPECT_EQ(J.pruefen("// Kopf\n{\"a\": 1} /* Ende */", "").text, "JSON in Ordnung (mit Kommentaren)");
    // Slashes and stars inside a string are content, so the message must not mention comments.
    EXPECT_EQ(J.pruefen("{\"url\": \"https://example.org/*x*/\"}", "").text, "JSON in Ordnung");
    EXPECT_EQ(J.pruefen("\xEF\xBB\xBF{\"a\": 1}\r\n", "").text, "JSON in Ordnung");
    // Only overflow is an error. An integer too long for exact storage and an exponent that
    // underflows both pass.
    EXPECT_EQ(J.pruefen("[123456789012345678901234567890, 1e-400]", "").text, "JSON in Ordnung");
    // The largest digit counts without an exponent: 308 digits stay below the largest double, 309 do not.
    EXPECT_TRUE(J.pruefen("[-" + std::string(308, '9') + ".99]", "").in_ordnung);
    EXPECT_EQ(J.pruefen("[" + std::string(309, '9') + "]", "").text, "Zeile 1, Spalte 2: Zahl zu groß");
}

TEST(JsonPruefen, TiefeVerschachtelung) {
    // The nesting limit must stop the check at bracket 201, long before a million levels could use
    // up the stack.
    std::string tief(1'000'000, '[');
    const auto p = J.pruefen(tief, "");
    EXPECT_EQ(p.text, "Zeile 1, Spalte 201: zu tief verschachtelt");
    // Exactly 200 levels are still allowed, which fixes the limit from the other side.
    std::string genau = std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(J.pruefen(genau, "").in_ordnung);
}

TEST(JsonPruefen, LangeZeile) {
    std::string lang = "[\"" + std::string(10 * 1024 * 1024, 'x') + "\"]";
    EXPECT_TRUE(J.pruefen(lang, "").in_ordnung);
    // Without the closing bracket the text has 2 + 10485760 + 1 characters, and the message points
    // to the last of them, the closing quote.
    lang.pop_back();
    EXPECT_EQ(J.pruefen(lang, "").text, "Zeile 1, Spalte 10485763: Liste nicht geschlossen, „]“ fehlt");
}

// A long text whose strings hold "//" (addresses, say) but that has no comment is checked without a copy of it.
TEST(JsonKommentare, LangerTextOhneKopie) {
    // The text grows to at least 40 million bytes, so a full copy would go well past the limit of
    // 10 MB set below.
    std::string text = "[\n";
    for (int i = 0; text.size() < 40'000'000; ++i)
        text += std::string(i ? ",\n" : "") + "  {\"seite\": \"https://example.org/" + std::to_string(i) + "\", \"n\": 1}";
    text += "\n]\n";
    const auto mehr = lktest::spitze_mb([&] { return J.pruefen(text, "").in_ordnung; });
    ASSERT_TRUE(mehr) << "nicht in Ordnung";
    EXPECT_LT(*mehr, 10) << "MB Spitze beim Prüfen";
    // No value means that there is nothing to strip and the original text can be used directly.
    EXPECT_FALSE(json::ohne_kommentare(text).has_value());
    // The four characters of the added comment become four spaces; everything before them stays
    // unchanged.
    EXPECT_EQ(json::ohne_kommentare(text + "// x"), text + "    ");
}

TEST(JsonKommentare, SpaltenBleiben) {
    EXPECT_FALSE(json::ohne_kommentare("{\"a\": \"//\"}").has_value());
    // The umlaut has two bytes but gives one space, because columns are kept, not byte offsets.
    // Line feeds inside a block comment stay, so line numbers hold as well.
    EXPECT_EQ(json::ohne_kommentare("[1, // ä\n2] /* x\ny */"), std::optional<std::string>("[1,     \n2]     \n    "));
    EXPECT_EQ(json::ohne_kommentare("[1] /* offen"), std::optional<std::string>("[1]         "));
    // The escaped quote does not end the string, so the slashes after it are still content. Only
    // the comment behind the bracket is blanked.
    EXPECT_EQ(json::ohne_kommentare("[\"a\\\"//\"] // x"), std::optional<std::string>("[\"a\\\"//\"]     "));
    EXPECT_EQ(J.fuer_schema("// k\n{}"), std::optional<std::string>("    \n{}"));
    EXPECT_FALSE(J.fuer_schema("{}").has_value());
}

// Kind 0 is a comment, 1 a key, 2 a string value, 3 a number or one of true, false and null, and 5
// punctuation. The blank between the first key and its colon does not turn the key into a value.
TEST(JsonFaerben, Arten) {
    const std::string t = "{\"k\" : \"w\", \"n\": [true, -1.5e+3, null]} // c";
    const std::vector<Farbspanne> erwartet = {
        {0, 1, 5},  {1, 3, 1},  {5, 1, 5},  {7, 3, 2},  {10, 1, 5}, {12, 3, 1}, {15, 1, 5}, {17, 1, 5},
        {18, 4, 3}, {22, 1, 5}, {24, 7, 3}, {31, 1, 5}, {33, 4, 3}, {37, 1, 5}, {38, 1, 5}, {40, 4, 0}};
    EXPECT_EQ(J.faerben(t), erwartet);
}

TEST(JsonFaerben, Utf16UndOffeneTexte) {
    // An astral character counts two units; an unclosed string ends at the line end.
    const std::string t = "[\"\xF0\x9F\x98\x80\", \"offen\n1]";
    // The unclosed string starts at 7 and has length 7: the quote, five letters and the line feed
    // at 13. The number after it is therefore coloured normally at 14.
    const std::vector<Farbspanne> erwartet = {{0, 1, 5}, {1, 4, 2}, {5, 1, 5}, {7, 7, 2}, {14, 1, 3}, {15, 1, 5}};
    EXPECT_EQ(J.faerben(t), erwartet);
    EXPECT_EQ(J.faerben("/* nie zu"), (std::vector<Farbspanne>{{0, 9, 0}}));
}

// An opening bracket at the end of a line adds one step to the indentation, even with blanks or a
// comment after it. Other lines just pass on their own. The step is the one given to the
// constructor, as the tab case shows.
TEST(JsonEinzug, NachKlammer) {
    EXPECT_EQ(J.neuer_einzug("  \"a\": {"), "    ");
    EXPECT_EQ(J.neuer_einzug("  \"a\": { // x"), "    ");
    EXPECT_EQ(J.neuer_einzug("  \"a\": [  "), "    ");
    EXPECT_EQ(J.neuer_einzug("  },"), "  ");
    EXPECT_EQ(json::Json("\t").neuer_einzug("\t{"), "\t\t");
    EXPECT_EQ(J.tab(), "  ");
    EXPECT_EQ(J.baum(), 1);
    EXPECT_TRUE(J.hat_schema());
}

}  // namespace

namespace {

// Line by line the colours are those of one pass over the whole text: strings and comments carried over
// line feeds, keys whose colon stands lines further down, and everything in between.
TEST(JsonFaerben, ZeilenweiseWieEinDurchgang) {
    // These cases target the seams between lines: a backslash before a line feed, blank lines
    // before a colon, comments over several lines, and an opening mark followed directly by a
    // slash.
    const std::vector<std::string> faelle = {
        "{\n  \"k\"\n\n   : 1}",       "[\"a\\\nb\"\n:",          "/* a\nb */ \"x\" // y\n:",
        "\"offen\n: 1",                 "\"x\\",                   "\"x\\\n",
        "[\"a\",\n \"b\"\n]\n",         "\"\xF0\x9F\x98\x80\" \xE2\x80\xA8\n\xC2\xA0:", "/*/ x */\"k\":",
    };
    for (const auto& t : faelle) EXPECT_EQ(J.faerben(t), lktest::json_farben_ein_durchgang(t)) << t;
    // The fixed seed gives the same texts on each run, so a failing one can be reproduced.
    std::mt19937 zufall(21);
    for (int k = 0; k < 20000; ++k) {
        const std::string t = lktest::json_zufall(zufall, 24);
        ASSERT_EQ(J.faerben(t), lktest::json_farben_ein_durchgang(t)) << t;
    }
}

// The state at a line's end says when a colour waits for the lines after it.
TEST(JsonFaerben, ZustandAmZeilenende) {
    auto zustand = [](std::u16string_view z, std::uint32_t vorher) {
        std::vector<Farbspanne> aus;
        // The look-ahead callback offers no further line. The returned state thus shows what can
        // be decided from this line and the state before it.
        return J.zeile_faerben(z, vorher, [](std::size_t) { return std::nullopt; }, aus);
    };
    EXPECT_EQ(zustand(u"\"a\": 1,", 0), 0u);
    // Nothing but blanks follows the string, so key or value stays open. A blank line hands this
    // waiting state on, and another token such as "}" ends it.
    EXPECT_EQ(zustand(u"  \"a\"  ", 0), sprache::WARTET);
    EXPECT_EQ(zustand(u"   ", sprache::WARTET), sprache::WARTET);
    EXPECT_EQ(zustand(u"}", sprache::WARTET), 0u);
    // A comment after the string ends the waiting too: a colon on a later line would not make it a
    // key.
    EXPECT_EQ(zustand(u"\"a\" // x", 0), 0u);
    EXPECT_NE(zustand(u"/* a", 0), 0u);
    EXPECT_EQ(zustand(u"b */", zustand(u"/* a", 0)), 0u);
    // The waiting bit is masked out because the open string must leave a mark of its own in the
    // state. Without that the next line would not be read as its continuation.
    EXPECT_NE(zustand(u"\"a\\", 0) & ~sprache::WARTET, 0u);
}

}  // namespace

namespace {

// A string carried over many lines is looked up once, not once per line: the lines after the first take
// its kind from the state.
TEST(JsonFaerben, LangeFortgesetzteKetteSchautEinmalVoraus) {
    // Each line ends in a backslash, which carries the string over the line feed. The last line
    // closes it and brings the colon.
    std::vector<std::u16string> zeilen(2000, u"ab\\");
    zeilen.front() = u"\"ab\\";
    zeilen.push_back(u"\" :");
    std::size_t gefragt = 0;
    std::uint32_t zustand = 0;
    std::vector<Farbspanne> aus;
    for (std::size_t k = 0; k < zeilen.size(); ++k) {
        // The spans must be cleared for each line, so that the first one checked below belongs to
        // line k.
        aus.clear();
        // Distance 0 means the line right after the current one. Past the last line the callback
        // returns no value, which ends the search.
        zustand = J.zeile_faerben(zeilen[k], zustand, [&](std::size_t d) -> std::optional<std::u16string_view> {
            ++gefragt;
            if (k + 1 + d >= zeilen.size()) return std::nullopt;
            return zeilen[k + 1 + d];
        }, aus);
        // This has to be an ASSERT, because front() on an empty vector is undefined.
        ASSERT_FALSE(aus.empty());
        EXPECT_EQ(aus.front().art, 1u) << k;  // the colon at the end makes it a key
    }
    // For 2001 lines the bound is 4002 requests. Searching to the end from each line would take
    // about two million.
    EXPECT_LE(gefragt, 2 * zeilen.size());
}

}  // namespace
