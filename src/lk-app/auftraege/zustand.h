#pragma once
// The states of a job as its button in the jobs bar shows them.
#include <cstdint>

namespace auftragsleiste {

enum class Zustand : std::uint8_t { Wartet, Laeuft, Verbindet, Fertig, Probleme, Abgebrochen };

}  // namespace auftragsleiste
