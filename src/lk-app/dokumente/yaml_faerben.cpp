// Colouring YAML text line by line. Only two facts cross a line: whether a block scalar is open and
// the indentation of the line that opened it.
#include <charconv>
#include <limits>
#include <string_view>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml {

namespace {

using editor::sprache::Farbspanne;
using yaml::zeichen::leerraum;

// The numbers go out with each span, so whoever assigns the colours depends on them; a new kind
// belongs at the end.
enum : std::uint8_t { KOMMENTAR = 0, SCHLUESSEL = 1, TEXT = 2, KONSTANTE = 3, BESONDERS = 4, ZEICHEN = 5 };

// One line: its characters, the UTF-16 offset of each character index, and where its spans go.
struct Zeile {
    std::u32string z;
    // Holds one entry more than there are characters, the length of the line, so that a span may
    // end at n().
    std::vector<std::size_t> u16;
    // The one list that the lines of a text share; spans are appended from left to right.
    std::vector<editor::sprache::Farbspanne>& aus;
    std::size_t anfang;

    std::size_t n() const { return z.size(); }
    bool raum(std::size_t i) const { return i < z.size() && leerraum(z[i]); }
    // Followed by white space or the end of the line.
    bool frei_nach(std::size_t i) const { return i + 1 >= z.size() || leerraum(z[i + 1]); }
    // Takes the characters from a up to but not including b and drops an empty range. In a line
    // starting at offset 10 whose first character takes two UTF-16 units, characters 1 to 3 give
    // offset 12 and length 2.
    void lauf(std::size_t a, std::size_t b, std::uint8_t art) {
        if (a >= b) return;
        aus.push_back(Farbspanne{anfang + u16[a], u16[b] - u16[a], art});
    }
    void push(std::size_t a, std::size_t b) { lauf(a, b, KOMMENTAR); }
    std::size_t ueber_raum(std::size_t p) const {
        while (p < z.size() && leerraum(z[p])) ++p;
        return p;
    }
    std::size_t token_ende(std::size_t p) const {
        while (p < z.size() && !leerraum(z[p])) ++p;
        return p;
    }
    // The closing quote of the string that opens at t.
    std::optional<std::size_t> schluss(std::size_t t) const {
        const char32_t q = z[t];
        for (std::size_t i = t + 1; i < z.size(); ++i) {
            // A backslash takes the next character with it, so \" does not close the string.
            // Single quotes have no such escape.
            if (q == U'"' && z[i] == U'\\') {
                ++i;
                continue;
            }
            if (z[i] != q) continue;
            // Two single quotes stand for one: in 'it''s' the search passes the pair and ends at
            // index 6.
            if (q == U'\'' && i + 1 < z.size() && z[i + 1] == U'\'') {
                ++i;
                continue;
            }
            return i;
        }
        // The string does not close on this line.
        return std::nullopt;
    }
    // Inside a word the sign is plain text, as in a#b.
    bool kommentar_bei(std::size_t i) const { return z[i] == U'#' && (i == 0 || leerraum(z[i - 1])); }
};

bool ziffer(char32_t c) { return c >= U'0' && c <= U'9'; }

// Decides whether a plain scalar is coloured as a constant: one of the listed words in exactly
// that spelling, a hexadecimal or octal number, or a decimal one with optional sign and fraction.
bool konstante(std::u32string_view s) {
    static constexpr std::u32string_view woerter[] = {U"~",     U"true",  U"True",  U"TRUE", U"false",
                                                      U"False", U"FALSE", U"null",  U"Null", U"NULL",
                                                      U".inf",  U".nan",  U".NaN",  U"-.inf"};
    for (auto w : woerter)
        if (s == w) return true;
    // At least one digit must follow the prefix; a bare 0x drops through to the decimal test and
    // fails there.
    if (s.size() > 2 && s[0] == U'0' && (s[1] == U'x' || s[1] == U'o')) {
        const bool hex = s[1] == U'x';
        for (char32_t c : s.substr(2)) {
            const bool ok = hex ? (ziffer(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F')) : (c >= U'0' && c <= U'7');
            if (!ok) return false;
        }
        return true;
    }
    std::size_t i = 0;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) ++i;
    const std::size_t ziffern_ab = i;
    while (i < s.size() && ziffer(s[i])) ++i;
    const std::size_t vor = i - ziffern_ab;
    if (i == s.size()) {
        if (vor == 0) return false;
        // A 64-bit signed integer, or else a decimal number too large for one: both read as numbers.
        return true;
    }
    std::size_t nach = 0;
    if (s[i] == U'.') {
        ++i;
        while (i < s.size() && ziffer(s[i])) ++i, ++nach;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not. In
    // "1.2.3" the scan stops at the second point, so it stays text.
    return i == s.size() && vor + nach > 0;
}

// Scans one line that is not inside a block scalar; true when it opens one.
bool zeile_scannen(Zeile& z, std::size_t einzug) {
    const std::size_t n = z.n();
    std::size_t p = einzug;
    // A document marker counts only at column 0 and with a blank or the line's end behind it. The
    // test n == 3 comes first so that z[3] is not read past the end.
    if (einzug == 0 && n >= 3 && ((z.z[0] == U'-' && z.z[1] == U'-' && z.z[2] == U'-') ||
                                  (z.z[0] == U'.' && z.z[1] == U'.' && z.z[2] == U'.')) &&
        (n == 3 || leerraum(z.z[3]))) {
        z.lauf(0, 3, BESONDERS);
        p = 3;
    }

    // Key position.
    for (;;) {
        p = z.ueber_raum(p);
        if (p >= n) return false;
        const std::size_t t = p;
        const char32_t c = z.z[t];
        // A dash with a blank behind it opens a list item, and the loop goes round again for "- -
        // a: 1". In -5 the dash belongs to the number.
        if (c == U'-' && z.frei_nach(t)) {
            z.lauf(t, t + 1, ZEICHEN);
            p = t + 1;
            continue;
        }
        if (c == U'"' || c == U'\'') {
            if (auto q = z.schluss(t)) {
                // Quoted text is a key only if a colon follows. Otherwise p stays where it is, and
                // the value loop below colours the string as text.
                const std::size_t r = z.ueber_raum(*q + 1);
                if (r < n && z.z[r] == U':' && z.frei_nach(r)) {
                    z.lauf(t, *q + 1, SCHLUESSEL);
                    z.lauf(r, r + 1, ZEICHEN);
                    p = r + 1;
                }
            }
            break;
        }
        if (c == U'#' && (t == 0 || leerraum(z.z[t - 1]))) {
            z.push(t, n);
            return false;
        }
        // None of these can begin a plain key, so the value loop takes over from the same place.
        if (std::u32string_view(U"!%&*>@[{|`").find(c) != std::u32string_view::npos) break;
        for (std::size_t k = t; k < n; ++k) {
            if (z.z[k] == U'#' && (k == 0 || leerraum(z.z[k - 1]))) break;
            if (z.z[k] == U':' && z.frei_nach(k)) {
                std::size_t e = k;
                while (e > t && leerraum(z.z[e - 1])) --e;
                z.lauf(t, e, SCHLUESSEL);
                z.lauf(k, k + 1, ZEICHEN);
                p = k + 1;
                break;
            }
        }
        break;
    }

    // Value position.
    std::size_t tiefe = 0;
    for (;;) {
        p = z.ueber_raum(p);
        if (p >= n) return false;
        const std::size_t t = p;
        const char32_t c = z.z[t];
        if (c == U'!' || c == U'&' || c == U'*') {
            // Tag, anchor and alias reach to the next blank; the value may still follow, so the
            // loop goes on.
            p = z.token_ende(t);
            z.lauf(t, p, BESONDERS);
            continue;
        }
        if (c == U'"' || c == U'\'') {
            const auto q = z.schluss(t);
            if (!q) {
                z.lauf(t, n, TEXT);
                return false;
            }
            const std::size_t r = z.ueber_raum(*q + 1);
            // In {"a": 1} the string before the colon is a key.
            const bool schluessel = tiefe > 0 && r < n && z.z[r] == U':' && z.frei_nach(r);
            z.lauf(t, *q + 1, schluessel ? SCHLUESSEL : TEXT);
            p = *q + 1;
            continue;
        }
        if (c == U'#' && (t == 0 || leerraum(z.z[t - 1]))) {
            z.push(t, n);
            return false;
        }
        if (c == U'[' || c == U'{') {
            z.lauf(t, t + 1, ZEICHEN);
            ++tiefe;
            p = t + 1;
            continue;
        }
        if ((c == U']' || c == U'}') && tiefe > 0) {
            z.lauf(t, t + 1, ZEICHEN);
            --tiefe;
            p = t + 1;
            continue;
        }
        if ((c == U',' && tiefe > 0) || (c == U':' && tiefe > 0 && z.frei_nach(t))) {
            z.lauf(t, t + 1, ZEICHEN);
            p = t + 1;
            continue;
        }
        if ((c == U'|' || c == U'>') && tiefe == 0) {
            // The header goes as one piece with its indicators, such as |- or >2. Returning true
            // makes faerben treat the deeper lines that follow as text.
            p = z.token_ende(t);
            z.lauf(t, p, ZEICHEN);
            p = z.ueber_raum(p);
            if (p < n && z.kommentar_bei(p)) z.push(p, n);
            return true;
        }
        // A plain scalar.
        std::size_t s = t;
        while (s < n) {
            // Outside brackets only a comment ends the scalar, so commas and colons within it stay
            // part of it.
            if (z.kommentar_bei(s)) break;
            if (tiefe > 0) {
                const char32_t x = z.z[s];
                if (x == U',' || x == U']' || x == U'}') break;
                if (x == U':' && z.frei_nach(s)) break;
            }
            ++s;
        }
        std::size_t e = s;
        while (e > t && leerraum(z.z[e - 1])) --e;
        if (e > t) {
            std::uint8_t art = TEXT;
            if (tiefe > 0 && s < n && z.z[s] == U':' && z.frei_nach(s)) art = SCHLUESSEL;
            else if (konstante(std::u32string_view(z.z).substr(t, e - t))) art = KONSTANTE;
            z.lauf(t, e, art);
        }
        // p moves on by at least one character in any case, which lets the loop end.
        p = s > t ? s : t + 1;
    }
}

}  // namespace

// Cuts the text at its line feeds and colours line by line. The spans come in ascending order,
// with offsets in UTF-16 units from the start of the whole text.
std::vector<editor::sprache::Farbspanne> faerben(std::string_view text) {
    std::vector<editor::sprache::Farbspanne> aus;
    bool im_block = false;
    std::size_t block_einzug = 0;
    std::size_t anfang = 0;
    std::size_t a = 0;
    for (;;) {
        std::size_t b = text.find('\n', a);
        const bool letzte = b == std::string_view::npos;
        if (letzte) b = text.size();
        Zeile z{zeichen::dekodieren(text.substr(a, b - a)), {}, aus, anfang};
        z.u16.reserve(z.n() + 1);
        std::size_t o = 0;
        for (char32_t c : z.z) {
            z.u16.push_back(o);
            // A character above U+FFFF takes a surrogate pair in UTF-16.
            o += c > 0xFFFF ? 2 : 1;
        }
        z.u16.push_back(o);
        std::size_t einzug = 0;
        while (einzug < z.n() && z.z[einzug] == U' ') ++einzug;
        bool leer = true;
        for (char32_t c : z.z) leer = leer && leerraum(c);
        if (im_block && leer) {
            // blank lines keep the block open
        } else if (im_block && einzug > block_einzug) {
            // Deeper than the line that opened the block means inside it, whatever the line looks
            // like. After "a: |" at column 0, even "  # x" is text.
            z.lauf(einzug, z.n(), TEXT);
        } else {
            // A line no deeper than the opening one closes the block and is scanned as usual; it
            // may open the next.
            im_block = zeile_scannen(z, einzug);
            block_einzug = einzug;
        }
        // One more for the line feed, which is not part of the line.
        anfang += o + 1;
        if (letzte) break;
        a = b + 1;
    }
    return aus;
}

}  // namespace yaml
