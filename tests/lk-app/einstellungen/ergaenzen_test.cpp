#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/texte.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/ergaenzen.h"
#include "lk-app/einstellungen/konfig_naht.h"

namespace fs = std::filesystem;

namespace {

std::string vorgabe() { return einstellungen::als_yaml(einstellungen::Einstellungen{}, {}); }

// The text without the given whole lines (each must be there).
std::string ohne(std::string text, std::initializer_list<std::string_view> zeilen) {
    for (auto z : zeilen) {
        const std::string such = std::string(z) + "\n";
        const auto p = text.find(such);
        EXPECT_NE(p, std::string::npos) << z;
        if (p != std::string::npos) text.erase(p, such.size());
    }
    return text;
}

ergaenzen::Bericht lauf(const std::string& text, std::optional<std::string> vorige = "0.72.1",
                        const systemkuerzel::Liste& gesperrt = {}) {
    return ergaenzen::ergaenzen(text, vorige, gesperrt);
}

TEST(Ergaenzen, VollstaendigeDateiBleibtUnberuehrt) {
    const auto b = lauf(vorgabe());
    EXPECT_FALSE(b.text) << *b.text;
    EXPECT_EQ(b.neu + b.fehlten, 0u);
    EXPECT_FALSE(b.tasten_geaendert);
}

TEST(Ergaenzen, FehlenderTonAmEndeSeinesAbschnitts) {
    const auto b = lauf(ohne(vorgabe(), {"  ton: Basso"}));
    ASSERT_TRUE(b.text);
    EXPECT_NE(b.text->find("  blinken: 3\n  # Ton bei Fehlern: Name aus dem freedesktop-Klangthema, system oder aus.\n"
                           "  ton: Basso\n\n# Server"),
              std::string::npos)
        << *b.text;
    EXPECT_EQ(b.fehlten, 1u);
    EXPECT_EQ(b.neu, 0u);
    EXPECT_EQ(ergaenzen::markierungen(*b.text), 0u);
}

TEST(Ergaenzen, FehlenderAbschnittAusAltemStandAmDateiende) {
    const std::string text = ohne(vorgabe(), {"fehler:", "  blinken: 3", "  ton: Basso"});
    const auto b = lauf(text, "0.38.0");
    ASSERT_TRUE(b.text);
    EXPECT_TRUE(b.text->ends_with("\n\n# Fehler in der Statusleiste: blinken (Anzahl, 0: aus) und ton (Basso, system, aus …).\n"
                                  "fehler:\n  blinken: 3\n  ton: Basso\n"))
        << *b.text;
    EXPECT_EQ(b.neu, 1u);  // blinken and ton wait for their parent, which was still a comment
    EXPECT_EQ(b.fehlten, 0u);
}

TEST(Ergaenzen, FehlendesPackenMitMehrzeiligerBeschreibung) {
    const std::string text =
        ohne(vorgabe(), {"packen:", "  praefix: ''", "  suffix: ''", "  format: zip", "  staerke: normal", "  metadaten: true"});
    const auto b = lauf(text, std::nullopt);
    ASSERT_TRUE(b.text);
    EXPECT_NE(b.text->find("# Packen (F2). Name des Archivs = praefix + Name + suffix + Endung.\n"
                           "# Platzhalter in praefix und suffix, Groß/klein zählt.\n"
                           "#   YYYY Jahr, MM Monat, month Monat in Worten, DD Tag, day Wochentag,\n"),
              std::string::npos);
    EXPECT_NE(b.text->find("# Formate zip, tar.gz, tar.xz, 7z; Stärken schnell, normal, stark, ohne.\n"
                           "# Packen (F2): Name des Archivs und Vorgaben für den Dialog.\n"
                           "packen:\n  praefix: \"\"\n  suffix: \"\"\n  format: zip\n  staerke: normal\n  metadaten: true\n"),
              std::string::npos)
        << *b.text;
    EXPECT_EQ(b.fehlten, 1u);
}

TEST(Ergaenzen, AuskommentierterSchluesselBleibtAus) {
    const auto b = lauf(lktest::ersetzt(vorgabe(), "  ton: Basso\n", "  # ton: Basso\n"));
    EXPECT_FALSE(b.text);
}

TEST(Ergaenzen, LeererAbschnittBekommtSeineEintraegeSkalarNicht) {
    const std::string basis = ohne(vorgabe(), {"  blinken: 3", "  ton: Basso"});
    const auto leer = lauf(basis);
    ASSERT_TRUE(leer.text);
    EXPECT_NE(leer.text->find("fehler:\n  # So oft blinkt die rote Meldung (0 bis 10, 0: aus).\n  blinken: 3\n"
                              "  # Ton bei Fehlern: Name aus dem freedesktop-Klangthema, system oder aus.\n  ton: Basso\n"),
              std::string::npos)
        << *leer.text;
    EXPECT_EQ(leer.fehlten, 2u);

    const auto skalar = lauf(lktest::ersetzt(basis, "fehler:\n", "fehler: 7\n"));
    EXPECT_EQ(skalar.fehlten, 0u);
    // The record cannot read a number as the section: nothing else can change either.
    EXPECT_FALSE(skalar.text);
}

TEST(Ergaenzen, SyntaxfehlerAendertNichts) {
    const std::string text = lktest::ersetzt(ohne(vorgabe(), {"  ton: Basso"}), "  blinken: 3\n", "  blinken: [3\n");
    const auto b = lauf(text, "0.20.0");
    EXPECT_FALSE(b.text);
    EXPECT_FALSE(b.f2_umgestellt);
}

TEST(Ergaenzen, SehrAlteDateiPacktUndEntpacktMitF2) {
    std::string text = lktest::ersetzt(vorgabe(), "  f2: packen\n  shift_f2: entpacken\n", "  f2: neu_lesen\n");
    const auto b = lauf(text, "0.22.0");
    ASSERT_TRUE(b.text);
    EXPECT_TRUE(b.f2_umgestellt);
    EXPECT_TRUE(b.shift_f2_umgestellt);
    EXPECT_NE(b.text->find("  f2: packen\n  shift_f2: entpacken\n"), std::string::npos);
    EXPECT_EQ(ergaenzen::hinweis(b),
              "⇧F2 entpackt jetzt, Neu lesen geht mit Strg+R (Tastenbelegung umgestellt, Sicherung angelegt)");
}

TEST(Ergaenzen, F2BleibtWennShiftF2SchonEtwasTut) {
    std::string text = lktest::ersetzt(vorgabe(), "  f2: packen\n  shift_f2: entpacken\n", "  f2: neu_lesen\n  shift_f2: suchen\n");
    const auto b = lauf(text, "0.22.0");
    EXPECT_FALSE(b.f2_umgestellt);
    ASSERT_TRUE(ergaenzen::shift_f2_befehl({{"shift_f2", "suchen"}}));
    EXPECT_FALSE(ergaenzen::shift_f2_befehl({}));
}

TEST(Ergaenzen, AltF6BleibtBeimTerminalUndWennMehrfachWoandersLiegt) {
    const std::string terminal = lktest::ersetzt(vorgabe(), "  alt_f6: mehrfach_umbenennen\n", "  alt_f6: terminal\n");
    const auto a = lauf(terminal, "0.63.0");
    EXPECT_FALSE(a.text);
    const std::string woanders = lktest::ersetzt(lktest::ersetzt(vorgabe(), "  alt_f6: mehrfach_umbenennen\n", "  alt_f6: keiner\n"),
                                         "  f11: keiner\n", "  f11: mehrfach_umbenennen\n");
    EXPECT_FALSE(lauf(woanders, "0.63.0").text);
    // Without the other key the free Alt+F6 gets it.
    const auto c = lauf(lktest::ersetzt(vorgabe(), "  alt_f6: mehrfach_umbenennen\n", "  alt_f6: keiner\n"), "0.63.0");
    ASSERT_TRUE(c.text);
    EXPECT_NE(c.text->find("  alt_f6: mehrfach_umbenennen\n"), std::string::npos);
}

TEST(Ergaenzen, OhneVersionFehltAllesUndAlteTastenvorgabe) {
    const std::string text = "darstellung:\n  symbole: einfach\ntastenbelegung:\n  f5: kopieren\n";
    const auto b = lauf(text, std::nullopt);
    ASSERT_TRUE(b.text);
    EXPECT_EQ(b.neu, 0u);
    EXPECT_GT(b.fehlten, 10u);
    EXPECT_NE(b.text->find("  shift_f2: neu_lesen\n"), std::string::npos);
    EXPECT_NE(b.text->find("  symbole: einfach\n"), std::string::npos);
    EXPECT_TRUE(b.tasten_geaendert);
    EXPECT_EQ(ergaenzen::markierungen(*b.text), 0u);
    // What was inserted reads back as settings.
    EXPECT_TRUE(einstellungen::aus_text(*b.text)) << *b.text;
    // A second run finds nothing more to do.
    EXPECT_FALSE(lauf(*b.text, "0.72.1").text);
}

TEST(Ergaenzen, FremdeZeilenInDerTastenbelegungFallenWeg) {
    const std::string text = lktest::ersetzt(vorgabe(), "  f5: kopieren\n", "  # mein Kommentar\n  F5: kopieren\n  f5: kopieren\n");
    const auto b = lauf(text);
    ASSERT_TRUE(b.text);
    EXPECT_TRUE(b.tasten_geaendert);
    EXPECT_EQ(*b.text, vorgabe());
}

TEST(Ergaenzen, NeuBelegteTasteBekommtIhrenKommentar) {
    const systemkuerzel::Liste belegt{{tasten::Taste{4, tasten::Zusatz::Alt}, "Fenster schließen"}};
    const auto b = lauf(vorgabe(), "0.72.1", belegt);
    ASSERT_TRUE(b.text);
    EXPECT_NE(b.text->find("  shift_f4: neue_datei\n  # Alt+F4 vom System belegt: Fenster schließen\n  alt_f4: keiner\n"),
              std::string::npos)
        << *b.text;
    EXPECT_EQ(ergaenzen::hinweis(b), "Tastenbelegung vollständig eingetragen (F, ⇧F, Alt+F) – Sicherung angelegt, Strg+, zeigt sie");
}

TEST(Ergaenzen, EditorStandardWirdWiederAktiv) {
    const auto b = lauf(lktest::ersetzt(vorgabe(), "  standard: intern\n", "  # standard: gedit\n"));
    ASSERT_TRUE(b.text);
    EXPECT_EQ(*b.text, vorgabe());
}

TEST(Ergaenzen, ProfilWandertNachObenBeiAltenDateien) {
    const std::string text = "aussehen:\n  vorlage: macos\n  # mein Profil\n  profil: Abend\n  farben: {}\n";
    const auto b = lauf(text, "0.32.0");
    ASSERT_TRUE(b.text);
    EXPECT_TRUE(b.text->starts_with("aussehen:\n  # mein Profil\n  profil: Abend\n  vorlage: macos\n")) << *b.text;
    const auto neu = lauf(text, "0.33.0");
    ASSERT_TRUE(neu.text);
    EXPECT_TRUE(neu.text->starts_with("aussehen:\n  vorlage: macos\n  # mein Profil\n  profil: Abend\n")) << *neu.text;
}

TEST(Ergaenzen, ZeilenDerVorgaben) {
    EXPECT_EQ(ergaenzen::darstellung().size(), 11u);
    EXPECT_EQ(ergaenzen::spalten().size(), 6u);
    EXPECT_EQ(ergaenzen::darstellung()[3], "    - name");
    EXPECT_EQ(ergaenzen::spalten()[1], "  - name");
    EXPECT_EQ(ergaenzen::erwartete().size(), 76u);
    auto& zeile = ergaenzen::erwartete()[1];
    auto a = zeile.zeilen();
    a[0] = "verdorben";
    EXPECT_EQ(zeile.zeilen()[0], "symbole: finder");
    EXPECT_EQ(ergaenzen::aussehen_teil({"schriften", "liste_groesse"}), std::vector<std::string>{"liste_groesse: 13"});
    EXPECT_EQ(ergaenzen::aussehen_teil({"vorlage"}), std::vector<std::string>{"vorlage: macos"});
}

// ---- with the files of the configuration folder ----

class BeimStart : public ::testing::Test {
protected:
    lktest::KonfigOrdner k;
    ergaenzen::Umgebung still{[] { return systemkuerzel::Liste{}; }};
    void TearDown() override { konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0); }
    std::vector<std::string> sicherungen() const {
        std::vector<std::string> v;
        if (!fs::exists(k.ordner())) return v;
        for (auto& e : fs::directory_iterator(k.ordner()))
            if (e.path().filename().string().ends_with("-Larkspan-Backup.yaml")) v.push_back(e.path().filename());
        return v;
    }
};

TEST_F(BeimStart, UnveraenderteDateiOhneSicherungAberMitVersion) {
    k.datei("einstellungen.yaml", vorgabe());
    auto b = ergaenzen::beim_start("0.72.1", still);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->text);
    EXPECT_TRUE(sicherungen().empty());
    EXPECT_EQ(lktest::lesen(k / "version"), "0.72.1\n");
}

TEST_F(BeimStart, GeaenderteDateiSichertMitRechtenVorher) {
    const std::string alt = ohne(vorgabe(), {"  ton: Basso"});
    const auto pfad = k.datei("einstellungen.yaml", alt);
    ::chmod(pfad.c_str(), 0640);
    k.datei("version", " 0.72.1 \n");
    auto b = ergaenzen::beim_start("0.72.1", still);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->text);
    EXPECT_EQ(lktest::lesen(pfad), *b->text);
    const auto s = sicherungen();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(lktest::lesen(k / s[0]), alt);
    struct stat st {};
    ::stat((k / s[0]).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(BeimStart, SicherungScheitertNichtsGeschrieben) {
    const std::string alt = ohne(vorgabe(), {"  ton: Basso"});
    const auto pfad = k.datei("einstellungen.yaml", alt);
    k.datei("version", "0.70.0\n");
    konfig::naht::fehler_bei(konfig::naht::Schritt::Anlegen, ENOSPC);
    auto b = ergaenzen::beim_start("0.72.1", still);
    ASSERT_FALSE(b);
    EXPECT_TRUE(b.error().starts_with("Sicherung ")) << b.error();
    EXPECT_TRUE(b.error().ends_with("-Larkspan-Backup.yaml: No space left on device (os error 28)")) << b.error();
    EXPECT_EQ(lktest::lesen(pfad), alt);
    EXPECT_EQ(lktest::lesen(k / "version"), "0.70.0\n");
}

TEST_F(BeimStart, SchreibenScheitertSicherungIstDa) {
    const std::string alt = ohne(vorgabe(), {"  ton: Basso"});
    const auto pfad = k.datei("einstellungen.yaml", alt);
    konfig::naht::fehler_bei(konfig::naht::Schritt::Umbenennen, EROFS);
    auto b = ergaenzen::beim_start("0.72.1", still);
    ASSERT_FALSE(b);
    EXPECT_EQ(lktest::lesen(pfad), alt);
    EXPECT_EQ(sicherungen().size(), 1u);
    EXPECT_FALSE(fs::exists(k / "version"));
}

TEST_F(BeimStart, KaputteDateiBehaeltIhreVersion) {
    // Broken files keep their one-time steps for the start after they are mended.
    for (std::string text : {std::string("tastenbelegung:\n  f2: neu_lesen\n  [kaputt\n"),
                             std::string("unbekannt: 1\ntastenbelegung:\n  f2: neu_lesen\n"), std::string("\xff\xfe")}) {
        k.datei("einstellungen.yaml", text);
        k.datei("version", "0.22.0\n");
        auto b = ergaenzen::beim_start("0.72.1", still);
        ASSERT_TRUE(b);
        EXPECT_EQ(lktest::lesen(k / "version"), "0.22.0\n") << text;
    }
    // Once mended, the migration still runs.
    k.datei("einstellungen.yaml", "tastenbelegung:\n  f2: neu_lesen\n");
    auto b = ergaenzen::beim_start("0.72.1", still);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->f2_umgestellt);
    EXPECT_EQ(lktest::lesen(k / "version"), "0.72.1\n");
}

TEST_F(BeimStart, FehlendeDateiAendertNichts) {
    auto b = ergaenzen::beim_start("0.72.1", still);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->text);
    EXPECT_FALSE(fs::exists(k / "einstellungen.yaml"));
}

}  // namespace
