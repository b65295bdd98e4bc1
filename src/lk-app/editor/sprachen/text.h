#pragma once
// The plain-text language, and the small text helpers every language shares: counts with thousands
// separators, line counts, leading indentation, Unicode white space and UTF-16 offsets of UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/sprache.h"

namespace editor::sprachen::text {

// 1234567 → "1.234.567".
std::string tausender(std::uint64_t zahl);

// Line feeds, plus one when the text does not end with one; 0 for an empty text.
std::size_t zeilen(std::string_view text);

// The spaces and tabs at the start of a line.
std::string_view einzug_von(std::string_view zeile);

// Unicode white space (the White_Space property).
bool leerraum(char32_t c);

// The character at byte `i` of valid UTF-8 text and its length; an invalid byte reads as U+FFFD of one byte.
char32_t zeichen_bei(std::string_view s, std::size_t i, std::size_t& laenge);

// UTF-16 code units of one character by its first byte, and of a whole UTF-8 text.
inline std::size_t utf16_von_byte(unsigned char b) { return (b & 0xC0) == 0x80 ? 0 : (b >= 0xF0 ? 2 : 1); }
std::size_t utf16_laenge(std::string_view s);
// Valid UTF-8 as UTF-16 (an invalid byte reads as U+FFFD).
std::u16string utf16(std::string_view s);

// Turns increasing byte offsets of one text into UTF-16 offsets, walking forward only.
class Utf16Zeiger {
public:
    explicit Utf16Zeiger(std::string_view text) : text_(text) {}
    std::size_t bei(std::size_t byte);

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::size_t einheiten_ = 0;
};

// Collects spans from byte ranges of one text, in order.
class Spannen {
public:
    explicit Spannen(std::string_view text) : zeiger_(text) {}
    void dazu(std::size_t von, std::size_t bis, std::uint8_t art);
    std::vector<sprache::Farbspanne> nehmen() { return std::move(spannen_); }

private:
    Utf16Zeiger zeiger_;
    std::vector<sprache::Farbspanne> spannen_;
};

// Plain text: no colours, no check, only the line count.
class Text final : public sprache::Sprache {
public:
    std::string name() const override { return "Text"; }
    std::vector<sprache::Farbspanne> faerben(std::string_view) const override { return {}; }
    // No line has colours: typing colours nothing.
    bool zeilenweise() const override { return true; }
    sprache::Pruefung pruefen(std::string_view text, std::string_view pfad) const override;
    std::optional<sprache::Pruefung> pruefen_zeilen(std::size_t zeilen) const override;
    std::string tab() const override { return "\t"; }
    std::string neuer_einzug(std::string_view zeile) const override { return std::string(einzug_von(zeile)); }
    bool prueft() const override { return false; }
    bool hat_formular() const override { return false; }
    bool hat_schema() const override { return false; }
};

}  // namespace editor::sprachen::text
