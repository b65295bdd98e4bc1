#pragma once
// Paths into a document tree spelled as in the tests: pfad({"a", 0u, "b"}) is a › 1. item › b.

#include <cstddef>
#include <initializer_list>
#include <variant>

#include "lk-app/dokumente/yaml_baum.h"

namespace lktest {

inline yaml_baum::Pfad pfad(std::initializer_list<std::variant<const char*, std::size_t>> teile) {
    yaml_baum::Pfad p;
    for (const auto& t : teile) {
        if (const auto* s = std::get_if<const char*>(&t)) p.push_back(yaml_baum::Teil::schluessel(*s));
        else p.push_back(yaml_baum::Teil::index(std::get<std::size_t>(t)));
    }
    return p;
}

}  // namespace lktest
