/*
 * Checks adding items to YAML lists and removing members by comparing whole texts. Two tables feed
 * one parameterised test, which reads a text, makes the edit at a path and compares the outcome;
 * an empty optional stands for a refused edit. The outcome also goes to liest_sich, refused ones
 * included. The later tests read the new text again and look up the appended item, so they check
 * the value that comes back and not just the layout. An edit returns a new text, so a following
 * edit needs that text read as a new document.
 */
#include <gtest/gtest.h>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

// One row serves either operation: with lines given, the path names the list to extend, without
// them the member to take out. A nullopt in the last field means that the edit has to be refused.
struct Fall {
    const char* name;
    std::string text;
    Pfad pfad;
    std::vector<std::string> zeilen;  // empty: remove instead of append
    std::optional<std::string> erwartet;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Fall;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class ListeTest : public ::testing::TestWithParam<Fall> {};

TEST_P(ListeTest, Ergebnis) {
    const Fall& f = GetParam();
    auto d = lies(f.text);
    // An empty vector selects the removal, so a row cannot express appending nothing. The path
    // {S("l"), I(1)} without lines takes out the second item of l.
    auto neu = f.zeilen.empty() ? d.entfernen(f.pfad) : d.anhaengen(f.pfad, f.zeilen);
    EXPECT_EQ(neu, f.erwartet) << f.name;
    liest_sich(neu);
}

// A new item takes the dash column of the list: dashes at column 4 give "    - y", even where the
// old item has three blanks after its dash. It goes behind the last item and before blank lines
// and comments that follow the list. An empty value, ~, null or [] turns into a block list, and
// the comment behind ~ stays; a flow list with items, a mapping and an alias are refused. Missing
// keys on the path are created. The added line ends in a bare line feed even in a CR LF text.
INSTANTIATE_TEST_SUITE_P(
    Anhaengen, ListeTest,
    ::testing::Values(
        Fall{"block_liste", "l:\n  - name: x\n    pfad: y\n\n# danach\n", {S("l")}, {"name: a", "pfad: b"},
             "l:\n  - name: x\n    pfad: y\n  - name: a\n    pfad: b\n\n# danach\n"},
        Fall{"leere_flussliste", "liste: []\nx: 1\n", {S("liste")}, {"a"}, "liste:\n  - a\nx: 1\n"},
        Fall{"flussliste_mit_posten_geht_nicht", "l: [1]\n", {S("l")}, {"a"}, std::nullopt},
        Fall{"abbildung_geht_nicht", "l:\n  a: 1\n", {S("l")}, {"a"}, std::nullopt},
        Fall{"anker_geht_nicht", "l: &x [1]\nm: *x\n", {S("m")}, {"a"}, std::nullopt},
        Fall{"neuer_schluessel", "a:\n  b: 1\nz: 2\n", {S("a"), S("neu")}, {"x"},
             "a:\n  b: 1\n  neu:\n    - x\nz: 2\n"},
        Fall{"neuer_schluessel_verschachtelt", "a: 1\n", {S("n"), S("m")}, {"x"}, "a: 1\nn:\n  m:\n    - x\n"},
        Fall{"leerer_wert", "a:\n  l:\n  z: 1\n", {S("a"), S("l")}, {"x"}, "a:\n  l:\n    - x\n  z: 1\n"},
        Fall{"nullwort", "l: ~  # leer\n", {S("l")}, {"x"}, "l:  # leer\n  - x\n"},
        Fall{"nullwort_null", "l: null\n", {S("l")}, {"name: x", "y: 1"}, "l:\n  - name: x\n    y: 1\n"},
        Fall{"leerer_text", "", {S("l")}, {"x"}, "l:\n  - x\n"},
        Fall{"spalte_zwei", "a:\n  - x\n", {S("a")}, {"y"}, "a:\n  - x\n  - y\n"},
        Fall{"eingerueckte_liste_ohne_einzug", "a:\n- x\n", {S("a")}, {"y"}, "a:\n- x\n- y\n"},
        Fall{"crlf", "l:\r\n  - x\r\n", {S("l")}, {"y"}, "l:\r\n  - x\r\n  - y\n"},
        Fall{"strich_mit_abstand", "l:\n    -   x\n", {S("l")}, {"y"}, "l:\n    -   x\n    - y\n"},
        Fall{"bom_neue_liste", "\xEF\xBB\xBF" "a: 1\n", {S("l")}, {"x"}, "\xEF\xBB\xBF" "a: 1\nl:\n  - x\n"},
        Fall{"im_fluss_eltern_geht_nicht", "a: {l: }\n", {S("a"), S("l")}, {"x"}, std::nullopt},
        Fall{"mehrzeiliger_wert", "l:\n  - pfad: x\n", {S("l")}, {"pfad: " + yaml::skalar("a\nb")},
             "l:\n  - pfad: x\n  - pfad: |-\n      a\n      b\n"}));

// The member's own lines go, while a comment above it and a blank line below it stay. Behind a
// dash the line cannot simply go, since the dash belongs to the item: the next key moves up to it,
// and if there is none, {} keeps the item a mapping. A byte order mark stays in front when the
// first key goes. A member of a flow mapping, a missing key, the empty path and an inner item on
// its parent's dash line are refused.
INSTANTIATE_TEST_SUITE_P(
    Entfernen, ListeTest,
    ::testing::Values(
        Fall{"zweiter_posten", "l:\n  - a\n  - b:\n      c: 1\n  - d\n", {S("l"), I(1)}, {}, "l:\n  - a\n  - d\n"},
        Fall{"erster_schluessel_zieht_nach", "- name: x\n  pfad: y\n", {I(0), S("name")}, {}, "- pfad: y\n"},
        Fall{"letzter_schluessel_laesst_leere_abbildung", "- pfad: y\n- z\n", {I(0), S("pfad")}, {}, "- {}\n- z\n"},
        Fall{"verschachtelt_mit_kommentar", "# zu a\na:\n  b: 1\n  c: 2\n\n# nach\nd: 1\n", {S("a")}, {},
             "# zu a\n\n# nach\nd: 1\n"},
        Fall{"drei_leerzeichen_einzug", "a:\n   b: 1\n   c:\n      - x\n\n   d: 2\n", {S("a"), S("c")}, {},
             "a:\n   b: 1\n\n   d: 2\n"},
        Fall{"erster_schluessel_bom", "\xEF\xBB\xBF" "a: 1\nb: 2\n", {S("a")}, {}, "\xEF\xBB\xBF" "b: 2\n"},
        Fall{"fluss_geht_nicht", "a: {b: 1}\n", {S("a"), S("b")}, {}, std::nullopt},
        Fall{"fehlt", "a: 1\n", {S("b")}, {}, std::nullopt},
        Fall{"leerer_pfad", "a: 1\n", {}, {}, std::nullopt},
        Fall{"letzte_zeile_ohne_zeilenende", "a: 1\nb: 2", {S("b")}, {}, "a: 1\n"},
        Fall{"crlf", "a: 1\r\nb: 2\r\nc: 3\r\n", {S("b")}, {}, "a: 1\r\nc: 3\r\n"},
        Fall{"bom", "\xEF\xBB\xBF" "a: 1\nb: 2\n", {S("b")}, {}, "\xEF\xBB\xBF" "a: 1\n"},
        Fall{"innerer_posten_auf_fremder_zeile", "- - a\n  - b\n", {I(0), I(0)}, {}, std::nullopt},
        // The second document would become the first.
        Fall{"zweites_dokument_rueckt_nicht_auf", "a: 1\n---\nb: 2\n", {S("a")}, {}, std::nullopt},
        Fall{"einziger_schluessel", "# k\na: 1\n", {S("a")}, {}, "# k\n"}));

TEST(Entfernen, ZweimalImPosten) {
    auto d = lies("- name: x\n  pfad: y\n");
    auto eins = d.entfernen({I(0), S("name")});
    ASSERT_TRUE(eins);
    // The first removal left "- pfad: y", so this one meets the last key and has to leave {}. It
    // works on a document read from the new text, because d still describes the old one.
    auto zwei = lies(*eins).entfernen({I(0), S("pfad")});
    EXPECT_EQ(zwei, "- {}\n");
}

}  // namespace

TEST(Anhaengen, TextPostenZaehltVomStrich) {
    // An item that is a text on its own: the indentation indicator and the body count from the dash, as
    // for a value set into an item; an item that is a mapping counts from its keys.
    for (const std::string text : {"l:\n  - a\n", "l:\n- a\n", "a:\n  l:\n    - x\n  z: 1\n", "l: []\n"}) {
        // The path follows from the first letter: the text beginning with a holds l below a, the
        // others have l at the root. A text added to the loop has to fit this.
        const Pfad pfad = text.starts_with("a") ? Pfad{S("a"), S("l")} : Pfad{S("l")};
        // A reader that takes the indentation from the first line would count a leading blank as
        // part of it, so such texts need an indicator. A leading line break puts an empty line
        // before the first one with text.
        for (const std::string wert : {" vorn\nhinten", "\nvorn", "\n\nb\n", "  zwei\n"}) {
            for (const bool als_schluessel : {false, true}) {
                const std::string zeile = als_schluessel ? "name: " + yaml::skalar(wert) : yaml::skalar(wert);
                auto neu = lies(text).anhaengen(pfad, {zeile});
                ASSERT_TRUE(neu) << text << zeile;
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n) << *neu;
                const Knoten* l = n->knoten(pfad);
                ASSERT_TRUE(l && l->art == Art::Liste) << *neu;
                Pfad posten = pfad;
                // The item just added is the last one: index 1 after one old item, index 0 in the
                // list that was [].
                posten.push_back(I(l->elemente.size() - 1));
                if (als_schluessel) posten.push_back(S("name"));
                ASSERT_NE(n->knoten(posten), nullptr) << *neu;
                EXPECT_EQ(n->knoten(posten)->text, wert) << *neu;
            }
        }
    }
    // The dash stands at column 2 and the indicator 2 counts from there, so the body begins at
    // column 4. The line " vorn" keeps its own blank and gets five, "hinten" gets four.
    EXPECT_EQ(lies("l:\n  - a\n").anhaengen({S("l")}, {yaml::skalar(" vorn\nhinten")}),
              "l:\n  - a\n  - |2-\n     vorn\n    hinten\n");
}

namespace {

// Awkward texts appended as list items, alone, as a key's value inside the item and as the written
// scalar's lines handed over one by one, to lists of every placement: each item reads back as exactly
// the text given.
TEST(Anhaengen, UnbequemeTexteKommenZurueck) {
    // Beginnings that YAML could take for something else: blanks for indentation, " #" for a
    // comment, "- " for an item, "x: " for a key, a quote for a quoted scalar.
    const std::vector<std::string> werte = {" x\ny",     "\n x",       "  zwei\n", " x\n\ny",  "x\n y",  " x\ny\n",
                                            "\tx\ny",    " #x\n- y",   " - x\ny",  " x: y\nz", " ä\nö",  "x  \ny",
                                            " x\n  y\n", "\n\n  y",    " ",        "\n",       "'q'\n x"};
    // The path leads to the list as it stands after the append; before it the list may be missing,
    // as with "a: 1" and the path l. An empty path means a list at the root.
    struct Ort {
        std::string text;
        Pfad pfad;
    };
    const std::vector<Ort> orte = {
        {"l:\n  - a\n", {S("l")}},
        {"l:\n- a\n", {S("l")}},
        {"a:\n  l:\n    - x\n  z: 1\n", {S("a"), S("l")}},
        {"a:\n  l:\n  - x\n", {S("a"), S("l")}},
        {"- a\n", {}},
        {"- - a\n", {I(0)}},
        {"- l:\n  - a\n", {I(0), S("l")}},
        {"- n: 1\n  l:\n    - a\n", {I(0), S("l")}},
        {"l: []\n", {S("l")}},
        {"l:\n", {S("l")}},
        {"l: ~\n", {S("l")}},
        {"a: 1\n", {S("l")}},
        {"a:\n  b: 1\n", {S("a"), S("l")}},
        {"", {S("l")}},
        {"l:\n  - a", {S("l")}},
    };
    for (const Ort& o : orte)
        for (const std::string& wert : werte)
            for (const int form : {0, 1, 2}) {
                const bool als_schluessel = form == 1;
                const std::string zeile = als_schluessel ? "name: " + yaml::skalar(wert) : yaml::skalar(wert);
                std::vector<std::string> zeilen{zeile};
                if (form == 2) {
                    zeilen.clear();
                    // Splits at line feeds and keeps the last piece even if it is empty: "a\nb\n"
                    // gives "a", "b" and "". Joined again, the pieces are the scalar unchanged.
                    // The break has to come before the step to b + 1, which would wrap round from
                    // npos to 0 and start over.
                    for (std::size_t a = 0;;) {
                        const auto b = zeile.find('\n', a);
                        zeilen.push_back(zeile.substr(a, b == std::string::npos ? std::string::npos : b - a));
                        if (b == std::string::npos) break;
                        a = b + 1;
                    }
                }
                // Adds place, scalar and form to a failure in this scope, also to one raised
                // inside liest_sich.
                SCOPED_TRACE("‹" + o.text + "› ‹" + zeile + "› " + std::to_string(form));
                auto neu = lies(o.text).anhaengen(o.pfad, zeilen);
                ASSERT_TRUE(neu);
                liest_sich(neu);
                auto n = Dokument::lesen(*neu);
                ASSERT_TRUE(n) << *neu;
                const Knoten* l = n->knoten(o.pfad);
                ASSERT_TRUE(l && l->art == Art::Liste) << *neu;
                Pfad posten = o.pfad;
                posten.push_back(I(l->elemente.size() - 1));
                // With a key the item is a mapping, so the text sits one step below the item.
                if (als_schluessel) posten.push_back(S("name"));
                const Knoten* k = n->knoten(posten);
                ASSERT_NE(k, nullptr) << *neu;
                EXPECT_EQ(k->text, wert) << *neu;
            }
}

}  // namespace
