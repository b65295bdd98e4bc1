// UTF-8 decoding and encoding shared by the text helpers of lib.cpp and lib_klein.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lk_vfs::intern {

struct Zeichen {
    char32_t wert;
    std::size_t laenge;  // bytes taken; for an invalid sequence its maximal valid start (at least one byte)
    bool gueltig;
};

// One character at p; an invalid sequence is replaced as a whole by U+FFFD, ending at the first byte that
// cannot continue it (the usual "maximal subpart" rule).
inline Zeichen dekodieren(const unsigned char* p, std::size_t n) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t folge;
    char32_t wert;
    unsigned char unten = 0x80, oben = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        folge = 1;
        wert = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        folge = 2;
        wert = b0 & 0x0F;
        if (b0 == 0xE0) unten = 0xA0;
        if (b0 == 0xED) oben = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        folge = 3;
        wert = b0 & 0x07;
        if (b0 == 0xF0) unten = 0x90;
        if (b0 == 0xF4) oben = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }
    for (std::size_t i = 1; i <= folge; ++i) {
        if (i >= n || p[i] < unten || p[i] > oben) return {0xFFFD, i, false};
        unten = 0x80;
        oben = 0xBF;
        wert = (wert << 6) | (p[i] & 0x3F);
    }
    return {wert, folge + 1, true};
}

inline void kodieren_an(std::string& aus, char32_t c) {
    if (c < 0x80) {
        aus.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        aus.push_back(static_cast<char>(0xC0 | (c >> 6)));
        aus.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        aus.push_back(static_cast<char>(0xE0 | (c >> 12)));
        aus.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        aus.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        aus.push_back(static_cast<char>(0xF0 | (c >> 18)));
        aus.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        aus.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        aus.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

template <typename F>
void jedes_zeichen(std::string_view bytes, F&& f) {
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        Zeichen z = dekodieren(p + i, n - i);
        f(z.wert);
        i += z.laenge;
    }
}

}  // namespace lk_vfs::intern
