#pragma once
// Short German texts for byte counts, plain counts and times (comma as decimal mark, dot between thousands).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "lk-vfs/lib.h"

namespace anzeige {

// Size display mode: 0 powers of 1000 (KB …), 1 powers of 1024 (KiB …), 2 exact bytes without unit.
extern std::atomic<std::uint8_t> GROESSE_ART;

// The mode byte of a settings text: "bytes" 2, "binaer" 1, anything else 0.
std::uint8_t groesse_art_aus(std::string_view text);

std::string menge_als(std::uint64_t n, std::uint8_t art);
// Always the 1000-based form with one decimal above 999 bytes.
std::string bytes_kurz(std::uint64_t n);
std::string tausender(std::uint64_t n);
// "%d.%m.%Y %H:%M" in local time; empty without a time.
std::string datum(const std::optional<lk_vfs::Zeitpunkt>& t);

}  // namespace anzeige
