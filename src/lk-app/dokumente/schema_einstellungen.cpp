// The built-in schemas of the settings file and the older favourites file. Every title, description,
// choice, default, bound and condition here is what the settings form shows and validation enforces.
#include <nlohmann/json.hpp>

#include "lk-app/dokumente/schema.h"
#include "lk-app/plattform/texte.h"

namespace schema {

namespace {

using J = Json;

// The values a settings file may list under darstellung.spalten; einstellungen() copies them in
// this order into the enum of the array items. They have no enumDescriptions, so the schema
// carries nothing but these identifiers. Taking one out makes existing files that still list it
// fail the enum.
constexpr const char* SPALTEN[] = {"name",      "endung",   "groesse",  "geaendert",   "erstellt", "geoeffnet",
                                   "hinzugefuegt", "status", "rechte",   "oktal",       "besitzer", "gruppe",
                                   "flags",     "acl",      "xattr",    "art",         "uti",      "belegt",
                                   "gepackt",   "anzahl",   "linkziel", "hardlinks",   "programm", "version",
                                   "tags",      "kommentar", "herkunft", "quarantaene", "icloud",  "inode"};

// Pairs of the identifier stored in the settings file and the label shown for it. tasten() splits
// them into two parallel arrays, so keeping both halves in one row is what keeps a label attached
// to its command. The row order is the order of the choices for each key, and keiner, the entry
// for a free key, comes last.
constexpr std::pair<const char*, const char*> BEFEHLE[] = {
    {"ansicht", "Ansicht"},
    {"bearbeiten", "Bearbeiten"},
    {"kopieren", "Kopieren"},
    {"verschieben", "Verschieben"},
    {"umbenennen", "Umbenennen"},
    {"mehrfach_umbenennen", "Mehrfach umbenennen"},
    {"umbenennen_rueckgaengig", "Mehrfach umbenennen rückgängig"},
    {"duplizieren", "Duplizieren"},
    {"neuer_ordner", "Neuer Ordner"},
    {"neue_datei", "Neue Datei"},
    {"papierkorb", "In den Papierkorb"},
    {"loeschen", "Endgültig löschen"},
    {"packen", "Packen"},
    {"entpacken", "Entpacken"},
    {"neu_lesen", "Neu lesen"},
    {"suchen", "Dateien suchen"},
    {"laufwerk_links", "Laufwerk links"},
    {"laufwerk_rechts", "Laufwerk rechts"},
    {"favoriten", "Favoriten"},
    {"pfad_eingeben", "Pfad eingeben"},
    {"versteckte", "Versteckte Dateien ein/aus"},
    {"reiter_neu", "Neuer Reiter"},
    {"reiter_zu", "Reiter schließen"},
    {"hilfe", "Hilfe"},
    {"terminal", "Terminal hier öffnen"},
    {"beenden", "Beenden"},
    {"keiner", "Keiner"},
};

// The reference is local to the document it ends up in, so the name must be a key under
// definitions there. einstellungen() takes in all of definitionen(), while favoriten_text()
// carries favorit alone.
J ref(const char* name) { return J{{"$ref", std::string("#/definitions/") + name}}; }

// A property: title first, then description, then the rest in the order given.
J feld(const char* titel, const char* beschreibung, J rest = J::object()) {
    // The order of the assignments matters because Json is ordered_json, which keeps keys as
    // inserted and dumps them that way.
    J f = J::object();
    // The title is assigned unchecked and must not be null; a null description is allowed and
    // simply leaves that key out.
    f["title"] = titel;
    if (beschreibung) f["description"] = beschreibung;
    // `rest` must be an object, since it.key() throws on an array. That is why a single extra fact
    // is written with double braces: J{{"default", ""}} is an object, but J{"default", ""} would
    // be a two-element array. A title or description inside `rest` would replace the value set
    // above and keep its position.
    for (auto it = rest.begin(); it != rest.end(); ++it) f[it.key()] = it.value();
    return f;
}

// Puts the type in front of the caller's facts and lets feld() add the heading, so the keys come
// out as title, description, type, then `rest`. A type given in `rest` would override "string".
J text(const char* titel, const char* beschreibung, J rest = J::object()) {
    J r = J{{"type", "string"}};
    for (auto it = rest.begin(); it != rest.end(); ++it) r[it.key()] = it.value();
    return feld(titel, beschreibung, std::move(r));
}

// A string field with fixed choices, built on text(). Nothing here checks that `vorgabe` is one of
// `werte`, so the caller must keep them in step; otherwise the schema offers a default that its
// own enum rejects. Neither the default nor a choice may be null.
J wahl(const char* titel, const char* beschreibung, std::initializer_list<const char*> werte, const char* vorgabe) {
    J e = J::array();
    for (const char* w : werte) e.push_back(w);
    return text(titel, beschreibung, J{{"enum", e}, {"default", vorgabe}});
}

// A numeric field whose bounds are both optional; an absent bound leaves its keyword out, so that
// side is unlimited. `typ` is written as given and must be "integer" or "number", because it also
// decides how the bounds are stored.
J zahl(const char* typ, const char* titel, const char* beschreibung, std::optional<double> min, std::optional<double> max,
       J vorgabe) {
    J r = J{{"type", typ}};
    // A null J means no default, so the key is left out rather than written as null.
    if (!vorgabe.is_null()) r["default"] = vorgabe;
    // Bounds arrive as double. For an integer field they are cast, so that the dumped text says 1
    // and not 1.0; a fraction would be cut off. For "number" they stay floating point:
    // liste_groesse gets minimum 9.0 and maximum 24.0. The string_view makes this a comparison of
    // characters instead of pointers.
    if (min) r["minimum"] = typ == std::string_view("integer") ? J(static_cast<std::int64_t>(*min)) : J(*min);
    if (max) r["maximum"] = typ == std::string_view("integer") ? J(static_cast<std::int64_t>(*max)) : J(*max);
    return feld(titel, beschreibung, std::move(r));
}

// Three states for the default: true, false or none at all. With std::nullopt the schema has no
// default key, which is different from a default of false; sprungleiste.anzeigen uses that.
J flag(const char* titel, const char* beschreibung, std::optional<bool> vorgabe) {
    J r = J{{"type", "boolean"}};
    if (vorgabe) r["default"] = *vorgabe;
    return feld(titel, beschreibung, std::move(r));
}

// A group of settings as a closed object: additionalProperties is false, so a key missing from
// `eigenschaften` counts as unknown. A new setting therefore has to be added to the schema before
// a file may contain it. No field is marked required, so a section may be partly filled or empty.
J abschnitt(const char* titel, const char* beschreibung, J eigenschaften) {
    return feld(titel, beschreibung, J{{"type", "object"}, {"additionalProperties", false}, {"properties", std::move(eigenschaften)}});
}

// The test for an `if`: the key must be present and hold exactly this value. `required` is
// essential, because in JSON Schema `properties` says nothing about an absent key, and the const
// alone would hold for an object without it. With it, a favourite without art fails the test for
// trenner and takes the else branch, which agrees with the default ordner.
J wenn_gleich(const char* schluessel, const char* wert) {
    return J{{"required", J::array({schluessel})}, {"properties", J{{schluessel, J{{"const", wert}}}}}};
}

// One favourite, used by both built-in schemas, so a change here affects both. It must not use
// ref() to another definition unless favoriten_text() gets that definition too.
J favorit() {
    // Only art belongs to every entry; the other fields live in the branches. {"art": "trenner"}
    // is complete by itself, as beschriftung is optional. {"name": "A", "pfad": "/a"} takes the
    // else branch and is complete as well, while {"art": "ordner"} lacks both name and pfad. Since
    // additionalProperties is false beside art alone, this layout relies on the fields of the
    // active branch being counted among the object's own.
    return J{{"type", "object"},
             {"additionalProperties", false},
             {"properties",
              J{{"art", wahl("Art",
                             "ordner: ein Lieblingsordner (auch ohne Angabe); trenner: eine Linie im Menü, mit Beschriftung "
                             "als kleine Überschrift. Beim Wechsel verschwinden die Felder, die nur zur anderen Art gehören.",
                             {"ordner", "trenner"}, "ordner")}}},
             {"if", wenn_gleich("art", "trenner")},
             {"then", J{{"properties", J{{"beschriftung", text("Beschriftung",
                                                                 "Kleine graue Überschrift unter der Linie im Menü. Leer: nur die Linie.",
                                                                 J{{"default", ""}})}}}}},
             {"else", J{{"required", J::array({"name", "pfad"})},
                        {"properties", J{{"name", text("Name", "Wie der Favorit im Menü heißt.")},
                                         {"pfad", text("Pfad", "Ganzer Pfad des Ordners.", J{{"format", "ordner"}})},
                                         {"angelegt", text("Angelegt", "Tag, an dem der Favorit angelegt wurde.", J{{"format", "date"}})}}}}}};
}

// The shared definitions of the settings schema. Their keys are the names passed to ref(), so
// renaming one means changing its uses as well.
J definitionen() {
    // Each half wraps its reference in allOf so that title and default can stand beside it; older
    // JSON Schema drafts ignore keywords next to a bare $ref. A colour is thus reached in two
    // steps: farben.text refers to farbpaar, whose hell and dunkel refer to farbe. Neither half is
    // required, and the default for both is "vorlage".
    J farbpaar = J{{"type", "object"},
                   {"format", "farbpaar"},
                   {"additionalProperties", false},
                   {"properties",
                    J{{"hell", J{{"allOf", J::array({ref("farbe")})}, {"default", "vorlage"}, {"title", "Hell"}}},
                      {"dunkel", J{{"allOf", J::array({ref("farbe")})}, {"default", "vorlage"}, {"title", "Dunkel"}}}}}};
    // Has the same fields as the folder branch of a favourite but no art and no condition, so a
    // jump mark cannot be a separator line. angelegt may be missing.
    J sprungmarke = J{{"type", "object"},
                      {"required", J::array({"name", "pfad"})},
                      {"additionalProperties", false},
                      {"properties",
                       J{{"name", text("Name", "Wie die Sprungmarke in der Leiste heißt.")},
                         {"pfad", text("Pfad", "Ordner, zu dem die Sprungmarke führt.", J{{"format", "ordner"}})},
                         {"angelegt", text("Angelegt", "Tag, an dem die Sprungmarke angelegt wurde.", J{{"format", "date"}})}}}};
    return J{{"farbe", J{{"type", "string"}, {"format", "farbe"}}},
             {"farbpaar", std::move(farbpaar)},
             {"sprungmarke", std::move(sprungmarke)},
             {"favorit", favorit()}};
}

// Generates the properties of the tastenbelegung section: twelve function keys in three variants
// each, 36 in all, each with the same choices taken from BEFEHLE.
J tasten() {
    // e and d are filled in the same loop, so entry i of enumDescriptions is the label of entry i
    // of enum.
    J e = J::array(), d = J::array();
    for (const auto& [k, t] : BEFEHLE) {
        e.push_back(k);
        d.push_back(t);
    }
    J aus = J::object();
    // The variants of one key stay together in the result: f1, shift_f1, alt_f1, then f2 and so
    // on.
    for (int n = 1; n <= 12; ++n) {
        const std::string taste = "F" + std::to_string(n);
        for (int z = 0; z < 3; ++z) {
            // Created anew for each variant, so no modifier carries over from the previous one. z
            // = 0 sets neither flag, 1 sets umschalt, 2 sets alt; the two are never set together.
            texte::Zusatz zusatz;
            zusatz.umschalt = z == 1;
            zusatz.alt = z == 2;
            // The key as it stands in the settings file: n = 5 gives f5, shift_f5 and alt_f5. The
            // prefixes are part of the file format, unlike the title, which is only for display.
            const std::string id = std::string(z == 0 ? "" : z == 1 ? "shift_" : "alt_") + "f" + std::to_string(n);
            // Every property holds its own copy of both arrays instead of a reference to a
            // definition. There is no default here, so the schema does not say which command a key
            // has when the file leaves it out.
            aus[id] = J{{"title", texte::tastenname(zusatz, taste)}, {"enum", e}, {"enumDescriptions", d}};
        }
    }
    return aus;
}

// Assembles the whole settings schema. Larger parts are built first as local values and then moved
// or copied into `p`, whose insertion order becomes the order of the sections in the dumped text.
J einstellungen() {
    J spalten = J::array();
    for (const char* s : SPALTEN) spalten.push_back(s);
    J schriften = J::object();
    schriften["liste"] = text("Dateiliste", "Schrift: liste.", J{{"format", "schrift"}, {"default", "system"}});
    // The sizes are "number" and not "integer" because half points are allowed; ansicht_groesse
    // even has 12.5 as its default.
    schriften["liste_groesse"] = zahl("number", "Dateiliste, Größe", "Schrift: liste_groesse.", 9, 24, 13);
    schriften["reiter"] = text("Reiter und Pfad", "Schrift: reiter.", J{{"format", "schrift"}, {"default", "wie_liste"}});
    schriften["reiter_groesse"] = zahl("number", "Reiter, Größe", "Schrift: reiter_groesse.", 9, 15, 11);
    schriften["ansicht"] = text("Ansicht und Editor", "Schrift: ansicht.", J{{"format", "schrift"}, {"default", "system_mono"}});
    schriften["ansicht_groesse"] = zahl("number", "Ansicht, Größe", "Schrift: ansicht_groesse.", 9, 24, 12.5);
    schriften["leisten_groesse"] = zahl("number", "Leisten, Größe", "Schrift: leisten_groesse.", 10, 14, 11);
    schriften["zeilenabstand"] = wahl("Zeilenabstand", "Schrift: zeilenabstand.", {"kompakt", "normal", "weit"}, "normal");

    J farben = J::object();
    // File key and title of each colour. The keys become the properties of a closed section, so an
    // element not listed here is an unknown key under farben.
    const std::pair<const char*, const char*> farb_titel[] = {
        {"hintergrund", "Listenhintergrund"}, {"wechsel", "Zeilen abwechselnd"}, {"text", "Dateien"},
        {"ordner", "Ordner"},                 {"verweis", "Verknüpfungen"},       {"versteckt", "Versteckte Dateien"},
        {"markiert", "Markierte Einträge"},   {"cursor", "Cursorzeile"},          {"rahmen", "Rahmen aktive Seite"}};
    for (const auto& [k, t] : farb_titel)
        farben[k] = J{{"allOf", J::array({ref("farbpaar")})}, {"title", t}, {"description", "Farbe hell und dunkel."}};

    J p = J::object();
    // Two fields work differently from the rest. f_leiste uses an enum of integers rather than a
    // range, so 7 is refused although it lies between 0 and 12. breiten gives additionalProperties
    // a schema instead of false: its keys are free and not compared with SPALTEN, and only the
    // values are bound to be numbers of at least 20.
    p["darstellung"] = abschnitt(
        "Darstellung", "Darstellung der Listen.",
        J{{"symbole", feld("Symbole", "Symbole vor den Einträgen: finder (Symbole des Desktops) oder einfach.",
                           J{{"enum", J::array({"finder", "einfach"})}, {"default", "finder"}})},
          {"spalten", feld("Spalten",
                           "Spalten der Dateiliste in dieser Reihenfolge; name ist immer dabei. Rechtsklick auf die "
                           "Spaltenköpfe schaltet sie auch um.",
                           J{{"type", "array"}, {"items", J{{"enum", spalten}}}})},
          {"f_leiste", feld("F-Leiste",
                            "Anzahl der Knöpfe unten: 0 (keine Leiste), 6 (F3–F8), 8 (F3–F10), 10 (F1–F10) oder 12 "
                            "(F1–F12). Die Tasten wirken auch ohne Knopf.",
                            J{{"type", "integer"}, {"enum", J::array({0, 6, 8, 10, 12})}, {"default", 10}})},
          {"groesse", wahl("Größe", "Größen: einheiten (wie im Dateimanager), binaer (1024) oder bytes.",
                           {"einheiten", "binaer", "bytes"}, "einheiten")},
          {"versteckte", flag("Versteckte Dateien",
                              "Versteckte Dateien zeigen (true) oder ausblenden (false); Strg+⇧. schaltet bis zum Beenden um.", false)},
          {"breiten", feld("Breiten", "Breiten der Spalten je Spalte, wie die Dateiliste sie zuletzt hatte.",
                           J{{"type", "object"},
                             {"additionalProperties", J{{"type", "number"}, {"minimum", 20}, {"title", "Breite"}}}})}});
    // `farben` and `schriften` are moved in here and must not be used further down. In dateitypen
    // a rule needs name and muster, while hell and dunkel may be missing. Their colours are plain
    // strings with the format farbe, not the farbpaar used under farben.
    p["aussehen"] = abschnitt(
        "Aussehen", "Aussehen der Listen: Farben, Farben nach Dateityp und Schriften.",
        J{{"profil", text("Profil", "Gewähltes Aussehen-Profil (leer: keins).", J{{"format", "profil"}, {"default", ""}})},
          {"vorlage", wahl("Grundlage", "Vorlage der Farben: macos, klassisch oder kontrast.", {"macos", "klassisch", "kontrast"}, "macos")},
          {"farben", abschnitt("Farben", "Farben je Element (#rrggbb oder vorlage).", std::move(farben))},
          {"dateitypen",
           feld("Dateitypen", "Dateien nach Muster einfärben; die erste passende Regel gilt.",
                J{{"type", "array"},
                  {"items", J{{"type", "object"},
                              {"required", J::array({"name", "muster"})},
                              {"additionalProperties", false},
                              {"properties",
                               J{{"name", text("Name", "Name der Regel.")},
                                 {"muster", text("Muster", "Muster des Dateinamens, etwa *.pdf.")},
                                 {"hell", text("Hell", "Farbe im hellen Erscheinungsbild (#rrggbb).", J{{"format", "farbe"}, {"default", "#000000"}})},
                                 {"dunkel", text("Dunkel", "Farbe im dunklen Erscheinungsbild (#rrggbb).", J{{"format", "farbe"}, {"default", "#ffffff"}})}}}}}})},
          {"schriften", abschnitt("Schriften", "Schriften und Größen der Listen, Reiter, Ansicht und Leisten.", std::move(schriften))}});
    p["sprungleiste"] = abschnitt("Sprungleiste", "Leiste mit Sprungmarken über den Reitern.",
                                  J{{"anzeigen", flag("Anzeigen", "Die Sprungleiste zeigen.", std::nullopt)},
                                    {"eintraege", feld("Einträge", "Sprungmarken (Name und Pfad).",
                                                       J{{"type", "array"}, {"items", ref("sprungmarke")}})}});
    p["favoriten"] = feld("Favoriten", "Favoriten (Strg+D, Strg+1 bis Strg+9) in dieser Reihenfolge.",
                          J{{"type", "array"}, {"items", ref("favorit")}});
    // Both bounds are inclusive, so 1 and 168 are valid while 0 is not. Unlike netz_sekunden, this
    // setting has no value that means off.
    p["updates"] = abschnitt("Updates", "Update-Suche beim Start und danach alle so viele Stunden (1 bis 168).",
                             J{{"abstand_stunden", zahl("integer", "Abstand in Stunden", "Abstand der Update-Suche in Stunden (1 bis 168).", 1, 168, 24)}});
    p["entpacken"] = abschnitt(
        "Entpacken", "Entpacken (⇧F2): Ordnerstruktur nachbilden und Unterordner mit dem Namen des Archivs.",
        J{{"ordnerstruktur", flag("Ordnerstruktur wie im Archiv", "Ordner des Archivs nachbilden (false: alle Dateien direkt ins Ziel).", true)},
          {"unterordner", flag("Unterordner mit Archivnamen", "Unterordner mit dem Namen des Archivs anlegen.", true)}});
    // One step of a saved rename template, used below as the item type of schritte. All four
    // fields are optional and each has a default, so an empty object is a valid step.
    J schritt = J{{"type", "object"},
                  {"additionalProperties", false},
                  {"properties",
                   J{{"suche", text("Suche", "Gesuchter Text.", J{{"default", ""}})},
                     {"ersetze", text("Ersetze mit", "Ersatz, mit Platzhaltern wie [C], [D] und [T].", J{{"default", ""}})},
                     {"gross_klein", flag("Groß/klein beachten", "Groß- und Kleinschreibung beim Suchen unterscheiden.", false)},
                     {"endung", flag("Endung einbeziehen", "Auch in der Endung suchen und ersetzen.", false)}}}};
    // zaehler_start has no bounds, so the schema accepts zero and negative start values;
    // zaehler_stellen is held to 1 to 12. In vorlagen a template needs only its name, and schritte
    // may be left out.
    p["umbenennen"] = abschnitt(
        "Mehrfach umbenennen", "Mehrfach umbenennen (Alt+F6): Zähler [C], Datum [D], Uhrzeit [T], Schreibweise und Vorlagen.",
        J{{"zaehler_start", zahl("integer", "Zähler beginnt bei", "Erster Wert des Zählers [C].", std::nullopt, std::nullopt, 1)},
          {"zaehler_stellen", zahl("integer", "Stellen des Zählers", "Stellen des Zählers [C] (3: 001), 1 bis 12.", 1, 12, 3)},
          {"datum", text("Datum [D]", "Format von [D] mit den Platzhaltern wie bei packen.", J{{"default", "YYYY-MM-DD"}})},
          {"uhrzeit", text("Uhrzeit [T]", "Format von [T] mit den Platzhaltern wie bei packen.", J{{"default", "hh-mm-ss"}})},
          {"datum_aus", wahl("Datum und Uhrzeit aus", "Datum und Uhrzeit aus der Datei (datei) oder von jetzt (jetzt).", {"datei", "jetzt"}, "datei")},
          {"schreibweise", wahl("Schreibweise", "Schreibweise des Ergebnisses: bleibt, klein, gross oder woerter.",
                                {"bleibt", "klein", "gross", "woerter"}, "bleibt")},
          {"vorlagen", feld("Vorlagen", "Gespeicherte Schritte; legt der Dialog an.",
                            J{{"type", "array"},
                              {"default", J::array()},
                              {"items", J{{"type", "object"},
                                          {"required", J::array({"name"})},
                                          {"additionalProperties", false},
                                          {"properties",
                                           J{{"name", text("Name", "Name der Vorlage.")},
                                             {"schritte", feld("Schritte", "Die Schritte der Vorlage in dieser Reihenfolge.",
                                                               J{{"type", "array"}, {"items", schritt}})}}}}}})}});
    // groesse_mb and tage are plain neighbours of begrenzen, not branches of a condition. Both may
    // stand in the file whatever begrenzen says, so switching between groesse and tage does not
    // discard the other limit.
    p["protokoll"] = abschnitt(
        "Protokoll", "Protokoll app.log begrenzen: groesse (ab groesse_mb MB neu) oder tage (ältere Einträge fallen weg, Notbremse 50 MB).",
        J{{"begrenzen", wahl("Begrenzen", "groesse oder tage.", {"groesse", "tage"}, "groesse")},
          {"groesse_mb", zahl("integer", "Größe in MB", "Größe in MB bei begrenzen: groesse (1 bis 100).", 1, 100, 2)},
          {"tage", zahl("integer", "Tage", "Tage bei begrenzen: tage (1 bis 3650).", 1, 3650, 30)},
          {"stufe", wahl("Ausführlichkeit", "Ausführlichkeit: normal, ausfuehrlich oder fehlersuche.", {"normal", "ausfuehrlich", "fehlersuche"}, "normal")},
          {"fehlersuche_bis", wahl("Fehlersuche bis", "Fehlersuche endet von selbst: 24h, neustart oder immer (nie).", {"24h", "neustart", "immer"}, "24h")},
          {"absturzberichte", flag("Absturzberichte", "Nach einem Absturz beim nächsten Start melden.", true)}});
    p["packen"] = abschnitt(
        "Packen", "Packen (F2): Name, Format und Stärke neuer Archive.",
        J{{"praefix", text("Präfix", "Vor dem Namen des Archivs, mit Platzhaltern wie YYYY-MM-DD_.", J{{"default", ""}})},
          {"suffix", text("Suffix", "Nach dem Namen des Archivs, vor der Endung.", J{{"default", ""}})},
          {"format", wahl("Format", "Format: zip, tar.gz, tar.xz oder 7z.", {"zip", "tar.gz", "tar.xz", "7z"}, "zip")},
          {"staerke", wahl("Stärke", "Stärke: schnell, normal, stark oder ohne.", {"schnell", "normal", "stark", "ohne"}, "normal")},
          {"metadaten", flag("System-Metadaten", "Metadaten des Systems (erweiterte Attribute, Zugriffsrechte) mitnehmen.", true)}});
    // The minimum is 0 and not 1 because 0 is the value that turns polling off.
    p["aktualisieren"] = abschnitt(
        "Aktualisieren", "Netzlaufwerke alle so viele Sekunden auf Änderungen abfragen (0 bis 600, 0: aus).",
        J{{"netz_sekunden", zahl("integer", "Abfrage von Netzlaufwerken (s)", "Abstand der Abfrage von Netzlaufwerken in Sekunden (0: aus).", 0, 600, 5)}});
    p["rueckfragen"] = abschnitt("Rückfragen", "Rückfragen vor dem Löschen; papierkorb: vor F8.",
                                 J{{"papierkorb", flag("Vor dem Papierkorb fragen", "Vor F8 (In den Papierkorb) nachfragen.", true)}});
    // Passing std::nullopt for the upper bound leaves out `maximum`, so any size from 0 upwards is
    // valid.
    p["netz_papierkorb"] = abschnitt(
        "Netz-Papierkorb", "Netzlaufwerke: F8 kopiert bis zu so vielen MB in den Papierkorb dieses Rechners (0: aus).",
        J{{"grenze_mb", zahl("integer", "Grenze in MB", "Grenze in MB für den Netz-Papierkorb (0: aus).", 0, std::nullopt, 1024)}});
    p["fehler"] = abschnitt(
        "Fehler", "Fehler in der Statusleiste: blinken (Anzahl, 0: aus) und ton (Basso, system, aus …).",
        J{{"blinken", zahl("integer", "Blinken (Anzahl)", "So oft blinkt die rote Meldung (0 bis 10, 0: aus).", 0, 10, 3)},
          {"ton", wahl("Ton", "Ton bei Fehlern: ein Name der Liste, system (der Ton des Desktops) oder aus.",
                       {"Basso", "Funk", "Sosumi", "Glass", "Hero", "Ping", "Pop", "Purr", "Submarine", "Tink", "Blow",
                        "Bottle", "Frog", "Morse", "system", "aus"},
                       "Basso")}});
    // Both lists hold bare path strings, so the items have a format but no title of their own. The
    // schema fixes neither a default order nor a length.
    p["laufwerksmenue"] = abschnitt(
        "Laufwerksmenü", "Reihenfolge im Laufwerksmenü als Pfade: orte und cloud; Fehlendes kommt ans Ende.",
        J{{"orte", feld("Festplatten und Orte", "Festplatten und Orte in dieser Reihenfolge.",
                        J{{"type", "array"}, {"items", J{{"type", "string"}, {"format", "ordner"}}}})},
          {"cloud", feld("Cloud-Ablagen", "Cloud-Ablagen in dieser Reihenfolge.",
                         J{{"type", "array"}, {"items", J{{"type", "string"}, {"format", "ordner"}}}})}});
    // The connection branches are built from the inside out: this one goes into sftp_zweig, that
    // into server_zweig, and that into the else branch of verbindungen. schluessel is required
    // although its default is empty, so Schema::angleichen has a key to add once anmeldung changes
    // to schluessel.
    J schluessel_zweig = J{{"required", J::array({"schluessel"})},
                           {"properties", J{{"schluessel", text("Schlüsseldatei", "Private Schlüsseldatei, etwa ~/.ssh/id_ed25519.",
                                                                J{{"format", "schluessel"}, {"default", ""}})}}}};
    // Reached when art is neither trenner nor smb, which includes a missing art. The nested
    // condition has no else: agent and passwort add no field, and only schluessel demands a key
    // file.
    J sftp_zweig = J{{"required", J::array({"port", "anmeldung"})},
                     {"properties",
                      J{{"port", zahl("integer", "Port", "Port des SSH-Servers (meist 22).", 1, 65535, 22)},
                        {"anmeldung", wahl("Anmeldung", "agent, schluessel oder passwort; Passwörter werden nie gespeichert.",
                                           {"agent", "schluessel", "passwort"}, "agent")}}},
                     {"if", wenn_gleich("anmeldung", "schluessel")},
                     {"then", std::move(schluessel_zweig)}};
    // benutzer may be left out: the ssh configuration then names the user.
    J server_zweig = J{{"required", J::array({"name", "host", "verzeichnis"})},
                       {"properties",
                        J{{"name", text("Name", "Name im Laufwerksmenü und in Pfaden (/sftp:Name/… oder /smb:Name/…).")},
                          {"host", text("Host", "Rechnername oder Adresse des Servers.")},
                          {"benutzer", text("Benutzer", "Anmeldename auf dem Server (leer: wie in der ssh-Konfiguration).", J{{"default", ""}})},
                          {"verzeichnis", text("Verzeichnis", "Ordner, der beim Öffnen gezeigt wird (leer: der Startordner).", J{{"default", ""}})}}},
                       {"if", wenn_gleich("art", "smb")},
                       {"then", J{{"required", J::array({"freigabe"})},
                                  {"properties", J{{"freigabe", text("Freigabe", "Name der Freigabe auf dem Server.",
                                                                     J{{"format", "freigabe"}, {"default", ""}})}}}}},
                       {"else", std::move(sftp_zweig)}};
    // Each entry is sorted by up to three nested tests on the same object, which is why inner
    // branches can test art although only the outermost level declares it. With art smb, the first
    // test fails, server_zweig asks for name, host and verzeichnis, and its own test adds
    // freigabe; port is not a field there. With art sftp or none, port and anmeldung are required
    // instead. With trenner, only art and beschriftung remain.
    p["verbindungen"] = feld(
        "Verbindungen", "Server, deren Ordner Larkspan per SFTP zeigt, und SMB-Freigaben (Laufwerksmenü). Passwörter werden nie gespeichert.",
        J{{"type", "array"},
          {"items",
           J{{"type", "object"},
             {"additionalProperties", false},
             {"properties",
              J{{"art", wahl("Art",
                             "sftp: Server per SSH; smb: Freigabe (Windows, NAS), vom System eingebunden, gezeigt als "
                             "/smb:Name/…; trenner: eine Linie im Laufwerksmenü, mit Beschriftung als kleine Überschrift. "
                             "Beim Wechsel verschwinden die Felder, die nur zur anderen Art gehören.",
                             {"sftp", "smb", "trenner"}, "sftp")}}},
             {"if", wenn_gleich("art", "trenner")},
             {"then", J{{"properties", J{{"beschriftung", text("Beschriftung",
                                                                 "Kleine graue Überschrift unter der Linie im Menü. Leer: nur die Linie.",
                                                                 J{{"default", ""}})}}}}},
             {"else", std::move(server_zweig)}}}});
    // Both strings are required, since a window position is useful only together with the screens
    // it applies to. The schema does not constrain their inner form.
    p["fenster"] = feld("Fenster", "Lage des Fensters je Anordnung der Bildschirme; schreibt Larkspan selbst.",
                        J{{"type", "array"},
                          {"items", J{{"type", "object"},
                                      {"required", J::array({"bildschirme", "rahmen"})},
                                      {"additionalProperties", false},
                                      {"properties", J{{"bildschirme", text("Bildschirme", "Die Bildschirme, für die diese Lage gilt.")},
                                                       {"rahmen", text("Rahmen", "Lage und Größe des Fensters.")}}}}}});
    // The properties come complete from tasten(), and abschnitt() closes the object, so a key such
    // as f13 or ctrl_f1 is unknown here.
    p["tastenbelegung"] = abschnitt(
        "Tastenbelegung",
        "Befehle auf den F-Tasten, je Taste ohne Zusatz, mit ⇧ und mit Alt. Alle Tasten stehen hier; „Keiner“ heißt frei. "
        "Gesperrte Tasten fängt der Desktop ab, solange sein Tastenkürzel eingeschaltet ist (Einstellungen des Desktops → "
        "Tastatur → Tastenkürzel).",
        tasten());
    // endungen and sprachen are maps with free keys: additionalProperties describes the values,
    // and no list restricts the extensions. A language is accepted as any string, because sprachen
    // has neither an enum nor a format.
    p["editor"] = abschnitt(
        "Editor", "Programme für F4 (Bearbeiten).",
        J{{"standard", text("Standard-Editor", "Womit F4 Textdateien öffnet: intern (der eigene Editor) oder ein Programm.",
                            J{{"format", "programm"}, {"default", "intern"}})},
          {"endungen", feld("Endungen", "Eigene Programme je Dateiendung (ohne Punkt).",
                            J{{"type", "object"}, {"additionalProperties", J{{"type", "string"}, {"format", "programm"}, {"title", "Programm"}}}})},
          {"sprachen", feld("Sprachen", "Sprache im eigenen Editor je Endung oder Dateiname (z. B. conf: ini).",
                            J{{"type", "object"}, {"additionalProperties", J{{"type", "string"}, {"title", "Sprache"}}}})}});

    // definitions must sit at the root, since every ref() points to #/definitions/. The root is
    // closed too, so a misspelled section name is an unknown key and not silently ignored. No
    // section is required, which makes an empty object a valid settings file.
    return J{{"title", "Einstellungen von Larkspan"},
             {"definitions", definitionen()},
             {"type", "object"},
             {"additionalProperties", false},
             {"properties", std::move(p)}};
}

}  // namespace

namespace einstellungen_schema {

// Returns a reference to a string that lives until the program ends. Eingebaut keeps only a
// pointer to its text, so this must not become a temporary or a copy per call.
const std::string& text() {
    // A function-local static is initialised once, on the first call, even if several threads
    // arrive together. dump() throws on invalid UTF-8, so the umlauts in the literals above
    // require the source to be stored and compiled as UTF-8.
    static const std::string t = einstellungen().dump(2);
    return t;
}

}  // namespace einstellungen_schema

// A separate document for the older file: a single array, favoriten, whose entries follow the same
// rules as in the settings, because both call favorit().
const std::string& favoriten_text() {
    // Only favorit is needed under definitions, since that is the sole reference made here. As
    // above, the text is built once and stays at a fixed address.
    static const std::string t =
        J{{"title", "Favoriten von Larkspan"},
          {"definitions", J{{"favorit", favorit()}}},
          {"type", "object"},
          {"additionalProperties", false},
          {"properties", J{{"favoriten", J{{"title", "Favoriten"},
                                           {"description", "Die ersten neun erreicht man mit Strg+1 bis Strg+9."},
                                           {"type", "array"},
                                           {"items", ref("favorit")}}}}}}
            .dump(2);
    return t;
}

}  // namespace schema
