// The JSON edits: byte-exact results from the edge list, and seeded edits that re-read and change
// nothing outside their ranges.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <random>

#include "lk-app/dokumente/json_baum.h"
#include "yaml_hilfe.h"

using namespace yaml_baum;
using yamltest::I;
using yamltest::S;
using J = nlohmann::ordered_json;

namespace {

// The edits return new text and leave the Dokument as it is, so each check below parses its own
// input and none builds on another.
Dokument json(const std::string& t) { return yamltest::lies_als(t, Format::Json); }

TEST(JsonSetzen, NeuerSchluessel) {
    // The new member follows the layout of its surroundings: on its own line with the same indent
    // in a multi-line object, on the same line in an inline one. Empty braces give no model and
    // are opened over several lines.
    EXPECT_EQ(json("{\n  \"a\": 1\n}").wert_setzen({S("b")}, 2), "{\n  \"a\": 1,\n  \"b\": 2\n}");
    EXPECT_EQ(json("{\"a\": 1}").wert_setzen({S("b")}, 2), "{\"a\": 1, \"b\": 2}");
    EXPECT_EQ(json("{}").wert_setzen({S("x")}, 1), "{\n  \"x\": 1\n}");
    // Missing parents are created along the path, and an empty document first gets a root object
    // and a final line feed.
    EXPECT_EQ(json("").wert_setzen({S("a"), S("b")}, 1), "{\n  \"a\": {\n    \"b\": 1\n  }\n}\n");
    EXPECT_EQ(json("// k\n\n").wert_setzen({S("a")}, "x"), "// k\n{\n  \"a\": \"x\"\n}\n");
    // A null member gives way to an object when the path leads through it. A number in the same
    // place is refused, and so is a root that is null.
    EXPECT_EQ(json("{\"a\": null}").wert_setzen({S("a"), S("b")}, 1), "{\"a\": {\n  \"b\": 1\n}}");
    EXPECT_FALSE(json("{\"a\": 5}").wert_setzen({S("a"), S("b")}, 1));
    // A list that does not exist is not created through an index, and an empty path names no
    // member to set.
    EXPECT_FALSE(json("{\"a\": 5}").wert_setzen({S("l"), I(0)}, 1));
    EXPECT_FALSE(json("{\"a\": 5}").wert_setzen({}, 1));
    EXPECT_FALSE(json("null").wert_setzen({S("a")}, 1));
    // A tab-indented document gets tabs.
    EXPECT_EQ(json("{\n\t\"a\": 1\n}").wert_setzen({S("b")}, J::parse("[1]")), "{\n\t\"a\": 1,\n\t\"b\": [\n\t\t1\n\t]\n}");
}

TEST(JsonSetzen, Ersetzen) {
    // Only the bytes of the value are replaced, so the comment behind it survives.
    EXPECT_EQ(json("{\"a\": \"alt\" /* k */}").wert_setzen({S("a")}, "neu"), "{\"a\": \"neu\" /* k */}");
    EXPECT_EQ(json("{\n  \"a\": 1\n}").wert_setzen({S("a")}, J::parse(R"({"x": [1]})")),
              "{\n  \"a\": {\n    \"x\": [\n      1\n    ]\n  }\n}");
    // Through Dokument::setzen: the value text is YAML.
    EXPECT_EQ(json("{\"a\": 1}").setzen({S("a")}, "'1'"), "{\"a\": \"1\"}");
    // Empty YAML text stands for null, and an inline YAML list is written as a JSON array over
    // several lines.
    EXPECT_EQ(json("{\"a\": 1}").setzen({S("a")}, ""), "{\"a\": null}");
    EXPECT_EQ(json("{\"a\": 1}").setzen({S("a")}, "[x, 2]"), "{\"a\": [\n  \"x\",\n  2\n]}");
    // setzen refuses to overwrite an object, even an empty one, and refuses text that does not
    // parse as YAML.
    EXPECT_FALSE(json("{\"a\": {}}").setzen({S("a")}, "1"));
    EXPECT_FALSE(json("{\"a\": 1}").setzen({S("a")}, "[unclosed"));
    EXPECT_EQ(json("{\"a\": 1}").block_setzen({S("b")}, {"- 1", "- 2"}, "[]"), "{\"a\": 1, \"b\": [\n  1,\n  2\n]}");
}

// JSON has no infinity and no NaN: a writer puts null in their place, so such a value is not written.
TEST(JsonSetzen, WerteOhneJsonForm) {
    for (const char* w : {".inf", "-.inf", ".nan"}) {
        // The check has to hold on each way in: replacing, creating parents, nested in a list,
        // appending to a list or to null, and block text. One such element refuses the whole edit.
        EXPECT_FALSE(json("{\"a\": 1}").setzen({S("a")}, w)) << w;
        EXPECT_FALSE(json("{\"a\": 1}").setzen({S("b"), S("c")}, w)) << w;
        EXPECT_FALSE(json("{\"a\": 1}").setzen({S("b")}, std::string("[1, ") + w + "]")) << w;
        EXPECT_FALSE(json("{\"l\": [1]}").anhaengen({S("l")}, {w})) << w;
        EXPECT_FALSE(json("{\"l\": null}").anhaengen({S("l")}, {w})) << w;
        EXPECT_FALSE(json("{}").block_setzen({S("l")}, {"- 1", std::string("- ") + w}, "[]")) << w;
    }
    EXPECT_FALSE(json("").wert_setzen({S("a")}, J(std::numeric_limits<double>::quiet_NaN())));
    // The largest finite double still is one.
    EXPECT_EQ(json("{\"a\": 1}").setzen({S("a")}, "1.7976931348623157e308"), "{\"a\": 1.7976931348623157e+308}");
}

TEST(JsonAnhaengen, Formen) {
    // A filled list is continued in its own layout, while an empty one is opened over several
    // lines, indented from the line of its key; the blank inside "[ ]" is dropped.
    EXPECT_EQ(json("[1, 2]").anhaengen({}, {"3"}), "[1, 2, 3]");
    EXPECT_EQ(json("{\"l\": []}").anhaengen({S("l")}, {"x"}), "{\"l\": [\n  \"x\"\n]}");
    EXPECT_EQ(json("{\n  \"l\": [ ]\n}").anhaengen({S("l")}, {"x"}), "{\n  \"l\": [\n    \"x\"\n  ]\n}");
    EXPECT_EQ(json("{\"l\": null}").anhaengen({S("l")}, {"1"}), "{\"l\": [\n  1\n]}");
    // The missing list is created, and the two lines together form one element, an object with two
    // keys.
    EXPECT_EQ(json("{\"a\": 1}").anhaengen({S("l")}, {"name: a", "pfad: b"}),
              "{\"a\": 1, \"l\": [\n  {\n    \"name\": \"a\",\n    \"pfad\": \"b\"\n  }\n]}");
    EXPECT_EQ(json("[\n  1\n]").anhaengen({}, {""}), "[\n  1,\n  null\n]");
    // Only a list, null or a missing key can take elements. An empty set of lines adds nothing and
    // is refused.
    EXPECT_FALSE(json("{\"a\": 1}").anhaengen({S("a")}, {"2"}));
    EXPECT_FALSE(json("{\"a\": {}}").anhaengen({S("a")}, {"2"}));
    EXPECT_FALSE(json("[]").anhaengen({}, {}));
}

TEST(JsonEntfernen, Formen) {
    // When the only member goes, the blanks and the comment between the braces go with it.
    EXPECT_EQ(json("{\"a\": 1}").entfernen({S("a")}), "{}");
    EXPECT_EQ(json("{\"a\": 1 /* weg */}").entfernen({S("a")}), "{}");
    // The last element takes the comma before it along, any other the comma behind it, so no comma
    // is left dangling.
    EXPECT_EQ(json("[1, 2, 3]").entfernen({I(2)}), "[1, 2]");
    EXPECT_EQ(json("[1, 2, 3]").entfernen({I(0)}), "[2, 3]");
    EXPECT_EQ(json("{\n  \"a\": 1,\n  \"b\": 2\n}").entfernen({S("b")}), "{\n  \"a\": 1\n}");
    EXPECT_EQ(json("{\n  \"a\": 1,\n  \"b\": 2\n}").entfernen({S("a")}), "{\n  \"b\": 2\n}");
    EXPECT_FALSE(json("[1]").entfernen({I(1)}));
    EXPECT_FALSE(json("{\"a\": 1}").entfernen({S("b")}));
    EXPECT_FALSE(json("{\"a\": 1}").entfernen({}));
}

TEST(JsonOrdnen, SeparatorenBleiben) {
    const std::string t = "{\n  \"a\": 1,\n  // zwischen\n  \"b\": 2,\n  \"c\": 3\n}";
    // Position i of the new order names the old index that moves there: {2, 0, 1} puts c first,
    // then a and b. Commas and the comment belong to the gaps and stay put, so the comment now
    // stands before a.
    EXPECT_EQ(json(t).glieder_ordnen({}, {2, 0, 1}), "{\n  \"c\": 3,\n  // zwischen\n  \"a\": 1,\n  \"b\": 2\n}");
    EXPECT_EQ(json("[1, [2], 3]").liste_ordnen({}, {2, 1, 0}), "[3, [2], 1]");
    // The order has to name each index exactly once; a duplicate or a wrong length is refused.
    EXPECT_FALSE(json("[1, 2]").liste_ordnen({}, {0, 0}));
    EXPECT_FALSE(json("[1, 2]").liste_ordnen({}, {0}));
    EXPECT_FALSE(json("[]").liste_ordnen({}, {}));
}

TEST(JsonGlieder, Zeilen) {
    auto g = json("{\n  \"a\": [\n    1\n  ],\n  \"b\": null\n}").glieder({});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[0], (Glied{GliedArt::Schluessel, "a", 0, 1, 3}));
    EXPECT_EQ((*g)[1], (Glied{GliedArt::Schluessel, "b", 0, 4, 4}));
    // null counts as an empty container and gives an empty list, while a number gives no result at
    // all.
    EXPECT_EQ(json("{\"b\": null}").glieder({S("b")})->size(), 0u);
    EXPECT_FALSE(json("{\"b\": 1}").glieder({S("b")}));
    EXPECT_FALSE(json("{}").kommentar_anhaengen({}, "x"));
    EXPECT_FALSE(json("{}").mit_kommentaren({}));
}

// Random documents and edits: every result reads as JSON, and the text before the first changed
// character and after the last one is the old text.
TEST(JsonEigenschaft, EditsBleibenInIhrenBereichen) {
    std::mt19937 z(1118);
    const std::vector<std::string> werte{"1", "\"x\"", "null", "[]", "{}", "[1, 2]", "{\"k\": \"v\"}", "\"\xC3\xA4\xF0\x9F\x98\x80\"", "true"};
    const std::vector<std::string> yaml_werte{"5", "text", "'1'", "", "[a, b]", "{k: v}", "\"\\t\"", "\xF0\x9F\x98\x80"};
    for (int runde = 0; runde < 400; ++runde) {
        const bool zeilen = z() % 2;
        const bool crlf = z() % 4 == 0;
        const std::string nl = crlf ? "\r\n" : "\n";
        // The optional comment contains no brace, so the first one found later belongs to the root
        // object.
        std::string t = z() % 3 == 0 ? "// kopf" + nl : "";
        t += "{";
        const int n = static_cast<int>(z() % 4);
        std::vector<std::string> schluessel;
        for (int i = 0; i < n; ++i) {
            schluessel.push_back("k" + std::to_string(i));
            if (i > 0) t += ",";
            t += zeilen ? nl + "  " : (i > 0 ? " " : "");
            t += "\"" + schluessel.back() + "\": " + werte[z() % werte.size()];
            if (z() % 5 == 0) t += " /* c */";
        }
        t += zeilen && n > 0 ? nl + "}" : "}";
        const Dokument d = json(t);
        Pfad pfad;
        // Half the time an existing key is hit, otherwise a new one; without keys the short
        // circuit avoids a modulo by zero.
        if (!schluessel.empty() && z() % 2) pfad.push_back(S(schluessel[z() % schluessel.size()]));
        else pfad.push_back(S("neu"));
        // The deeper step often leads below a number or a string, where an edit may be refused.
        if (z() % 3 == 0) pfad.push_back(S("tief"));
        std::vector<std::optional<std::string>> ergebnisse{
            d.setzen(pfad, yaml_werte[z() % yaml_werte.size()]), d.anhaengen(pfad, {yaml_werte[z() % yaml_werte.size()]}),
            d.entfernen(pfad)};
        if (n > 1) {
            std::vector<std::size_t> o(static_cast<std::size_t>(n));
            // The reversed indices are a valid order for any n.
            for (std::size_t i = 0; i < o.size(); ++i) o[i] = o.size() - 1 - i;
            ergebnisse.push_back(d.glieder_ordnen({}, o));
        }
        for (const auto& e : ergebnisse) {
            if (!e || *e == t) continue;
            auto neu = Dokument::lesen_als(*e, Format::Json);
            ASSERT_TRUE(neu) << t << "\n→\n" << *e << "\n" << neu.error().meldung;
            std::size_t a = 0;
            while (a < t.size() && a < e->size() && t[a] == (*e)[a]) ++a;
            // The suffix may not overlap the shared prefix. If an object shrinks to "{}", a is 1,
            // and the limit of 2 - 1 stops b at the closing brace.
            std::size_t b = 0;
            while (b < t.size() - a && b < e->size() - a && t[t.size() - 1 - b] == (*e)[e->size() - 1 - b]) ++b;
            // The changed span lies inside the root object's braces.
            EXPECT_GE(a, t.find('{') + 1) << t << "\n→\n" << *e;
            EXPECT_GE(b, 1u) << t << "\n→\n" << *e;
        }
    }
}

}  // namespace
