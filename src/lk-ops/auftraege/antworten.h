#pragma once
// The user's answers to the questions a running job asks: what to do about an error, and about a target that
// exists already.
#include <cstdint>

namespace lk_ops {

enum class BeiFehler : std::uint8_t { Wiederholen, Ueberspringen, Abbrechen };

// Ersetzen: the existing entry goes to the trash first (or is backed up there); Ueberschreiben: replaced
// without backup; Umbenennen: the new entry gets a free name.
enum class Konflikt : std::uint8_t { Ersetzen, Ueberschreiben, Ueberspringen, Umbenennen, Abbrechen };

}  // namespace lk_ops
