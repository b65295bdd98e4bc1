#pragma once
// Appearance profiles: the record of one profile file in `aussehen-profile/`. A part that is absent is
// not in the profile and stays unchanged when the profile is loaded.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/aussehen/aussehen.h"

#include "lk-app/dokumente/satzfehler.h"

namespace aussehen_profil {

struct Profil {
    std::optional<std::string> name;
    std::optional<std::string> vorlage;
    std::optional<aussehen::Farben> farben;
    std::optional<std::vector<aussehen::Dateityp>> dateitypen;
    std::optional<aussehen::Schriften> schriften;
    bool operator==(const Profil&) const = default;
};

// Reads a whole profile text (exactly one document; an empty document is a profile with every part out).
std::expected<Profil, satzleser::Fehler> profil_lesen(std::string_view text);

// Reads back a block written as "aussehen:" followed by the section: the one required key `aussehen`,
// every other key skipped unread.
std::expected<aussehen::Aussehen, satzleser::Fehler> block_lesen(std::string_view text);

}  // namespace aussehen_profil
