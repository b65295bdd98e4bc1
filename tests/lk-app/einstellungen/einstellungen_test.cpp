/*
 * Pins down how settings text in YAML becomes a record, and what the record's sections make of
 * their values. Most reading cases are table rows that go through one helper, which expects either
 * an exact error message or a record that passes a check. Wrong keys, wrong types and broken YAML
 * fail the whole read, whereas a value of the right type but outside its range is accepted there
 * and replaced later by the section's own method, which also returns messages. Further tests load
 * from files, insert a language entry into existing text, and format numbers for messages. The
 * tests for HOME and for the configuration folder change state outside the test and put it back or
 * remove it at their end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/dokumente/satzleser.h"
#include "lk-vfs/sftp.h"

using einstellungen::Einstellungen;

namespace {

// One text and what reading it must give: the exact error, or a check on the record.
struct Fall {
    const char* name;
    std::string text;
    std::string fehler;  // empty: the read must succeed
    // Empty by default, so a row that expects an error can leave it out.
    std::function<void(const Einstellungen&)> pruefen = {};
};

// Runs one table row. A failing ASSERT returns from this function alone, so the loop in the
// calling test still goes on to the next row.
void lauf(const Fall& f) {
    // The trace also covers failures inside pruefen, whose checks don't know the row's name.
    SCOPED_TRACE(f.name);
    auto r = einstellungen::aus_text(f.text);
    if (!f.fehler.empty()) {
        ASSERT_FALSE(r.has_value()) << "read although it should fail";
        EXPECT_EQ(r.error().meldung, f.fehler);
        // Without this return the code below would go on to use a record that a failed read
        // doesn't have.
        return;
    }
    // The message is built just when the assertion fails, so error() isn't called on a successful
    // result.
    ASSERT_TRUE(r.has_value()) << r.error().meldung;
    if (f.pruefen) f.pruefen(*r);
}

// The defaults come from the struct's own initial values; reading a text that sets nothing must
// give a record equal to this one.
const Einstellungen STANDARD{};

}  // namespace

// A section without a value, with a null in various spellings or with an empty mapping counts as
// not written, and so does a whole document of that kind. Users can therefore comment out every
// line below a section's key and still have a file that reads.
TEST(Einstellungen, LeereTexteGebenDieVorgaben) {
    const Fall faelle[] = {
        {"leer", "", "", [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
        {"nur Kommentare", "# eins\n   # zwei\n\n", "", [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
        {"nur Dokumentanfang", "---\n", "", [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
        {"Tilde", "~\n", "", [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
        {"null", "--- null\n", "", [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
        {"leere Abbildung", "{}\n", "", [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
        {"Abschnitt ohne Wert", "darstellung:\n  # spalten: [name]\nupdates: ~\nfehler: {}\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
        {"null-Varianten", "darstellung: null\neditor: Null\npacken: NULL\naussehen:\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e, STANDARD); }},
    };
    for (const auto& f : faelle) lauf(f);
    // No favourites list is a state of its own, different from an empty list, which the test of
    // values below reads as present but empty.
    EXPECT_FALSE(STANDARD.favoriten.has_value());
    EXPECT_EQ(STANDARD.darstellung.symbole, einstellungen::Symbole::Finder);
}

// The messages are compared letter by letter, so wording, path and position are all fixed here.
// The path in front names the sections and the list index counted from 0, as in
// `verbindungen[1].port` for the second entry. Lines and columns count from 1: in `updates: 24`
// the key, the colon and the space fill nine columns, so the value stands at column 10.
TEST(Einstellungen, SchluesselUndTypfehler) {
    const Fall faelle[] = {
        {"Abschnitt als Zahl", "updates: 24\n",
         "updates: invalid type: integer `24`, expected struct Updates at line 1 column 10"},
        {"unbekannter Schluessel mit einem erlaubten", "updates:\n  stunden: 3\n",
         "updates: unknown field `stunden`, expected `abstand_stunden` at line 2 column 3"},
        {"zwei erlaubte", "fehler:\n  farbe: rot\n",
         "fehler: unknown field `farbe`, expected `blinken` or `ton` at line 2 column 3"},
        {"darstellung verschrieben", "darstellung:\n  spalte: [name]\n",
         "darstellung: unknown field `spalte`, expected one of `symbole`, `spalten`, `breiten`, `f_leiste`, "
         "`groesse`, `versteckte` at line 2 column 3"},
        {"Wurzel", "farbe: 1\n",
         "unknown field `farbe`, expected one of `darstellung`, `aussehen`, `editor`, `tastenbelegung`, "
         "`favoriten`, `sprungleiste`, `updates`, `aktualisieren`, `packen`, `entpacken`, `umbenennen`, "
         "`protokoll`, `rueckfragen`, `netz_papierkorb`, `fehler`, `verbindungen`, `laufwerksmenue`, `fenster`"},
        {"Grossbuchstabe", "updates: {}\nDarstellung: {}\n",
         "unknown field `Darstellung`, expected one of `darstellung`, `aussehen`, `editor`, `tastenbelegung`, "
         "`favoriten`, `sprungleiste`, `updates`, `aktualisieren`, `packen`, `entpacken`, `umbenennen`, "
         "`protokoll`, `rueckfragen`, `netz_papierkorb`, `fehler`, `verbindungen`, `laufwerksmenue`, `fenster` "
         "at line 2 column 1"},
        {"doppelt", "fehler:\n  blinken: 1\n  blinken: 2\n", "fehler: duplicate field `blinken` at line 2 column 3"},
        {"doppelter Abschnitt", "updates: {}\nupdates: {}\n", "duplicate field `updates`"},
        {"f_leiste zu gross", "darstellung:\n  f_leiste: 300\n",
         "darstellung.f_leiste: invalid value: integer `300`, expected u8 at line 2 column 13"},
        {"port true", "verbindungen:\n  - name: a\n    port: true\n",
         "verbindungen[0].port: invalid type: boolean `true`, expected u16 at line 3 column 11"},
        {"port in Anfuehrung", "verbindungen:\n- port: \"22\"\n",
         "verbindungen[0].port: invalid type: string \"22\", expected u16 at line 2 column 9"},
        {"port zu gross", "verbindungen:\n- {}\n- port: 65536\n",
         "verbindungen[1].port: invalid value: integer `65536`, expected u16 at line 3 column 9"},
        {"negative Stellen", "umbenennen:\n  zaehler_stellen: -1\n",
         "umbenennen.zaehler_stellen: invalid type: integer `-1`, expected u32 at line 2 column 20"},
        {"Symbole gross", "darstellung:\n  symbole: Finder\n",
         "darstellung.symbole: unknown variant `Finder`, expected `finder` or `einfach` at line 2 column 12"},
        {"Symbole Liste", "darstellung:\n  symbole: [finder]\n",
         "darstellung.symbole: invalid type: sequence, expected a YAML tag starting with '!' at line 2 column 12"},
        {"unterordner 1", "entpacken:\n  unterordner: 1\n",
         "entpacken.unterordner: invalid type: integer `1`, expected a boolean at line 2 column 16"},
        {"unterordner ja", "entpacken:\n  unterordner: ja\n",
         "entpacken.unterordner: invalid type: string \"ja\", expected a boolean at line 2 column 16"},
        {"unterordner yes", "entpacken:\n  unterordner: yes\n",
         "entpacken.unterordner: invalid type: string \"yes\", expected a boolean at line 2 column 16"},
        {"unterordner on", "entpacken: {unterordner: on}\n",
         "entpacken.unterordner: invalid type: string \"on\", expected a boolean at line 1 column 26"},
        {"true in Anfuehrung", "entpacken:\n  unterordner: 'true'\n",
         "entpacken.unterordner: invalid type: string \"true\", expected a boolean at line 2 column 16"},
        {"Vorlage ohne Namen", "umbenennen:\n  vorlagen:\n    - schritte: []\n",
         "umbenennen.vorlagen[0]: missing field `name` at line 3 column 7"},
        {"Tilde fuer Flag", "umbenennen:\n  vorlagen:\n    - name: x\n      schritte:\n        - gross_klein: ~\n",
         "umbenennen.vorlagen[0].schritte[0].gross_klein: invalid type: unit value, expected a boolean at line 5 "
         "column 24"},
        {"fenster ohne rahmen", "fenster:\n  - bildschirme: a\n",
         "fenster[0]: missing field `rahmen` at line 2 column 5"},
        {"leerer fenster-Eintrag", "fenster:\n  -\n", "fenster[0]: missing field `bildschirme` at line 2 column 4"},
        {"darstellung als leerer Text", "darstellung: ''\n",
         "darstellung: invalid type: string \"\", expected struct Darstellung at line 1 column 14"},
        {"darstellung 5", "darstellung: 5\n",
         "darstellung: invalid type: integer `5`, expected struct Darstellung at line 1 column 14"},
        {"Liste statt Abbildung", "editor:\n  endungen: [a, b]\n",
         "editor.endungen: invalid type: sequence, expected a map at line 2 column 13"},
        {"Abbildung als Schluessel", "fehler:\n  ? {a: 1}\n  : 2\n",
         "fehler: invalid type: map, expected field identifier at line 2 column 5"},
        {"Text statt Liste", "laufwerksmenue:\n  orte: /Volumes\n",
         "laufwerksmenue.orte: invalid type: string \"/Volumes\", expected a sequence at line 2 column 9"},
        {"i64 zu gross", "umbenennen:\n  zaehler_start: 9223372036854775808\n",
         "umbenennen.zaehler_start: invalid value: integer `9223372036854775808`, expected i64 at line 2 column 18"},
        {"u64 zu gross", "aktualisieren:\n  netz_sekunden: 18446744073709551616\n",
         "aktualisieren.netz_sekunden: invalid value: integer `18446744073709551616`, expected u64 at line 2 column 18"},
        {"u64 hexadezimal zu gross", "netz_papierkorb:\n  grenze_mb: 0x1ffffffffffffffff\n",
         "netz_papierkorb.grenze_mb: invalid value: integer `36893488147419103231`, expected u64 at line 2 column 14"},
        {"u32 an der Grenze von 128 Bit", "updates:\n  abstand_stunden: 340282366920938463463374607431768211455\n",
         "updates.abstand_stunden: invalid value: integer `340282366920938463463374607431768211455`, expected u32 "
         "at line 2 column 20"},
        {"i64 zu klein", "umbenennen:\n  zaehler_start: -9223372036854775809\n",
         "umbenennen.zaehler_start: invalid value: integer `-9223372036854775809`, expected i64 at line 2 column 18"},
        {"negativ jenseits von 64 Bit", "umbenennen:\n  zaehler_stellen: -18446744073709551616\n",
         "umbenennen.zaehler_stellen: invalid type: integer `-18446744073709551616`, expected u32 at line 2 column 20"},
        {"jenseits von 128 Bit", "updates:\n  abstand_stunden: 340282366920938463463374607431768211456\n",
         "updates.abstand_stunden: invalid type: floating point `340282366920938500000000000000000000000.0`, expected "
         "u32 at line 2 column 20"},
        {"Komma statt ganz", "updates:\n  abstand_stunden: 1.5\n",
         "updates.abstand_stunden: invalid type: floating point `1.5`, expected u32 at line 2 column 20"},
        {"Komma ganz", "updates:\n  abstand_stunden: 2e1\n",
         "updates.abstand_stunden: invalid type: floating point `20.0`, expected u32 at line 2 column 20"},
        {"null-Tag auf Text", "fehler:\n  ton: !!null nein\n",
         "fehler.ton: invalid value: string \"nein\", expected null at line 2 column 8"},
        {"Breite als Wort", "darstellung:\n  breiten: {name: breit}\n",
         "darstellung.breiten.name: invalid type: string \"breit\", expected f64 at line 2 column 19"},
        {"Steuerzeichen im Text", "packen:\n  format: \"a\\tb\\u0001\"\n  metadaten: \"x\\\"y\"\n",
         "packen.metadaten: invalid type: string \"x\\\"y\", expected a boolean at line 3 column 14"},
    };
    for (const auto& f : faelle) lauf(f);
}

// The counterpart to the error table: spellings that must be accepted, and what a missing value, a
// null or a repeated key turns into for the various kinds of field.
TEST(Einstellungen, WerteUndNullRegeln) {
    const Fall faelle[] = {
        {"hex und Vorzeichen", "darstellung:\n  f_leiste: 0x0a\nupdates:\n  abstand_stunden: +0o17\naktualisieren:\n"
                               "  netz_sekunden: 0b101\n",
         "", [](const Einstellungen& e) {
             // The prefixes choose the base: 0x0a is 10, +0o17 is 8 + 7 = 15 with the plus sign
             // allowed, and 0b101 is 4 + 1 = 5.
             EXPECT_EQ(e.darstellung.f_leiste, 10);
             EXPECT_EQ(e.updates.abstand_stunden, 15u);
             EXPECT_EQ(e.aktualisieren.netz_sekunden, 5u);
         }},
        {"f_leiste 7 liest", "darstellung: {f_leiste: 7}\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.darstellung.f_leiste, 7); }},
        {"Symbole Tilde und Tag", "darstellung:\n  symbole: ~\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.darstellung.symbole, einstellungen::Symbole::Finder); }},
        {"Symbole mit Tag", "darstellung:\n  symbole: !einfach\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.darstellung.symbole, einstellungen::Symbole::Einfach); }},
        {"groesse unbekanntes Wort liest", "darstellung:\n  groesse: riesig\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.darstellung.groesse, "riesig"); }},
        {"negativer Zaehlerstart", "umbenennen:\n  zaehler_start: -5\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.umbenennen.zaehler_start, -5); }},
        {"True", "entpacken:\n  unterordner: True\n  ordnerstruktur: FALSE\n", "",
         [](const Einstellungen& e) {
             // Other letter cases of true and false are accepted, but yes, on and ja stay strings
             // and fail in the error table.
             EXPECT_EQ(e.entpacken.unterordner, true);
             EXPECT_EQ(e.entpacken.ordnerstruktur, false);
         }},
        {"Texte", "packen:\n  format: 7\n  staerke: true\nfehler:\n  ton: null\n", "",
         [](const Einstellungen& e) {
             // A text field takes an unquoted number or boolean as it is written, so 7 becomes "7"
             // instead of a type error.
             EXPECT_EQ(e.packen.format, "7");
             EXPECT_EQ(e.packen.staerke, "true");
             // An unquoted null means no value here; the next row shows that quotes turn it into
             // the text "null".
             EXPECT_FALSE(e.fehler.ton.has_value());
         }},
        {"null in Anfuehrung", "fehler:\n  ton: 'null'\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.fehler.ton, "null"); }},
        {"Tilde als Name", "verbindungen:\n  - name: ~\n    port: 22\n", "",
         [](const Einstellungen& e) {
             ASSERT_EQ(e.verbindungen.size(), 1u);
             // Unlike `ton`, this field keeps the tilde as plain text, so a connection can really
             // carry that name.
             EXPECT_EQ(e.verbindungen[0].name, "~");
             EXPECT_EQ(e.verbindungen[0].host, "");
             EXPECT_EQ(e.verbindungen[0].port, 22);
         }},
        {"leere Favoriten", "favoriten: []\n", "",
         [](const Einstellungen& e) {
             // Written as [], the list is present and empty; the row after this one shows that the
             // key alone leaves it absent.
             ASSERT_TRUE(e.favoriten.has_value());
             EXPECT_TRUE(e.favoriten->empty());
         }},
        {"Favoriten ohne Wert", "favoriten:\n", "",
         [](const Einstellungen& e) { EXPECT_FALSE(e.favoriten.has_value()); }},
        {"doppelte Taste in Karte", "tastenbelegung:\n  f5: kopieren\n  f5: verschieben\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.tastenbelegung.at("f5"), "verschieben"); }},
        {"doppelte Karten", "darstellung:\n  breiten: {name: 100, name: 120.5}\neditor:\n  endungen: {md: a, md: b}\n",
         "", [](const Einstellungen& e) {
             // In a free mapping a repeated key is no error and the later value wins: 100 is read
             // first, then 120.5 replaces it. Repeating a field of a section fails instead.
             EXPECT_EQ(e.darstellung.breiten.at("name"), 120.5);
             EXPECT_EQ(e.editor.endungen.at("md"), "b");
         }},
        {"Schritt mit nur suche", "umbenennen:\n  vorlagen:\n  - name: V\n    schritte:\n    - suche: a\n", "",
         [](const Einstellungen& e) {
             // This has to be an ASSERT, because the next line indexes the list and an empty one
             // would be undefined behaviour.
             ASSERT_EQ(e.umbenennen.vorlagen.size(), 1u);
             const auto& s = e.umbenennen.vorlagen[0].schritte.at(0);
             EXPECT_EQ(s.suche, "a");
             // Fields left out of a step fall back to empty text and false; a template, by
             // contrast, must have its `name`.
             EXPECT_EQ(s.ersetze, "");
             EXPECT_FALSE(s.gross_klein);
             EXPECT_FALSE(s.endung);
         }},
        {"vorlagen und orte ohne Wert", "umbenennen:\n  vorlagen:\nlaufwerksmenue:\n  orte:\neditor:\n  endungen: ~\n",
         "", [](const Einstellungen& e) {
             // For these lists and this map a key without a value gives an empty container, not an
             // error and not an absent state as with `favoriten`.
             EXPECT_TRUE(e.umbenennen.vorlagen.empty());
             EXPECT_TRUE(e.laufwerksmenue.orte.empty());
             EXPECT_TRUE(e.editor.endungen.empty());
         }},
        {"Schluessel in Anfuehrung", "'darstellung':\n  \"f_leiste\": 8\n", "",
         [](const Einstellungen& e) { EXPECT_EQ(e.darstellung.f_leiste, 8); }},
        {"Anker und Alias", "sprungleiste:\n  eintraege:\n    - &a {name: Daten, pfad: /daten}\n    - *a\n", "",
         [](const Einstellungen& e) {
             ASSERT_EQ(e.sprungleiste.eintraege.size(), 2u);
             // The alias stands for the whole entry marked by the anchor, so the second entry has
             // the same path although the text states it once.
             EXPECT_EQ(e.sprungleiste.eintraege[1].pfad, "/daten");
         }},
        {"Sonderfloats", "darstellung:\n  breiten: {a: .inf, b: -.Inf, c: .NaN, d: 3}\n", "",
         [](const Einstellungen& e) {
             EXPECT_TRUE(std::isinf(e.darstellung.breiten.at("a")));
             EXPECT_LT(e.darstellung.breiten.at("b"), 0);
             // NaN is unequal even to itself, so it needs isnan; EXPECT_EQ could never succeed.
             EXPECT_TRUE(std::isnan(e.darstellung.breiten.at("c")));
             // A whole number is fine where a floating point value is expected. The reverse is
             // refused: 2e1 fails for an integer field although its value is 20.
             EXPECT_EQ(e.darstellung.breiten.at("d"), 3.0);
         }},
        {"alle Abschnitte", "darstellung:\n  spalten: [name, groesse]\n  versteckte: true\n"
                            "sprungleiste:\n  anzeigen: false\nprotokoll:\n  stufe: fehlersuche\n  tage: 7\n"
                            "rueckfragen:\n  papierkorb: false\nnetz_papierkorb:\n  grenze_mb: 0\n"
                            "fenster:\n  - bildschirme: '1'\n    rahmen: 0 0 10 10\n",
         "", [](const Einstellungen& e) {
             EXPECT_EQ(e.darstellung.spalten, (std::vector<std::string>{"name", "groesse"}));
             EXPECT_EQ(e.darstellung.versteckte, true);
             EXPECT_EQ(e.sprungleiste.anzeigen, false);
             EXPECT_EQ(e.protokoll.stufe, "fehlersuche");
             EXPECT_EQ(e.rueckfragen.papierkorb, false);
             // Zero must come through as a written value and not be mistaken for a missing one.
             EXPECT_EQ(e.netz_papierkorb.grenze_mb, 0u);
             ASSERT_EQ(e.fenster.size(), 1u);
             // Unquoted words separated by spaces form one YAML scalar, so the four numbers arrive
             // as a single text.
             EXPECT_EQ(e.fenster[0].rahmen, "0 0 10 10");
         }},
    };
    for (const auto& f : faelle) lauf(f);
}

// Errors of the document itself rather than of a field, so the messages carry no path. An alias
// inside the very node its anchor marks counts as unknown, which keeps a text from containing
// itself.
TEST(Einstellungen, DokumentFehler) {
    const Fall faelle[] = {
        {"zweites Dokument", "updates: {}\n---\nfehler: {}\n",
         "deserializing from YAML containing more than one document is not supported"},
        {"Alias ohne Anker", "fehler:\n  ton: *nirgends\n", "unknown anchor at line 2 column 8"},
        {"Anker auf sich selbst", "fehler: &a\n  ton: *a\n", "unknown anchor at line 2 column 8"},
        {"Syntaxfehler", "fehler:\n  ton: a\n blinken: 3\n",
         "did not find expected key at line 3 column 2, while parsing a block mapping at line 1 column 1"},
    };
    for (const auto& f : faelle) lauf(f);

    // Deeply nested text: a clear error, no crash.
    std::string tief = "fenster: " + std::string(100000, '[') + std::string(100000, ']') + "\n";
    // The key, colon and space fill nine columns, so the first bracket is at column 10 and column
    // 137 holds the 128th. Together with the outer mapping that is one level more than the 128
    // allowed. The limit has to act while reading, long before the 100000 brackets could exhaust
    // the stack.
    auto r = einstellungen::aus_text(tief);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().meldung, "recursion limit exceeded at line 1 column 137");

    // Aliases may repeat parts, but a text that multiplies them stops at the limit instead of running on.
    std::string schritte = "[{}";
    // One entry plus 999 more makes a list of 1000 empty steps.
    for (int i = 0; i < 999; ++i) schritte += ",{}";
    schritte += "]";
    std::string bombe = "umbenennen:\n  vorlagen: [&v {name: n, schritte: &s " + schritte + "}";
    // The template and its 999 aliases make 1000 templates of 1000 steps, so about six kilobytes
    // of text would unfold into a million steps.
    for (int i = 0; i < 999; ++i) bombe += ",*v";
    bombe += "]\n";
    auto b = einstellungen::aus_text(bombe);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().meldung, "repetition limit exceeded");

    // A modest repetition reads fine.
    std::string w = "verbindungen: [&x {name: a}";
    for (int i = 0; i < 9; ++i) w += ", *x";
    w += "]\n";
    auto ok = einstellungen::aus_text(w);
    ASSERT_TRUE(ok.has_value()) << ok.error().meldung;
    // One anchored entry and nine aliases: this guards against a limit so strict that it would
    // refuse normal use of anchors.
    ASSERT_EQ(ok->verbindungen.size(), 10u);
    EXPECT_EQ(ok->verbindungen[9].name, "a");
}

// Loading adds the file's path in front of the message and hands back plain text, where aus_text
// returns an error object with the message in `meldung`.
TEST(Einstellungen, LadenAusDatei) {
    lktest::TestOrdner ordner;
    auto fehlt = einstellungen::laden_aus((ordner / "gibtsnicht.yaml").string());
    ASSERT_TRUE(fehlt.has_value());
    // A file that doesn't exist is the normal state before anything was saved, so it gives the
    // defaults and no error.
    EXPECT_EQ(*fehlt, STANDARD);

    const auto leer = ordner.datei("leer.yaml", "");
    ASSERT_TRUE(einstellungen::laden_aus(leer.string()).has_value());

    const auto falsch = ordner.datei("falsch.yaml", "darstellung:\n  spalte: [name]\n");
    auto f = einstellungen::laden_aus(falsch.string());
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), falsch.string() +
                             ": darstellung: unknown field `spalte`, expected one of `symbole`, `spalten`, "
                             "`breiten`, `f_leiste`, `groesse`, `versteckte` at line 2 column 3");

    // The byte 0xE4 opens a three-byte UTF-8 sequence, but the letter r after it can't continue
    // one. Loading answers with its own message, while aus_text reports the position for the same
    // bytes, as a later test shows.
    const auto latin = ordner.datei("latin.yaml", "fehler:\n  ton: \xE4rger\n");
    auto l = einstellungen::laden_aus(latin.string());
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error(), latin.string() + ": kein UTF-8-Text");

    // A folder exists but can't be read as a file. That must surface as an error, not pass for a
    // missing file and silently give the defaults.
    auto o = einstellungen::laden_aus(ordner.pfad().string());
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error(), ordner.pfad().string() + ": Is a directory (os error 21)");
}

// Turning the section into options never fails as a whole: an unusable value is replaced by its
// default and usually named in the second result, while the usable ones are kept.
TEST(Einstellungen, UmbenennenOptionen) {
    einstellungen::Umbenennen u;
    auto [o, m] = u.optionen();
    EXPECT_EQ(o, einstellungen::UmbenennenOptionen{});
    EXPECT_TRUE(m.empty());

    // An empty date pattern is replaced by the default pattern without a message, so it doesn't
    // appear in the list checked below.
    u.datum = "";
    u.zaehler_stellen = 0;
    // The capital letter matters: only `jetzt` in lower case would be known, so this falls back to
    // the file's date and gives a message.
    u.datum_aus = "Jetzt";
    u.schreibweise = "woerter";
    u.zaehler_start = -3;
    u.uhrzeit = "hh";
    auto [o2, m2] = u.optionen();
    EXPECT_EQ(o2.datum, "YYYY-MM-DD");
    EXPECT_EQ(o2.uhrzeit, "hh");
    EXPECT_EQ(o2.zaehler_stellen, 3u);
    EXPECT_EQ(o2.zaehler_start, -3);
    EXPECT_EQ(o2.datum_aus, einstellungen::UmbenennenOptionen::DatumAus::Datei);
    EXPECT_EQ(o2.schreibweise, einstellungen::UmbenennenOptionen::Schreibweise::Woerter);
    // Comparing the whole list also proves that the negative start, the time pattern and the empty
    // date cause no message.
    EXPECT_EQ(m2, (std::vector<std::string>{"umbenennen: zaehler_stellen 0 geht nicht, möglich sind 1 bis 12",
                                            "umbenennen: datum_aus Jetzt gibt es nicht (datei, jetzt)"}));
    u.schreibweise = "Gross";
    // Twelve is the upper end of the allowed range and must still pass unchanged.
    u.zaehler_stellen = 12;
    auto [o3, m3] = u.optionen();
    EXPECT_EQ(o3.zaehler_stellen, 12u);
    // `datum_aus` still holds the bad value from above and has its own message, so the new one is
    // looked for at the end of the list.
    EXPECT_EQ(m3.back(), "umbenennen: schreibweise Gross gibt es nicht (bleibt, klein, gross, woerter)");
}

// The check goes through the whole section and collects a message for every bad field, in the
// order prefix, suffix, format, strength, instead of stopping at the first.
TEST(Einstellungen, PackenPruefen) {
    einstellungen::Packen p;
    EXPECT_TRUE(p.pruefen().empty());
    p.praefix = "YYYY/";
    // A single quote opens literal text within a name pattern, and here nothing closes it.
    p.suffix = "'x";
    p.format = "rar";
    p.staerke = "Stark";
    EXPECT_EQ(p.pruefen(), (std::vector<std::string>{
                               "packen: „YYYY/“: Zeichen „/“ geht in Dateinamen nicht",
                               "packen: „'x“: Anführungszeichen ' nicht geschlossen",
                               "packen: format rar gibt es nicht (zip, tar.gz, tar.xz, 7z)",
                               "packen: staerke Stark gibt es nicht (schnell, normal, stark, ohne)"}));
    // Back to the defaults first; otherwise the bad suffix and strength from above would still
    // give messages.
    p = {};
    p.praefix = "YYYY-MM-DD_";
    p.format = "TAR.GZ";  // the format's letter case does not count, the strength's does
    EXPECT_TRUE(p.pruefen().empty());
}

TEST(Einstellungen, PackenVorschau) {
    using F = einstellungen::PackenVorschau::Farbe;
    // Two layers of quotes: YAML removes the double ones, and the single ones reach the pattern,
    // where they mark `Archiv_` as literal text so that none of its letters is taken for a date
    // part.
    auto v = einstellungen::packen_vorschau("packen:\n  praefix: \"'Archiv_'\"\n  format: tar.xz\n");
    EXPECT_EQ(v, (einstellungen::PackenVorschau{"Vorschau für „Shadowrun“, jetzt gepackt: Archiv_Shadowrun.tar.xz",
                                                F::Gruen}));
    v = einstellungen::packen_vorschau("packen:\n  suffix: \"_a:b\"\n");
    // The preview shows the pattern's message without the section's name in front, unlike the list
    // from pruefen.
    EXPECT_EQ(v, (einstellungen::PackenVorschau{"Vorschau: „_a:b“: Zeichen „:“ geht in Dateinamen nicht", F::Rot}));
    // Text that is no settings document counts as an empty section: only the sample name and "zip".
    v = einstellungen::packen_vorschau("packen: [\n");
    EXPECT_EQ(v.zeile, "Vorschau für „Shadowrun“, jetzt gepackt: Shadowrun.zip");
    // An unknown format doesn't turn the preview into an error line; it is shown with zip. Naming
    // the bad format is left to pruefen.
    v = einstellungen::packen_vorschau("packen:\n  format: rar\n");
    EXPECT_EQ(v.zeile, "Vorschau für „Shadowrun“, jetzt gepackt: Shadowrun.zip");
    // The ending appears in lower case however the format was typed.
    v = einstellungen::packen_vorschau("packen:\n  format: TAR.GZ\n");
    EXPECT_EQ(v.zeile, "Vorschau für „Shadowrun“, jetzt gepackt: Shadowrun.tar.gz");
}

TEST(Einstellungen, ProtokollBegrenzung) {
    using A = protokoll::Begrenzung::Art;
    einstellungen::Protokoll p;
    auto [b0, m0] = p.begrenzung();
    EXPECT_EQ(b0.art, A::Groesse);
    // The limit is handed on in bytes: 2 * 1048576 = 2097152, so the default is two megabytes.
    EXPECT_EQ(b0.wert, 2'097'152u);
    EXPECT_TRUE(m0.empty());

    p.begrenzen = "tage";
    p.tage = 0;
    // 101 is one above the range. It gets its message although the limit by days is chosen,
    // because both numbers are checked whichever of them is in use.
    p.groesse_mb = 101;
    auto [b1, m1] = p.begrenzung();
    EXPECT_EQ(b1.art, A::Tage);
    // The refused 0 is replaced by the default of 30 days, so a typing error can't shrink the log
    // to nothing.
    EXPECT_EQ(b1.wert, 30u);
    EXPECT_EQ(m1, (std::vector<std::string>{"protokoll: groesse_mb 101 geht nicht, möglich sind 1 bis 100",
                                            "protokoll: tage 0 geht nicht, möglich sind 1 bis 3650"}));

    p = {};
    // The word is compared with its letter case, so this one is unknown and the limit by size
    // applies.
    p.begrenzen = "Tage";
    p.groesse_mb = 100;
    auto [b2, m2] = p.begrenzung();
    EXPECT_EQ(b2.art, A::Groesse);
    // 100 is the largest size allowed, and 100 * 1048576 = 104857600 fits an unsigned 32-bit
    // product.
    EXPECT_EQ(b2.wert, 100u * 1'048'576u);
    EXPECT_EQ(m2, (std::vector<std::string>{"protokoll: begrenzen Tage geht nicht, möglich sind groesse und tage"}));
}

TEST(Einstellungen, VerbindungZiel) {
    using Z = lk_vfs::sftp::Ziel;
    const char* alt = std::getenv("HOME");
    // Copied before the first setenv, since that call may invalidate the pointer getenv returned.
    // Keep to EXPECT in this test: a failing ASSERT would leave before HOME is set again at the
    // end.
    const std::string home = alt ? alt : "";
    setenv("HOME", "/home/tester", 1);
    einstellungen::Verbindung v;
    v.host = "  server  ";
    v.benutzer = " anna ";
    v.schluessel = "~/.ssh/id";
    // With a capital letter this is not a known way to log in, so the target falls back to the
    // agent without any message.
    v.anmeldung = "Schluessel";
    Z z = v.ziel();
    EXPECT_EQ(z.host, "server");
    EXPECT_EQ(z.benutzer, "anna");
    // No port was set on the connection, so the target gets the SSH standard port 22.
    EXPECT_EQ(z.port, 22);
    EXPECT_EQ(z.schluessel, "/home/tester/.ssh/id");
    EXPECT_EQ(z.anmeldung, lk_vfs::sftp::Anmeldung::Agent);

    // A key path of nothing but blanks must become no path at all, not an empty one.
    v.schluessel = "   ";
    v.anmeldung = "schluessel";
    v.port = 2222;
    z = v.ziel();
    EXPECT_FALSE(z.schluessel.has_value());
    EXPECT_EQ(z.anmeldung, lk_vfs::sftp::Anmeldung::Schluessel);
    EXPECT_EQ(z.port, 2222);

    // Just a leading `~/` is replaced by the home folder; a lone tilde stays as written.
    v.schluessel = "~";
    v.anmeldung = "passwort";
    z = v.ziel();
    EXPECT_EQ(z.schluessel, "~");
    EXPECT_EQ(z.anmeldung, lk_vfs::sftp::Anmeldung::Passwort);
    // Without HOME there is nothing to put in place of the tilde, so the path has to come through
    // unchanged.
    unsetenv("HOME");
    v.schluessel = "~/k";
    EXPECT_EQ(v.ziel().schluessel, "~/k");
    setenv("HOME", home.c_str(), 1);

    einstellungen::Verbindung t;
    // Blanks around the kind and its letter case don't matter, in contrast to `anmeldung` above,
    // which is compared exactly.
    t.art = " Trenner ";
    EXPECT_TRUE(t.ist_trenner());
    EXPECT_FALSE(t.ist_smb());
    t.art = "SMB";
    EXPECT_TRUE(t.ist_smb());
    // A connection that states no kind is neither a separator nor SMB.
    t.art.reset();
    EXPECT_FALSE(t.ist_trenner());
    EXPECT_FALSE(t.ist_smb());
}

TEST(Einstellungen, EditorProgramme) {
    using J = einstellungen::Editor::JeEndung;
    einstellungen::Editor e;
    EXPECT_FALSE(e.standard_programm().has_value());
    // The built-in editor is chosen by its name in any letter case, with blanks around it, or by
    // an empty entry. In these cases no program is returned.
    for (const char* intern : {"intern", " Intern ", "", "  "}) {
        e.standard = intern;
        EXPECT_FALSE(e.standard_programm().has_value()) << intern;
    }
    e.standard = "Zed";
    EXPECT_EQ(e.standard_programm(), "Zed");

    // A leading dot and the letter case of an ending don't count, neither in the key nor in the
    // file name, so `.MD` serves notiz.md and `rs` serves x.RS. A program's name keeps its
    // spelling.
    e.endungen = {{".MD", "Typora"}, {"rs", "Intern"}, {"txt", " "}};
    EXPECT_EQ(e.je_endung("/a/b/notiz.md"), (J{J::Art::Programm, "Typora"}));
    EXPECT_EQ(e.je_endung("x.RS"), (J{J::Art::Intern, ""}));
    EXPECT_EQ(e.je_endung("x.txt"), (J{J::Art::Intern, ""}));
    // The dot belongs to the folder and the file itself has no ending, so the entry for md must
    // not apply.
    EXPECT_EQ(e.je_endung("/a.md/ohne"), J{});
    EXPECT_EQ(e.je_endung("x.json"), J{});

    EXPECT_TRUE(einstellungen::ist_yaml("/a/b.YML"));
    EXPECT_TRUE(einstellungen::ist_yaml("einstellungen.yaml"));
    // The ending is taken from the last part of the path and has to match in full, which the next
    // line checks with a longer ending.
    EXPECT_FALSE(einstellungen::ist_yaml("/a.yaml/b"));
    EXPECT_FALSE(einstellungen::ist_yaml("b.yamlx"));
}

// Stricter than aus_text: a document that is null gives the defaults there but is an error here,
// because this function insists on a mapping.
TEST(Einstellungen, SatzVerlangtEinenSatz) {
    auto n = einstellungen::satz_aus_text("~\n");
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().meldung, "invalid type: unit value, expected struct Einstellungen");
    auto f = einstellungen::satz_aus_text("- a\n");
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().meldung, "invalid type: sequence, expected struct Einstellungen");
    auto g = einstellungen::satz_aus_text("updates: {abstand_stunden: 48}\n");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->updates.abstand_stunden, 48u);
}

TEST(Einstellungen, SpracheEintragen) {
    const std::string text =
        "# Einstellungen\neditor:\n  standard: intern\n  sprachen:\n    .MD: text\n    conf: ini\n"
        "# Ende\nupdates:\n  abstand_stunden: 24\n";
    // `.MD` and `md` mean the same ending, so the old entry has to go and the new one is added
    // behind the last entry of the block. The rest of the text, comments included, must stay byte
    // for byte.
    auto r = einstellungen::sprache_eintragen(text, "md", "markdown");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r,
              "# Einstellungen\neditor:\n  standard: intern\n  sprachen:\n    conf: ini\n    md: markdown\n"
              "# Ende\nupdates:\n  abstand_stunden: 24\n");
    auto e = einstellungen::aus_text(*r);
    ASSERT_TRUE(e.has_value());
    // Two entries, conf and md: had the old spelling stayed, there would be three.
    EXPECT_EQ(e->editor.sprachen.size(), 2u);

    // The key is kept exactly as passed; a missing section is created.
    auto n = einstellungen::sprache_eintragen("updates: {}\n", "Jenkinsfile", "groovy");
    ASSERT_TRUE(n.has_value()) << n.error();
    auto en = einstellungen::aus_text(*n);
    ASSERT_TRUE(en.has_value()) << en.error().meldung;
    EXPECT_EQ(en->editor.sprachen.at("Jenkinsfile"), "groovy");

    // A key with dots replaces its own entry instead of writing a second one.
    auto punkt = einstellungen::sprache_eintragen("editor:\n  sprachen:\n    .bashrc: sh\n    tar.gz: text\n",
                                                  ".bashrc", "bash");
    ASSERT_TRUE(punkt.has_value()) << punkt.error();
    // The key is spelled exactly like the existing one, so its value changes in place and the
    // order of the entries stays.
    EXPECT_EQ(*punkt, "editor:\n  sprachen:\n    .bashrc: bash\n    tar.gz: text\n");
    auto punkt2 = einstellungen::sprache_eintragen(*punkt, "tar.gz", "yaml");
    ASSERT_TRUE(punkt2.has_value()) << punkt2.error();
    // The dot inside `tar.gz` is part of the key and must not be taken for a path into nested
    // mappings.
    EXPECT_EQ(*punkt2, "editor:\n  sprachen:\n    .bashrc: bash\n    tar.gz: yaml\n");

    // The section's key on the last line, without a line end, and an empty text.
    for (const auto& [vorher, nachher] : std::vector<std::pair<std::string, std::string>>{
             {"editor:", "editor:\n  sprachen:\n    md: text"},
             {"updates: {}\neditor:", "updates: {}\neditor:\n  sprachen:\n    md: text"},
             {"", "editor:\n  sprachen:\n    md: text\n"},
         }) {
        // The line end is kept as found: a text that ends without a line feed gets none added at
        // its end, while the empty text yields complete lines.
        auto r = einstellungen::sprache_eintragen(vorher, "md", "text");
        ASSERT_TRUE(r.has_value()) << vorher << ": " << r.error();
        EXPECT_EQ(*r, nachher);
    }
    // Lines that end in CR alone are not edited.
    auto cr = einstellungen::sprache_eintragen("updates: {}\reditor:", "md", "text");
    ASSERT_FALSE(cr.has_value());
    EXPECT_EQ(cr.error(), "Einstellungen nicht änderbar");

    // The text is read as settings before anything is changed, so an error in it comes back with
    // the reader's own message and nothing is written into a text that doesn't load.
    auto kaputt = einstellungen::sprache_eintragen("editor:\n  sprache: {}\n", "md", "text");
    ASSERT_FALSE(kaputt.has_value());
    EXPECT_TRUE(kaputt.error().starts_with("editor: unknown field `sprache`")) << kaputt.error();

    // An anchor behind the section's key is a form the editing doesn't handle; it has to refuse
    // rather than return damaged text.
    auto anker = einstellungen::sprache_eintragen("editor: &e\n  standard: x\nupdates: {}\n", "md", "text");
    ASSERT_FALSE(anker.has_value());
    EXPECT_EQ(anker.error(), "Einstellungen nicht änderbar");
}

TEST(Einstellungen, UngueltigeBytesImText) {
    // Positions count bytes from 0. The first line has 8 bytes and `  ton: ` another 7, so 0xE4 is
    // byte 15 and the r that should have continued it is byte 16. The second text needs its length
    // of 19 given, since a string built from the bare literal would end at the zero byte.
    const std::pair<std::string, std::string> faelle[] = {
        {"fehler:\n  ton: \xE4rger\n", "invalid trailing UTF-8 octet at position 16"},
        {std::string("fehler:\n  ton: a\0b\n", 19), "control characters are not allowed at position 16"},
    };
    for (const auto& [text, meldung] : faelle) {
        auto r = einstellungen::aus_text(text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().meldung, meldung);
    }
    // A byte order mark in front is no data of its own.
    auto bom = einstellungen::aus_text("\xEF\xBB\xBFupdates:\n  abstand_stunden: 2\n");
    ASSERT_TRUE(bom.has_value()) << bom.error().meldung;
    EXPECT_EQ(bom->updates.abstand_stunden, 2u);
}

TEST(Einstellungen, LadenAusDemKonfigurationsordner) {
    const auto ordner = konfig::ordner();
    std::filesystem::create_directories(ordner);
    const auto datei = ordner / "einstellungen.yaml";
    // Removing a file that isn't there is no error, so the test starts from the same state whether
    // or not an earlier run left one behind.
    std::filesystem::remove(datei);
    ASSERT_TRUE(einstellungen::laden().has_value());

    { std::ofstream(datei) << "fehler:\n  blinken: 5\n"; }
    // The stream above is a temporary that is destroyed at the end of its statement, which flushes
    // and closes the file before it is read here.
    auto e = einstellungen::laden();
    ASSERT_TRUE(e.has_value()) << e.error();
    EXPECT_EQ(e->fehler.blinken, 5u);

    // Every call reads the file afresh.
    { std::ofstream(datei) << "fehler:\n  blinken: [5]\n"; }
    auto f = einstellungen::laden();
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), datei.string() + ": fehler.blinken: invalid type: sequence, expected u32 at line 2 column 12");
    // The same broken file, but this call swallows the error and returns the defaults, for callers
    // that need a record in any case.
    EXPECT_EQ(einstellungen::laden_oder_vorgabe(), Einstellungen{});
    // Removed again so that later tests using this folder don't meet the broken settings.
    std::filesystem::remove(datei);
}

TEST(Einstellungen, ZahlenInMeldungen) {
    // Numbers in messages are written without an exponent, and whole ones end in .0 to show that
    // they were read as floating point: 2e1 appears as 20.0, and 1.25e-7 gets its zeros written
    // out.
    const std::pair<double, const char*> faelle[] = {
        {1.5, "1.5"}, {20, "20.0"}, {-3, "-3.0"}, {1e20, "100000000000000000000.0"}, {1.25e-7, "0.000000125"},
        {123456.789, "123456.789"}, {1e16, "10000000000000000.0"},
    };
    for (const auto& [zahl, text] : faelle) EXPECT_EQ(satzleser::zahl_anzeige(zahl), text) << zahl;
}
