// Reading the settings file itself (kept apart from the record so that the record has no file access).
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace einstellungen {

std::expected<std::string, std::string> text_lesen(const std::filesystem::path& pfad) {
    auto text = konfig::lesen(pfad);
    if (!text) return std::unexpected(fmt::format("{}: {}", pfad.string(), text.error().anzeige()));
    return std::move(*text);
}

std::expected<Einstellungen, std::string> laden_aus(const std::string& pfad) {
    auto text = text_lesen(pfad);
    if (!text) {
        // Only a name that holds nothing is a missing file; a link that leads nowhere is an error.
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
