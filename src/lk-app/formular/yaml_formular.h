#pragma once
// The editor state store: small choices of the windows kept across runs and processes in the flat file
// editor-zustand.yaml of the configuration folder. Values are raw text, never quoted; the callers keep
// line breaks out of them (fixed words, numbers, JSON string literals) and colons out of the keys.
#include <optional>
#include <string>
#include <string_view>

namespace yaml_formular {

// The value stored under the key, trimmed; an empty stored value is an empty text. Nothing when the key is
// not there or the file cannot be read.
std::optional<std::string> zustand_wert(std::string_view schluessel);
// Stores one value; the key moves to the end of the file. A failure is logged, never reported.
void zustand_setzen(std::string_view schluessel, std::string_view wert);

}  // namespace yaml_formular
