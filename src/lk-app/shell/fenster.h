#pragma once
// Placement of the main window: one entry of the settings list `fenster` per set of screens.
#include <string>

namespace fenster {

struct Lage {
    std::string bildschirme;  // the set of screens this frame belongs to
    std::string rahmen;       // the frame as text
    bool operator==(const Lage&) const = default;
};

}  // namespace fenster
