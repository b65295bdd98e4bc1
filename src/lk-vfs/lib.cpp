// System I/O errors, listing errors and the text helpers of the layer (UTF-8 repair); lower case is in
// lib_klein.cpp, so that a program which never folds case does not load ICU.
#include "lk-vfs/lib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "lk-vfs/lib_intern.h"

namespace lk_vfs {

using intern::dekodieren;
using intern::jedes_zeichen;
using intern::kodieren_an;
using intern::Zeichen;

// ---------------------------------------------------------------------------------------------------------------
// Errors

IoArt art_aus_errno(int err) {
    // EACCES and EPERM share one kind, as do ENOSYS and EOPNOTSUPP; the exact number stays in
    // IoFehler::code. No errno gives InvalidData or UnexpectedEof here.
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
    // The description is null for a number the C library does not know, hence the second form.
    // ENOENT (2) gives "No such file or directory (os error 2)".
    std::string text = beschreibung ? fmt::format("{} (os error {})", beschreibung, err)
                                    : fmt::format("Unknown error {} (os error {})", err, err);
    return IoFehler{art_aus_errno(err), err, std::move(text)};
}

IoFehler IoFehler::eigen(IoArt art, std::string text) { return IoFehler{art, 0, std::move(text)}; }

std::string VfsFehler::anzeige() const {
    // May point into fehler.text. That holds because anzeige() returns a reference to the member
    // and the view is used up before this function returns.
    std::string_view ursache;
    switch (fehler.art) {
    case IoArt::NotFound: ursache = "nicht gefunden"; break;
    case IoArt::PermissionDenied: ursache = "keine Berechtigung"; break;
    default: ursache = fehler.anzeige(); break;
    }
    // The path may hold raw file-system bytes, so it is repaired before it becomes part of a
    // displayable text.
    return fmt::format("{}: {}", utf8_reparieren(pfad), ursache);
}

std::string Eintrag::anzeigename() const { return utf8_reparieren(name); }

// ---------------------------------------------------------------------------------------------------------------
// UTF-8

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
        // From here on i marks the end of the valid start, which the repair below copies in one
        // piece.
        if (!z.gueltig) break;
        i += z.laenge;
    }
    if (i == n) return std::string(bytes);
    std::string aus(bytes.substr(0, i));
    // A replaced byte grows from one to three, so the 8 spare bytes cover four such replacements;
    // with more of them the string grows by itself.
    aus.reserve(n + 8);
    while (i < n) {
        Zeichen z = dekodieren(p + i, n - i);
        if (z.gueltig)
            aus.append(bytes.substr(i, z.laenge));
        else
            aus.append("\xEF\xBF\xBD");
        // An invalid sequence has a length of at least one byte, so the loop always advances.
        i += z.laenge;
    }
    return aus;
}

std::u32string utf8_zeichen(std::string_view bytes) {
    std::u32string aus;
    // Each character takes at least one byte, so the byte count is an upper bound and the string
    // does not reallocate.
    aus.reserve(bytes.size());
    jedes_zeichen(bytes, [&](char32_t c) { aus.push_back(c); });
    return aus;
}

Utf8Zeichen utf8_zeichen_bei(std::string_view s, std::size_t i) {
    // An i beyond the end would make the unsigned difference wrap to a huge length; callers keep i
    // below s.size().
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

bool nur_ascii(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // ORs all blocks together: a byte of 0x80 or more leaves its top bit set in its lane, and
    // movemask gathers those sixteen top bits. One test after the loop is enough.
    __m128i oder = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) oder = _mm_or_si128(oder, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (_mm_movemask_epi8(oder) != 0) return false;
#endif
    for (; i < n; ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

std::size_t zeilenvorschuebe(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t z = 0, i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (n - i >= 16) {
        // A counter per byte lane for at most 255 rounds, then added up.
        __m128i summe = _mm_setzero_si128();
        // A lane is one byte and would wrap to 0 at the 256th hit.
        const std::size_t runden = std::min<std::size_t>((n - i) / 16, 255);
        // A match compares as 0xFF, that is -1, so subtracting it adds one to that lane.
        for (std::size_t r = 0; r < runden; ++r, i += 16)
            summe = _mm_sub_epi8(summe, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf));
        // Adds the lanes up in two halves of eight. Each sum is at most 8 * 255 = 2040, so the
        // 16-bit word at index 4 holds the whole upper sum.
        const __m128i t = _mm_sad_epu8(summe, _mm_setzero_si128());
        z += static_cast<std::size_t>(_mm_cvtsi128_si64(t)) + static_cast<std::size_t>(_mm_extract_epi16(t, 4));
    }
#endif
    // The last 0 to 15 bytes, or the whole text where SSE2 is absent.
    for (; i < n; ++i) z += p[i] == '\n' ? 1 : 0;
    return z;
}

bool leerraum(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view ohne_ascii_leerraum(std::string_view s) {
    // Bytes of a multi-byte UTF-8 character are all 0x80 or more and never match, so no character
    // is cut apart.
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
        // Walks back over at most three continuation bytes to the start of the last character. For
        // "a" followed by C2 A0, b is 3 and k goes from 2 to 1; the no-break space decodes with
        // length 2 and b becomes 1.
        std::size_t k = b - 1;
        while (k > a && b - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        const auto z = utf8_zeichen_bei(s, k);
        // The character must end exactly at b. In "a", space, 80 the walk reaches the space, but 1
        // + 1 is not 3, so the stray byte counts as text and stays.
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
        // "/a//./b/" gives "a" and "b". A ".." is kept as an ordinary component, and the views
        // point into the caller's text.
        if (!teil.empty() && teil != ".") teile.push_back(teil);
        i = ende + 1;
    }
    return teile;
}

bool gleicher_pfad(std::string_view a, std::string_view b) {
    // The components do not show a leading slash, so "/a" and "a" are told apart here.
    return a.starts_with('/') == b.starts_with('/') && pfad_teile(a) == pfad_teile(b);
}

bool gleiche_datei(std::string_view a, std::string_view b) {
    // Decided without touching the disk, which also lets paths that do not exist match.
    if (gleicher_pfad(a, b)) return true;
    std::error_code ea, eb;
    const auto ka = std::filesystem::canonical(std::filesystem::path(a), ea);
    const auto kb = std::filesystem::canonical(std::filesystem::path(b), eb);
    // Compares resolved paths, not inodes: two hard links to one file count as different.
    return !ea && !eb && gleicher_pfad(ka.native(), kb.native());
}

bool pfad_in(std::string_view pfad, std::string_view ordner) {
    if (pfad.starts_with('/') != ordner.starts_with('/')) return false;
    const auto p = pfad_teile(pfad), o = pfad_teile(ordner);
    // The size test must come first, since std::equal reads as many components from p as o has.
    return o.size() <= p.size() && std::equal(o.begin(), o.end(), p.begin());
}

}  // namespace lk_vfs
