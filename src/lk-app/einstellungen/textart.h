#pragma once
// Whether F4 should treat a file as text: first by the kind its extension names, then by its bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace textart {

struct Art {
    bool text = false;
    std::string grund;  // "leere Datei", "UTF-8-Text", "Typ {}", "nicht lesbar: {}", "Binärdaten", "kein UTF-8"
    bool operator==(const Art&) const = default;
};

// Reads at most LESEN_HOECHSTENS bytes, and none when the extension already decides. Never fails.
Art entscheiden(const std::string& pfad);

// The content rule alone, for bytes already read (`voll`: the read stopped at the limit).
Art nach_inhalt(std::string_view bytes, bool voll);

inline constexpr std::size_t LESEN_HOECHSTENS = 65536;

}  // namespace textart
