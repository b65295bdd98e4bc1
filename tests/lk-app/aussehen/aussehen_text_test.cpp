/*
 * Tests the way from an Aussehen to commented YAML and the helpers around that text. als_yaml
 * fills in defaults and brings sizes into range, so its output can be read again by block_lesen
 * but spells out what was unset before. pruefen reports bad values as messages, hex and gueltig
 * judge colour strings, and teil_zeilen cuts one part out of the written text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lk-app/aussehen/aussehen.h"
#include "lk-app/aussehen/aussehen_profil.h"

using aussehen::Aussehen;

namespace {

TEST(AussehenText, VorgabeBlock) {
    const std::string t = aussehen::als_yaml(Aussehen{});
    EXPECT_TRUE(t.starts_with("# Aussehen der Listen. Farben je Element für die helle und die dunkle Darstellung:\n"));
    for (std::string_view teil : {
             "aussehen:\n",
             "  profil: ''\n",
             "  vorlage: macos\n  farben:\n    hintergrund:\n      hell: vorlage\n      dunkel: vorlage\n",
             "    rahmen:\n      hell: vorlage\n      dunkel: vorlage\n",
             "  dateitypen:\n    - name: Archive\n      muster: '*.zip, *.7z, *.tar, *.tar.*, *.tgz, *.rar'\n"
             "      hell: '#c45a00'\n      dunkel: '#ff9f43'\n",
             "  # Größen in Punkt: liste 9–24, reiter 9–15, ansicht 9–24, leisten 10–14.\n",
             "  schriften:\n    liste: system\n    liste_groesse: 13\n    reiter: wie_liste\n    reiter_groesse: 11\n"
             "    ansicht: system_mono\n    ansicht_groesse: 12.5\n    leisten_groesse: 11\n    zeilenabstand: normal\n",
         })
        EXPECT_NE(t.find(teil), std::string::npos) << teil << "\n---\n" << t;
    EXPECT_TRUE(t.ends_with("zeilenabstand: normal\n"));
    // It reads back as the normal form of the defaults.
    auto zurueck = aussehen_profil::block_lesen(t);
    ASSERT_TRUE(zurueck) << zurueck.error().meldung;
    // What was unset in the input is now set: vorlage comes back as "macos" and not as absent, so
    // the result does not equal Aussehen{}.
    EXPECT_EQ(zurueck->vorlage, "macos");
    EXPECT_EQ(zurueck->dateitypen, aussehen::standard_regeln());
}

TEST(AussehenText, GroessenUndRegeln) {
    struct Fall {
        std::optional<double> groesse;
        std::string soll;
    };
    // List sizes are held to 9 to 24, so 30 becomes 24 and 5 becomes 9. NaN and infinity have no
    // sensible nearest bound and fall back to the default 13. A whole number is written without
    // decimals.
    for (const Fall& f : std::vector<Fall>{{30, "24"}, {12.75, "12.75"}, {14.0, "14"}, {5, "9"}, {NAN, "13"}, {INFINITY, "13"}}) {
        Aussehen a;
        a.schriften.liste_groesse = f.groesse;
        EXPECT_NE(aussehen::als_yaml(a).find("    liste_groesse: " + f.soll + "\n"), std::string::npos) << f.soll;
    }
    Aussehen a;
    a.dateitypen = std::vector<aussehen::Dateityp>{{"Nur dunkel", "*.x", std::nullopt, "#123456"}};
    // A rule's missing light side is written as black, so the text names both sides.
    EXPECT_NE(aussehen::als_yaml(a).find("      hell: '#000000'\n      dunkel: '#123456'\n"), std::string::npos);
    a.dateitypen = std::vector<aussehen::Dateityp>{};
    const std::string leer = aussehen::als_yaml(a);
    // An explicit [] keeps "no rules" apart from an unset list, for which the built-in rules are
    // written.
    EXPECT_NE(leer.find("  dateitypen: []\n  # Schriften"), std::string::npos);
    // The part loses its indent, and the comment that follows it is not taken along.
    EXPECT_EQ(aussehen::teil_zeilen(leer, {"dateitypen"}), std::vector<std::string>{"dateitypen: []"});
}

TEST(AussehenText, Pruefen) {
    Aussehen a;
    a.vorlage = "klassisch";
    a.farben.text = aussehen::Farbpaar{"vorlage", "#00FF00"};
    a.schriften.zeilenabstand = "normal";
    EXPECT_TRUE(aussehen::pruefen(a).empty());
    a.farben.text->dunkel = "00ff0";
    a.vorlage = "Klassisch";
    // "vorlage" must match exactly, so a leading blank is reported; blanks around a hex value are
    // accepted, and dunkel yields no message.
    a.farben.cursor = aussehen::Farbpaar{" vorlage", " #ABCDEF "};
    // A file type rule takes hex colours only: "vorlage" is an error here although it is valid for
    // an element.
    a.dateitypen = std::vector<aussehen::Dateityp>{{"Bilder", "*.png", "vorlage", std::nullopt}};
    a.schriften.zeilenabstand = "eng";
    EXPECT_EQ(aussehen::pruefen(a), (std::vector<std::string>{
                                        "aussehen.vorlage: Klassisch gibt es nicht",
                                        "aussehen.farben.text.dunkel: 00ff0 ist keine Farbe (#rrggbb oder vorlage)",
                                        "aussehen.farben.cursor.hell:  vorlage ist keine Farbe (#rrggbb oder vorlage)",
                                        "aussehen.dateitypen „Bilder“: vorlage ist keine Farbe (#rrggbb)",
                                        "aussehen.schriften.zeilenabstand: eng geht nicht (kompakt, normal, weit)",
                                    }));
}

TEST(AussehenText, HexUndGueltig) {
    // Blanks at the ends and repeated leading # are stripped; then exactly six digits must remain,
    // so three or seven fail.
    EXPECT_EQ(aussehen::hex("  ##A0b1C2 "), 0xa0b1c2u);
    EXPECT_FALSE(aussehen::hex("#abc"));
    EXPECT_FALSE(aussehen::hex("#abcdef0"));
    EXPECT_TRUE(aussehen::gueltig("vorlage"));
    EXPECT_TRUE(aussehen::gueltig("#A1B2C3"));
    EXPECT_TRUE(aussehen::gueltig("a1b2c3"));
    EXPECT_FALSE(aussehen::gueltig("Vorlage"));
    EXPECT_FALSE(aussehen::gueltig("#a1b2c"));
}

TEST(AussehenText, TeilZeilen) {
    const std::string t = aussehen::als_yaml(Aussehen{});
    EXPECT_EQ(aussehen::teil_zeilen(t, {"schriften", "liste_groesse"}), std::vector<std::string>{"liste_groesse: 13"});
    EXPECT_EQ(aussehen::teil_zeilen(t, {"vorlage"}), std::vector<std::string>{"vorlage: macos"});
    const auto farben = aussehen::teil_zeilen(t, {"farben"});
    // One line for farben: itself and three for each of the nine elements: its name, hell and
    // dunkel.
    ASSERT_EQ(farben.size(), 28u);
    EXPECT_EQ(farben[0], "farben:");
    EXPECT_EQ(farben[1], "  hintergrund:");
    EXPECT_EQ(farben[2], "    hell: vorlage");
    // A comment behind aussehen: keeps the section from being found, and the result is empty, as
    // for an unknown key.
    EXPECT_TRUE(aussehen::teil_zeilen("aussehen: # mit Kommentar\n  vorlage: macos\n", {"vorlage"}).empty());
    EXPECT_TRUE(aussehen::teil_zeilen(t, {"gibtsnicht"}).empty());
}

}  // namespace
