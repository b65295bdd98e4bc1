/*
 * Walks a text once from front to back: the byte at i decides which kind of piece begins, and its
 * branch takes the piece whole, records a span with a colour number and leaves i behind it. Bytes
 * that no branch claims get no span. The second function puts input texts together from a fixed
 * set of pieces.
 */
#pragma once
// The JSON colours in one pass over the whole text, straight from the rules, as the yardstick of the
// line-wise colouring; and small random JSON-like texts that reach its corners.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/sprache.h"
#include "lk-app/editor/sprachen/text.h"

namespace lktest {

inline std::vector<editor::sprache::Farbspanne> json_farben_ein_durchgang(std::string_view t) {
    namespace text = editor::sprachen::text;
    auto ziffer = [](char c) { return c >= '0' && c <= '9'; };
    auto wort = [&](char c) { return ziffer(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    text::Spannen sp(t);
    const std::size_t n = t.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = t[i];
        if (c == '"') {
            // A backslash takes two bytes, so an escaped quote does not end the string. This can
            // overshoot the end, hence the min below: for a quote, an a and a backslash, i goes 1,
            // 2, 4 and comes back to 3.
            const std::size_t a = i++;
            while (i < n && t[i] != '"' && t[i] != '\n') i += t[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, n);
            // k looks ahead without moving i: in "a" : 1 it goes from 3 to 4 and finds the colon,
            // so the string gets 1; in "a", 1 it stays at 3 and the string gets 2.
            std::size_t k = i;
            while (k < n) {
                std::size_t l = 0;
                if (!text::leerraum(text::zeichen_bei(t, k, l))) break;
                k += l;
            }
            sp.dazu(a, i, k < n && t[k] == ':' ? 1 : 2);
        } else if (c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') {
            sp.dazu(i, i + 1, 5);
            ++i;
        } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
            std::size_t e = t.find("*/", i + 2);
            e = e == std::string_view::npos ? n : e + 2;
            sp.dazu(i, e, 0);
            i = e;
        } else if (c == '/' && i + 1 < n && t[i + 1] == '/') {
            std::size_t e = t.find('\n', i);
            if (e == std::string_view::npos) e = n;
            sp.dazu(i, e, 0);
            i = e;
        } else if (wort(c) || c == '-') {
            const std::size_t a = i;
            while (i < n && (wort(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.')) ++i;
            sp.dazu(a, i, 3);
        } else {
            ++i;
        }
    }
    return sp.nehmen();
}

// A text of up to `laenge` pieces drawn from the characters that steer the colouring.
inline std::string json_zufall(std::mt19937& zufall, std::size_t laenge) {
    // Quote and newline stand twice to come up twice as often.
    static const std::vector<std::string> teile = {
        "\"", "\"", "\\", "\n", "\n", ":", " ", "  ", "/", "*", "/*", "*/", "//", ",", "{", "}", "[", "]",
        "a", "1", "-2.5e+3", "true", "\xC3\xA4", "\xF0\x9F\x98\x80", "\r", "\xC2\xA0", "\xE2\x80\xA8", "\t"};
    std::uniform_int_distribution<std::size_t> wahl(0, teile.size() - 1);
    std::uniform_int_distribution<std::size_t> wie_lang(0, laenge);
    std::string t;
    for (std::size_t k = wie_lang(zufall); k > 0; --k) t += teile[wahl(zufall)];
    return t;
}

}  // namespace lktest
