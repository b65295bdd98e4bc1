/*
 * Covers the function keys and the commands bound to them: names and order of keys, the built-in
 * bindings, reading a settings section into a Belegung with messages for bad entries, and finding
 * the keys of a command. A command appears as an enum value, as a number that indexes BEFEHL_IDS
 * and as a text id, and the tests move between these forms. The last test joins the parts by
 * writing the built-in bindings out as a section and reading them back.
 */
#include <gtest/gtest.h>

#include "lk-app/einstellungen/tasten.h"

using tasten::Belegung;
using tasten::Taste;
using tasten::Zusatz;

TEST(Tasten, NamenUndOrdnung) {
    EXPECT_EQ((Taste{5, Zusatz::Keiner}).id(), "f5");
    EXPECT_EQ((Taste{5, Zusatz::Umschalt}).id(), "shift_f5");
    EXPECT_EQ((Taste{12, Zusatz::Alt}).id(), "alt_f12");
    EXPECT_EQ((Taste{5, Zusatz::Keiner}).anzeige(), "F5");
    EXPECT_EQ((Taste{5, Zusatz::Umschalt}).anzeige(), "⇧F5");
    EXPECT_EQ((Taste{1, Zusatz::Alt}).anzeige(), "Alt+F1");

    const auto alle = tasten::alle();
    // 12 keys with 3 modifier states each. The number sorts first and the modifier second, in the
    // order none, Shift, Alt, so index 1 is Shift+F1 and index 3 is F2.
    ASSERT_EQ(alle.size(), 36u);
    EXPECT_TRUE(std::is_sorted(alle.begin(), alle.end()));
    EXPECT_EQ(alle[1], (Taste{1, Zusatz::Umschalt}));
    EXPECT_EQ(alle[3], (Taste{2, Zusatz::Keiner}));
    EXPECT_LT((Taste{2, Zusatz::Alt}), (Taste{3, Zusatz::Keiner}));
}

TEST(Tasten, Erstbelegung) {
    // Comparing text ids makes a failure print command names instead of bare numbers, and `at`
    // throws on a number outside the table.
    auto id = [](std::uint8_t n) { return std::string(BEFEHL_IDS.at(n)); };
    // Each row: F-number, then the commands without modifier, with Shift, with Alt.
    const std::vector<std::array<std::string, 3>> tabelle = {
        {"hilfe", "keiner", "laufwerk_links"},  {"packen", "entpacken", "laufwerk_rechts"},
        {"ansicht", "keiner", "keiner"},        {"bearbeiten", "neue_datei", "keiner"},
        {"kopieren", "duplizieren", "keiner"},  {"verschieben", "umbenennen", "mehrfach_umbenennen"},
        {"neuer_ordner", "keiner", "suchen"},   {"papierkorb", "loeschen", "keiner"},
        {"terminal", "keiner", "keiner"},       {"beenden", "keiner", "keiner"},
        {"keiner", "keiner", "keiner"},         {"keiner", "keiner", "keiner"},
    };
    for (std::uint32_t n = 1; n <= 12; ++n) {
        for (std::size_t z = 0; z < 3; ++z) {
            // The columns of the table follow the enum's values, so z serves both as column and as
            // modifier.
            const auto zusatz = static_cast<Zusatz>(z);
            EXPECT_EQ(id(tasten::erstbelegung(n, zusatz)), tabelle[n - 1][z]) << n << "/" << z;
            // The three places where the two sets of defaults differ: Shift+F2, Alt+F6 and Alt+F7.
            // They are checked one by one after the loop.
            const bool anders = (n == 2 && z == 1) || ((n == 6 || n == 7) && z == 2);
            if (!anders) {
                EXPECT_EQ(tasten::alte_vorgabe(n, zusatz), tasten::erstbelegung(n, zusatz));
            }
        }
    }
    EXPECT_EQ(id(tasten::alte_vorgabe(2, Zusatz::Umschalt)), "neu_lesen");
    EXPECT_EQ(id(tasten::alte_vorgabe(6, Zusatz::Alt)), "keiner");
    EXPECT_EQ(id(tasten::alte_vorgabe(7, Zusatz::Alt)), "keiner");
    EXPECT_EQ(tasten::erstbelegung(11, Zusatz::Umschalt), 26);
    // Numbers outside 1 to 12 yield 26, the number of Befehl::keiner, and are not used as an
    // index.
    EXPECT_EQ(tasten::erstbelegung(13, Zusatz::Keiner), 26);
    EXPECT_EQ(tasten::erstbelegung(0, Zusatz::Keiner), 26);
    EXPECT_EQ(tasten::alte_vorgabe(13, Zusatz::Keiner), 26);
}

TEST(Tasten, BelegungAusDemAbschnitt) {
    EXPECT_TRUE(Belegung::aus({}).karte.empty());

    // Key names are matched by case, while a leading zero or a plus before the number is accepted.
    // Numbers outside 1 to 12 are rejected, also one too large for an integer type. Commands are
    // trimmed before they are looked up; "keiner" and blank values bind nothing and cause no
    // message.
    const std::map<std::string, std::string> abschnitt = {
        {"f0", "hilfe"},       {"f13", "hilfe"},         {"f", "hilfe"},       {"f-5", "hilfe"},
        {"ctrl_f5", "hilfe"},  {"F5", "hilfe"},          {"shift_", "hilfe"},  {"shift_f99999999999", "hilfe"},
        {"f5", "  kopieren "}, {"f6", "Kopieren"},        {"f7", "keiner"},     {"f8", ""},
        {"f05", "verschieben"}, {"+f9", "hilfe"},          {"f+10", "beenden"},  {"alt_f6", "verschieben"},
        {"shift_f1", "  "},
    };
    const Belegung b = Belegung::aus(abschnitt);
    EXPECT_EQ(b.befehl({5, Zusatz::Keiner}), Befehl::kopieren);  // "f05" sorts before "f5", which wins
    EXPECT_EQ(b.befehl({10, Zusatz::Keiner}), Befehl::beenden);
    EXPECT_FALSE(b.befehl({6, Zusatz::Keiner}).has_value());
    EXPECT_FALSE(b.befehl({7, Zusatz::Keiner}).has_value());
    EXPECT_FALSE(b.befehl({8, Zusatz::Keiner}).has_value());
    EXPECT_FALSE(b.befehl({1, Zusatz::Umschalt}).has_value());
    // Left are F5, F10 and Alt+F6; "f05" and "f5" are the same key and share one entry.
    EXPECT_EQ(b.karte.size(), 3u);
    // The messages follow the byte order of the map's keys ('+', capitals, small letters), with
    // unknown keys and unknown commands mixed as they come.
    EXPECT_EQ(b.meldungen, (std::vector<std::string>{
                               "unbekannte Taste +f9",
                               "unbekannte Taste F5",
                               "unbekannte Taste ctrl_f5",
                               "unbekannte Taste f",
                               "unbekannte Taste f-5",
                               "unbekannte Taste f0",
                               "unbekannte Taste f13",
                               "f6: unbekannter Befehl Kopieren",
                               "unbekannte Taste shift_",
                               "unbekannte Taste shift_f99999999999",
                           }));
}

TEST(Tasten, LetzteSchreibweiseGewinnt) {
    // The commands are swapped against the test above, so it is the order of the spellings that
    // decides and not the command. Naming a key twice gives no message.
    const Belegung b = Belegung::aus({{"f05", "kopieren"}, {"f5", "verschieben"}});
    EXPECT_EQ(b.befehl({5, Zusatz::Keiner}), Befehl::verschieben);
    EXPECT_TRUE(b.meldungen.empty());
}

TEST(Tasten, TastenEinesBefehls) {
    const Belegung b = Belegung::aus({{"alt_f6", "mehrfach_umbenennen"}, {"f6", "mehrfach_umbenennen"},
                                      {"shift_f2", "mehrfach_umbenennen"}, {"f5", "kopieren"}});
    // The keys come in the order of Taste, not of their names: by name "alt_f6" would be first, by
    // number Shift+F2 is.
    EXPECT_EQ(b.tasten(Befehl::mehrfach_umbenennen),
              (std::vector<Taste>{{2, Zusatz::Umschalt}, {6, Zusatz::Keiner}, {6, Zusatz::Alt}}));
    EXPECT_TRUE(b.tasten(Befehl::hilfe).empty());
    EXPECT_EQ(std::hash<Taste>{}({6, Zusatz::Alt}), std::hash<Taste>{}({6, Zusatz::Alt}));
    // Unequal keys may share a hash in general; this checks one pair that differs in both number
    // and modifier.
    EXPECT_NE(std::hash<Taste>{}({6, Zusatz::Alt}), std::hash<Taste>{}({7, Zusatz::Keiner}));
}

TEST(Tasten, BefehlsIds) {
    EXPECT_EQ(befehl_id(Befehl::hilfe), "hilfe");
    EXPECT_EQ(befehl_id(Befehl::beenden), "beenden");
    EXPECT_EQ(befehl_aus_id("umbenennen_rueckgaengig"), Befehl::umbenennen_rueckgaengig);
    // "keiner" has a place in BEFEHL_IDS but is not a command, so looking it up gives nothing.
    EXPECT_FALSE(befehl_aus_id("keiner").has_value());
    EXPECT_FALSE(befehl_aus_id("Hilfe").has_value());
    // Other tests here compare with the bare number 26, so moving this value within the enum
    // breaks them.
    EXPECT_EQ(static_cast<int>(Befehl::keiner), 26);
}

TEST(Tasten, ErsteBelegungAlsKarte) {
    const Belegung b = Belegung::erste();
    // Of the 36 keys 19 have a command; the map leaves out the 17 that are bound to "keiner".
    EXPECT_EQ(b.karte.size(), 19u);
    EXPECT_EQ(b.befehl({5, Zusatz::Keiner}), Befehl::kopieren);
    EXPECT_EQ(b.befehl({7, Zusatz::Alt}), Befehl::suchen);
    EXPECT_FALSE(b.befehl({11, Zusatz::Keiner}).has_value());
    EXPECT_TRUE(b.meldungen.empty());
    // Written out as a section and read back, it gives the same bindings.
    std::map<std::string, std::string> abschnitt;
    // All 36 keys are written, the unbound ones as "keiner". Reading drops those again, so the
    // maps can be equal.
    for (const Taste& t : tasten::alle())
        abschnitt[t.id()] = std::string(BEFEHL_IDS[tasten::erstbelegung(t.nummer, t.zusatz)]);
    EXPECT_EQ(Belegung::aus(abschnitt).karte, b.karte);
}
