#pragma once
// The message (the last of the five lines) of a failed TOML conversion, or "(gelesen)" when it succeeded.
#include <expected>
#include <string>

namespace lktest {

template <class T>
std::string toml_meldung(const std::expected<T, std::string>& r) {
    if (r) return "(gelesen)";
    std::string t = r.error();
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
}

}  // namespace lktest
