#include <gtest/gtest.h>

#include "lk-app/einstellungen/ergaenzen.h"

namespace {

TEST(Marke, UebernehmenEinesEintrags) {
    const std::string t = "  # Neu in 0.64.0: Erster Wert des Zählers [C].\n  # zaehler_start: 1\n";
    EXPECT_EQ(ergaenzen::uebernehmen(t, "zaehler_start", 2), "  # Erster Wert des Zählers [C].\n  zaehler_start: 1\n");
}

TEST(Marke, AbschnittObenBehaeltDieTieferenEinzuege) {
    const std::string t =
        "# Fehlte, Vorgabe gilt: Fehler in der Statusleiste.\n# fehler:\n#   blinken: 3\n#   ton: Basso\n";
    const std::string soll = "# Fehler in der Statusleiste.\nfehler:\n  blinken: 3\n  ton: Basso\n";
    EXPECT_EQ(ergaenzen::uebernehmen(t, "fehler", 0), soll);
    EXPECT_EQ(ergaenzen::alle_uebernehmen(t), soll);
}

TEST(Marke, EintragEndetAnLeerzeileUndNeuerMarke) {
    const std::string t =
        "  # Neu in 0.1.0: A.\n  # a: 1\n  # ein Kommentar\n\n  # b: 2\n"
        "  # Fehlte, Vorgabe gilt: C.\n  # c: 3\n  # Neu in 0.2.0: D.\n  # d: 4\n";
    EXPECT_EQ(ergaenzen::alle_uebernehmen(t),
              "  # A.\n  a: 1\n  ein Kommentar\n\n  # b: 2\n  # C.\n  c: 3\n  # D.\n  d: 4\n");
    EXPECT_EQ(ergaenzen::uebernehmen(t, "a", 2), "  # A.\n  a: 1\n  ein Kommentar\n\n  # b: 2\n"
                                                 "  # Fehlte, Vorgabe gilt: C.\n  # c: 3\n  # Neu in 0.2.0: D.\n  # d: 4\n");
}

TEST(Marke, OhneMarkierung) {
    struct Fall {
        std::string zeile;
        std::size_t einzug;
        std::string soll;
    };
    for (const Fall& f : std::vector<Fall>{
             {"  # Neu in 0.64.0: Erster Wert.", 2, "  # Erster Wert."},
             {"# Fehlte, Vorgabe gilt: Ton.", 4, "    # Ton."},
             {"  # Neu in Version drei", 0, "# Neu in Version drei"},
             {"# # # Neu in 1.0: a: b", 0, "# a: b"},
             {"# Neu in 1.0: Beispiel-Server (Beispiel)", 2, "  # Beispiel-Server"},
         }) {
        EXPECT_EQ(ergaenzen::ohne_markierung(f.zeile, f.einzug), f.soll) << f.zeile;
    }
}

TEST(Marke, KeinTrefferGibtNichts) {
    // Another indentation, and a marker on the last line.
    EXPECT_FALSE(ergaenzen::uebernehmen("  # Neu in 0.1.0: A.\n    # a: 1\n", "a", 2));
    EXPECT_FALSE(ergaenzen::uebernehmen("a: 1\n# Neu in 0.1.0: A.", "a", 0));
    EXPECT_FALSE(ergaenzen::uebernehmen("# Neu in 0.1.0: A.\n", "a", 0));
}

TEST(Marke, BeispielBleibtAuskommentiert) {
    const std::string t = "  # Neu in 0.40.0: Ein Server (Beispiel)\n  # - name: nas\n";
    EXPECT_EQ(ergaenzen::alle_uebernehmen(t), "  # Ein Server\n  # - name: nas\n");
}

TEST(Marke, ZaehlenUndWasUeberDerZeileSteht) {
    const std::string t = "a:\n  # Neu in 0.1.0: x\n  # b: 1\n  # Fehlte, Vorgabe gilt: y\n  # c: 2\n";
    EXPECT_EQ(ergaenzen::markierungen(t), 2u);
    EXPECT_EQ(ergaenzen::markierungen("a: 1\n# nur ein Kommentar\n"), 0u);
    EXPECT_EQ(ergaenzen::markierung_ueber(t, 0), std::nullopt);
    EXPECT_EQ(ergaenzen::markierung_ueber(t, 1), std::nullopt);
    EXPECT_EQ(ergaenzen::markierung_ueber(t, 2), "neu");
    EXPECT_EQ(ergaenzen::markierung_ueber(t, 4), "fehlte");
    EXPECT_EQ(ergaenzen::markierung_ueber(t, 99), std::nullopt);
}

TEST(Marke, ZeilenendenCrLfWerdenLf) {
    EXPECT_EQ(ergaenzen::ausblenden("a: 1\r\n# Neu in 0.1.0: x\r\n# b: 2\r\n"), "a: 1\n# x\n# b: 2\n");
    EXPECT_EQ(ergaenzen::ausblenden("a: 1\r\nb: 2"), "a: 1\nb: 2");
}

}  // namespace
