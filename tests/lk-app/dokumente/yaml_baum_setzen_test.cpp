/*
 * Checks the edits that write values into a YAML text, from a single scalar to a block of lines
 * below a key. Tables give a text, a path and a value and compare the whole new text, so that
 * untouched comments, line ends and indentation are checked along with the value. An empty
 * optional stands for a refused edit. Further tests cover the choice of quoting, replacement by
 * character position and the place where new members go. The tests for block texts read the result
 * again, because a body at the wrong depth can look right and still give another value.
 */
#include <gtest/gtest.h>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

struct Fall {
    const char* name;
    std::string text;
    Pfad pfad;
    // YAML source, put in as written and not quoted for the caller: 'x, y' comes with its quotes,
    // and a block text brings its header and a body indented by two.
    std::string wert;
    std::optional<std::string> erwartet;
};

void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class SetzenTest : public ::testing::TestWithParam<Fall> {};

TEST_P(SetzenTest, Ergebnis) {
    const Fall& f = GetParam();
    auto d = lies(f.text);
    // Refusals in the table have different grounds: an anchored value would change its alias too,
    // an unquoted "x, y" would become two items in a flow list, and a mapping or block scalar is
    // not overwritten by a scalar. New keys are not added to a flow mapping, and a missing list is
    // not created from an index.
    auto neu = d.setzen(f.pfad, f.wert);
    EXPECT_EQ(neu, f.erwartet) << f.name;
    liest_sich(neu);
}

// The old value is exchanged in place, so spacing and comments behind it stay. A missing key goes
// after the last member and its deeper comments, unless a commented line such as "# key: 5" holds
// it: that line becomes "key: 7". This works for the last step of the path; with two steps
// missing, "# neu: 5" stays a comment. A block value is moved below its key, so a body indented by
// two lands at column 4 under a key at column 2, and a comment behind the old value moves to the
// header line.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, SetzenTest,
    ::testing::Values(
        Fall{"ersetzt_nur_den_wert", "a:\n  b: 1\n", {S("a"), S("b")}, "2", "a:\n  b: 2\n"},
        Fall{"fuellt_leeren_wert", "key:\nx: 1\n", {S("key")}, "value", "key: value\nx: 1\n"},
        Fall{"kommentar_bleibt_dahinter", "key:  # c\n", {S("key")}, "value", "key: value  # c\n"},
        Fall{"schluessel_mit_doppelpunkt", "a:b:\n", {S("a:b")}, "v", "a:b: v\n"},
        Fall{"zitierter_schluessel_mit_doppelpunkt", "\"http://x\":  # url\n", {S("http://x")}, "v",
             "\"http://x\": v  # url\n"},
        Fall{"einfach_zitierter_schluessel", "'a: b':\n", {S("a: b")}, "1", "'a: b': 1\n"},
        Fall{"nach_tieferem_kommentar", "a: 1\nb:\n  c: 2\n  # tief\n# wurzel\n", {S("x")}, "value",
             "a: 1\nb:\n  c: 2\n  # tief\nx: value\n# wurzel\n"},
        Fall{"verschachtelt_neu", "a: 1\n", {S("neu"), S("tief")}, "v", "a: 1\nneu:\n  tief: v\n"},
        Fall{"vorgabe_lebt_auf", "a: 1\n# Kommentar\n# key: 5\nb: 2\n", {S("key")}, "7",
             "a: 1\n# Kommentar\nkey: 7\nb: 2\n"},
        Fall{"zwei_fehlen_keine_wiederbelebung", "a: 1\n# neu: 5\n", {S("neu"), S("x")}, "1",
             "a: 1\nneu:\n  x: 1\n# neu: 5\n"},
        Fall{"leerer_text", "", {S("a")}, "1", "a: 1\n"},
        Fall{"nur_kommentar", "# Kopf", {S("a")}, "1", "# Kopf\na: 1\n"},
        Fall{"fluss_ersetzen", "a: {b: 1}\n", {S("a"), S("b")}, "2", "a: {b: 2}\n"},
        Fall{"fluss_neu_geht_nicht", "a: {b: 1}\n", {S("a"), S("c")}, "2", std::nullopt},
        Fall{"anker_geht_nicht", "a: &x 1\nb: *x\n", {S("a")}, "2", std::nullopt},
        Fall{"nullwort_bekommt_schluessel", "a: ~\nb: 1\n", {S("a"), S("x")}, "1", "a:\n  x: 1\nb: 1\n"},
        Fall{"nullwort_mit_kommentar", "a: null  # leer\n", {S("a"), S("x")}, "1", "a:  # leer\n  x: 1\n"},
        Fall{"wurzel_nullwort", "~\n", {S("a")}, "1", "\na: 1\n"},
        Fall{"nullwort_und_vorgabe", "a: ~\n  # c: 2\n", {S("a"), S("c")}, "5", "a:\n  c: 5\n"},
        Fall{"leerer_listenposten", "l:\n  -\n  - x\n", {S("l"), I(0), S("k")}, "v", "l:\n  -\n    k: v\n  - x\n"},
        Fall{"nullwort_listenposten", "l:\n  - ~\n", {S("l"), I(0), S("k")}, "v", "l:\n  -\n    k: v\n"},
        Fall{"posten_mit_schluesseln", "l:\n  - name: x\n", {S("l"), I(0), S("neu")}, "1",
             "l:\n  - name: x\n    neu: 1\n"},
        Fall{"erster_schluessel_im_posten", "- name:\n  pfad: y\n", {I(0), S("name")}, "x", "- name: x\n  pfad: y\n"},
        Fall{"mehrzeilig_unter_tiefem_schluessel", "a:\n  b: x\n", {S("a"), S("b")}, "|-\n  1\n  2",
             "a:\n  b: |-\n    1\n    2\n"},
        Fall{"mehrzeilig_neu_verschachtelt", "a: 1\n", {S("n"), S("m")}, "|-\n  1\n\n  2",
             "a: 1\nn:\n  m: |-\n    1\n\n    2\n"},
        Fall{"mehrzeilig_im_fluss_geht_nicht", "a: [1, 2]\n", {S("a"), I(0)}, "|-\n  x\n  y", std::nullopt},
        Fall{"fluss_komma_wuerde_teilen", "a: [1, 2]\n", {S("a"), I(0)}, "x, y", std::nullopt},
        Fall{"fluss_komma_zitiert", "a: {b: 1}\n", {S("a"), S("b")}, "'x, y'", "a: {b: 'x, y'}\n"},
        Fall{"block_kommentar_wandert_in_den_kopf", "a: x  # K\n", {S("a")}, "|-\n  1\n  2", "a: |-  # K\n  1\n  2\n"},
        Fall{"block_fuellen_crlf", "a:  # K\r\nb: 1\r\n", {S("a")}, "|-\n  1\n  2", "a: |-  # K\n  1\n  2\r\nb: 1\r\n"},
        Fall{"crlf_ersetzen", "a: 1\r\nb: 2\r\n", {S("a")}, "9", "a: 9\r\nb: 2\r\n"},
        Fall{"crlf_neu", "a: 1\r\nb: 2\r\n", {S("c")}, "3", "a: 1\r\nb: 2\r\nc: 3\n"},
        Fall{"bom", "\xEF\xBB\xBF" "a: 1\n", {S("a")}, "2", "\xEF\xBB\xBF" "a: 2\n"},
        Fall{"bom_neu", "\xEF\xBB\xBF" "a:\n", {S("a")}, "2", "\xEF\xBB\xBF" "a: 2\n"},
        Fall{"ungewoehnlicher_einzug", "a:\n     b: 1\n", {S("a"), S("c")}, "2", "a:\n     b: 1\n     c: 2\n"},
        Fall{"zitierter_wert", "a: 'x'  # k\n", {S("a")}, "\"y\"", "a: \"y\"  # k\n"},
        Fall{"umlaute_davor", "\xC3\xA4: \xC3\xB6\xC3\xB6\nb: 1\n", {S("b")}, "2", "\xC3\xA4: \xC3\xB6\xC3\xB6\nb: 2\n"},
        Fall{"neuer_schluessel_wird_zitiert", "x: 1\n", {S("a: b")}, "v", "x: 1\n'a: b': v\n"},
        Fall{"wurzel_skalar_geht_nicht", "text\n", {S("a")}, "1", std::nullopt},
        Fall{"blockskalar_geht_nicht", "a: |\n  x\n", {S("a")}, "1", std::nullopt},
        Fall{"abbildung_geht_nicht", "a:\n  b: 1\n", {S("a")}, "1", std::nullopt},
        Fall{"listenposition_anlegen_geht_nicht", "a: 1\n", {S("l"), I(0)}, "1", std::nullopt},
        Fall{"leerer_pfad_geht_nicht", "a: 1\n", {}, "1", std::nullopt},
        Fall{"ohne_zeilenende_am_schluss", "a: 1", {S("b")}, "2", "a: 1\nb: 2"},
        Fall{"leerzeilen_bleiben", "a: 1\n\n\nb: 2\n\n", {S("c")}, "3", "a: 1\n\n\nb: 2\nc: 3\n\n"},
        // A key on the last line, without a line end: its section begins after the last line.
        Fall{"unter_schluessel_der_letzten_zeile", "editor:", {S("editor"), S("standard")}, "intern",
             "editor:\n  standard: intern"},
        Fall{"zweiter_schluessel_der_letzten_zeile", "a: 1\nb:", {S("b"), S("c")}, "2", "a: 1\nb:\n  c: 2"},
        Fall{"ein_schluessel_ohne_zeilenende", "a: 1", {S("a")}, "2", "a: 2"},
        Fall{"fluss_auf_der_letzten_zeile", "s: {b: 1}", {S("s"), S("b")}, "2", "s: {b: 2}"},
        Fall{"fluss_auf_der_letzten_zeile_neu", "s: {b: 1}", {S("s"), S("c")}, "2", std::nullopt},
        Fall{"cr_allein_geht_nicht", "a: 1\rb: 2", {S("a")}, "3", std::nullopt},
        Fall{"cr_allein_neu_geht_nicht", "a:\rb: 2", {S("a"), S("c")}, "3", std::nullopt}));

// A row for replacing the whole value of a key by lines of YAML, where the value may be a list, a
// mapping, a scalar or missing.
struct BlockFall {
    const char* name;
    std::string text;
    Pfad pfad;
    // Written as if at column 0; the edit adds the indentation. An entry may itself contain line
    // breaks, as a block scalar does.
    std::vector<std::string> zeilen;
    // Written behind the key when there are no lines, as in "k: []"; with lines given it does not
    // appear in the result.
    std::string einzeilig;
    std::optional<std::string> erwartet;
};

void PrintTo(const BlockFall& f, std::ostream* os) { *os << f.name; }

class BlockSetzenTest : public ::testing::TestWithParam<BlockFall> {};

TEST_P(BlockSetzenTest, Ergebnis) {
    const BlockFall& f = GetParam();
    auto d = lies(f.text);
    auto neu = d.block_setzen(f.pfad, f.zeilen, f.einzeilig);
    EXPECT_EQ(neu, f.erwartet) << f.name;
    liest_sich(neu);
}

// The lines go two columns deeper than their key: behind a dash at column 0 the key k stands at
// column 2, so "a: 1" goes to column 4. In the case with a path of two lines, the key pfad ends up
// at column 6 and its body at column 8. A comment below the old block stays, while one behind a
// flow list that spans lines goes with it. A key inside a flow mapping and an item of a flow list
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, BlockSetzenTest,
    ::testing::Values(
        BlockFall{"liste_ersetzen_kommentar_bleibt", "k:\n  - a\n  - b\n  - c\n  # nach\nx: 1\n", {S("k")}, {"- d"},
                  "[]", "k:\n  - d\n  # nach\nx: 1\n"},
        BlockFall{"leer_einzeilig", "k: [1]\n", {S("k")}, {}, "[]", "k: []\n"},
        BlockFall{"fehlender_schluessel", "a: 1\n", {S("b"), S("c")}, {"- x"}, "[]", "a: 1\nb:\n  c:\n    - x\n"},
        BlockFall{"nullwort", "k: ~\nz: 1\n", {S("k")}, {"- x"}, "[]", "k:\n  - x\nz: 1\n"},
        BlockFall{"nullwort_in_naechster_zeile", "k:\n  ~\nz: 1\n", {S("k")}, {}, "{}", "k: {}\nz: 1\n"},
        BlockFall{"im_listenposten_bleibt_der_strich", "- k: 1\n  m: 2\n", {I(0), S("k")}, {"a: 1"}, "",
                  "- k:\n    a: 1\n  m: 2\n"},
        BlockFall{"mehrzeiliger_pfad_im_favoriten", "s:\n  f: []\n", {S("s"), S("f")},
                  {"- name: n", "  pfad: " + yaml::skalar("a\nb", 2)}, "[]",
                  "s:\n  f:\n    - name: n\n      pfad: |-\n        a\n        b\n"},
        BlockFall{"fluss_eltern_geht_nicht", "a: {k: 1}\n", {S("a"), S("k")}, {"- x"}, "[]", std::nullopt},
        BlockFall{"index_geht_nicht", "l: [1]\n", {S("l"), I(0)}, {"- x"}, "[]", std::nullopt},
        BlockFall{"anker_geht_nicht", "a: &x [1]\nb: *x\n", {S("a")}, {"- x"}, "[]", std::nullopt},
        BlockFall{"crlf", "k: 1\r\nx: 2\r\n", {S("k")}, {"- a"}, "", "k:\n  - a\nx: 2\r\n"},
        BlockFall{"flussliste_ueber_zeilen", "k: [1,\n  2]  # alt\nx: 1\n", {S("k")}, {"- 3"}, "",
                  "k:\n  - 3\nx: 1\n"},
        BlockFall{"unter_schluessel_der_letzten_zeile", "editor:", {S("editor"), S("sprachen")}, {"md: markdown"}, "{}",
                  "editor:\n  sprachen:\n    md: markdown"},
        BlockFall{"leerer_text", "", {S("editor"), S("sprachen")}, {"md: markdown"}, "{}",
                  "editor:\n  sprachen:\n    md: markdown\n"},
        BlockFall{"ein_schluessel_ohne_zeilenende", "k: 1", {S("k")}, {"- a"}, "", "k:\n  - a"},
        BlockFall{"cr_allein_geht_nicht", "editor:\r  x: 1\r", {S("editor"), S("sprachen")}, {"md: markdown"}, "{}",
                  std::nullopt}));

// A value that fits the type is written plain, whatever quotes the old one had; one that does not
// fit is quoted so that it reads back as text. For integers the limit is 64 bits signed:
// 9223372036854775808 is one too many and gets quotes, -9223372036854775808 is the smallest that
// fits. Blanks around a number are dropped.
TEST(SkalarFuer, Tabelle) {
    struct F {
        const char* typ;
        const char* wert;
        // Style of the value being replaced. It decides between single and double quotes where
        // quotes are needed, but a line break turns single into double ones, since an escape such
        // as \n works just there.
        Stil alt;
        const char* aus;
    };
    for (const F& f : {
             F{"integer", "42", Stil::Schlicht, "42"},
             F{"integer", "4.2", Stil::Schlicht, "'4.2'"},
             F{"integer", "+5", Stil::Doppelt, "+5"},
             F{"integer", "9223372036854775808", Stil::Schlicht, "'9223372036854775808'"},
             F{"integer", "-9223372036854775808", Stil::Schlicht, "-9223372036854775808"},
             F{"", "it's", Stil::Einfach, "'it''s'"},
             F{"", "", Stil::Schlicht, "\"\""},
             F{"", "", Stil::Einfach, "''"},
             F{"", "", Stil::Doppelt, "\"\""},
             F{"number", " 1e3 ", Stil::Doppelt, "1e3"},
             F{"number", ".inf", Stil::Doppelt, ".inf"},
             F{"number", "-.Inf", Stil::Einfach, "-.Inf"},
             F{"number", ".NaN", Stil::Einfach, ".NaN"},
             // Plain inf and nan read back as strings: they are not numbers.
             F{"number", "inf", Stil::Doppelt, "\"inf\""},
             F{"number", "NaN", Stil::Einfach, "'NaN'"},
             F{"", "infinity", Stil::Doppelt, "\"infinity\""},
             F{"boolean", "true", Stil::Doppelt, "true"},
             F{"boolean", "yes", Stil::Schlicht, "yes"},
             F{"string", "42", Stil::Schlicht, "'42'"},
             F{"string", "x\"y", Stil::Doppelt, "\"x\\\"y\""},
             F{"", "a\nb", Stil::Einfach, "\"a\\nb\""},
             F{"", "a\xE2\x80\xA8" "b", Stil::Doppelt, "\"a\\u2028b\""},
             F{"", "abc", Stil::Block, "abc"},
             F{"", "false", Stil::Einfach, "false"},
         }) {
        const std::string aus = skalar_fuer(f.typ, f.wert, f.alt);
        EXPECT_EQ(aus, f.aus) << f.typ << " / " << f.wert;
        // A scalar is tried as the value of a key, the position it is meant for; the line feed
        // completes the line.
        liest_sich("k: " + aus + "\n");
    }
}

// Positions count characters and not bytes: ä takes two bytes but one position, so replacing from
// 0 to 1 removes it whole.
TEST(Ersetzen, ZeichenGrenzen) {
    auto d = lies("\xC3\xA4" "b: c\n");
    EXPECT_EQ(d.ersetzen(0, 1, "x"), "xb: c\n");
    // With ä at 0, the c is at 4, though it is byte 5. The 99 is cut to the end of the text, so
    // the final line feed goes too. The ä is still there because the call before did not change d.
    EXPECT_EQ(d.ersetzen(4, 99, "d"), "\xC3\xA4" "b: d");
}

// The result names the line after which a new member goes, counted from 0, and the column it
// starts at.
TEST(Einfuegestelle, Faelle) {
    auto d = lies("a:\n  b: 1\n  # gleich\nc: 2\nl:\n  -\n");
    auto t = lies("a:\n  b:\n    c: 1\n    # tiefer\n  # gleich\n");
    EXPECT_EQ(t.einfuegestelle({S("a")})->zeile, 3u);
    auto s = d.einfuegestelle({S("a")});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->einzug, 2u);
    EXPECT_EQ(s->zeile, 1u);  // a comment at the members' own indentation stops the walk
    auto w = d.einfuegestelle({});
    EXPECT_EQ(w->einzug, 0u);
    auto p = d.einfuegestelle({S("l"), I(0)});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->zeile, 5u);
    // An empty item has no key to take the column from, so it is the dash's column plus two: 2 + 2
    // = 4. The new key goes on the line below the dash.
    EXPECT_EQ(p->einzug, 4u);
    EXPECT_FALSE(d.einfuegestelle({S("x")}));
}

TEST(Setzen, MehrzeiligerWertLiestSichZurueck) {
    for (const std::string text : {"a:\n  b:\n    c: x\n", "l:\n  - c: x\n", "c: x\n"}) {
        auto d = lies(text);
        // The path is chosen by the first letter of the text, so a new text in the loop needs a
        // matching branch here. The key c then stands at column 4 in the first two texts and at
        // column 0 in the last.
        const Pfad pfad = text.starts_with("l") ? Pfad{S("l"), I(0), S("c")}
                          : text.starts_with("a") ? Pfad{S("a"), S("b"), S("c")}
                                                  : Pfad{S("c")};
        // Besides a plain two-line text there are a leading blank, an empty line in the middle and
        // two line breaks at the end; in a block text these depend on the indicator, the
        // indentation and the chomping sign.
        for (const std::string wert : {"eins\nzwei", " vorn\nhinten\n", "a\n\nb", "x\n\n"}) {
            auto neu = d.setzen(pfad, yaml::skalar(wert));
            ASSERT_TRUE(neu);
            liest_sich(neu);
            auto n = Dokument::lesen(*neu);
            ASSERT_TRUE(n) << *neu;
            ASSERT_NE(n->knoten(pfad), nullptr);
            EXPECT_EQ(n->knoten(pfad)->text, wert) << *neu;
        }
    }
}

// An indentation indicator is one digit from 1 to 9. The comment at column 12 in the last check
// would push the body to column 13, and its leading blank makes an indicator necessary, so the
// edit is refused.
TEST(Setzen, BlockGehtTieferAlsFolgendeKommentare) {
    // A comment line below the value that is indented as deep as the block's body would become part of
    // the text: the body goes one column deeper than such lines (the indicator grows with it).
    struct F {
        std::string text;
        Pfad pfad;
        std::string wert;
        std::string erwartet;
    };
    // In the first case the body would stand at column 2 like the comment, so it goes to 3. In the
    // third the comment is at column 4: the body goes to 5, the indicator says 5, and " vorn" gets
    // six blanks with its own. The fourth shows that a blank line in between does not shield the
    // text from the comment.
    const F faelle[] = {
        {"a: x\n  # Hinweis\nb: 1\n", {S("a")}, "z\n", "a: |\n   z\n  # Hinweis\nb: 1\n"},
        {"fehler:\n  # blinken: 3\n  # ton: Basso\nb: 1\n", {S("fehler")}, "t\nu",
         "fehler: |-\n   t\n   u\n  # blinken: 3\n  # ton: Basso\nb: 1\n"},
        {"a: x  # hinten\n    # tief\n", {S("a")}, " vorn\nz", "a: |5-  # hinten\n      vorn\n     z\n    # tief\n"},
        {"a: 1\n\n    # tief\n", {S("n")}, "x\n", "a: 1\nn: |\n     x\n\n    # tief\n"},
        {"s:\n  # k: 1\n    # tief\n", {S("s"), S("k")}, "x\ny", "s:\n  k: |-\n     x\n     y\n    # tief\n"},
        {"l:\n  - x\n    # tief\n", {S("l"), I(0)}, "a\nb", "l:\n  - |-\n     a\n     b\n    # tief\n"},
    };
    for (const auto& f : faelle) {
        auto neu = lies(f.text).setzen(f.pfad, yaml::skalar(f.wert));
        ASSERT_TRUE(neu) << f.text;
        EXPECT_EQ(*neu, f.erwartet);
        auto n = Dokument::lesen(*neu);
        ASSERT_TRUE(n) << *neu;
        ASSERT_NE(n->knoten(f.pfad), nullptr) << *neu;
        // Had the body taken in the comment, the text read back would be longer than the value
        // given.
        EXPECT_EQ(n->knoten(f.pfad)->text, f.wert) << *neu;
    }
    // Deeper than an indicator can say: nothing.
    EXPECT_FALSE(lies("a: x\n            # sehr tief\n").setzen({S("a")}, yaml::skalar(" a\nb")));
}

TEST(Setzen, BlockAmTextendeOhneZeilenende) {
    // A block text written at the end of a text without a final line break gets one: its own last
    // line break is part of the value.
    EXPECT_EQ(lies("a: 1").setzen({S("a")}, yaml::skalar("x\n")), "a: |\n  x\n");
    // Two line breaks are added here: one that ends the old last line before b can follow, and one
    // that belongs to the value. A plain value in the same place leaves the text without a final
    // break.
    EXPECT_EQ(lies("a: 1").setzen({S("b")}, yaml::skalar("x\n")), "a: 1\nb: |\n  x\n");
    EXPECT_EQ(lies("a:").setzen({S("a")}, yaml::skalar("x\n")), "a: |\n  x\n");
    // The break is needed even when the block text sits inside one of the lines handed over, here
    // as the value of t.
    EXPECT_EQ(lies("a: 1").block_setzen({S("a")}, {"t: " + yaml::skalar("x\n")}, "{}"), "a:\n  t: |\n    x\n");
    // A block text that ends the file without a line break would gain one from any line added after it;
    // its value would change, so nothing is added.
    const Dokument d = lies("a: |\n  x");
    // Read as it stands, a has the text "x"; a line added below would need a break after the x,
    // and | would keep it, giving "x\n".
    EXPECT_FALSE(d.setzen({S("b")}, "1"));
    EXPECT_FALSE(d.kommentar_einfuegen({}, {"b: 1"}));
    // The same holds for a block text as the last item of a list.
    EXPECT_FALSE(lies("l:\n  - |\n    x").anhaengen({S("l")}, {"y"}));
    // With |- the final break is dropped on reading, so a stays "x" with or without it and the key
    // can be added.
    EXPECT_EQ(lies("a: |-\n  x").setzen({S("b")}, "1"), "a: |-\n  x\nb: 1");
}

}  // namespace
