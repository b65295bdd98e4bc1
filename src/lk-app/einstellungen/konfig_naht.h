#pragma once
// Test seam of the atomic replace: makes one step's system call fail as a full disk or a read-only folder
// would, which root (who ignores permissions) cannot provoke otherwise.
#include <cstdint>

namespace konfig::naht {

enum class Schritt : std::uint8_t { Keiner, Anlegen, Schreiben, Synchronisieren, Rechte, Umbenennen, Lesen };

// Every following replace fails at `schritt` with errno `fehler` (for Schreiben, 0 means "the write took no
// byte"); Lesen makes every konfig::lesen of an existing file fail. Schritt::Keiner switches the seam off.
void fehler_bei(Schritt schritt, int fehler);

}  // namespace konfig::naht
