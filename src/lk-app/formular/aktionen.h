#pragma once
// The value and structure handlers of the form, for the parts that reach them directly (row arrows,
// keys, comment and chooser handlers).
#include <cstddef>
#include <functional>
#include <string>

#include "lk-app/formular/feld.h"

class QWidget;

namespace yaml_formular {

class Formular;

// Writes a text as the value of a value field (`Wert`): unchanged or an absent value left empty writes
// nothing; a bounded number is corrected (with its message under the row); the scalar keeps the old
// quoting; the schema's branches of the holding object are brought in line, all in one edit.
void feld_wert_mit(Formular& f, Feld feld, std::string text);
// Refuses an edit only the text view can make: a beep and the note in the status line.
void ablehnen(Formular& f);
// The same for a control that is no text field: an open text field is ended (and written) first.
void nach_offener_eingabe(Formular& f, QWidget* steuer, std::string text);
// Moves an item of the list, or a member (entry, item or comment block) of the node, at `pfad`.
bool liste_verschieben(Formular& f, const yaml_baum::Pfad& pfad, std::size_t von, std::size_t nach);
bool glieder_verschieben(Formular& f, const yaml_baum::Pfad& pfad, std::size_t von, std::size_t nach);
// Moves the member that holds `teil` (a key or an item of the node at `pfad`) one place up or down among the
// node's members. They are read with the change itself (a long text's on its thread, not in the window's
// turn). `danach` hears the moved value's step when it moved (an item's index changes when it passes one).
bool glied_schieben(Formular& f, const yaml_baum::Pfad& pfad, const yaml_baum::Teil& teil, bool auf,
                    std::function<void(const yaml_baum::Teil&)> danach);
// Registers the handlers above for the actions that have none yet (done by every new form).
void grund_handler();
// The comment rows with their handlers, and the row arrows (registered by `grund_handler`).
void kommentare_einrichten();
void pfeile_einrichten();
// The choosers of path values, the object tables' ordering and the display comparison, the keyboard
// navigation of the form (registered by `grund_handler`).
void waehlen_einrichten();
void ordnung_einrichten();
void navigation_einrichten();

}  // namespace yaml_formular
