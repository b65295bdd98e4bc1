#include <gtest/gtest.h>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

Glied schluessel(std::string k, std::size_t von, std::size_t bis) { return Glied{GliedArt::Schluessel, k, 0, von, bis}; }
Glied index(std::size_t i, std::size_t von, std::size_t bis) { return Glied{GliedArt::Index, {}, i, von, bis}; }
Glied kommentar(std::string t, std::size_t von, std::size_t bis) { return Glied{GliedArt::Kommentar, t, 0, von, bis}; }

TEST(Glieder, AbbildungMitKommentaren) {
    auto d = lies("a: 1\n# ueber b\n#   zweite\n# timeout: 5\n# Neu in 2.1\nb:\n  c: 2\n\n");
    auto g = d.glieder({});
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, (std::vector<Glied>{schluessel("a", 0, 0), kommentar("ueber b\n  zweite", 1, 2), schluessel("b", 5, 6)}));
}

TEST(Glieder, ListeUndLeereWerte) {
    auto d = lies("l:\n  - name: a\n    pfad: b\n  - name: c\nf: [1, 2]\ne:\n  # frei\nx: 1\n");
    EXPECT_EQ(*d.glieder({S("l")}), (std::vector<Glied>{index(0, 1, 2), index(1, 3, 3)}));
    EXPECT_FALSE(d.glieder({S("f")}));
    EXPECT_EQ(*d.glieder({S("e")}), (std::vector<Glied>{kommentar("frei", 6, 6)}));
    EXPECT_FALSE(d.glieder({S("x")}));
    EXPECT_FALSE(d.glieder({S("fehlt")}));
}

struct Fall {
    const char* name;
    std::string text;
    Pfad pfad;
    std::vector<std::size_t> ordnung;
    bool liste;  // liste_ordnen instead of glieder_ordnen
    std::optional<std::string> erwartet;
    bool zurueck_gleich = true;  // ordering back restores the text (not when lines between members move)
};

void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class OrdnenTest : public ::testing::TestWithParam<Fall> {};

TEST_P(OrdnenTest, Ergebnis) {
    const Fall& f = GetParam();
    auto d = lies(f.text);
    auto neu = f.liste ? d.liste_ordnen(f.pfad, f.ordnung) : d.glieder_ordnen(f.pfad, f.ordnung);
    EXPECT_EQ(neu, f.erwartet) << f.name;
    liest_sich(neu);
    if (!neu) return;
    // Ordering back gives the original text.
    std::vector<std::size_t> zurueck(f.ordnung.size());
    for (std::size_t i = 0; i < f.ordnung.size(); ++i) zurueck[f.ordnung[i]] = i;
    auto n = lies(*neu);
    auto wieder = f.liste ? n.liste_ordnen(f.pfad, zurueck) : n.glieder_ordnen(f.pfad, zurueck);
    if (f.zurueck_gleich) EXPECT_EQ(wieder, f.text) << f.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, OrdnenTest,
    ::testing::Values(
        Fall{"liste_mit_leerzeile", "- a\n\n- b\n", {}, {1, 0}, true, "- b\n- a\n\n", false},
        Fall{"liste_kommentar_danach_bleibt", "l:\n  - x\n  # zu x\n  - y\n# ende\n", {S("l")}, {1, 0}, true,
             "l:\n  - y\n  - x\n  # zu x\n# ende\n", false},
        Fall{"liste_crlf", "- a\r\n- b\r\n", {}, {1, 0}, true, "- b\r\n- a\r\n"},
        Fall{"liste_fluss_geht_nicht", "l: [1, 2]\n", {S("l")}, {1, 0}, true, std::nullopt},
        Fall{"liste_falsche_laenge", "- a\n- b\n", {}, {0}, true, std::nullopt},
        Fall{"liste_doppelt", "- a\n- b\n", {}, {0, 0}, true, std::nullopt},
        Fall{"posten_strich_wandert", "- name: x\n  pfad: y\n", {I(0)}, {1, 0}, false, "- pfad: y\n  name: x\n"},
        Fall{"posten_kommentar_zuerst_geht_nicht", "- name: x\n  # k\n  pfad: y\n", {I(0)}, {1, 0, 2}, false,
             std::nullopt},
        Fall{"abbildung_mit_kommentarblock", "# Kopf\na: 1\n\n# zu b\nb: 2\n", {}, {0, 2, 3, 1}, false,
             "# Kopf\n\n# zu b\nb: 2\na: 1\n"},
        Fall{"verschachtelt", "s:\n  x: 1\n  y:\n    z: 2\nt: 3\n", {S("s")}, {1, 0}, false,
             "s:\n  y:\n    z: 2\n  x: 1\nt: 3\n"},
        Fall{"bom_bleibt_vorn", "\xEF\xBB\xBF" "a: 1\nb: 2\n", {}, {1, 0}, false, "\xEF\xBB\xBF" "b: 2\na: 1\n"},
        Fall{"anker_geht_nicht", "a: &x 1\nb: *x\n", {}, {1, 0}, false, std::nullopt}));

TEST(GliederOrdnen, BlockVorTieferenZeilen) {
    // Lines travel with the member below them; a block text that comes to stand right above deeper
    // comment lines would take them into its text. Such an order gives nothing.
    const Dokument d = lies("b: |\n  z\nc: 2\n    # y: 1\na: 1\n");
    EXPECT_FALSE(d.glieder_ordnen({}, {0, 2, 1}));
    // A kept blank line of a block text stays with the member below it: the text would lose it.
    EXPECT_FALSE(lies("a: 1\nb: |+\n  z\n\nc: 2\n").glieder_ordnen({}, {1, 0, 2}));
    auto gut = d.glieder_ordnen({}, {2, 0, 1});
    ASSERT_TRUE(gut);
    EXPECT_EQ(*gut, "    # y: 1\na: 1\nb: |\n  z\nc: 2\n");
    // After the last member: deeper lines after the list stay behind the list.
    const Dokument l = lies("l:\n  - |\n    z\n  - x\n      # tief\n");
    EXPECT_FALSE(l.liste_ordnen({S("l")}, {1, 0}));
}

}  // namespace
