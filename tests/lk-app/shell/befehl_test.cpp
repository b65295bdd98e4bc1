/*
 * Checks the rules that refuse a command at a special place, and the mapping between commands,
 * their keys, menu tags and modifier levels. The refusal tests turn a string of letters into an
 * Orte value, ask befehle::sperre and compare the reason it returns, where nullopt means the
 * command may run. The other tests pin the menu order, the wording of a refusal and the limits of
 * the conversions. They share constants and one helper but no changing state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "lk-app/shell/befehl.h"

namespace {

using befehle::Orte;

// Letters may come in any order and may repeat, and one outside A, O, S, R and Q is skipped
// silently. "RA" sets suche and archiv, and an empty string sets nothing.
Orte orte(std::string_view fakten) {
    Orte o;
    for (char c : fakten) {
        if (c == 'A') o.archiv = true;
        if (c == 'O') o.anderes_archiv = true;
        if (c == 'S') o.server = true;
        if (c == 'R') o.suche = true;
        if (c == 'Q') o.andere_suche = true;
    }
    return o;
}

constexpr std::string_view ARCHIV = "im Archiv gesperrt (nur lesen)";
constexpr std::string_view ANDERES_ARCHIV = "die andere Seite zeigt ein Archiv (nur lesen)";
constexpr std::string_view ANDERE_SUCHE = "die andere Seite zeigt ein Suchergebnis";
constexpr std::string_view SUCHE = "im Suchergebnis nicht möglich; ⌫ führt zurück zum Ordner";
constexpr std::string_view SERVER = "auf dem Server nicht möglich";

struct Fall {
    Befehl befehl;
    std::string_view fakten;
    std::optional<std::string_view> grund;
};

TEST(Befehle, SperreFolgtDerReihenfolgeDerRegeln) {
    // Rows with several letters fix which rule wins. umbenennen at "RA" must name the search
    // result and not the archive, duplizieren at "SA" the server, and packen at "OA" the page's
    // own archive rather than the other page's. Reordering the rules changes the reason even where
    // the command stays refused.
    const Fall faelle[] = {
        {Befehl::kopieren, "O", ANDERES_ARCHIV},
        {Befehl::kopieren, "A", std::nullopt},       // copying out of an archive is the copy command's business
        {Befehl::kopieren, "AO", std::nullopt},
        {Befehl::kopieren, "OQ", ANDERE_SUCHE},      // the search rule comes first
        {Befehl::verschieben, "A", ARCHIV},
        {Befehl::verschieben, "AO", ARCHIV},
        {Befehl::verschieben, "O", ANDERES_ARCHIV},
        {Befehl::papierkorb, "A", ARCHIV},
        {Befehl::papierkorb, "SROQ", std::nullopt},
        {Befehl::bearbeiten, "A", ARCHIV},
        {Befehl::umbenennen, "RA", SUCHE},
        {Befehl::neuer_ordner, "A", ARCHIV},
        {Befehl::neuer_ordner, "S", std::nullopt},
        {Befehl::suchen, "S", "geht nur in Ordnern auf dem Rechner"},
        {Befehl::suchen, "A", "geht nur in Ordnern auf dem Rechner"},
        {Befehl::suchen, "ROQ", std::nullopt},
        {Befehl::duplizieren, "SA", SERVER},
        {Befehl::neue_datei, "RSA", SUCHE},
        {Befehl::packen, "QA", ANDERE_SUCHE},
        {Befehl::packen, "OA", ARCHIV},
        {Befehl::entpacken, "A", "im Archiv gesperrt; das ganze Archiv von außen entpacken"},
        {Befehl::entpacken, "O", ANDERES_ARCHIV},
        {Befehl::terminal, "S", SERVER},
        {Befehl::terminal, "A", ARCHIV},
        {Befehl::terminal, "RQO", std::nullopt},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(befehle::sperre(f.befehl, orte(f.fakten)), f.grund) << befehle::schluessel(f.befehl) << " " << f.fakten;
}

TEST(Befehle, MancheBefehleSindNirgendsGesperrt) {
    using enum Befehl;
    for (Befehl b : {hilfe, neu_lesen, ansicht, laufwerk_links, laufwerk_rechts, favoriten, pfad_eingeben, versteckte,
                     reiter_neu, reiter_zu, beenden})
        for (int bits = 0; bits < 32; ++bits) {
            // Five bits give all 32 combinations; bits = 5 sets the first and the third flag. The
            // values follow the field order of Orte, but as every combination is tried, that order
            // does not affect the result.
            Orte o{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16)};
            EXPECT_FALSE(befehle::sperre(b, o)) << befehle::schluessel(b) << " " << bits;
        }
    // Without any special place nothing is refused.
    for (std::size_t i = 0; i < befehle::ANZAHL; ++i) EXPECT_FALSE(befehle::sperre(static_cast<Befehl>(i), Orte{}));
}

TEST(Befehle, SperrMeldungOhneAuslassungspunkte) {
    EXPECT_EQ(befehle::sperr_meldung(Befehl::kopieren, ANDERES_ARCHIV),
              "Kopieren: die andere Seite zeigt ein Archiv (nur lesen).");
    EXPECT_EQ(befehle::sperr_meldung(Befehl::papierkorb, ARCHIV), "In den Papierkorb: im Archiv gesperrt (nur lesen).");
}

TEST(Befehle, MenueReihenfolgeUndTags) {
    const std::vector<std::string_view> erwartet{
        "ansicht", "bearbeiten", "kopieren", "verschieben", "umbenennen", "mehrfach_umbenennen",
        "umbenennen_rueckgaengig", "duplizieren", "neuer_ordner", "neue_datei", "papierkorb", "loeschen", "packen",
        "entpacken", "neu_lesen", "suchen", "laufwerk_links", "laufwerk_rechts", "favoriten", "pfad_eingeben",
        "versteckte", "reiter_neu", "reiter_zu", "hilfe", "terminal", "beenden"};
    // The loop below runs over this list, so a command added or removed without its key here must
    // stop the test first.
    ASSERT_EQ(erwartet.size(), befehle::ANZAHL);
    for (std::size_t t = 0; t < erwartet.size(); ++t) {
        // The tag is the position in the menu, and each command has to survive the way there and
        // back, by tag as well as by key.
        auto b = befehle::aus_tag(static_cast<int>(t));
        ASSERT_TRUE(b);
        EXPECT_EQ(befehle::schluessel(*b), erwartet[t]);
        EXPECT_EQ(befehle::tag(*b), static_cast<int>(t));
        EXPECT_EQ(befehle::aus_schluessel(erwartet[t]), b);
    }
    // The 26 commands use the tags 0 to 25, so 26 and -1 are the nearest values outside.
    EXPECT_FALSE(befehle::aus_tag(26));
    EXPECT_FALSE(befehle::aus_tag(-1));
    EXPECT_EQ(befehle::tag(Befehl::keiner), -1);
    // Numbers reach one further than tags: 26 gives keiner, which has no tag of its own, and 27 is
    // the first one refused.
    EXPECT_EQ(befehle::aus_nummer(26), Befehl::keiner);
    EXPECT_FALSE(befehle::aus_nummer(27));
}

TEST(Befehle, EbeneAusUmschaltUndAlt) {
    EXPECT_EQ(befehle::ebene(false, false), 0);
    EXPECT_EQ(befehle::ebene(true, false), 1);
    EXPECT_EQ(befehle::ebene(false, true), 2);
    EXPECT_EQ(befehle::ebene(true, true), 0);  // both together count as neither
}

}  // namespace
