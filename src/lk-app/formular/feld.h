#pragma once
// The form's building blocks that other parts of the form build on.
//
// - `Feld`: one record per acting control. Every control of a build carries the index of its record in
//   the form's field list as its tag (the property "lk_feld"); the list is replaced as a whole by every
//   build, so a tag is valid until the next build. Handlers copy the record first (`Formular::feld_von`).
// - `Aktion`: what a control sends. A control gets its action through `Bau::ziel_setzen`; the form
//   dispatches it to the handler registered for it (`Formular::handler_setzen`), so that further
//   handlers (comments, choosers, orderings, the settings-file actions) plug in without touching the
//   dispatcher.
// - The text in the editor's text view stays the only source of truth: a handler computes the complete
//   new text through the document tree and hands it to `Formular::anwenden` with what it meant to do
//   (`Absicht`, formular/absicht.h); the form is rebuilt from the text afterwards. No handler changes a
//   control itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lk-app/dokumente/yaml_baum.h"

namespace yaml_formular {

enum class Zweck : std::uint8_t {
    Wert = 0,
    Oeffnen = 1,
    Entfernen = 2,
    Eintrag = 3,
    Schluessel = 4,
    Attribut = 5,
    PaarZurueck = 6,
    Kommentar = 7,
    KommentarNeu = 8,
    Waehlen = 9,
    SshImport = 10,
    Pruefen = 11,
};

// Quoting style of the scalar in the text: 0 plain, 1 single, 2 double, 3 block, 4 none.
inline constexpr std::uint8_t STIL_KEINER = 4;
// Schema type codes as schema::Typ: 0 object … 5 boolean, 6 other.
inline constexpr std::uint8_t TYP_ANDERER = 6;

struct Feld {
    yaml_baum::Pfad pfad;
    Zweck zweck = Zweck::Wert;
    std::string text;
    bool fehlt = false;
    std::uint64_t glied = 0;
    std::uint8_t stil = STIL_KEINER;
    std::uint8_t typ = TYP_ANDERER;
    std::optional<double> minimum;
    std::optional<double> maximum;
};

// The actions of the form's controls.
enum class Aktion : std::uint8_t {
    Feld,            // a text field ended its editing
    Haken,           // a check box
    Pfeil,           // a stepper
    Auswahl,         // a pop-up
    Farbe,           // a colour well (opens the colour dialog)
    Vorlage,         // "↺" of one colour
    Intern,          // "Interner Editor"
    FarbenZurueck,   // "↺" of a colour pair
    Oeffnen,         // "Öffnen ›", "›"
    Entfernen,       // "×"
    Hinzu,           // the add buttons
    Sortieren,       // the "Sortieren" pull-down of an object table
    Kommentar,       // a comment field ended its editing
    KommentarWeg,    // "×" of a comment
    KommentarNeu,    // "+ Kommentar hinzufügen"
    Waehlen,         // "Wählen …"
    SshConfig,       // "Aus ~/.ssh/config übernehmen …"
    Pruefen,         // "Verbindung prüfen"
    Uebernehmen,     // "Alle übernehmen"
    Ausblenden,      // "Markierungen entfernen"
    Sortierung,      // the tree's sort control
    ANZAHL
};

// The property that holds a control's field index.
inline constexpr const char* TAG = "lk_feld";

}  // namespace yaml_formular
