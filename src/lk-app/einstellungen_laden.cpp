// Reading the settings file itself (kept apart from the record so that the record has no file access).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "lk-app/einstellungen.h"

namespace einstellungen {

namespace {

// Decodes each sequence to its code point, because correct lead and continuation bits alone do not
// make valid UTF-8; empty text passes.
bool gueltiges_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        for (std::size_t k = 1; k <= n; ++k) {
            // A sequence cut off by the end of the text is refused before the read past it.
            if (i + k >= s.size()) return false;
            const auto f = static_cast<unsigned char>(s[i + k]);
            if ((f & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (f & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF: C3 A4 gives 0xE4 and
        // passes, C0 80 gives 0 in two bytes and fails.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::expected<Einstellungen, std::string> laden_aus(const std::string& pfad) {
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int fehler = errno;
        // A missing file means default settings; every other open failure is reported.
        if (fehler == ENOENT) return Einstellungen{};
        return std::unexpected(fmt::format("{}: {}", pfad, std::strerror(fehler)));
    }
    std::string text;
    char puffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, puffer, sizeof puffer);
        // A signal interrupted the read; what `text` holds so far stays valid.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since `close` may overwrite errno.
            const int fehler = errno;
            ::close(fd);
            return std::unexpected(fmt::format("{}: {}", pfad, std::strerror(fehler)));
        }
        if (n == 0) break;
        text.append(puffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Checked on the whole text, as a character may straddle two reads.
    if (!gueltiges_utf8(text)) return std::unexpected(fmt::format("{}: kein UTF-8-Text", pfad));
    auto r = aus_text(text);
    if (!r) return std::unexpected(fmt::format("{}: {}", pfad, r.error().meldung));
    return std::move(*r);
}

}  // namespace einstellungen
