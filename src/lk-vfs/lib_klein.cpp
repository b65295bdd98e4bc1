// Lower case of names and texts (ICU's full default mapping).
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "lk-vfs/lib.h"
#include "lk-vfs/lib_intern.h"

namespace lk_vfs {

namespace {

using intern::jedes_zeichen;
using intern::kodieren_an;

// The lower case of repaired text as UTF-16 (ICU's full default mapping, root locale).
std::u16string klein_utf16(std::string_view text) {
    std::u16string ein;
    // UTF-16 never needs more units than UTF-8 needs bytes, and an invalid sequence shrinks to one
    // U+FFFD, so this reserve suffices.
    ein.reserve(text.size());
    jedes_zeichen(text, [&](char32_t c) {
        if (c < 0x10000) {
            ein.push_back(static_cast<char16_t>(c));
        } else {
            ein.push_back(static_cast<char16_t>(U16_LEAD(c)));
            ein.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    });
    // Lower case can be longer than its source: U+0130 becomes two units. Nine of them need 18,
    // one more than the 17 given here, so the first call overflows and returns the length for the
    // second.
    std::u16string aus(ein.size() + 8, u'\0');
    for (int versuch = 0; versuch < 2; ++versuch) {
        UErrorCode fehler = U_ZERO_ERROR;
        int32_t laenge = u_strToLower(reinterpret_cast<UChar*>(aus.data()), static_cast<int32_t>(aus.size()),
                                      reinterpret_cast<const UChar*>(ein.data()),
                                      static_cast<int32_t>(ein.size()), "", &fehler);
        if (fehler == U_BUFFER_OVERFLOW_ERROR) {
            // An exact fit leaves no room for a terminating NUL; ICU reports that as a warning,
            // which U_FAILURE does not count.
            aus.assign(static_cast<std::size_t>(laenge), u'\0');
            continue;
        }
        if (U_FAILURE(fehler)) return ein;  // cannot happen for valid input; keep the text rather than lose it
        aus.resize(static_cast<std::size_t>(laenge));
        return aus;
    }
    return ein;
}

template <typename F>
void utf16_zeichen(const std::u16string& s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = s[i++];
        // Joins a pair into one character, D83D DE00 into U+1F600; an unpaired surrogate is passed
        // on as it stands.
        if (U16_IS_LEAD(c) && i < s.size() && U16_IS_TRAIL(s[i])) c = U16_GET_SUPPLEMENTARY(c, s[i++]);
        f(c);
    }
}

}  // namespace

std::string klein(std::string_view text) {
    if (nur_ascii(text)) {
        std::string aus(text);
        for (char& c : aus)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return aus;
    }
    // Mapped in one call, since ICU's result for a character can depend on its neighbours, as with
    // the final sigma.
    std::u16string k = klein_utf16(text);
    std::string aus;
    aus.reserve(k.size() + k.size() / 2);
    utf16_zeichen(k, [&](char32_t c) { kodieren_an(aus, c); });
    return aus;
}

// One element per character, so an index into the result counts characters rather than bytes.
std::u32string klein_zeichen(std::string_view text) {
    std::u32string aus;
    if (nur_ascii(text)) {
        aus.reserve(text.size());
        for (char c : text) aus.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return aus;
    }
    std::u16string k = klein_utf16(text);
    aus.reserve(k.size());
    utf16_zeichen(k, [&](char32_t c) { aus.push_back(c); });
    return aus;
}

}  // namespace lk_vfs
