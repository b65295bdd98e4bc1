#pragma once
// The error sound: a sound of the desktop's sound theme by name, the plain beep, or nothing.
#include <optional>
#include <string>
#include <string_view>

namespace fehlerton {

// The sound theme's event that stands for a name of the settings (the classic alert names are mapped, names of
// the theme itself pass unchanged); nothing for an empty name, one with "/" or a leading ".".
std::optional<std::string> ereignis(std::string_view name);
// The theme's sound file for a name, when there is one.
std::optional<std::string> datei(std::string_view name);

// Plays the sound of a settings value without waiting: "system" beeps, "aus" is silent, a name without a
// sound beeps. A sound that cannot be played is logged once per name and falls back to the beep.
void spielen(std::string_view wert);

}  // namespace fehlerton
