// A value edit as the edit of one scalar where it stands: the same text as the whole new text `setzen` makes,
// and the node as the new text reads it; anything the text around the scalar could read otherwise is left to
// `setzen`.
#include <gtest/gtest.h>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

// Checks edits of a single value made in place in YAML, JSON and XML texts. Each table row names a
// text, a path and a new value, and the test asks for a splice, applies it to the old text by hand
// and compares the result with a full `setzen`. The spliced text is then read again, so that the
// node handed back with the splice can be compared with what a fresh read finds at the same path.
struct Fall {
    const char* name;
    Format format;
    std::string text;
    Pfad pfad;
    std::string wert;
    bool geht;  // whether it is an edit where it stands
};

// GoogleTest finds this overload because it stands in the namespace of `Fall`; failures then show
// the row's name instead of the struct's raw bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class SpleissTest : public ::testing::TestWithParam<Fall> {};

TEST_P(SpleissTest, WieSetzen) {
    const Fall& f = GetParam();
    const Dokument d = lies_als(f.text, f.format);
    const auto s = d.wert_spleiss(f.pfad, f.wert);
    ASSERT_EQ(s.has_value(), f.geht);
    // Rows that expect no splice end here, so `setzen` is not called for them.
    if (!s) return;
    std::string neu = f.text;
    // `von` and `bis` are indices into `versatz`, which gives the byte offsets `replace` needs. In
    // `yaml_schlicht` the old value `1` stands at byte 8, after `a:\n` and `  b: `.
    neu.replace(d.versatz[s->von], d.versatz[s->bis] - d.versatz[s->von], s->neu);
    EXPECT_EQ(std::optional<std::string>(neu), d.setzen(f.pfad, f.wert));
    const Dokument n = lies_als(neu, f.format);
    const Knoten* k = n.knoten(f.pfad);
    ASSERT_NE(k, nullptr);
    // `abbild` leaves out positions, so this compares kind, content and plain against quoted
    // style.
    EXPECT_EQ(abbild(*k), abbild(s->knoten));
}

// Near pairs mark the border: `~` is text that can be replaced, but `a:` with nothing after it is
// refused; `<b></b>` takes a value, but `<b/>` does not.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, SpleissTest,
    ::testing::Values(
        Fall{"yaml_schlicht", Format::Yaml, "a:\n  b: 1\nc: 2\n", {S("a"), S("b")}, "22", true},
        Fall{"yaml_kommentar_bleibt", Format::Yaml, "a: 'x'  # k\nb: 1\n", {S("a")}, "\"ä ü\"", true},
        Fall{"yaml_listenelement", Format::Yaml, "l:\n  - eins\n  - zwei\n", {S("l"), I(1)}, "drei", true},
        Fall{"yaml_null_wort", Format::Yaml, "a: ~\nb: 1\n", {S("a")}, "wert", true},
        Fall{"yaml_leerer_wert", Format::Yaml, "a:\nb: 1\n", {S("a")}, "wert", false},
        Fall{"yaml_block", Format::Yaml, "a: |\n  x\nb: 1\n", {S("a")}, "y", false},
        Fall{"yaml_in_klammern", Format::Yaml, "a: [1, 2]\n", {S("a"), I(0)}, "3", false},
        Fall{"yaml_zwei_zeilen", Format::Yaml, "a: 'x\n  y'\nb: 1\n", {S("a")}, "z", false},
        Fall{"yaml_wert_mit_umbruch", Format::Yaml, "a: x\n", {S("a")}, "|\n  y", false},
        Fall{"yaml_anker", Format::Yaml, "a: &x 1\nb: *x\n", {S("a")}, "2", false},
        Fall{"json_text", Format::Json, "{\n  \"a\": [\"x\", 1]\n}\n", {S("a"), I(0)}, "\"y\\\"z\"", true},
        Fall{"json_zahl_zu_null", Format::Json, "{\"a\": 1, \"b\": 2}", {S("b")}, "null", true},
        Fall{"json_abbildung", Format::Json, "{\"a\": {\"b\": 1}}", {S("a")}, "2", false},
        Fall{"json_wert_wird_liste", Format::Json, "{\"a\": 1}", {S("a")}, "[1, 2]", false},
        Fall{"xml_attribut", Format::Xml, "<a x='1' y=\"2\"><b/></a>\n", {S("a"), S("@x")}, "<'&>", true},
        Fall{"xml_blatt", Format::Xml, "<a>\n  <b>\n    alt &amp; gut\n  </b>\n  <c>1</c>\n</a>\n", {S("a"), S("b")}, "neu & <x>", true},
        Fall{"xml_leeres_blatt", Format::Xml, "<a><b></b><c>1</c></a>", {S("a"), S("b")}, "x", true},
        Fall{"xml_text_neben_attribut", Format::Xml, "<a><b k=\"v\"> t </b></a>", {S("a"), S("b"), S("#text")}, "u", true},
        Fall{"xml_blatt_mit_kommentar", Format::Xml, "<a><b>x<!-- k --></b><c/></a>", {S("a"), S("b")}, "y", false},
        Fall{"xml_cdata", Format::Xml, "<a><b><![CDATA[x]]></b><c/></a>", {S("a"), S("b")}, "y", false},
        Fall{"xml_selbstschliessend", Format::Xml, "<a><b/><c>1</c></a>", {S("a"), S("b")}, "y", false}));

}  // namespace
