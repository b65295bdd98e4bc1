#pragma once
// The error of a read of a YAML record file: the reader's whole message (which names the path and the
// position as " at line L column C") and the line, counted from 1, where the reader knows it.
#include <cstdint>
#include <optional>
#include <string>

namespace satzleser {

struct Fehler {
    std::optional<std::uint32_t> zeile;
    std::string meldung;
    bool operator==(const Fehler&) const = default;
};

}  // namespace satzleser
