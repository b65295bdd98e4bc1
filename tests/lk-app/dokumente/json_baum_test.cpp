// The JSON reader: nodes with exact character ranges, the German messages with their lines, and the
// string decoder held against nlohmann's.
#include "lk-app/dokumente/json_baum.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using yamltest::I;
using yamltest::S;

namespace {

// Reads the text as JSON and hands back the document; the tests below go through this for input
// that must read, and through fehler() for input that must be refused.
Dokument json(const std::string& t) { return yamltest::lies_als(t, Format::Json); }

std::string fehler(const std::string& t) { return yamltest::fehler_als(t, Format::Json); }

TEST(JsonLesen, OhneWurzel) {
    // None of these texts holds a value, yet none is an error: the document comes back without a
    // root. That includes a comment that is opened and not closed.
    for (const char* t : {"", "  \n\t", "// nur\n/* Kommentar */ ", "/* offen"}) {
        auto d = json(t);
        EXPECT_FALSE(d.wurzel) << t;
        EXPECT_EQ(d.format, Format::Json);
    }
    EXPECT_EQ(fehler("{}x"), "Zeile 1: nach dem Ende des Werts folgt noch etwas");
    EXPECT_EQ(fehler("{}\n\n  // c\n 1"), "Zeile 4: nach dem Ende des Werts folgt noch etwas");
}

TEST(JsonLesen, KnotenUndBereiche) {
    // The positions below count from 0: the comment fills 0 to 6, the line break is 7, so the
    // brace is at 8, the key "a" at 9 with its quote, and the value 1 at 14.
    const std::string t = "// vorn\n{\"a\": 1 /* x */,\n \"b\": [true, null, \"s\\u00e4\"], \"c\": {}}";
    auto d = json(t);
    ASSERT_TRUE(d.wurzel);
    const Knoten& w = *d.wurzel;
    EXPECT_EQ(w.art, Art::Abbildung);
    // Braces do not set the flow flag here; a JSON object reports false like the other nodes.
    EXPECT_FALSE(w.fluss);
    EXPECT_EQ(w.start, 8u);
    // The end is exclusive, one past the closing brace. The text is pure ASCII, as ä is written as
    // an escape, so its byte size equals its character count.
    EXPECT_EQ(w.ende, t.size());
    ASSERT_EQ(w.eintraege.size(), 3u);
    EXPECT_EQ(w.eintraege[0].schluessel_start, 9u);
    EXPECT_EQ(w.eintraege[1].schluessel_start, 26u);
    // zeile_von() counts from 0, so 2 is the third line, whereas the error messages count lines
    // from 1.
    EXPECT_EQ(d.zeile_von(w.eintraege[1].schluessel_start), 2u);
    const Knoten* a = d.knoten({S("a")});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "1");
    EXPECT_EQ(a->stil, Stil::Schlicht);
    EXPECT_EQ(a->start, 14u);
    EXPECT_EQ(a->ende, 15u);
    const Knoten* s = d.knoten({S("b"), I(2)});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, "s\xC3\xA4");
    EXPECT_EQ(s->stil, Stil::Doppelt);
    EXPECT_TRUE(d.knoten({S("b"), I(1)})->ist_null());
    EXPECT_EQ(d.knoten({S("c")})->art, Art::Abbildung);
    // Numbers keep their spelling; "-0" or "1.5E-3" must not be normalised.
    for (const char* z : {"-0", "1e5", "1.5E-3", "0", "-1.25e+10"}) EXPECT_EQ(json(z).wurzel->text, z);
}

TEST(JsonLesen, DoppelteSchluesselBleiben) {
    auto d = json("{\"a\": 1, \"a\": 2}");
    ASSERT_EQ(d.wurzel->eintraege.size(), 2u);
    // Both entries stay in the tree in source order, and lookup by key gives the first.
    EXPECT_EQ(d.knoten({S("a")})->text, "1");
}

struct FehlerFall {
    std::string text;
    std::string meldung;
};

class JsonFehler : public ::testing::TestWithParam<FehlerFall> {};
TEST_P(JsonFehler, Meldung) { EXPECT_EQ(fehler(GetParam().text), GetParam().meldung) << GetParam().text; }

// Some rows fix distinctions that are easy to lose: a raw line break in a string counts as a
// missing end and a raw tab as a control character; "01" and "1." are refused as whole words, but
// "+1" and ".5" at their first character; 1e400 is refused for its size though well formed; and
// the invalid byte FF is shown as the replacement character so that the message stays valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, JsonFehler,
    ::testing::Values(
        FehlerFall{"[1, 2,]", "Zeile 1: unerwartetes Zeichen „]“"},
        FehlerFall{"{\"a\": 1,}", "Zeile 1: Schlüssel in Anführungszeichen erwartet"},
        FehlerFall{"{a: 1}", "Zeile 1: Schlüssel in Anführungszeichen erwartet"},
        FehlerFall{"['x']", "Zeile 1: unerwartetes Zeichen „'“"},
        FehlerFall{"[1 2]", "Zeile 1: „,“ oder „]“ erwartet"},
        FehlerFall{"{\"a\" 1}", "Zeile 1: „:“ erwartet"},
        FehlerFall{"{\"a\": 1", "Zeile 1: „,“ oder „}“ erwartet"},
        FehlerFall{"[1,", "Zeile 1: Wert erwartet, die Datei endet"},
        FehlerFall{"[1,\n", "Zeile 2: Wert erwartet, die Datei endet"},
        FehlerFall{"{", "Zeile 1: Schlüssel in Anführungszeichen erwartet"},
        FehlerFall{"[tru]", "Zeile 1: unbekannter Wert „tru“"}, FehlerFall{"True", "Zeile 1: unbekannter Wert „True“"},
        FehlerFall{"NaN", "Zeile 1: unbekannter Wert „NaN“"}, FehlerFall{"01", "Zeile 1: unbekannter Wert „01“"},
        FehlerFall{"1.2.3", "Zeile 1: unbekannter Wert „1.2.3“"}, FehlerFall{"-Infinity", "Zeile 1: unbekannter Wert „-Infinity“"},
        FehlerFall{"1.", "Zeile 1: unbekannter Wert „1.“"}, FehlerFall{"1-2", "Zeile 1: unbekannter Wert „1-2“"},
        FehlerFall{"12abc", "Zeile 1: unbekannter Wert „12abc“"}, FehlerFall{"1e400", "Zeile 1: unbekannter Wert „1e400“"},
        FehlerFall{"+1", "Zeile 1: unerwartetes Zeichen „+“"}, FehlerFall{".5", "Zeile 1: unerwartetes Zeichen „.“"},
        FehlerFall{"\xC3\xA4", "Zeile 1: unerwartetes Zeichen „\xC3\xA4“"},
        FehlerFall{"\xEF\xBB\xBF{}", "Zeile 1: unerwartetes Zeichen „\xEF\xBB\xBF“"},
        FehlerFall{"\xFF", "Zeile 1: unerwartetes Zeichen „\xEF\xBF\xBD“"},
        FehlerFall{"[\"a\nb\"]", "Zeile 1: Zeichenkette ohne Ende"}, FehlerFall{"[\n\"ab", "Zeile 2: Zeichenkette ohne Ende"},
        FehlerFall{"\"a\tb\"", "Zeile 1: ungültige Zeichenkette (Steuerzeichen U+0009 ohne Escape)"},
        FehlerFall{"\"\\x\"", "Zeile 1: ungültige Zeichenkette (unbekanntes Escape „\\x“)"},
        FehlerFall{"\"\\ud800\"", "Zeile 1: ungültige Zeichenkette (einzelnes Surrogat \\ud800)"},
        FehlerFall{"\"\\u12\"", "Zeile 1: ungültige Zeichenkette („\\u“ ohne vier Hexziffern)"},
        FehlerFall{"\"a\xFF\"", "Zeile 1: ungültige Zeichenkette (kein gültiges UTF-8)"},
        FehlerFall{"{\n\n  \"a\": x}", "Zeile 3: unbekannter Wert „x“"}));

// Seeded documents of nested arrays and objects (empty ones too, long and short strings, non-ASCII keys):
// the tree holds the values nlohmann reads, and every node begins at its own first character and ends
// just past its last, with nothing left over from the members read before it.
std::string zufallswert(std::mt19937& z, int tiefe) {
    // The doubled backslashes leave JSON escapes in the text, so these words can be put between
    // quotes as they are.
    static const char* const worte[] = {"a", "Größe", "lang genug für den Heap ✓ 😀", "", "x\\ny", "\\u00e4"};
    // From depth 5 on only the four scalar kinds are drawn, which ends the recursion: a container
    // at depth 4 can hold scalars only, so at most five containers nest.
    const unsigned art = tiefe > 4 ? z() % 4 : z() % 6;
    switch (art) {
    // The cast comes before the subtraction because the generator yields unsigned numbers: 5 -
    // 1000 would wrap instead of giving -995.
    case 0: return std::to_string(static_cast<int>(z() % 2000) - 1000);
    case 1: return z() % 2 ? "true" : "null";
    case 2: return std::string("\"") + worte[z() % 6] + "\"";
    case 3: return std::to_string(z() % 100) + ".5e1";
    case 4: {
        std::string t = "[";
        const unsigned n = z() % 5;
        for (unsigned i = 0; i < n; ++i) t += (i ? ", " : "") + zufallswert(z, tiefe + 1);
        return t + "]";
    }
    default: {
        std::string t = "{";
        const unsigned n = z() % 5;
        // The index at the end of each key keeps keys unique within an object even when the same
        // word is drawn twice; duplicates would make the comparison of values ambiguous.
        for (unsigned i = 0; i < n; ++i)
            t += (i ? ",\n " : "") + std::string("\"") + worte[z() % 6] + std::to_string(i) + "\": " + zufallswert(z, tiefe + 1);
        return t + "}";
    }
    }
}

// Node positions count characters while the text is bytes, so each one goes through versatz. For
// "Größe" with its quotes, 7 characters take 9 bytes: the last character, index 6, lies at byte 8.
void pruefe_bereiche(const Dokument& d, const Knoten& k, const std::string& t) {
    const auto erstes = d.text.substr(d.versatz[k.start], 1);
    const auto letztes = d.text.substr(d.versatz[k.ende - 1], 1);
    switch (k.art) {
    case Art::Liste:
        EXPECT_EQ(erstes + letztes, "[]") << t;
        break;
    case Art::Abbildung:
        EXPECT_EQ(erstes + letztes, "{}") << t;
        for (const Eintrag& e : k.eintraege) {
            EXPECT_EQ(d.text.substr(d.versatz[e.schluessel_start], 1), "\"") << t;
            EXPECT_EQ(d.text.substr(d.versatz[e.schluessel_ende - 1], 1), "\"") << t;
        }
        break;
    case Art::Skalar:
        // A quoted text is decoded and may differ from its source, so only the quotes are checked;
        // a plain scalar must equal its source slice exactly.
        if (k.stil == Stil::Doppelt) EXPECT_EQ(erstes + letztes, "\"\"") << t;
        else EXPECT_EQ(d.text.substr(d.versatz[k.start], d.versatz[k.ende] - d.versatz[k.start]), k.text) << t;
        break;
    // The word null is a scalar with the text "null", so this kind must not turn up in a JSON
    // tree.
    case Art::Null: ADD_FAILURE() << "JSON kennt keinen leeren Knoten: " << t; break;
    }
    if (k.art != Art::Skalar) {
        EXPECT_TRUE(k.text.empty()) << t;
        EXPECT_EQ(k.stil, Stil::Schlicht) << t;
    }
    EXPECT_FALSE(k.fluss) << t;
    // Reads as an implication: whatever is not a list has no elements, and likewise below for
    // entries.
    EXPECT_TRUE(k.art == Art::Liste || k.elemente.empty()) << t;
    EXPECT_TRUE(k.art == Art::Abbildung || k.eintraege.empty()) << t;
    for (const Knoten& e : k.elemente) pruefe_bereiche(d, e, t);
    for (const Eintrag& e : k.eintraege) pruefe_bereiche(d, e.wert, t);
}

TEST(JsonLesen, ZufaelligeDokumenteWieNlohmann) {
    std::mt19937 z(107);
    for (int n = 0; n < 300; ++n) {
        const std::string t = zufallswert(z, 0);
        const auto d = json(t);
        ASSERT_TRUE(d.wurzel) << t;
        const auto wert = json_baum::als_wert(*d.wurzel);
        ASSERT_TRUE(wert) << t;
        // Objects of ordered_json compare in order, so this also checks that members keep their
        // sequence.
        EXPECT_EQ(*wert, nlohmann::ordered_json::parse(t)) << t;
        pruefe_bereiche(d, *d.wurzel, t);
    }
}

TEST(JsonLesen, Zeichenketten) {
    EXPECT_EQ(json("\"\\u00e4\"").wurzel->text, "\xC3\xA4");
    // The two halves form one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in
    // UTF-8.
    EXPECT_EQ(json("\"\\ud83d\\ude00\"").wurzel->text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(json("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"").wurzel->text, "\"\\/\b\f\n\r\t");
}

TEST(JsonLesen, Tiefe) {
    const auto verschachtelt = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(json(verschachtelt(201)).wurzel);
    EXPECT_EQ(fehler(verschachtelt(202)), "Zeile 1: zu tief verschachtelt");
    // The depth limit must stop the reader long before the end of the text; otherwise the message
    // would be about the missing value, or the recursion could exhaust the stack.
    EXPECT_EQ(fehler(std::string(1'000'000, '[')), "Zeile 1: zu tief verschachtelt");
    std::string objekte;
    for (int i = 0; i < 300; ++i) objekte += "{\"a\":";
    // Objects count towards the limit just as arrays do.
    EXPECT_EQ(fehler(objekte), "Zeile 1: zu tief verschachtelt");
}

// Our decoder accepts exactly what nlohmann accepts, and decodes to the same text.
TEST(JsonZeichenkette, WieNlohmann) {
    std::mt19937 z(8259);
    const std::vector<std::string> teile{"a", "\\n", "\\u00e4", "\\ud83d\\ude00", "\\ud83d", "\\ude00", "\\x", "\t",
                                         "\x01", "\\u12G4", "\xC3\xA4", "\xC3", "\xED\xA0\x80", "\\\\", "\\\"", "\\/",
                                         "\xF0\x9F\x98\x80", "\xC0\x80", "\x7F", " ", "\\u0000", "\\uD834\\uDD1E", "\\U0041"};
    for (int runde = 0; runde < 3000; ++runde) {
        std::string inhalt;
        const int n = static_cast<int>(z() % 4);
        for (int i = 0; i < n; ++i) inhalt += teile[z() % teile.size()];
        const std::string literal = "\"" + inhalt + "\"";
        const auto ich = json_baum::zeichenkette(literal);
        // With exceptions switched off, nlohmann returns a discarded value for invalid input,
        // which the next line sets against our missing result.
        const auto sie = nlohmann::json::parse(literal, nullptr, false);
        ASSERT_EQ(ich.has_value(), !sie.is_discarded()) << literal << " " << (ich ? "" : ich.error());
        if (ich) {
            EXPECT_EQ(*ich, sie.get<std::string>()) << literal;
        }
    }
}

TEST(JsonDarstellen, Formen) {
    using nlohmann::ordered_json;
    // The second argument indents the lines after the first, the third is added per level: "a"
    // gets 2 + 2 spaces, its elements 2 + 4, and the closing brace 2. Empty containers stay on one
    // line.
    EXPECT_EQ(json_baum::darstellen(ordered_json::parse(R"({"a": [1, 2.5, {"b": null}], "c": {}, "d": []})"), "  ", "  "),
              "{\n    \"a\": [\n      1,\n      2.5,\n      {\n        \"b\": null\n      }\n    ],\n    \"c\": {},\n    \"d\": []\n  }");
    // Control characters are escaped, with the short form where there is one, while ä stays as raw
    // UTF-8.
    EXPECT_EQ(json_baum::darstellen(ordered_json("a\"\\\x01\n\xC3\xA4"), "", "  "), "\"a\\\"\\\\\\u0001\\n\xC3\xA4\"");
    EXPECT_EQ(json_baum::darstellen(ordered_json(true), "", "\t"), "true");
}

}  // namespace
