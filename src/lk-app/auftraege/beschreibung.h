#pragma once
// How a queued job is named to the user: its button title, where it reads and writes, how many entries it
// has, and the tail of its log line.
#include <cstdint>
#include <string>

#include "lk-ops/auftraege/lib.h"

namespace auftraege {

struct Beschreibung {
    std::string titel;
    std::string von;
    std::string nach;
    std::uint64_t anzahl = 0;
    std::string zusatz;  // " → {}" or " in {}"
};

Beschreibung beschreiben(const lk_ops::Auftrag& a);

// "Kopieren · a.txt" for one source, "Kopieren 3" for several (and for none).
std::string titel_fuer(std::string_view art, const std::vector<std::string>& quellen);

}  // namespace auftraege
