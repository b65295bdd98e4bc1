/*
 * Counts, measures and decodes UTF-8 text for the language classes, and implements the plain-text
 * language on top of that. Decoding goes through zeichen_bei, which steps over malformed bytes one
 * at a time, so loops over it always advance. Spannen turns byte ranges into UTF-16 spans through
 * a Utf16Zeiger that only moves forward, so ranges must arrive in ascending order.
 */
#include "lk-app/editor/sprachen/text.h"

#include <fmt/format.h>

#include "lk-app/plattform/texte.h"

namespace editor::sprachen::text {

std::string tausender(std::uint64_t zahl) {
    const std::string ziffern = std::to_string(zahl);
    std::string aus;
    aus.reserve(ziffern.size() + ziffern.size() / 3);
    for (std::size_t i = 0; i < ziffern.size(); ++i) {
        // A dot goes where a multiple of three digits remains: 1234567 gets one with six left and
        // one with three left.
        if (i > 0 && (ziffern.size() - i) % 3 == 0) aus.push_back('.');
        aus.push_back(ziffern[i]);
    }
    return aus;
}

std::size_t zeilen(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return text.back() == '\n' ? n : n + 1;
}

std::string_view einzug_von(std::string_view zeile) {
    std::size_t i = 0;
    while (i < zeile.size() && (zeile[i] == ' ' || zeile[i] == '\t')) ++i;
    return zeile.substr(0, i);
}

bool leerraum(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `i` must lie inside `s`. The lead byte gives the length and the first bits, then each following
// byte adds six: E2 82 AC goes 0x2, 0x82, 0x20AC.
char32_t zeichen_bei(std::string_view s, std::size_t i, std::size_t& laenge) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // Catches a stray continuation byte and a sequence cut off by the end of the text.
    if (n == 0 || i + n > s.size()) {
        laenge = 1;
        return b < 0x80 ? b : 0xFFFD;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto f = static_cast<unsigned char>(s[i + k]);
        if ((f & 0xC0) != 0x80) {
            laenge = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (f & 0x3F);
    }
    laenge = n;
    return c;
}

std::size_t utf16_laenge(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += utf16_von_byte(static_cast<unsigned char>(c));
    return n;
}

std::u16string utf16(std::string_view s) {
    std::u16string aus;
    aus.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 0;
        const char32_t c = zeichen_bei(s, i, n);
        i += n;
        if (c < 0x10000) {
            aus.push_back(static_cast<char16_t>(c));
        } else {
            // Beyond U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, giving D83D and
            // DE00.
            aus.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            aus.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return aus;
}

// An offset before the current position isn't rewound; it returns the count already reached.
std::size_t Utf16Zeiger::bei(std::size_t byte) {
    if (byte > text_.size()) byte = text_.size();
    for (; byte_ < byte; ++byte_) einheiten_ += utf16_von_byte(static_cast<unsigned char>(text_[byte_]));
    return einheiten_;
}

void Spannen::dazu(std::size_t von, std::size_t bis, std::uint8_t art) {
    if (bis <= von) return;
    const std::size_t a = zeiger_.bei(von);
    const std::size_t b = zeiger_.bei(bis);
    // Both ends can fall on the same UTF-16 offset when the range covers only continuation bytes;
    // such a span would be empty.
    if (b > a) spannen_.push_back({a, b - a, art});
}

// Dereferencing is fine because pruefen_zeilen returns a value for every count.
sprache::Pruefung Text::pruefen(std::string_view text, std::string_view) const { return *pruefen_zeilen(zeilen(text)); }

std::optional<sprache::Pruefung> Text::pruefen_zeilen(std::size_t n) const {
    return sprache::Pruefung::gut(fmt::format("Text · UTF-8 · {} {}", tausender(n), texte::zaehlwort(n, "Zeile", "Zeilen")));
}

}  // namespace editor::sprachen::text
