/*
 * Tests the editor's YAML language object through its public calls: the indentation after a line,
 * the fixed answers, and the check of a text given whole or in pieces. The path given with a text
 * decides how it is checked. An ordinary path gets a plain YAML check, while the settings and
 * favourites in the configuration folder are read as records, with messages of their own. The
 * tests of those two files share a fixture that supplies the folder.
 */
#include "lk-app/editor/sprachen/yaml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "lk-app/editor/sprache.h"
#include "lk-vfs/lib.h"

namespace yaml = editor::sprachen::yaml;

namespace {

// `erwartet` is the whole indentation of the new line, not what is added: four spaces before an
// open key give six.
struct EinzugFall {
    std::string zeile;
    std::string erwartet;
};

class YamlEinzug : public ::testing::TestWithParam<EinzugFall> {};

TEST_P(YamlEinzug, NeueZeile) {
    // The quotes make blanks at either end of the line visible when a case fails.
    EXPECT_EQ(yaml::Yaml().neuer_einzug(GetParam().zeile), GetParam().erwartet) << "„" << GetParam().zeile << "“";
}

// A key left open, or ending in a bare "|" or ">", adds two spaces: "  text: >" goes from 2 to 4,
// but "  text: |-" stays at 2. After "  - name: a" the new line stands under `name`, at 4, while a
// plain list value keeps the 2 of its dash. A leading tab counts for nothing, so "\tschluessel:"
// gives 0 + 2. A "#" begins a comment only after a blank, and a no-break space behind the colon
// still leaves the key open.
INSTANTIATE_TEST_SUITE_P(Tabelle, YamlEinzug,
                         ::testing::Values(EinzugFall{"    schluessel:", "      "},
                                           EinzugFall{"  schluessel: wert", "  "},
                                           EinzugFall{"text: |", "  "},
                                           EinzugFall{"  text: >", "    "},
                                           EinzugFall{"  text: |-", "  "},
                                           EinzugFall{"schluessel:   # Kommentar", "  "},
                                           EinzugFall{"schluessel:#kein Kommentar", ""},
                                           EinzugFall{"  - name: a", "    "},
                                           EinzugFall{"  - wert", "  "},
                                           EinzugFall{"  - ", "  "},
                                           EinzugFall{"- liste:", "  "},
                                           EinzugFall{"\tschluessel:", "  "},
                                           EinzugFall{"\t  wert", ""},
                                           EinzugFall{"  größe:\xC2\xA0", "    "},
                                           EinzugFall{"", ""}));

TEST(YamlSprache, FesteAntworten) {
    const yaml::Yaml y;
    EXPECT_EQ(y.name(), "YAML");
    EXPECT_EQ(y.tab(), "  ");
    EXPECT_TRUE(y.prueft());
    EXPECT_TRUE(y.hat_formular());
    EXPECT_TRUE(y.hat_schema());
    EXPECT_EQ(y.baum(), 0);
    EXPECT_EQ(y.faerben_bis(), editor::sprache::UNBEGRENZT);
    // Having a schema form does not make every text one: an ordinary mapping is turned down.
    EXPECT_FALSE(y.fuer_schema("a: 1\n"));
    const auto spannen = y.faerben("schluessel: \"wert\" # k\n");
    EXPECT_FALSE(spannen.empty());
}

TEST(YamlSprache, GewoehnlicheDatei) {
    const yaml::Yaml y;
    EXPECT_EQ(y.pruefen("a: 1\nb: [x, y]\n", "/tmp/x.yaml"), editor::sprache::Pruefung::gut("YAML in Ordnung"));
    // An empty text is valid YAML, and an empty path (a text without a file) counts as an ordinary
    // file.
    EXPECT_EQ(y.pruefen("", ""), editor::sprache::Pruefung::gut("YAML in Ordnung"));
    const auto p = y.pruefen("a: 1\nb: [x,\nc: 2\n", "");
    EXPECT_FALSE(p.in_ordnung);
    EXPECT_TRUE(p.zeile.has_value());
    EXPECT_FALSE(p.text.empty());
}

// A text given as pieces (a long text's store) is checked as the whole would be, wherever the pieces part, also
// within a character or the byte order mark; nothing is put together.
TEST(YamlSprache, StueckeWieGanz) {
    const yaml::Yaml y;
    for (const std::string text : {"a: 1\nb: [x, y]\n", "a: 1\nb: [x,\nc: 2\n", "\xEF\xBB\xBFa: ä\na: ö\n", "---\na: 1\n---\n- x\n",
                                   "a: 1\n  b: 2\n", ""}) {
        // The whole is checked with an empty path and the pieces with one in /tmp. Both are
        // ordinary, so the results must be equal.
        const auto ganz = y.pruefen(text, "");
        // The end is included, so the first and the last piece are each empty once, and the empty
        // text still gets one round.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const std::string_view t = text;
            // The empty piece in the middle must not be taken for the end of the text.
            const std::string_view teile[] = {t.substr(0, i), "", t.substr(i)};
            EXPECT_EQ(y.pruefen_stuecke(teile, "/tmp/x.yaml"), ganz) << text << " geteilt bei " << i;
        }
    }
}

class EigeneDateien : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared.
    lktest::KonfigOrdner konfig;
    std::string einstellungen = (konfig / "einstellungen.yaml").string();
    std::string favoriten = (konfig / "favoriten.yaml").string();
};

TEST_F(EigeneDateien, ErkennungDerDateien) {
    // Not there yet: only the exact spelling counts.
    EXPECT_EQ(yaml::inhalt_fuer(einstellungen), yaml::Einstellungen);
    EXPECT_EQ(yaml::inhalt_fuer(konfig.ordner().string() + "//einstellungen.yaml"), yaml::Einstellungen);
    // With no file to compare, "x/.." is not resolved, so the path counts as ordinary; the doubled
    // slash above does no harm.
    EXPECT_EQ(yaml::inhalt_fuer(konfig.ordner().string() + "/x/../einstellungen.yaml"), yaml::Gewoehnlich);
    EXPECT_EQ(yaml::inhalt_fuer(favoriten), yaml::Favoriten);
    EXPECT_EQ(yaml::inhalt_fuer("/tmp/einstellungen.yaml"), yaml::Gewoehnlich);
    EXPECT_EQ(yaml::inhalt_fuer(""), yaml::Gewoehnlich);

    konfig.datei("einstellungen.yaml", "");
    // The system can follow "x/.." only if `x` exists. Now both spellings lead to one existing
    // file and are recognised as the same.
    std::filesystem::create_directories(konfig / "x");
    EXPECT_EQ(yaml::inhalt_fuer(konfig.ordner().string() + "/x/../einstellungen.yaml"), yaml::Einstellungen);
    lktest::TestOrdner t;
    // The link has another name and lies in another folder, so only the file it leads to can give
    // it away.
    const auto link = t.pfad() / "verweis.yaml";
    std::filesystem::create_symlink(einstellungen, link);
    EXPECT_EQ(yaml::inhalt_fuer(link.string()), yaml::Einstellungen);
    EXPECT_TRUE(lk_vfs::gleiche_datei(link.string(), einstellungen));
    EXPECT_FALSE(lk_vfs::gleiche_datei(link.string(), favoriten));
}

TEST_F(EigeneDateien, EinstellungenWerdenAlsSatzGelesen) {
    const yaml::Yaml y;
    const auto gut = editor::sprache::Pruefung::gut("Einstellungen in Ordnung");
    // The path only selects the kind of check; the text comes from the argument, and this test
    // writes no settings file.
    EXPECT_EQ(y.pruefen("", einstellungen), gut);
    EXPECT_EQ(y.pruefen("# nur ein Kommentar\n---\n", einstellungen), gut);
    EXPECT_EQ(y.pruefen("editor:\n  sprachen:\n    py: text\n", einstellungen), gut);

    // Plain YAML, but a key the settings do not know.
    const std::string unbekannt = "editor:\n  sprachen: {}\ngibtsnicht: 1\n";
    EXPECT_EQ(y.pruefen(unbekannt, "/tmp/andere.yaml"), editor::sprache::Pruefung::gut("YAML in Ordnung"));
    const auto p = y.pruefen(unbekannt, einstellungen);
    EXPECT_FALSE(p.in_ordnung);
    // Lines count from 1: `gibtsnicht` stands below `editor:` and `sprachen:`.
    EXPECT_EQ(p.zeile, 3u);
    EXPECT_NE(p.text.find("gibtsnicht"), std::string::npos) << p.text;

    const auto syntax = y.pruefen("editor: [\n", einstellungen);
    EXPECT_FALSE(syntax.in_ordnung);
}

// The program's own files are read into their records, whole.
TEST_F(EigeneDateien, NichtInStuecken) {
    // Joined, the pieces are well-formed YAML, so it is the path that rules out a check in pieces.
    const std::string_view teile[] = {"editor:\n", "  sprachen: {}\n"};
    EXPECT_FALSE(yaml::Yaml().pruefen_stuecke(teile, einstellungen));
    EXPECT_FALSE(yaml::Yaml().pruefen_stuecke(teile, favoriten));
}

TEST_F(EigeneDateien, FavoritenWerdenGezaehlt) {
    const yaml::Yaml y;
    const std::string drei = "favoriten:\n"
                             "  - name: Heim\n    pfad: /home\n"
                             "  - name: Tmp\n    pfad: /tmp\n"
                             "  - art: trenner\n    beschriftung: Server\n    name: ''\n    pfad: ''\n";
    EXPECT_EQ(y.pruefen(drei, favoriten), editor::sprache::Pruefung::gut("Favoriten in Ordnung (3)"));
    EXPECT_EQ(y.pruefen("# leer\n", favoriten), editor::sprache::Pruefung::gut("Favoriten in Ordnung (0)"));
    // A key the favourites record does not know is reported where it stands.
    const auto p = y.pruefen("favoriten:\n  - name: Heim\n    gibtsnicht: 1\n", favoriten);
    EXPECT_FALSE(p.in_ordnung) << p.text;
    EXPECT_EQ(p.zeile, 3u) << p.text;
}

TEST(YamlSprache, ErkennungUndObjekt) {
    // Made from the kind alone and used through the general language interface, the object must
    // answer as the YAML one does.
    const auto s = editor::sprache::aus_art({editor::sprache::Art::Yaml}, "a: 1\n");
    EXPECT_EQ(s->name(), "YAML");
    EXPECT_EQ(s->pruefen("a: 1\n", ""), editor::sprache::Pruefung::gut("YAML in Ordnung"));
}

}  // namespace
