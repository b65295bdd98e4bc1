#pragma once
// Shared by the two halves of the chooser: the path forms (no Qt) and the dialog.
#include <optional>
#include <string>

namespace pfadwahl::intern {

// HOME when it is absolute.
std::optional<std::string> heim();

}  // namespace pfadwahl::intern
