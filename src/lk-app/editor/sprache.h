#pragma once
// What every editor language shares: the colour spans it hands the editor, and the detection of a
// text's indentation unit (which the document tree also uses when it inserts entries).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::sprache {

// One coloured run. Start and length count UTF-16 code units from the start of the whole text; `art` is
// the colour kind: 0 comment, 1 name or key, 2 string, 3 constant, 4 special, 5 punctuation, 6 keyword.
struct Farbspanne {
    std::size_t start = 0;
    std::size_t laenge = 0;
    std::uint8_t art = 0;
    bool operator==(const Farbspanne&) const = default;
};
using Farbspannen = std::vector<Farbspanne>;

// The indentation step the text uses: one tab, or two to eight spaces; nothing when no line shows one.
std::optional<std::string> einzug_gefunden(std::string_view text);
// The same, or two spaces.
std::string einzug_erkennen(std::string_view text);

}  // namespace editor::sprache
