#pragma once
// Internals of the document code (for the modules of this folder only): UTF-8 and white-space helpers,
// and the YAML parser's events with character positions, so that libyaml stays inside yaml_intern.cpp.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/yaml.h"

namespace yaml::zeichen {

// Decodes UTF-8; every byte that does not start a valid sequence becomes one U+FFFD, so that the
// number of characters always matches what `versatz` tables count.
std::u32string dekodieren(std::string_view text);
// Length in bytes of the character that starts at `text[i]` under the same rule as `dekodieren`.
std::size_t laenge(std::string_view text, std::size_t i);
// Whether the eight bytes at p are all ASCII.
inline bool ascii8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ULL) == 0;
}
// The same as `laenge`, with ASCII and the common valid two- and three-byte forms decided in place.
inline std::size_t laenge_schnell(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return 1;
    const std::size_t rest = text.size() - i;
    const auto folge = [&](std::size_t k) { return (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF && rest >= 2 && folge(1)) return 2;
    // E0 (overlong forms) and ED (surrogates) need their second byte checked: left to the full rule.
    if (b >= 0xE1 && b <= 0xEF && b != 0xED && rest >= 3 && folge(1) && folge(2)) return 3;
    return laenge(text, i);
}
// The character that starts at `text[i]` under the same rule.
char32_t bei(std::string_view text, std::size_t i);
void anhaengen(std::string& ziel, char32_t c);
std::string kodieren(std::u32string_view text);

// Unicode white space (tab, LF, VT, FF, CR, space, NEL, NBSP, U+1680, U+2000–U+200A, LS, PS,
// U+202F, U+205F, U+3000).
bool leerraum(char32_t c);
// Line breaks as the YAML reader sees them: LF, CR, NEL, LS, PS.
bool umbruch(char32_t c);
// Characters that no YAML scalar may hold unescaped.
bool speziell(char32_t c);
// Text with Unicode white space removed at both ends.
std::string_view trimmen(std::string_view text);

}  // namespace yaml::zeichen

namespace yaml::intern {

enum class Typ : std::uint8_t {
    StromStart, StromEnde, DokStart, DokEnde, Skalar, Alias, ListeStart, ListeEnde, AbbStart, AbbEnde
};

struct Ereignis {
    Typ typ = Typ::StromStart;
    std::size_t start = 0;  // character indexes into the text
    std::size_t ende = 0;
    std::size_t zeile = 0;  // of the start, from 0
    std::size_t spalte = 0;
    std::string text;       // scalar value
    std::uint8_t stil = 0;  // plain 0, single 1, double 2, literal or folded 3
    std::string anker;      // anchor defined here, or the alias's target
    bool implizit = false;  // plain scalar whose type the reader resolves
};

// The same events one at a time, for a reader that builds as they come: a large text's events all at once
// would take many times the text's size.
class Ereignisleser {
public:
    Ereignisleser(std::string_view text, std::size_t tiefe_grenze);
    // The text as pieces read one after the other (a long text's store, never put together); they must live as
    // long as the reader.
    Ereignisleser(std::span<const std::string_view> teile, std::size_t tiefe_grenze);
    ~Ereignisleser();
    Ereignisleser(const Ereignisleser&) = delete;
    Ereignisleser& operator=(const Ereignisleser&) = delete;
    // The next event, valid until the next call; nothing after the stream's end, at the first parse error
    // and at the event that passes the nesting limit.
    const Ereignis* naechstes();
    const std::optional<Fehler>& fehler() const { return fehler_; }
    const std::optional<Ereignis>& zu_tief() const { return zu_tief_; }

private:
    // Sets the parser up for a text that begins with `anfang` (its first bytes at least); false when it cannot be.
    bool beginnen(std::string_view anfang);
    struct Zustand;
    std::unique_ptr<Zustand> z_;
    Ereignis e_;
    std::optional<Fehler> fehler_;
    std::optional<Ereignis> zu_tief_;
    std::size_t tiefe_ = 0;
    std::size_t grenze_ = 0;
    std::size_t bom_ = 0;
    bool aus_ = false;
};

// Whether an order names each of n positions exactly once (and n is not 0).
bool ist_permutation(const std::vector<std::size_t>& ordnung, std::size_t n);

// A text that begins with a UTF-16 byte order mark. The reader would switch to UTF-16 for it; our texts
// are UTF-8 only, so such a text is read as UTF-8 (and fails there).
bool utf16_anfang(std::string_view text);

// Whether some mapping key of the text is written with the explicit "?" indicator (reading stops at the
// first syntax error).
bool explizite_schluessel(std::string_view text);

// A text written as if it began at column 0, moved to begin at column `n`: every line after the
// first that is not empty gets `n` more spaces.
std::string einruecken(std::string_view text, std::size_t n);

}  // namespace yaml::intern
