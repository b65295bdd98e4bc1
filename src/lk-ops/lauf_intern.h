#pragma once
// What the engine's files share inside the library: a finished copy waiting for its sync and its name.
#include <optional>
#include <string>

#include <sys/stat.h>

#include "lk-ops/lauf.h"

namespace lk_ops {

struct Lauf::Wartend {
    sys::Temp temp;
    std::string quelle;
    std::string ziel;
    std::optional<Konflikt> antwort;
    std::optional<std::string> notiz;
    std::uint64_t bytes = 0;
    struct ::stat quelle_st {};
    bool quelle_loeschen = false;  // a move across volumes: the source goes once the copy has its name
    bool link = false;
};

// The name of an error kind, as log lines write it.
std::string_view art_name(lk_vfs::IoArt art);

}  // namespace lk_ops
