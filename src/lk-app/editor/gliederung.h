#pragma once
// The heading outline of a Markdown text as the editor reads it line by line, and the swap of two
// neighbouring sections of the same level. Lines are split at line feeds and counted from 0; a carriage
// return at a line's end is ignored for reading and kept for rewriting. No Qt.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::gliederung {

// One heading: `zeile` is the 0-based line where it starts (a setext heading's text line), `ende` the line
// where its section ends (exclusive): the next heading of the same or a smaller level number, or the number
// of lines.
struct Ueberschrift {
    std::string titel;
    unsigned ebene = 1;
    std::size_t zeile = 0;
    std::size_t ende = 0;
    bool operator==(const Ueberschrift&) const = default;
};

// Whether a line opens or closes fenced code: the fence character and the length of its run.
std::optional<std::pair<char, std::size_t>> zaun(std::string_view zeile);

// The ATX and setext headings outside fenced and indented code, in document order.
std::vector<Ueberschrift> lesen(std::string_view text);

// The neighbour of heading k that a move swaps it with: the nearest heading above (hoch) or below whose
// level number is not larger, when its level is the same.
std::optional<std::size_t> nachbar(const std::vector<Ueberschrift>& liste, std::size_t k, bool hoch);

// The text with section k swapped with its neighbour of the same level above (hoch) or below, and the line
// where the moved heading now starts. Every byte outside the two sections stays, line ends and a missing
// final line feed included; blank lines between the sections stay between them. A section that comes to
// stand after a paragraph line gets the blank line its underlined heading needs. Refused when k is no
// heading or there is no such neighbour (a heading of a smaller level number in between blocks the move),
// and when the result would read as other headings than these (a fence left open at a section's end).
struct Verschoben {
    std::string text;
    std::size_t zeile = 0;
};
enum class Verweigert : unsigned char { KeinNachbar, Gliederung };
std::expected<Verschoben, Verweigert> verschieben(std::string_view text, std::size_t k, bool hoch);

}  // namespace editor::gliederung
