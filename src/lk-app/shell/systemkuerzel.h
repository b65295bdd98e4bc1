#pragma once
// Function keys that the desktop's own shortcuts take (GNOME through gsettings, KDE through
// kglobalshortcutsrc), each with the shortcut's name. Nothing on other desktops.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/einstellungen/tasten.h"

namespace systemkuerzel {

using Taste = tasten::Taste;
using Liste = std::vector<std::pair<Taste, std::string>>;

// The key of an accelerator text of either desktop ("<Alt>F4", "<Shift>F11", "Alt+F7", "F11"), when it is one
// of the 36 keys; other modifiers (Ctrl, Super) give nothing.
std::optional<Taste> taste_aus(std::string_view kuerzel);

// Lines of `gsettings list-recursively SCHEMA` → occupied keys (first one per key wins, order kept).
Liste gnome_auswerten(std::string_view ausgabe, Liste bisher = {});
// The text of kglobalshortcutsrc → occupied keys.
Liste kde_auswerten(std::string_view text, Liste bisher = {});

// The occupied keys of the running desktop; cached until its settings files change. Never fails.
Liste gesperrt();

}  // namespace systemkuerzel
