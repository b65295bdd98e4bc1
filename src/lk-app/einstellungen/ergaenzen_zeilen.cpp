// The expected entries of the settings file and their default lines.
#include "lk-app/einstellungen/ergaenzen.h"

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/shell/befehl.h"
#include "lk-vfs/lib.h"

namespace ergaenzen {

namespace {

using Textzeilen = std::vector<std::string>;

// The result owns its strings: the array behind an initializer list is gone once the calling
// statement ends, but the function is called much later.
std::function<Textzeilen()> fest(std::initializer_list<std::string_view> z) {
    std::vector<std::string> zeilen(z.begin(), z.end());
    return [zeilen] { return zeilen; };  // a fresh copy on every call
}

// The path starts below `aussehen`, and the lines are worked out at each call, not while the table
// is being built.
std::function<Textzeilen()> teil(std::initializer_list<std::string> pfad) {
    std::vector<std::string> p(pfad);
    return [p] { return aussehen_teil(p); };
}

}  // namespace

// One line per key in the order of `tasten::alle()`. A key the desktop takes adds a comment line
// of its own, so the position in the result is not the index of the key.
std::vector<std::string> tasten_zeilen(const std::map<std::string, std::string>& abschnitt, Vorgabe vorgabe,
                                       const systemkuerzel::Liste& gesperrt) {
    std::vector<std::string> z;
    for (const tasten::Taste& t : tasten::alle()) {
        // The first match wins, so a key that is listed twice still gets a single comment. The
        // comment changes nothing about the value: the key keeps its command below.
        for (const auto& [g, name] : gesperrt)
            if (g == t) {
                z.push_back(fmt::format("# {} vom System belegt: {}", t.anzeige(), name));
                break;
            }
        std::string wert;
        // A value from the file goes before the default and is not compared with the known
        // commands here, so an unknown one is written back rather than replaced.
        if (auto it = abschnitt.find(t.id()); it != abschnitt.end()) {
            wert = yaml::skalar_einzeilig(lk_vfs::ohne_ascii_leerraum(it->second));
        } else if (vorgabe) {
            // A number that yields no command becomes `keiner`, the same word that is written when
            // `vorgabe` is null; so every key gets a value.
            const auto b = befehle::aus_nummer(vorgabe(t.nummer, t.zusatz));
            wert = b ? std::string(befehl_id(*b)) : std::string("keiner");
        } else {
            wert = "keiner";
        }
        z.push_back(fmt::format("{}: {}", t.id(), wert));
    }
    return z;
}

std::vector<std::string> aussehen_teil(const std::vector<std::string>& pfad) {
    // The defaults are read off a default-constructed `Aussehen`, so changing them there changes
    // these lines too. The function `aussehen` declared in this namespace does not get in the way:
    // before `::` the compiler looks only for namespaces and types.
    return aussehen::teil_zeilen(aussehen::als_yaml(aussehen::Aussehen{}), pfad);
}

std::vector<std::string> aussehen() { return aussehen_teil({}); }

// The key's own line has no indentation and the items have two blanks, the form that
// `Erwartet::zeilen` asks for; whoever nests the block has to indent all of it.
std::vector<std::string> spalten() {
    std::vector<std::string> z{"spalten:"};
    for (auto id : einstellungen::STANDARD_SPALTEN) z.push_back(fmt::format("  - {}", id));
    return z;
}

std::vector<std::string> darstellung() {
    std::vector<std::string> z{"darstellung:", "  symbole: finder"};
    // Two more blanks put the whole list below `darstellung`: "spalten:" becomes "  spalten:" and
    // its items move to four blanks. Reusing `spalten()` keeps the section and the single entry on
    // the same columns.
    for (const auto& s : spalten()) z.push_back("  " + s);
    z.insert(z.end(), {"  f_leiste: 10", "  groesse: einheiten", "  versteckte: false"});
    return z;
}

// These values appear a second time in the table, in the rows for the single keys of `packen`.
// Both must agree, or a file without the section would get other defaults than a file that lacks
// just one key.
std::vector<std::string> packen() {
    return {"packen:", "  praefix: \"\"", "  suffix: \"\"", "  format: zip", "  staerke: normal", "  metadaten: true"};
}

// Only the key with an empty map; the lines for the keys themselves come from `tasten_zeilen`.
std::vector<std::string> tasten() { return {"tastenbelegung: {}"}; }

// The value is returned as it is stored, untrimmed. A key that is present with an empty value
// gives an empty string, so only a missing key gives nothing.
std::optional<std::string> shift_f2_befehl(const std::map<std::string, std::string>& abschnitt) {
    auto it = abschnitt.find("shift_f2");
    if (it == abschnitt.end()) return std::nullopt;
    return it->second;
}

const std::vector<Erwartet>& erwartete() {
    // Built once, on the first call, and kept until the program ends, so the reference and
    // pointers into the table stay valid. Since C++11 the initialisation of a local static is also
    // guarded against several threads calling at once.
    static const std::vector<Erwartet> tabelle = [] {
        std::vector<Erwartet> t;
        // The path is copied because the elements of an initializer list are const and cannot be
        // moved out; the other arguments arrive by value and are moved into the row.
        auto zeile = [&t](std::initializer_list<std::string> pfad, std::string seit, std::string beschreibung,
                          std::function<Textzeilen()> zeilen) {
            t.push_back({std::vector<std::string>(pfad), std::move(seit), std::move(beschreibung), std::move(zeilen)});
        };
        // A section's row stands before the rows of its keys, here and further down, and its
        // default block already contains those keys. A new key therefore needs both: a line in the
        // block of its section and a row of its own with the version that brought it.
        zeile({"darstellung"}, "0.8.0", "Darstellung der Listen.", darstellung);
        zeile({"darstellung", "symbole"}, "0.8.0",
              "Symbole vor den Einträgen: finder (Icons aus dem Dateimanager) oder einfach.", fest({"symbole: finder"}));
        // The key is younger than its section (0.11.0 against 0.8.0). A file can thus have
        // `darstellung` and still lack `spalten`, which is why keys have rows and versions of
        // their own.
        zeile({"darstellung", "spalten"}, "0.11.0", "Spalten der Dateiliste in dieser Reihenfolge.", spalten);
        zeile({"darstellung", "f_leiste"}, "0.12.0", "Anzahl der Knöpfe unten: 0, 6, 8, 10 oder 12.", fest({"f_leiste: 10"}));
        zeile({"aussehen"}, "0.31.0", "Aussehen der Listen: Farben, Farben nach Dateityp und Schriften.", ergaenzen::aussehen);
        // The row's path is counted from the top of the file, the one given to `teil` from below
        // `aussehen`: {"aussehen", "profil"} goes with {"profil"}. A wrong second path would fetch
        // the lines of another part.
        zeile({"aussehen", "profil"}, "0.32.0", "Gewähltes Aussehen-Profil (leer: keins).", teil({"profil"}));
        zeile({"aussehen", "vorlage"}, "0.31.0", "Vorlage der Farben: macos, klassisch oder kontrast.", teil({"vorlage"}));
        zeile({"aussehen", "farben"}, "0.31.0", "Farben je Element (#rrggbb oder vorlage).", teil({"farben"}));
        // One row for each colour element, so the length of the table follows `element_namen()`.
        // The other rows number 67, which leaves nine elements for the 76 that the header states;
        // a new element changes that number.
        for (auto e : aussehen::element_namen())
            zeile({"aussehen", "farben", std::string(e)}, "0.31.0", "Farbe hell und dunkel.", teil({"farben", std::string(e)}));
        zeile({"aussehen", "dateitypen"}, "0.31.0", "Dateien nach Muster einfärben; die erste passende Regel gilt.",
              teil({"dateitypen"}));
        zeile({"aussehen", "schriften"}, "0.31.0", "Schriften und Größen der Listen, Reiter, Ansicht und Leisten.",
              teil({"schriften"}));
        // The name serves three times: as the last part of both paths and in the description. It
        // has to be spelled as in the YAML that `aussehen::als_yaml` writes.
        for (const char* s : {"liste", "liste_groesse", "reiter", "reiter_groesse", "ansicht", "ansicht_groesse",
                              "leisten_groesse", "zeilenabstand"})
            zeile({"aussehen", "schriften", s}, "0.31.0", fmt::format("Schrift: {}.", s), teil({"schriften", s}));
        // The default repeats the line in `darstellung()`; change both together, as with
        // `versteckte` below.
        zeile({"darstellung", "groesse"}, "0.35.0", "Größen: einheiten (wie im Dateimanager), binaer (1024) oder bytes.",
              fest({"groesse: einheiten"}));
        zeile({"darstellung", "versteckte"}, "0.71.0",
              "Versteckte Dateien zeigen (true) oder ausblenden (false); Strg+⇧. schaltet bis zum Beenden um.",
              fest({"versteckte: false"}));
        zeile({"sprungleiste"}, "0.13.0", "Leiste mit Sprungmarken über den Reitern.",
              fest({"sprungleiste:", "  eintraege: []"}));
        zeile({"sprungleiste", "eintraege"}, "0.13.0", "Sprungmarken (Name und Pfad).", fest({"eintraege: []"}));
        // "\n" starts a new line of the description, while neighbouring literals without it join
        // into one line. The sample server belongs to the description alone: the default is an
        // empty list, so none of its values takes effect. Its blanks are YAML nesting and have to
        // stay.
        zeile({"verbindungen"}, "0.40.0",
              "Server, deren Ordner Larkspan per SFTP zeigt (Laufwerksmenü). anmeldung: agent, schluessel oder "
              "passwort; Passwörter werden nie gespeichert.\n"
              "Anlegen im Formular: Verbindungen öffnen, „+ Eintrag hinzufügen“. Im Text zum Beispiel:\n"
              "  - name: nas-backup\n"
              "    host: nas.fritz.box\n"
              "    port: 22\n"
              "    benutzer: ostler\n"
              "    anmeldung: schluessel\n"
              "    schluessel: ~/.ssh/id_ed25519\n"
              "    verzeichnis: /volume1/BACKUP",
              fest({"verbindungen: []"}));
        // The empty lists are written out as `[]`, since a key with nothing after it would be null
        // in YAML and not a list.
        zeile({"laufwerksmenue"}, "0.47.0",
              "Reihenfolge im Laufwerksmenü als Pfade: orte und cloud; Fehlendes kommt ans Ende.",
              fest({"laufwerksmenue:", "  orte: []", "  cloud: []"}));
        zeile({"laufwerksmenue", "orte"}, "0.47.0", "Festplatten und Orte in dieser Reihenfolge.", fest({"orte: []"}));
        zeile({"laufwerksmenue", "cloud"}, "0.47.0", "Cloud-Ablagen in dieser Reihenfolge.", fest({"cloud: []"}));
        zeile({"favoriten"}, "0.13.0", "Favoriten (Strg+D, Strg+1 bis Strg+9) in dieser Reihenfolge.", fest({"favoriten: []"}));
        // The default has to lie within the range that the description names: 24 is within 1 to
        // 168, and likewise 5 within 0 to 600 for `netz_sekunden`.
        zeile({"updates"}, "0.15.0", "Update-Suche beim Start und danach alle so viele Stunden (1 bis 168).",
              fest({"updates:", "  abstand_stunden: 24"}));
        zeile({"updates", "abstand_stunden"}, "0.15.0", "Abstand der Update-Suche in Stunden (1 bis 168).",
              fest({"abstand_stunden: 24"}));
        zeile({"aktualisieren"}, "0.21.0", "Netzlaufwerke alle so viele Sekunden auf Änderungen abfragen (0 bis 600, 0: aus).",
              fest({"aktualisieren:", "  netz_sekunden: 5"}));
        zeile({"aktualisieren", "netz_sekunden"}, "0.21.0", "Abstand der Abfrage von Netzlaufwerken in Sekunden (0: aus).",
              fest({"netz_sekunden: 5"}));
        // The leading blanks in the placeholder lines are part of the text and set the list off
        // from the sentences around it.
        zeile({"packen"}, "0.23.0",
              "Packen (F2): Name des Archivs und Vorgaben für den Dialog.\n"
              "Packen (F2). Name des Archivs = praefix + Name + suffix + Endung.\n"
              "Platzhalter in praefix und suffix, Groß/klein zählt.\n"
              "  YYYY Jahr, MM Monat, month Monat in Worten, DD Tag, day Wochentag,\n"
              "  hh Stunde (24 h), h Stunde mit am/pm, mm Minute, m Minute ohne Null,\n"
              "  ss Sekunde, s Sekunde ohne Null; - und _ trennen.\n"
              "Alle anderen Zeichen kommen unverändert in den Namen. Ein Buchstabe, der\n"
              "ein Platzhalter ist, bleibt fest in einfachen Anführungszeichen ('Kopie s').\n"
              "Formate zip, tar.gz, tar.xz, 7z; Stärken schnell, normal, stark, ohne.",
              ergaenzen::packen);
        // The escaped quotes reach the file as `praefix: ""`, an empty string; without them the
        // value would be null in YAML.
        zeile({"packen", "praefix"}, "0.23.0", "Vor dem Namen des Archivs, mit Platzhaltern wie YYYY-MM-DD_.",
              fest({"praefix: \"\""}));
        zeile({"packen", "suffix"}, "0.23.0", "Nach dem Namen des Archivs, vor der Endung.", fest({"suffix: \"\""}));
        zeile({"packen", "format"}, "0.23.0", "Format: zip, tar.gz, tar.xz oder 7z.", fest({"format: zip"}));
        zeile({"packen", "staerke"}, "0.23.0", "Stärke: schnell, normal, stark oder ohne.", fest({"staerke: normal"}));
        zeile({"packen", "metadaten"}, "0.23.0", "Erweiterte Attribute (Tags, Rechte-Listen) mitnehmen.",
              fest({"metadaten: true"}));
        zeile({"entpacken"}, "0.29.0",
              "Entpacken (⇧F2): Ordnerstruktur nachbilden und Unterordner mit dem Namen des Archivs.",
              fest({"entpacken:", "  ordnerstruktur: true", "  unterordner: true"}));
        zeile({"entpacken", "ordnerstruktur"}, "0.29.0",
              "Ordner des Archivs nachbilden (false: alle Dateien direkt ins Ziel).", fest({"ordnerstruktur: true"}));
        zeile({"entpacken", "unterordner"}, "0.29.0", "Unterordner mit dem Namen des Archivs anlegen.",
              fest({"unterordner: true"}));
        // The block spells out the seven keys whose rows follow, with the same values;
        // `zaehler_stellen: 3` there and in its own row is one default written twice.
        zeile({"umbenennen"}, "0.64.0",
              "Mehrfach umbenennen (Alt+F6): Zähler [C], Datum [D], Uhrzeit [T], Schreibweise und Vorlagen.",
              fest({"umbenennen:", "  zaehler_start: 1", "  zaehler_stellen: 3", "  datum: YYYY-MM-DD",
                    "  uhrzeit: hh-mm-ss", "  datum_aus: datei", "  schreibweise: bleibt", "  vorlagen: []"}));
        zeile({"umbenennen", "zaehler_start"}, "0.64.0", "Erster Wert des Zählers [C].", fest({"zaehler_start: 1"}));
        zeile({"umbenennen", "zaehler_stellen"}, "0.64.0", "Stellen des Zählers [C] (3: 001), 1 bis 12.",
              fest({"zaehler_stellen: 3"}));
        zeile({"umbenennen", "datum"}, "0.64.0", "Format von [D] mit den Platzhaltern wie bei packen.",
              fest({"datum: YYYY-MM-DD"}));
        zeile({"umbenennen", "uhrzeit"}, "0.64.0", "Format von [T] mit den Platzhaltern wie bei packen.",
              fest({"uhrzeit: hh-mm-ss"}));
        zeile({"umbenennen", "datum_aus"}, "0.64.0", "Datum und Uhrzeit aus der Datei (datei) oder von jetzt (jetzt).",
              fest({"datum_aus: datei"}));
        zeile({"umbenennen", "schreibweise"}, "0.64.0", "Schreibweise des Ergebnisses: bleibt, klein, gross oder woerter.",
              fest({"schreibweise: bleibt"}));
        zeile({"umbenennen", "vorlagen"}, "0.64.0", "Gespeicherte Schritte; legt der Dialog an.", fest({"vorlagen: []"}));
        // Three keys came with the section in 0.25.0, the other three in 0.36.0, yet the block
        // holds all six: a file without the section gets the complete current state at once.
        zeile({"protokoll"}, "0.25.0",
              "Protokoll app.log begrenzen: groesse (ab groesse_mb MB neu) oder tage (ältere Einträge fallen weg, "
              "Notbremse 50 MB).",
              fest({"protokoll:", "  begrenzen: groesse", "  groesse_mb: 2", "  tage: 30", "  stufe: normal",
                    "  fehlersuche_bis: 24h", "  absturzberichte: true"}));
        zeile({"protokoll", "begrenzen"}, "0.25.0", "groesse oder tage.", fest({"begrenzen: groesse"}));
        zeile({"protokoll", "groesse_mb"}, "0.25.0", "Größe in MB bei begrenzen: groesse (1 bis 100).", fest({"groesse_mb: 2"}));
        zeile({"protokoll", "stufe"}, "0.36.0", "Ausführlichkeit: normal, ausfuehrlich oder fehlersuche.", fest({"stufe: normal"}));
        zeile({"protokoll", "fehlersuche_bis"}, "0.36.0", "Fehlersuche endet von selbst: 24h, neustart oder immer (nie).",
              fest({"fehlersuche_bis: 24h"}));
        zeile({"protokoll", "absturzberichte"}, "0.36.0", "Nach einem Absturz beim nächsten Start melden.",
              fest({"absturzberichte: true"}));
        zeile({"protokoll", "tage"}, "0.25.0", "Tage bei begrenzen: tage (1 bis 3650).", fest({"tage: 30"}));
        zeile({"rueckfragen"}, "0.19.0", "Rückfragen vor dem Löschen; papierkorb: vor F8.",
              fest({"rueckfragen:", "  papierkorb: true"}));
        zeile({"rueckfragen", "papierkorb"}, "0.19.0", "Vor F8 (In den Papierkorb) nachfragen.", fest({"papierkorb: true"}));
        zeile({"netz_papierkorb"}, "0.19.0",
              "Netzlaufwerke: F8 kopiert bis zu so vielen MB in den Papierkorb dieses Rechners (0: aus).",
              fest({"netz_papierkorb:", "  grenze_mb: 1024"}));
        zeile({"netz_papierkorb", "grenze_mb"}, "0.19.0", "Grenze in MB für den Netz-Papierkorb (0: aus).",
              fest({"grenze_mb: 1024"}));
        zeile({"fehler"}, "0.39.0", "Fehler in der Statusleiste: blinken (Anzahl, 0: aus) und ton (Basso, system, aus …).",
              fest({"fehler:", "  blinken: 3", "  ton: Basso"}));
        zeile({"fehler", "blinken"}, "0.39.0", "So oft blinkt die rote Meldung (0 bis 10, 0: aus).", fest({"blinken: 3"}));
        zeile({"fehler", "ton"}, "0.39.0", "Ton bei Fehlern: Name aus dem freedesktop-Klangthema, system oder aus.",
              fest({"ton: Basso"}));
        // Single function keys have no rows in this table, so a missing `f5` cannot be found
        // through it; `tasten_zeilen` is what fills in the keys.
        zeile({"tastenbelegung"}, "0.12.0", "Befehle auf den F-Tasten (shift_f… mit ⇧).", ergaenzen::tasten);
        // `{}` stands for an empty map, where the lists above use `[]`; the two are different
        // types in YAML and not interchangeable.
        zeile({"editor"}, "0.8.0", "Programme für F4 (Bearbeiten).",
              fest({"editor:", "  standard: intern", "  endungen: {}", "  sprachen: {}"}));
        zeile({"editor", "standard"}, "0.53.0",
              "Womit F4 Textdateien öffnet: intern (der eigene Editor) oder ein Programm.", fest({"standard: intern"}));
        zeile({"editor", "endungen"}, "0.8.0", "Eigene Programme je Dateiendung (ohne Punkt).", fest({"endungen: {}"}));
        zeile({"editor", "sprachen"}, "0.55.0", "Sprache im eigenen Editor je Endung oder Dateiname (z. B. conf: ini).",
              fest({"sprachen: {}"}));
        // The stored functions own their data or are plain functions; none refers to `t` or to the
        // helper `zeile`, so they can still be called after this lambda has ended.
        return t;
    }();
    return tabelle;
}

}  // namespace ergaenzen
