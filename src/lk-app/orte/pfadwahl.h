#pragma once
// Choosing a path for a text field: a key file, a file, a folder or a program. The chooser starts at the
// field's value and gives back the short form the settings write ("~/…" inside the home folder, a program
// by the name of its .desktop file).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pfadwahl {

// 0 key file (private SSH key), 1 file, 2 folder, 3 program.
enum Art : int { Schluessel = 0, Datei = 1, Ordner = 2, Programm = 3 };

// The chooser, modal; nothing when cancelled. Main thread only.
std::optional<std::string> waehlen(int art, std::string_view nachricht, std::string_view wert);

// A leading "~" or "~/" expanded when HOME is absolute; everything else unchanged ("~user" included).
std::string lang(std::string_view text);
// The short form of a chosen path.
std::string eintrag(int art, std::string_view pfad);

// Where the chooser opens: the folder and the name to preset; none: the chooser's own default.
struct Start {
    std::optional<std::string> ordner;
    std::optional<std::string> name;
    bool operator==(const Start&) const = default;
};
Start start(int art, std::string_view wert);
// Whether the chooser lets the user pick a path (folders are always open for navigating).
bool erlaubt(int art, std::string_view pfad, bool ist_ordner);

namespace naht {
// What the chooser asks the user for: the kind, its message, where it opens, whether hidden files show.
struct Wunsch {
    int art = Datei;
    std::string nachricht;
    Start start;
    bool versteckte = false;
};
// Tests put their own dialog in place of the file dialog: it gives the chosen absolute path, or nothing
// when cancelled. Nothing restores the file dialog.
using Dialog = std::function<std::optional<std::string>(const Wunsch&)>;
void dialog_setzen(Dialog d);
}  // namespace naht

}  // namespace pfadwahl
