#pragma once
// The texts of the program name another platform's words and key glyphs; on Linux a few of them change.
// This is the one place that knows those changes.
#include <string>
#include <string_view>

namespace texte {

// The Linux form of a text: "Finder" becomes "Dateimanager", "Mac" "Rechner", "macOS" "das System"
// (whole phrases where the grammar changes), ⌘ and ⌃ become "Strg+", ⌥ "Alt+"; ⇧ stays.
std::string linux_form(std::string_view text);

struct Zusatz {
    bool strg = false;
    bool alt = false;
    bool umschalt = false;
};

// The word for a count: `eins` for exactly one, else `mehr` ("1 Datei", "0 Dateien", "2 Dateien").
constexpr std::string_view zaehlwort(unsigned long long n, std::string_view eins, std::string_view mehr) {
    return n == 1 ? eins : mehr;
}

// The label of a key with modifiers, as the menus and hints show it: "Strg+Alt+⇧F5".
std::string tastenname(Zusatz zusatz, std::string_view taste);

}  // namespace texte
