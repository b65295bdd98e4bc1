#pragma once
// Search patterns of the editor: a literal text or a regular expression (look-around, back-references,
// named groups), optionally whole words and case-insensitive, with a backtracking limit so that a
// pathological pattern gives up instead of hanging the window.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::suche {

struct Treffer {
    std::size_t byte_start = 0, byte_ende = 0;  // in the UTF-8 text
    std::size_t start = 0, laenge = 0;          // in UTF-16 units
    bool operator==(const Treffer&) const = default;
};

class Muster {
public:
    // Errors: "Ausdruck ungültig: {}".
    static std::expected<Muster, std::string> neu(std::string_view text, bool gross_klein, bool ganze_woerter,
                                                  bool regulaer);
    // All non-empty matches in order; "Suche abgebrochen: {}" when the engine gives up.
    std::expected<std::vector<Treffer>, std::string> treffer(std::string_view text) const;
    // The replacement of the match that starts exactly at `byte_start`, or nothing.
    std::optional<std::string> ersatz(std::string_view text, std::size_t byte_start, std::string_view ersetzung) const;
    // The new text and the number of replacements; "Ersetzen abgebrochen: {}" when the engine gives up.
    std::expected<std::pair<std::string, std::size_t>, std::string> alle_ersetzen(std::string_view text,
                                                                                 std::string_view ersetzung) const;
    // Hands every non-empty match with its replacement to `je`, in order, without keeping them; gives their
    // number, or "Ersetzen abgebrochen: {}" when the engine gives up. Stops early (giving what it has) once
    // `halt` is set; any thread.
    std::expected<std::size_t, std::string> ersetzungen(std::string_view text, std::string_view ersetzung,
                                                        const std::function<void(const Treffer&, std::string_view)>& je,
                                                        const std::atomic<bool>* halt = nullptr) const;

    // The backtracking limit (tests lower it).
    static void grenze_setzen(std::uint32_t grenze);

    struct Code;

private:
    std::shared_ptr<Code> code_;
    bool regulaer_ = false;
};

}  // namespace editor::suche
