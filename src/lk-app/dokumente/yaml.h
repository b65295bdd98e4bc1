#pragma once
// Small YAML text helpers shared by every writer and checker of YAML text: the scalar form of a
// string, the emptiness test, the syntax check and the error type of every YAML read.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/editor/sprache.h"

namespace yaml {

// The error of a YAML read: the line counted from 1 (absent when the reader has no position) and the
// reader's full message, which already names line and column. Shown as `meldung`, unchanged.
struct Fehler {
    std::optional<std::size_t> zeile;
    std::string meldung;

    const std::string& text() const { return meldung; }
};

// The text of a YAML scalar that reads back as exactly `text`: plain where that is safe, else single
// quotes, double quotes with escapes, or a literal block. Continuation lines (the body of a literal
// block) are indented `einzug` + 2 spaces: pass the column of the key (or of the list dash) that
// receives the value.
std::string skalar(std::string_view text, std::size_t einzug = 0);

// Like `skalar`, but always a single line, so that it can stand as a key.
std::string skalar_einzeilig(std::string_view text);

// The value of a plain scalar that the YAML 1.2 core schema reads as a float: decimal with optional
// fraction and exponent, or the .inf/.nan words. Nothing for any other text and for a decimal beyond the
// range of a double. Independent of the process locale (the GUI sets LC_NUMERIC from the environment).
std::optional<double> kernzahl(std::string_view text);

// Whether the text is a signed 64-bit decimal integer: an optional "+" or "-", then digits only.
bool ganzzahl64(std::string_view text);

// True when the text holds only blank lines, comments and "---" lines.
bool leer(std::string_view text);

// Reads every document of the text; gives the first error, or nothing when all read.
std::optional<Fehler> pruefen(std::string_view text);
// The same for a text given as pieces in their order, which are not put together.
std::optional<Fehler> pruefen(std::span<const std::string_view> teile);

// Start and length, in UTF-16 units, of line `zeile` (counted from 1; 0 means the first line; beyond
// the end gives the last line).
std::pair<std::size_t, std::size_t> zeile_bereich(std::string_view text, std::size_t zeile);

// The colour spans of a YAML text for the editor: a line scanner, not a parser; it never fails.
std::vector<editor::sprache::Farbspanne> faerben(std::string_view text);

}  // namespace yaml
