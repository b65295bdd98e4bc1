// System I/O errors, listing errors and the text helpers of the layer (UTF-8 repair, lower case).
#include "lk-vfs/lib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace lk_vfs {

// ---------------------------------------------------------------------------------------------------------------
// Errors

IoArt art_aus_errno(int err) {
    switch (err) {
    case ENOENT: return IoArt::NotFound;
    case EACCES:
    case EPERM: return IoArt::PermissionDenied;
    case ECONNREFUSED: return IoArt::ConnectionRefused;
    case ECONNABORTED: return IoArt::ConnectionAborted;
    case EEXIST: return IoArt::AlreadyExists;
    case EINVAL: return IoArt::InvalidInput;
    case ETIMEDOUT: return IoArt::TimedOut;
    case EINTR: return IoArt::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return IoArt::Unsupported;
    default: return IoArt::Other;
    }
}

IoFehler IoFehler::aus_errno(int err) {
    // The untranslated description: a Qt process switches the C library to the user's locale, and the text
    // must not depend on that.
    const char* beschreibung = ::strerrordesc_np(err);
    std::string text = beschreibung ? fmt::format("{} (os error {})", beschreibung, err)
                                    : fmt::format("Unknown error {} (os error {})", err, err);
    return IoFehler{art_aus_errno(err), err, std::move(text)};
}

IoFehler IoFehler::eigen(IoArt art, std::string text) { return IoFehler{art, 0, std::move(text)}; }

std::string VfsFehler::anzeige() const {
    std::string_view ursache;
    switch (fehler.art) {
    case IoArt::NotFound: ursache = "nicht gefunden"; break;
    case IoArt::PermissionDenied: ursache = "keine Berechtigung"; break;
    default: ursache = fehler.anzeige(); break;
    }
    return fmt::format("{}: {}", utf8_reparieren(pfad), ursache);
}

std::string Eintrag::anzeigename() const { return utf8_reparieren(name); }

// ---------------------------------------------------------------------------------------------------------------
// UTF-8

namespace {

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

bool nur_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

void kodieren_an(std::string& aus, char32_t c) {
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

// The lower case of repaired text as UTF-16 (ICU's full default mapping, root locale).
std::u16string klein_utf16(std::string_view text) {
    std::u16string ein;
    ein.reserve(text.size());
    jedes_zeichen(text, [&](char32_t c) {
        if (c < 0x10000) {
            ein.push_back(static_cast<char16_t>(c));
        } else {
            ein.push_back(static_cast<char16_t>(U16_LEAD(c)));
            ein.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    });
    std::u16string aus(ein.size() + 8, u'\0');
    for (int versuch = 0; versuch < 2; ++versuch) {
        UErrorCode fehler = U_ZERO_ERROR;
        int32_t laenge = u_strToLower(reinterpret_cast<UChar*>(aus.data()), static_cast<int32_t>(aus.size()),
                                      reinterpret_cast<const UChar*>(ein.data()),
                                      static_cast<int32_t>(ein.size()), "", &fehler);
        if (fehler == U_BUFFER_OVERFLOW_ERROR) {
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
        if (U16_IS_LEAD(c) && i < s.size() && U16_IS_TRAIL(s[i])) c = U16_GET_SUPPLEMENTARY(c, s[i++]);
        f(c);
    }
}

}  // namespace

std::string utf8_reparieren(std::string_view bytes) {
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::size_t i = 0;
    // Valid text (the common case) is returned as it is.
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        Zeichen z = dekodieren(p + i, n - i);
        if (!z.gueltig) break;
        i += z.laenge;
    }
    if (i == n) return std::string(bytes);
    std::string aus(bytes.substr(0, i));
    aus.reserve(n + 8);
    while (i < n) {
        Zeichen z = dekodieren(p + i, n - i);
        if (z.gueltig)
            aus.append(bytes.substr(i, z.laenge));
        else
            aus.append("\xEF\xBF\xBD");
        i += z.laenge;
    }
    return aus;
}

std::u32string utf8_zeichen(std::string_view bytes) {
    std::u32string aus;
    aus.reserve(bytes.size());
    jedes_zeichen(bytes, [&](char32_t c) { aus.push_back(c); });
    return aus;
}

std::string klein(std::string_view text) {
    if (nur_ascii(text)) {
        std::string aus(text);
        for (char& c : aus)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return aus;
    }
    std::u16string k = klein_utf16(text);
    std::string aus;
    aus.reserve(k.size() + k.size() / 2);
    utf16_zeichen(k, [&](char32_t c) { kodieren_an(aus, c); });
    return aus;
}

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

Utf8Zeichen utf8_zeichen_bei(std::string_view s, std::size_t i) {
    const Zeichen z = dekodieren(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
    return {z.wert, z.laenge, z.gueltig};
}

bool utf8_gueltig(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto z = utf8_zeichen_bei(s, i);
        if (!z.gueltig) return false;
        i += z.laenge;
    }
    return true;
}

void utf8_anhaengen(std::string& aus, char32_t c) { kodieren_an(aus, c); }

bool leerraum(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view ohne_ascii_leerraum(std::string_view s) {
    auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && leer(s.front())) s.remove_prefix(1);
    while (!s.empty() && leer(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view ohne_leerraum(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b) {
        const auto z = utf8_zeichen_bei(s, a);
        if (!z.gueltig || !leerraum(z.wert)) break;
        a += z.laenge;
    }
    while (b > a) {
        std::size_t k = b - 1;
        while (k > a && b - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        const auto z = utf8_zeichen_bei(s, k);
        if (!z.gueltig || k + z.laenge != b || !leerraum(z.wert)) break;
        b = k;
    }
    return s.substr(a, b - a);
}

std::vector<std::string_view> pfad_teile(std::string_view pfad) {
    std::vector<std::string_view> teile;
    std::size_t i = 0;
    while (i < pfad.size()) {
        auto ende = pfad.find('/', i);
        if (ende == std::string_view::npos) ende = pfad.size();
        const auto teil = pfad.substr(i, ende - i);
        if (!teil.empty() && teil != ".") teile.push_back(teil);
        i = ende + 1;
    }
    return teile;
}

bool gleicher_pfad(std::string_view a, std::string_view b) {
    return a.starts_with('/') == b.starts_with('/') && pfad_teile(a) == pfad_teile(b);
}

bool pfad_in(std::string_view pfad, std::string_view ordner) {
    if (pfad.starts_with('/') != ordner.starts_with('/')) return false;
    const auto p = pfad_teile(pfad), o = pfad_teile(ordner);
    return o.size() <= p.size() && std::equal(o.begin(), o.end(), p.begin());
}

}  // namespace lk_vfs
