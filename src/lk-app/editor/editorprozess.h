#pragma once
// The file manager's table of editor processes: one editor per file, started as a child of this process
// and reached over the editor socket; settling unsaved changes before quitting; rescue of the text of
// editors that died.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace editorprozess {

struct Prozess {
    std::string id;
    std::string pfad;
    std::uint32_t pid = 0;
    int schreiben = -1;
    bool ende_erhalten = false;
    // The editor said that its unsaved changes have no snapshot ("ungerettet ja"; a text too long for one).
    bool ungerettet = false;
};

// Main thread only, all of them.
void oeffnen(const std::string& pfad, bool nur_lesen, const std::optional<yaml_baum::Pfad>& abschnitt = std::nullopt);
void starten(const std::string& pfad, bool nur_lesen, const std::optional<yaml_baum::Pfad>& abschnitt,
             const std::optional<std::string>& schnappschuss);
bool gleich(std::string_view a, std::string_view b);
bool senden(Prozess& p, std::string_view text);
void meldung(const std::string& id, const std::string& zeile);
void beendet(const std::string& id, bool erfolg, const std::string& text);
// False when an editor's user cancelled (or one did not answer in time): the quit must not go on.
bool alle_klaeren();
void alle_beenden();
// `spaeter_ungerettet`: the editor had changes after the snapshot that it could not keep.
void absturz_fragen(const std::string& name, const std::string& pfad, const std::filesystem::path& schnappschuss,
                    bool spaeter_ungerettet = false);
void verwaiste_anbieten();

const std::vector<Prozess>& prozesse();

// For tests: the program started as editor (else this process's own executable) and the longest wait
// for one editor's answer (else 600 s).
void programm_setzen(std::string pfad);
void wartezeit_setzen(std::chrono::milliseconds zeit);

}  // namespace editorprozess
