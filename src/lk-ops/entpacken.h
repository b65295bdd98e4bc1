#pragma once
// Unpack orders: one archive to unpack wholly or the chosen entries to copy out of it.
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "lk-ops/packen.h"

namespace lk_ops::entpacken {

struct Entpackauftrag {
    std::string archiv;
    std::string ziel;
    std::vector<std::string> auswahl;  // inner paths; empty: the whole archive
    std::string basis;                 // the inner folder the chosen entries lie in
    std::optional<packen::ServerOrt> archiv_ort;
    std::optional<packen::ServerOrt> ziel_ort;
    bool flach = false;

    std::string archiv_zeige() const { return archiv_ort ? archiv_ort->zeige(archiv) : archiv; }
    std::string ziel_zeige(std::string_view pfad) const { return ziel_ort ? ziel_ort->zeige(pfad) : std::string(pfad); }
};

}  // namespace lk_ops::entpacken
