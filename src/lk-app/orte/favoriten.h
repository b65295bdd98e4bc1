#pragma once
// Favourites and jump marks: one entry of the settings lists `favoriten` and `sprungleiste.eintraege`.
#include <optional>
#include <string>

namespace favoriten {

struct Favorit {
    std::optional<std::string> art;           // "trenner" marks a separator line
    std::optional<std::string> beschriftung;  // label of a separator
    std::string name;
    std::string pfad;
    std::optional<std::string> angelegt;
    bool operator==(const Favorit&) const = default;
};

}  // namespace favoriten
