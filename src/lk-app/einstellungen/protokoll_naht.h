#pragma once
// Test seam of the log: a clock and a folder of the test's own, and the shared state back to its start.
#include <chrono>
#include <filesystem>
#include <functional>

namespace protokoll::naht {

using Uhr = std::function<std::chrono::system_clock::time_point()>;

// The clock for time stamps and the day cut; an empty function restores the system clock.
void uhr_setzen(Uhr uhr);
// The log folder; an empty path restores the state folder.
void ordner_setzen(std::filesystem::path ordner);
// The limit back to 2 MiB by size, no day of the last cut, level normal.
void zuruecksetzen();

}  // namespace protokoll::naht
