#pragma once
// The rows and actions that only the settings file's form has: the archive-name preview under `packen`,
// the banner of the entries that completion inserted, the import of hosts from the ssh configuration,
// the connection test under each connection, and the appearance profile row with its menu.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

class QFileDialog;
class QWidget;

namespace einstellungen {
struct Verbindung;
}

namespace yaml_formular {

class Formular;
struct Bau;

// Registers the rows and handlers with the form (once per process; every new form calls it).
void einstellungen_zusaetze();

// ---- connection test ----

using Pruefzeilen = std::vector<std::pair<bool, std::string>>;
// The last test of a form: the connection entry's path and its lines, nothing while it runs.
struct Pruefung {
    yaml_baum::Pfad pfad;
    std::optional<Pruefzeilen> zeilen;
};
std::optional<Pruefung> pruefung(const Formular& f);
// The test itself (default: sshuebernahme::pruefen); runs on the test's own thread. Tests put their own in;
// an empty function restores the default.
void pruefer_setzen(std::function<Pruefzeilen(const einstellungen::Verbindung&)> p);
// The button and the lines of the test under a connection entry.
void pruefen_block(Bau& b, const yaml_baum::Pfad& pfad);

// ---- appearance profiles ----

// The profile row of the value `profil` in the section `aussehen`: the view and its height.
std::pair<QWidget*, int> profil_steuer(Bau& b, const yaml_baum::Pfad& pfad, const std::string& wert);
// The `profil` value of the editor's text, when it reads as settings and the value is not empty.
std::optional<std::string> profil_name(const Formular& f);
void profil_laden(Formular& f, const std::string& name);
// The actions of the row's "…" menu: 1 rename, 2 duplicate, 3 export, 4 import, 5 delete.
void profil_menue(Formular& f, int aktion);

// Runs the file dialog of export (a save dialog with the proposed file name) and import (an open dialog),
// built and set up by the action: gives QDialog::Accepted when a file was chosen. Tests put their own in;
// an empty function restores the modal run.
using Dateiwahl = std::function<int(QFileDialog& dialog)>;
void dateiwahl_setzen(Dateiwahl w);

}  // namespace yaml_formular
