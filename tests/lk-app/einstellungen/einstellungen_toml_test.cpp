/*
 * Feeds TOML settings to the reader and checks the exact outcome: refused text must give a fixed
 * error text, accepted text fixed field values. The same input takes two paths, into an
 * Einstellungen record through satz_aus_toml and into YAML text through aus_toml; aus_text then
 * reads that YAML back so both ends can be compared. The helpers below unwrap the results, so a
 * test about accepted input can use the value directly. The tests share only constants and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gemeinsam/tomlmeldung.h"
#include "lk-app/einstellungen/einstellungen.h"

using einstellungen::Einstellungen;

namespace {

// The top-level names exactly as the error prints them, in a fixed order that isn't alphabetical.
// Two tests compare against it in full, so a new, renamed or moved section has to be changed here
// too. Being a string_view, it is wrapped in std::string before it is joined with other text.
constexpr std::string_view ALLE_18 =
    "one of `darstellung`, `aussehen`, `editor`, `tastenbelegung`, `favoriten`, `sprungleiste`, `updates`, "
    "`aktualisieren`, `packen`, `entpacken`, `umbenennen`, `protokoll`, `rueckfragen`, `netz_papierkorb`, "
    "`fehler`, `verbindungen`, `laufwerksmenue`, `fenster`";

// Gives the bare message for the cases that don't check position, source line or marks; the tests
// that do check those use e.error() directly.
std::string meldung(std::string_view toml) { return lktest::toml_meldung(einstellungen::satz_aus_toml(toml)); }

// Uses EXPECT because ASSERT returns without a value and so can't stand in a function that returns
// one. A refused text therefore marks the test as failed but lets it run on.
Einstellungen satz(std::string_view toml) {
    auto e = einstellungen::satz_aus_toml(toml);
    EXPECT_TRUE(e) << toml << "\n" << (e ? "" : e.error());
    // The default record keeps the caller from dereferencing a result that holds an error.
    return e ? *e : Einstellungen{};
}

// The counterpart of satz for the converted text; a refused input fails the test and yields an
// empty string.
std::string yaml(std::string_view toml) {
    auto t = einstellungen::aus_toml(toml);
    EXPECT_TRUE(t) << (t ? "" : t.error());
    return t ? *t : std::string();
}

TEST(AusToml, UnbekannterSchluesselFuenfZeilen) {
    const auto e = einstellungen::satz_aus_toml("farben = 1\n");
    ASSERT_FALSE(e);
    // Compared as a whole, so margin, spacing and the closing line break all count. The marks
    // cover the key, six characters for `farben`, because the key itself is what is refused.
    EXPECT_EQ(e.error(), "TOML parse error at line 1, column 1\n"
                         "  |\n"
                         "1 | farben = 1\n"
                         "  | ^^^^^^\n"
                         "unknown field `farben`, expected " + std::string(ALLE_18) + "\n");
}

TEST(AusToml, DachZeigtAufDenWertInSeinerZeile) {
    const auto e = einstellungen::satz_aus_toml("[tastenbelegung]\nf5 = \"kopieren\"\nshift_f5 = 7\n");
    ASSERT_FALSE(e);
    // Here the key is known and the value is wrong, so the mark moves to the value: `shift_f5 = `
    // takes 11 characters, which puts `7` in column 12 with a single mark.
    EXPECT_EQ(e.error(), "TOML parse error at line 3, column 12\n"
                         "  |\n"
                         "3 | shift_f5 = 7\n"
                         "  |            ^\n"
                         "invalid type: integer `7`, expected a string\n");
    // Columns count characters, and the line number widens the margin.
    const auto u = einstellungen::satz_aus_toml(std::string(9, '\n') + "[packen]\npraefix = \"äö\"\nformat = true\n");
    ASSERT_FALSE(u);
    EXPECT_TRUE(u.error().starts_with("TOML parse error at line 12, column 10\n   |\n12 | format = true\n   |          ^^^^\n"))
        << u.error();
}

// A value beyond the signed 64-bit range is read from its own literal: the marks still span all of it.
TEST(AusToml, DachUeberEinerZuGrossenZahl) {
    // The largest unsigned 64-bit and 128-bit values, with 20 and 39 digits.
    for (const std::string zahl : {"18446744073709551615", "340282366920938463463374607431768211455"}) {
        const auto e = einstellungen::satz_aus_toml("[protokoll]\ntage = " + zahl + "\n");
        ASSERT_FALSE(e) << zahl;
        // After the bar come one space of margin and seven for `tage = `. The line break right
        // after the marks makes their number exact: one too many or too few and the text isn't
        // found.
        EXPECT_NE(e.error().find("\n  |        " + std::string(zahl.size(), '^') + "\n"), std::string::npos) << e.error();
    }
}

// A letter beyond ASCII outside a string (a bare key the older files could not hold) is refused with the
// usual five lines; inside strings and comments it is ordinary text.
TEST(AusToml, FremdeBuchstabenAusserhalbVonZeichenketten) {
    const auto e = einstellungen::satz_aus_toml("[packen]\n# größe\npraefix = \"\"\"ä\nö\"\"\"\ngröße = 1\n");
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().starts_with("TOML parse error at line 5, column 3\n  |\n5 | größe = 1\n  |   ^\n")) << e.error();
    EXPECT_NE(e.error().find("saw 'ö'"), std::string::npos) << e.error();
    // The same letter as a top-level key, in a table header, as a key in an inline table, as a
    // bare value and after the dot of a dotted key. Only the refusal is checked, not its wording.
    for (const std::string_view t : {"ö = 1\n", "[ö]\n", "a = { ö = 1 }\n", "a = ö\n", "a.ö = 1\n"})
        EXPECT_FALSE(einstellungen::satz_aus_toml(t)) << t;
    // A literal string, a comment and a quoted key may hold such letters. The check is only that
    // the complaint about a stray letter stays away, not that the text is accepted.
    EXPECT_EQ(meldung("[packen]\npraefix = 'ö' # ä\n\"ß\" = 1\n").find("saw"), std::string::npos);
}

TEST(AusToml, SyntaxfehlerImSelbenAufbau) {
    const auto e = einstellungen::satz_aus_toml("[packen]\nformat = \"zip\"\nformat = \"7z\"\n");
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().starts_with("TOML parse error at line 3, column ")) << e.error();
    EXPECT_NE(e.error().find("\n3 | format = \"7z\"\n  |"), std::string::npos) << e.error();
    // Five lines, every one ended.
    EXPECT_EQ(std::count(e.error().begin(), e.error().end(), '\n'), 5);
}

// Fragments → the exact message that ends the import.
TEST(AusToml, Meldungen) {
    // The message is an owning string because some rows build it from ALLE_18 at run time; the
    // TOML text can be a view since every row uses a literal.
    struct Fall {
        std::string_view toml;
        std::string meldung;
    };
    // Large integers change their message by size. 18446744073709551615 (2^64 - 1) in a u32 field
    // is an invalid value; one more is an invalid type `as i128`; from 2^127 on it reads `as
    // u128`; 2^128 gives `integer number overflowed`. A date or time is seen as a map with the one
    // key `$__toml_private_datetime`: a struct reports that key as unknown, while a text field
    // reports a map. Names are case-sensitive, so `Stufe`, `Hell` and `Finder` are refused.
    const std::vector<Fall> faelle = {
        // keys in name order: `alpha` sorts before `darstellung`, whatever the text's order
        {"darstellung = { f_leiste = 300 }\nalpha = 1\n", "unknown field `alpha`, expected " + std::string(ALLE_18)},
        {"[verbindungen]\nname = \"x\"\n", "invalid type: map, expected a sequence"},
        {"updates = \"12\"\n", "invalid type: string \"12\", expected struct Updates"},
        {"darstellung = 1979-05-27\n",
         "unknown field `$__toml_private_datetime`, expected one of `symbole`, `spalten`, `breiten`, `f_leiste`, "
         "`groesse`, `versteckte`"},
        {"[protokoll]\ngroesse_mb = 340282366920938463463374607431768211456\n", "integer number overflowed"},
        {"[updates]\nabstand_stunden = 1e999\n", "floating-point number overflowed"},
        {"[protokoll]\ntage = 18446744073709551615\n", "invalid value: integer `18446744073709551615`, expected u32"},
        {"[aktualisieren]\nnetz_sekunden = 18446744073709551616\n",
         "invalid type: integer `18446744073709551616` as i128, expected u64"},
        {"[aktualisieren]\nnetz_sekunden = 0xffffffffffffffffffffffffffffffff\n",
         "invalid type: integer `340282366920938463463374607431768211455` as u128, expected u64"},
        {"[aktualisieren]\nnetz_sekunden = -18446744073709551616\n",
         "invalid type: integer `-18446744073709551616` as i128, expected u64"},
        {"[packen]\npraefix = 18446744073709551616\n",
         "invalid type: integer `18446744073709551616` as i128, expected a string"},
        {"[aktualisieren]\nnetz_sekunden = 1.5\n", "invalid type: floating point `1.5`, expected u64"},
        {"[darstellung]\nsymbole = \"Finder\"\n", "unknown variant `Finder`, expected `finder` or `einfach`"},
        {"[darstellung]\nsymbole = {}\n", "wanted exactly 1 element, found 0 elements"},
        {"[darstellung]\nsymbole = { finder = [], einfach = [] }\n", "wanted exactly 1 element, more than 1 element"},
        {"[darstellung]\nsymbole = { finder = [1] }\n", "expected empty array"},
        {"[darstellung]\nsymbole = { finder = 1 }\n", "expected table, found integer"},
        {"[darstellung]\nsymbole = 3\n", "wanted string or table"},
        {"[darstellung]\nf_leiste = 300\n", "invalid value: integer `300`, expected u8"},
        {"[darstellung]\nf_leiste = -1\n", "invalid value: integer `-1`, expected u8"},
        {"[darstellung]\nversteckte = \"true\"\n", "invalid type: string \"true\", expected a boolean"},
        {"[darstellung.breiten]\nname = \"80\"\n", "invalid type: string \"80\", expected f64"},
        {"[darstellung.breiten]\nname = nan\n", "invalid value: floating point `NaN`, expected a finite width"},
        {"[darstellung.breiten]\nname = -inf\n", "invalid value: floating point `-inf`, expected a finite width"},
        {"[darstellung]\nschrift = 1\n",
         "unknown field `schrift`, expected one of `symbole`, `spalten`, `breiten`, `f_leiste`, `groesse`, `versteckte`"},
        {"[editor]\nschrift = 1\n", "unknown field `schrift`, expected one of `standard`, `endungen`, `sprachen`"},
        {"editor = []\n", "invalid length 0, expected struct Editor with 3 elements"},
        {"[editor.endungen]\nmd = 1\n", "invalid type: integer `1`, expected a string"},
        {"[umbenennen]\nzaehler_stellen = -1\n", "invalid value: integer `-1`, expected u32"},
        {"[umbenennen]\nzaehler_stellen = 3.0\n", "invalid type: floating point `3.0`, expected u32"},
        {"[umbenennen]\nzaehler_start = 9223372036854775808\n",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"[fehler]\nblinken = 4294967296\n", "invalid value: integer `4294967296`, expected u32"},
        {"fehler = 5\n", "invalid type: integer `5`, expected struct Fehler"},
        {"[[verbindungen]]\nname = \"a\"\nport = 70000\n", "invalid value: integer `70000`, expected u16"},
        {"[[verbindungen]]\nname = \"a\"\ntags = []\n",
         "unknown field `tags`, expected one of `name`, `art`, `beschriftung`, `freigabe`, `host`, `port`, `benutzer`, "
         "`anmeldung`, `schluessel`, `verzeichnis`"},
        {"[[umbenennen.vorlagen]]\n[[umbenennen.vorlagen.schritte]]\nsuche = \"a\"\n", "missing field `name`"},
        {"[[umbenennen.vorlagen]]\nname = \"x\"\n[[umbenennen.vorlagen.schritte]]\ngross_klein = 1\n",
         "invalid type: integer `1`, expected a boolean"},
        {"umbenennen = { vorlagen = [[]] }\n", "invalid length 0, expected struct UmbenennenVorlage with 2 elements"},
        {"umbenennen = { vorlagen = \"x\" }\n", "invalid type: string \"x\", expected a sequence"},
        {"packen = \"zip\"\n", "invalid type: string \"zip\", expected struct Packen"},
        {"[protokoll]\nStufe = \"x\"\n",
         "unknown field `Stufe`, expected one of `begrenzen`, `groesse_mb`, `tage`, `stufe`, `fehlersuche_bis`, "
         "`absturzberichte`"},
        {"[protokoll]\ntage = -5\n", "invalid value: integer `-5`, expected u32"},
        {"[laufwerksmenue]\norte = [1]\n", "invalid type: integer `1`, expected a string"},
        {"[[sprungleiste.eintraege]]\nziel = \"/x\"\n",
         "unknown field `ziel`, expected one of `art`, `beschriftung`, `name`, `pfad`, `angelegt`"},
        {"[[favoriten]]\nangelegt = 2024-05-01\n", "invalid type: map, expected a string"},
        {"[[fenster]]\nbildschirme = \"A 10×10\"\n", "missing field `rahmen`"},
        // appearance
        {"[aussehen.schriften]\nliste_groesse = \"14\"\n", "invalid type: string \"14\", expected f64"},
        {"[aussehen.farben.text]\nHell = \"#fff\"\n", "unknown field `Hell`, expected `hell` or `dunkel`"},
        {"[aussehen.schriften]\nzeilenabstand = 1\nabstand = 1\n",
         "unknown field `abstand`, expected one of `liste`, `liste_groesse`, `reiter`, `reiter_groesse`, `ansicht`, "
         "`ansicht_groesse`, `leisten_groesse`, `zeilenabstand`"},
        {"[aussehen]\nprofil = 1979-05-27\n", "invalid type: map, expected a string"},
        {"[aussehen]\nfarben = 07:32:00\n",
         "unknown field `$__toml_private_datetime`, expected one of `hintergrund`, `wechsel`, `text`, `ordner`, "
         "`verweis`, `versteckt`, `markiert`, `cursor`, `rahmen`"},
        {"[aussehen.schriften]\nliste_groesse = 170141183460469231731687303715884105728\n",
         "invalid type: integer `170141183460469231731687303715884105728` as u128, expected f64"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the printed TOML tells which row
    // failed.
    for (const Fall& f : faelle) EXPECT_EQ(meldung(f.toml), f.meldung) << f.toml;
}

TEST(AusToml, GelesenWieGeschrieben) {
    // A section may also be written as an array, whose elements fill the fields by position;
    // `abstand_stunden` is the first one of `updates`.
    EXPECT_EQ(satz("updates = [12]\n").updates.abstand_stunden, 12u);
    // The largest value the field takes; one more is refused in Meldungen.
    EXPECT_EQ(satz("[aktualisieren]\nnetz_sekunden = 18446744073709551615\n").aktualisieren.netz_sekunden,
              18446744073709551615u);
    // The lower end of the signed range; 9223372036854775808, one past the upper end, is refused
    // in Meldungen.
    EXPECT_EQ(satz("[umbenennen]\nzaehler_start = -9223372036854775808\n").umbenennen.zaehler_start, INT64_MIN);
    // A variant may be written as a table with exactly one key, whose value must be empty.
    // Meldungen covers no key, two keys and a value that isn't empty.
    EXPECT_EQ(satz("[darstellung]\nsymbole = { einfach = {} }\n").darstellung.symbole, einstellungen::Symbole::Einfach);
    EXPECT_EQ(satz("[darstellung]\nf_leiste = 7\n").darstellung.f_leiste, 7);
    // An empty array leaves every field at its default here, whereas `editor = []` is refused for
    // want of a first element.
    EXPECT_EQ(satz("darstellung = []\n").darstellung, einstellungen::Darstellung{});
    EXPECT_EQ(satz("editor = [\"intern\"]\n").editor.standard, "intern");
    // Two elements fill the first two fields, and `datum`, which gets none, stays unset.
    const auto u = satz("umbenennen = [5, 4]\n").umbenennen;
    EXPECT_EQ(u.zaehler_start, 5);
    EXPECT_EQ(u.zaehler_stellen, 4u);
    EXPECT_FALSE(u.datum);
    // The inner array is one template with only its name given. An empty inner array is refused,
    // as the name is required.
    const auto v = satz("umbenennen = { vorlagen = [[\"Fotos\"]] }\n").umbenennen.vorlagen;
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].name, "Fotos");
    // Elements beyond the last field are passed over without a type check, so the text in third
    // place does no harm.
    const auto ent = satz("entpacken = [false, true, \"nicht gelesen\"]\n").entpacken;
    EXPECT_EQ(ent.ordnerstruktur, false);
    EXPECT_EQ(ent.unterordner, true);
    EXPECT_EQ(satz("rueckfragen = [false, 1]\n").rueckfragen.papierkorb, false);
    // An integer is accepted where a floating-point number is wanted, so both spellings give the
    // same value; the quoted "14" is refused in Meldungen.
    const auto s = satz("[aussehen.schriften]\nliste_groesse = 14\nreiter_groesse = 14.0\n").aussehen.schriften;
    EXPECT_EQ(s.liste_groesse, 14.0);
    EXPECT_EQ(s.reiter_groesse, 14.0);
    // A double can't hold 2^64 - 1 exactly. The literal here rounds to 2^64 as well, so the exact
    // comparison holds.
    EXPECT_EQ(satz("[aussehen.schriften]\nliste_groesse = 18446744073709551615\n").aussehen.schriften.liste_groesse,
              18446744073709551615.0);
    const auto f = satz("[aussehen.farben]\ntext = [\"#111\", \"#eee\", 3]\n").aussehen.farben.text;
    // The colour pair is optional and must be present before it is dereferenced.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->hell, "#111");
    EXPECT_EQ(f->dunkel, "#eee");
    // An empty list counts as set: the optional holds an empty container, which differs from
    // leaving the key out.
    const auto leer = satz("[aussehen]\ndateitypen = []\n").aussehen.dateitypen;
    ASSERT_TRUE(leer);
    EXPECT_TRUE(leer->empty());
    // Keys of the map are free names and keep their capitals.
    EXPECT_EQ(satz("[editor.sprachen]\nMakefile = \"text\"\n").editor.sprachen.at("Makefile"), "text");
    // a date-time where a map of texts stands is one entry under the marker key
    EXPECT_EQ(satz("[editor]\nendungen = 1979-05-27\n").editor.endungen.at("$__toml_private_datetime"), "1979-05-27");
}

TEST(AusToml, Schreibregeln) {
    // Mixes values that are kept with ones the writer changes, so a single conversion shows every
    // rule checked below.
    const std::string t = yaml(
        "[tastenbelegung]\nf5 = \"  kopieren \"\nf13 = \"suchen\"\n"
        "[darstellung.breiten]\nname = 250\ngroesse = 80.4\n"
        "[editor.endungen]\nmd = \"Typora\"\nRs = \"Zed\"\n"
        "[packen]\nformat = \"TAR.GZ\"\nstaerke = \"Stark\"\n"
        "[protokoll]\nstufe = \"laut\"\nbegrenzen = \"x: y\"\n"
        "[fehler]\nblinken = 4294967295\n"
        "[umbenennen]\nzaehler_stellen = 20\ndatum_aus = \"Jetzt\"\nschreibweise = \"GROSS\"\ndatum = \"\"\n");
    // The line breaks and leading spaces pin whole lines and their depth. `"  kopieren "` loses
    // its outer spaces, `f6` is written although the input lacks it, 80.4 becomes 80, and `Rs`
    // comes before `md` because capitals sort first. `TAR.GZ` is lowered, but `Stark`, `Jetzt` and
    // `GROSS` give way to `normal`, `datei` and `bleibt`. 4294967295 for `blinken` becomes 10,
    // while 20 for `zaehler_stellen` becomes 3. `x: y` needs quotes, since a colon and a space
    // would otherwise start a mapping in YAML.
    for (std::string_view zeile : {"\n  f5: kopieren\n", "\n  f6: keiner\n", "\n  breiten:\n    groesse: 80\n    name: 250\n",
                                   "\n  endungen:\n    Rs: Zed\n    md: Typora\n", "\n  format: tar.gz\n",
                                   "\n  staerke: normal\n", "\n  stufe: laut\n", "\n  begrenzen: 'x: y'\n",
                                   "\n  blinken: 10\n", "\n  zaehler_stellen: 3\n", "\n  datum_aus: datei\n",
                                   "\n  schreibweise: bleibt\n", "\n  datum: YYYY-MM-DD\n"})
        EXPECT_NE(t.find(zeile), std::string::npos) << zeile;
    // The key `f13` is left out of the text without an error; the search covers comments as well.
    EXPECT_EQ(t.find("f13"), std::string::npos);
    // The written words read back as they were.
    auto e = einstellungen::aus_text(t);
    // The error of aus_text is an object with a `meldung` member, unlike the plain string from the
    // TOML reader.
    ASSERT_TRUE(e) << e.error().meldung;
    EXPECT_EQ(e->protokoll.begrenzen, "x: y");
    // `laut` passes through both ways unchanged, unlike `Stark` for `staerke`, which is replaced
    // on writing.
    EXPECT_EQ(e->protokoll.stufe, "laut");
}

TEST(AusToml, LeereDateiGibtDenVorgabetext) {
    // With no keys at all the result must match the default text byte for byte, so the comment in
    // the TOML isn't carried over.
    EXPECT_EQ(einstellungen::aus_toml("# nur ein Kommentar\n"), einstellungen::als_yaml(Einstellungen{}));
}

// A whole older file: the converted text reads back into the record the import read, lists included, and
// keeps every explaining comment of the default text.
TEST(AusToml, RundreiseEinerGanzenDatei) {
    // Sets the same kinds of data in several notations: dotted keys, inline tables, arrays of
    // inline tables and repeated `[[...]]` blocks. Several texts would change their meaning in
    // YAML without quotes, such as `[D] ` with its bracket and trailing space, `Netz: alt`, and
    // the path containing ` # `. The letters and signs beyond ASCII and the largest 64-bit number
    // must survive as well.
    constexpr std::string_view TOML = R"(
[darstellung]
symbole = "einfach"
spalten = ["name", "groesse"]
f_leiste = 12
groesse = "binaer"
versteckte = true
breiten = { name = 300 }

[aussehen]
vorlage = "graphit"
farben.text = { hell = "#101010", dunkel = "#f0f0f0" }
schriften = { liste_groesse = 13.5 }

[editor]
standard = "gedit"
sprachen = { Makefile = "text" }

[tastenbelegung]
f3 = "ansicht"

[[favoriten]]
name = "Projekte"
pfad = "/home/ostler/Projekte"
angelegt = "2024-05-01"
[[favoriten]]
art = "trenner"
beschriftung = "Netz: alt"

[sprungleiste]
anzeigen = false
eintraege = [{ name = "Musik", pfad = "/home/ostler/Musik # nicht Kommentar" }]

[updates]
abstand_stunden = 48
[aktualisieren]
netz_sekunden = 18446744073709551615
[packen]
praefix = "[D] "
format = "7z"
metadaten = false
[entpacken]
unterordner = false
[umbenennen]
zaehler_start = -5
[[umbenennen.vorlagen]]
name = "Fotos"
[[umbenennen.vorlagen.schritte]]
suche = "IMG_"
ersetze = "Urlaub_[C]"
gross_klein = true
[protokoll]
tage = 90
begrenzen = "tage"
[rueckfragen]
papierkorb = false
[netz_papierkorb]
grenze_mb = 0
[fehler]
ton = ""

[[verbindungen]]
name = "nas"
host = "nas.fritz.box"
port = 2222
benutzer = "ostler"
anmeldung = "schluessel"
schluessel = "~/.ssh/id_ed25519"
verzeichnis = "/volume1"
[[verbindungen]]
name = ""
art = "trenner"
beschriftung = "Büro"

[laufwerksmenue]
orte = ["/", "/media/daten"]
cloud = ["/home/ostler/Nextcloud"]

[[fenster]]
bildschirme = "DP-1 2560×1440"
rahmen = "10 20 1200 800"
)";
    // The same text is converted both ways: the record serves as the expected value for what comes
    // back from the YAML.
    const Einstellungen gelesen = satz(TOML);
    const std::string text = yaml(TOML);
    auto zurueck = einstellungen::aus_text(text);
    ASSERT_TRUE(zurueck) << zurueck.error().meldung << "\n" << text;
    // Comparing whole lists also catches a changed order, a lost separator entry or a field
    // dropped from a single entry.
    EXPECT_EQ(zurueck->favoriten, gelesen.favoriten);
    EXPECT_EQ(zurueck->sprungleiste, gelesen.sprungleiste);
    EXPECT_EQ(zurueck->verbindungen, gelesen.verbindungen);
    EXPECT_EQ(zurueck->laufwerksmenue, gelesen.laufwerksmenue);
    EXPECT_EQ(zurueck->fenster, gelesen.fenster);
    EXPECT_EQ(zurueck->darstellung, gelesen.darstellung);
    EXPECT_EQ(zurueck->aussehen.vorlage, "graphit");
    EXPECT_EQ(zurueck->aussehen.farben.text, gelesen.aussehen.farben.text);
    EXPECT_EQ(zurueck->aussehen.schriften.liste_groesse, 13.5);
    EXPECT_EQ(zurueck->editor, gelesen.editor);
    EXPECT_EQ(zurueck->tastenbelegung.at("f3"), "ansicht");
    // The table names only `f3`, so `f5` must come back as explicitly unassigned.
    EXPECT_EQ(zurueck->tastenbelegung.at("f5"), "keiner");
    EXPECT_EQ(zurueck->updates, gelesen.updates);
    EXPECT_EQ(zurueck->aktualisieren, gelesen.aktualisieren);
    EXPECT_EQ(zurueck->packen.praefix, "[D] ");
    EXPECT_EQ(zurueck->packen.format, "7z");
    // `staerke` isn't in the input, so this is the default as written out and read again; the same
    // goes for `ordnerstruktur`, `groesse_mb` and `blinken` below.
    EXPECT_EQ(zurueck->packen.staerke, "normal");
    EXPECT_EQ(zurueck->packen.metadaten, false);
    EXPECT_EQ(zurueck->entpacken.ordnerstruktur, true);
    EXPECT_EQ(zurueck->entpacken.unterordner, false);
    EXPECT_EQ(zurueck->umbenennen.zaehler_start, -5);
    EXPECT_EQ(zurueck->umbenennen.vorlagen, gelesen.umbenennen.vorlagen);
    EXPECT_EQ(zurueck->protokoll.tage, 90u);
    EXPECT_EQ(zurueck->protokoll.begrenzen, "tage");
    EXPECT_EQ(zurueck->protokoll.groesse_mb, 2u);
    EXPECT_EQ(zurueck->rueckfragen.papierkorb, false);
    // A zero has to come back as a real value and not be taken for unset; the empty `ton` below is
    // the same case for text.
    EXPECT_EQ(zurueck->netz_papierkorb.grenze_mb, 0u);
    EXPECT_EQ(zurueck->fehler.ton, "");
    EXPECT_EQ(zurueck->fehler.blinken, 3u);

    const std::string vorgabe = einstellungen::als_yaml(Einstellungen{}, {});
    // Walks the default text line by line. Each line, the last included, has to end in a line
    // break, because the next start is the position just after it.
    for (std::size_t a = 0; a < vorgabe.size();) {
        const std::size_t e = vorgabe.find('\n', a);
        const std::string zeile = vorgabe.substr(a, e - a);
        a = e + 1;
        const auto erst = zeile.find_first_not_of(' ');
        // The test for npos must come first, as it guards the index into the line. Only lines that
        // are comments from their first visible character are checked; one that follows a value on
        // the same line is passed over.
        if (erst == std::string::npos || zeile[erst] != '#') continue;
        // The placeholders of unset values give way to the values.
        const std::string_view rest = std::string_view(zeile).substr(erst);
        // Compared without the indentation but otherwise in full, so only these exact lines may be
        // missing from the converted text.
        if (rest == "# anzeigen: true" || rest == "# conf: ini" || rest == "# plist: xml" ||
            rest == "# Jenkinsfile: groovy")
            continue;
        // The search includes the indentation and the line break, so a comment that moved to
        // another depth or gained text at its end is reported. Its place among the other lines
        // isn't checked.
        EXPECT_NE(text.find(zeile + "\n"), std::string::npos) << zeile;
    }
}

}  // namespace
