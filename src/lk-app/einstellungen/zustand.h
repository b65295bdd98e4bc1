#pragma once
// The tab state file zustand.yaml: the folders of every tab of both pages, the active tab of each page
// and the active page. Always written whole from its record; read strictly, but keys it does not know
// are skipped.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/satzfehler.h"
#include "lk-vfs/lib.h"

namespace zustand {

struct Seite {
    std::uint64_t aktiv = 0;           // index of the active tab in `reiter`
    std::vector<std::string> reiter;   // folder of each tab, in tab order
    bool operator==(const Seite&) const = default;
};

struct Zustand {
    std::uint64_t aktive_seite = 0;
    std::vector<Seite> seiten;
    bool operator==(const Zustand&) const = default;
};

inline constexpr std::string_view KOPF = "# Reiter von Larkspan; wird beim Beenden neu geschrieben.\n";

// The whole file text: the header line and the record in block style. Fails for a path that is not
// UTF-8 text (YAML cannot carry it).
std::expected<std::string, std::string> als_text(const Zustand& z);
// Writes the file through the atomic replace; the old file stays when anything fails.
std::expected<void, lk_vfs::IoFehler> speichern_nach(const std::filesystem::path& pfad, const Zustand& z);
// The record from a text, or the reader's error.
std::expected<Zustand, satzleser::Fehler> aus_text(std::string_view text);
// The text of zustand.yaml that an older zustand.toml becomes (no header line), or the five-line TOML error.
std::expected<std::string, std::string> aus_toml(std::string_view text);
// The saved state, or none when the file is missing, unreadable or not usable (not exactly two pages,
// or a page without tabs).
std::optional<Zustand> laden_aus(const std::filesystem::path& pfad);
// The nearest existing folder: the path itself or its closest existing parent; "/" when none exists.
std::string vorhandener_ordner(const std::string& pfad);

}  // namespace zustand
