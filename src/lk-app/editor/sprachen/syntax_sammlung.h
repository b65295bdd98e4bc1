#pragma once
// Internals of the grammar languages: the built-in collection as the build compiled it in.
#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::sprachen::syntax::sammlung {

// A compressed file inside the program.
struct Blob {
    const unsigned char* daten = nullptr;
    std::size_t laenge = 0;
    std::size_t roh = 0;
};

struct Eingebaut {
    std::string id;  // the collection's file name without ".json"
    std::string name;
    std::string bereich;
    std::vector<std::string> endungen;
    std::string erste_zeile;
    bool versteckt = false;  // injections: parts of other grammars, no languages of their own
    Blob daten;
};

struct Inhalt {
    std::vector<Eingebaut> grammatiken;
    std::map<std::string, Blob> dateien;  // LICENSE, NOTICE
};

std::expected<Inhalt, std::string> inhalt();
std::expected<std::string, std::string> entpacken(const Blob& b);

// Our own additions to the collection: space-separated extensions or file names, and a first-line pattern.
struct Eigen {
    std::string_view id;
    std::string_view endungen;
    std::string_view erste_zeile;
};
std::span<const Eigen> eigene();

// False for grammars whose own first-line pattern is not used.
bool erste_zeile_gilt(std::string_view id);

}  // namespace editor::sprachen::syntax::sammlung
