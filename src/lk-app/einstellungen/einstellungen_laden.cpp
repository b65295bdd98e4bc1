// Reading the settings file itself (kept apart from the record so that the record has no file access).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-vfs/lib.h"

namespace einstellungen {

std::expected<std::string, std::string> text_lesen(const std::filesystem::path& pfad) {
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int fehler = errno;
        return std::unexpected(fmt::format("{}: {}", pfad.string(), std::strerror(fehler)));
    }
    std::string text;
    char puffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, puffer, sizeof puffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int fehler = errno;
            ::close(fd);
            return std::unexpected(fmt::format("{}: {}", pfad.string(), std::strerror(fehler)));
        }
        if (n == 0) break;
        text.append(puffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::expected<Einstellungen, std::string> laden_aus(const std::string& pfad) {
    auto text = text_lesen(pfad);
    if (!text) {
        struct ::stat st {};
        if (::lstat(pfad.c_str(), &st) != 0 && errno == ENOENT) return Einstellungen{};
        return std::unexpected(text.error());
    }
    if (!lk_vfs::utf8_gueltig(*text)) return std::unexpected(fmt::format("{}: kein UTF-8-Text", pfad));
    auto r = aus_text(*text);
    if (!r) return std::unexpected(fmt::format("{}: {}", pfad, r.error().meldung));
    return std::move(*r);
}

}  // namespace einstellungen
