#pragma once
// Helpers the primitives share among their files.
#include <optional>
#include <string>
#include <string_view>

#include "lk-ops/sys.h"

namespace lk_ops::sys::intern {

// The error number the test seam claims for this call, 0 when none.
int eingespeist(std::string_view aufruf, std::string_view pfad);
// "Pfad enthält ein Nullbyte" when the path holds a NUL byte.
std::optional<IoFehler> nullbyte(std::string_view p);
// Creates a folder and its missing parents (mode 0777 before the umask).
Ergebnis<void> ordner_mit_eltern(const std::string& ordner);

}  // namespace lk_ops::sys::intern
