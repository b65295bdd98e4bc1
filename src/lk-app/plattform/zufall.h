#pragma once
// Unpredictable short names for temporary files.
#include <cstddef>
#include <string>

namespace zufall {

// `laenge` characters of [0-9a-z] from the kernel's random source; unique across threads and processes
// for all practical purposes.
std::string kennung(std::size_t laenge = 10);

}  // namespace zufall
