#pragma once
// Version numbers of the program and the interval of the automatic update searches.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace update {

// Seconds between automatic update searches; set from `updates.abstand_stunden` whenever the settings
// are applied, read by the update threads.
inline std::atomic<std::int64_t> UPDATE_ABSTAND{86'400};

// "v0.72.1-rc1" → 0, 72, 1: blanks around and leading "v" dropped, cut at the first "-" or "+", then
// decimal pieces separated by "."; none when any piece is no number.
std::optional<std::vector<std::uint64_t>> zerlegen(std::string_view text);
// True when `a` is a newer version than `b`; false when either is no version.
bool neuer(std::string_view a, std::string_view b);

}  // namespace update
