#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/einstellungen_vorgabe.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/einstellungen/konfig_naht.h"

namespace fs = std::filesystem;
using einstellungen::Einstellungen;

namespace {

TEST(Vorgabetext, ByteFuerByte) {
    const std::string text = einstellungen::als_yaml(Einstellungen{}, {});
    EXPECT_EQ(text, VORGABE_TEXT);
}

TEST(Vorgabetext, LiestSichAlsVorgabenZurueck) {
    const std::string text = einstellungen::als_yaml(Einstellungen{}, {});
    auto e = einstellungen::aus_text(text);
    ASSERT_TRUE(e) << e.error().meldung;
    EXPECT_EQ(e->darstellung.f_leiste, 10);
    ASSERT_TRUE(e->darstellung.spalten);
    EXPECT_EQ(e->darstellung.spalten->size(), 5u);
    EXPECT_TRUE(e->darstellung.breiten.empty());
    EXPECT_EQ(e->tastenbelegung.size(), 36u);
    EXPECT_EQ(e->tastenbelegung.at("f5"), "kopieren");
    EXPECT_EQ(e->tastenbelegung.at("alt_f7"), "suchen");
    EXPECT_EQ(e->aussehen.vorlage, "macos");
    ASSERT_TRUE(e->aussehen.dateitypen);
    EXPECT_EQ(e->aussehen.dateitypen->size(), 5u);
    EXPECT_TRUE(text.ends_with("    # Jenkinsfile: groovy\n"));
    // Every line of the lists that are wrapped stays within 76 bytes after its prefix.
    for (std::size_t a = 0; a < text.size();) {
        const auto b = text.find('\n', a);
        const std::string_view z(text.data() + a, b - a);
        if (z.starts_with("  #   ")) EXPECT_LE(z.size() - 6, 76u) << z;
        if (z.starts_with("#   ") && !z.starts_with("#   -")) EXPECT_LE(z.size() - 4, 76u) << z;
        EXPECT_FALSE(z.ends_with(' ')) << z;
        a = b + 1;
    }
}

TEST(Vorgabetext, WerteDesSatzes) {
    Einstellungen e;
    e.darstellung.breiten = {{"name", 250.6}, {"groesse", 80.4}};
    e.fehler.blinken = 25;
    e.packen.format = "rar";
    e.packen.staerke = "stark";
    e.umbenennen.zaehler_stellen = 0;
    e.favoriten = std::vector<favoriten::Favorit>{};
    e.verbindungen.push_back({});
    e.editor.sprachen = {{"conf", "ini"}, {"Jenkinsfile", "groovy"}};
    e.editor.endungen = {{"md", "Typora: neu"}};
    e.protokoll.stufe = "a: b";
    e.fehler.ton = "Glass\nx";
    e.umbenennen.vorlagen = {{"Fotos", {{"IMG_", "Foto ", false, true}}}, {"Leer", {}}};
    const std::string t = einstellungen::als_yaml(e, {});
    for (std::string_view teil : {
             "  breiten:\n    groesse: 80\n    name: 251\n",
             "  blinken: 10\n",
             "  format: zip\n  staerke: stark\n",
             "  zaehler_stellen: 3\n",
             "favoriten: []\n",
             "verbindungen:\n  - name: ''\n",
             "  sprachen:\n    Jenkinsfile: groovy\n    conf: ini\n",
             "    md: 'Typora: neu'\n",
             "  vorlagen:\n    - name: Fotos\n      schritte:\n        - suche: IMG_\n          ersetze: 'Foto '\n"
             "          gross_klein: false\n          endung: true\n    - name: Leer\n      schritte: []\n",
         })
        EXPECT_NE(t.find(teil), std::string::npos) << teil;
    // Free text never breaks the file: what was written reads back as the same values.
    auto zurueck = einstellungen::aus_text(t);
    ASSERT_TRUE(zurueck) << zurueck.error().meldung;
    EXPECT_EQ(zurueck->protokoll.stufe, "a: b");
    EXPECT_EQ(zurueck->fehler.ton, "Glass\nx");
    EXPECT_EQ(zurueck->umbenennen.vorlagen, e.umbenennen.vorlagen);
    EXPECT_EQ(zurueck->editor.sprachen, e.editor.sprachen);
}

TEST(Vorgabetext, Umbrechen) {
    EXPECT_EQ(einstellungen::umbrechen("a b c", "# "), "# a b c");
    const std::string lang(80, 'x');
    EXPECT_EQ(einstellungen::umbrechen("a " + lang + " b", "#"), "#a\n#" + lang + "\n#b");
    const std::string w75(74, 'y');
    // 74 + 1 + 1 = 76 bytes fit, one more does not.
    EXPECT_EQ(einstellungen::umbrechen(w75 + " z", ""), w75 + " z");
    EXPECT_EQ(einstellungen::umbrechen(w75 + "y z", ""), w75 + "y\nz");
    // Bytes, not characters, are counted.
    const std::string umlaute = std::string(36, 'a') + " " + "ääääääääääääääääääää";
    EXPECT_EQ(einstellungen::umbrechen(umlaute, ""), std::string(36, 'a') + "\n" + "ääääääääääääääääääää");
}

class Anlegen : public ::testing::Test {
protected:
    lktest::KonfigOrdner k;
    void TearDown() override { konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0); }
};

TEST_F(Anlegen, LegtOrdnerUndDateiAnUndLaesstVorhandeneInRuhe) {
    auto p = einstellungen::anlegen();
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, k / "einstellungen.yaml");
    EXPECT_EQ(lktest::lesen(*p), einstellungen::als_yaml(Einstellungen{}));
    k.datei("einstellungen.yaml", "meins: 1\n");
    auto q = einstellungen::anlegen();
    ASSERT_TRUE(q);
    EXPECT_EQ(lktest::lesen(*q), "meins: 1\n");
}

TEST_F(Anlegen, SchreibfehlerHinterlaesstKeineDatei) {
    konfig::naht::fehler_bei(konfig::naht::Schritt::Schreiben, ENOSPC);
    auto p = einstellungen::anlegen();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().code, ENOSPC);
    EXPECT_FALSE(fs::exists(k / "einstellungen.yaml"));
    for (auto& e : fs::directory_iterator(k.ordner())) ADD_FAILURE() << e.path();
}

TEST_F(Anlegen, EinSymlinkWirdNichtErsetzt) {
    fs::create_directories(k.ordner());
    fs::create_symlink(k.ordner() / "woanders.yaml", k / "einstellungen.yaml");
    auto p = einstellungen::anlegen();
    ASSERT_TRUE(p);
    EXPECT_TRUE(fs::is_symlink(k / "einstellungen.yaml"));
    EXPECT_FALSE(fs::exists(k.ordner() / "woanders.yaml"));
}

// ---- single values in the text ----

TEST(EinstellungImText, Faelle) {
    struct Fall {
        const char* name;
        std::string text;
        std::string abschnitt, schluessel, wert;
        std::string soll;  // "!" + message: the error
    };
    const std::vector<Fall> faelle = {
        {"ersetzt", "# k\npacken:\n  format: zip # mein\n  staerke: normal\n", "packen", "format", "7z",
         "# k\npacken:\n  format: 7z # mein\n  staerke: normal\n"},
        {"füllt leeren Wert", "packen:\n  format:\n", "packen", "format", "7z", "packen:\n  format: 7z\n"},
        {"fügt fehlenden Schlüssel ein", "packen:\n  format: zip\n\nx: 1\n", "packen", "staerke", "stark",
         "packen:\n  format: zip\n  staerke: stark\n\nx: 1\n"},
        {"weckt markierten Eintrag", "rueckfragen:\n  # Neu in 0.19.0: Vor F8 nachfragen.\n  # papierkorb: true\n",
         "rueckfragen", "papierkorb", "false", "rueckfragen:\n  # Vor F8 nachfragen.\n  papierkorb: false\n"},
        {"weckt markierten Abschnitt",
         "a: 1\n# Fehlte, Vorgabe gilt: Rückfragen.\n# rueckfragen:\n#   papierkorb: true\n", "rueckfragen", "papierkorb",
         "false", "a: 1\n# Rückfragen.\nrueckfragen:\n  papierkorb: false\n"},
        {"fehlender Abschnitt", "packen:\n  format: zip\n", "protokoll", "stufe", "normal",
         "!Abschnitt protokoll nicht änderbar"},
        {"Abschnitt als Liste", "protokoll: []\n", "protokoll", "stufe", "normal", "!Abschnitt protokoll nicht änderbar"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        auto r = einstellungen::einstellung_im_text(f.text, f.abschnitt, f.schluessel, f.wert);
        if (f.soll.starts_with('!')) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), f.soll.substr(1));
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, f.soll);
        }
    }
    auto kaputt = einstellungen::einstellung_im_text("a: [1\n", "a", "b", "c");
    ASSERT_FALSE(kaputt);
    EXPECT_NE(kaputt.error().find("line"), std::string::npos) << kaputt.error();
}

TEST_F(Anlegen, EinstellungSetzenLegtAnUndLaesstBeiFehlerAllesStehen) {
    ASSERT_TRUE(einstellungen::einstellung_setzen("packen", "format", "7z"));
    auto e = einstellungen::laden();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->packen.format, "7z");
    const std::string vorher = lktest::lesen(k / "einstellungen.yaml");
    auto r = einstellungen::einstellung_setzen("gibtsnicht", "x", "1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Abschnitt gibtsnicht nicht änderbar");
    EXPECT_EQ(lktest::lesen(k / "einstellungen.yaml"), vorher);
    konfig::naht::fehler_bei(konfig::naht::Schritt::Umbenennen, EROFS);
    EXPECT_FALSE(einstellungen::einstellung_setzen("packen", "format", "zip"));
    EXPECT_EQ(lktest::lesen(k / "einstellungen.yaml"), vorher);
}

}  // namespace
