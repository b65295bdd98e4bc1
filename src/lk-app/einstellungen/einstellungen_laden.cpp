// Reading the settings file itself (kept apart from the record so that the record has no file access).
#include <fmt/format.h>

#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace einstellungen {

std::expected<Einstellungen, std::string> laden_aus(const std::string& pfad) {
    auto text = konfig::lesen(pfad);
    if (!text) {
        if (text.error().art == lk_vfs::IoArt::NotFound) return Einstellungen{};
        return std::unexpected(fmt::format("{}: {}", pfad, text.error().anzeige()));
    }
    if (!lk_vfs::utf8_gueltig(*text)) return std::unexpected(fmt::format("{}: kein UTF-8-Text", pfad));
    auto r = aus_text(*text);
    if (!r) return std::unexpected(fmt::format("{}: {}", pfad, r.error().meldung));
    return std::move(*r);
}

}  // namespace einstellungen
