#pragma once
// Appearance profiles: the record of one profile file in `aussehen-profile/`. A part that is absent is
// not in the profile and stays unchanged when the profile is loaded.
#include <expected>
#include <filesystem>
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

// ---- the profile folder and loading ----

// aussehen-profile/ in the configuration folder, and one profile's file in a folder.
std::filesystem::path ordner();
std::filesystem::path pfad_in(const std::filesystem::path& ordner, std::string_view name);
// The profile names in the folder ("*.yaml", no hidden files), sorted by their lower case, then bytes.
std::vector<std::string> liste();
// "macOS", "Klassisch", "Hoher Kontrast" for the template ids; any other name as it is.
std::string titel(std::string_view name);
// A template id gives its template profile; else the file is read and checked.
std::expected<Profil, std::string> lesen(std::string_view name);
std::expected<Profil, std::string> aus_text(std::string_view text);
// The profile text of the chosen parts of an appearance.
std::string als_text(std::string_view name, const aussehen::Aussehen& a, bool farben, bool dateitypen, bool schriften);
// Writes "{name}.yaml" into the folder through the atomic replace; the error's text on failure.
std::optional<std::string> schreiben_in(const std::filesystem::path& ordner, std::string_view name, std::string_view text);
// The trimmed name, or why it cannot be one.
std::expected<std::string, std::string> name_pruefen(std::string_view name);
// "{title} Kopie", then "{title} Kopie 2", … : the first whose file the folder does not have.
std::string kopie_name(const std::filesystem::path& ordner, std::string_view name);
std::string exportname(std::string_view titel, std::string_view datum);
// The profile's own name, else what the file name says (an exported file keeps its profile's name).
std::string importname(const Profil& p, const std::filesystem::path& pfad);
// The profile text with its top-level `name` set; unchanged when that cannot be done.
std::string mit_name(std::string_view text, std::string_view name);
// The appearance of a settings text (an empty one gives the defaults); none when it is no valid settings.
std::optional<aussehen::Aussehen> aussehen_von(std::string_view text);
// The appearance with the profile's parts taken over and `profil` set to the name.
aussehen::Aussehen zusammen(const aussehen::Aussehen& a, const Profil& p, std::string_view name);
// The settings text with the profile loaded by targeted edits of the touched keys only; none on any failure.
std::optional<std::string> laden_in_text(std::string_view settings, std::string_view name, const Profil& p);
std::optional<std::string> profil_setzen(std::string_view text, std::string_view name);
// Every value written out and read back: template, both sides of every element, the rules, the fonts.
aussehen::Aussehen normal(const aussehen::Aussehen& a);
// Whether loading the profile would change the current appearance, in the parts the profile holds.
bool geaendert(const aussehen::Aussehen& jetzt, const Profil& p);

}  // namespace aussehen_profil
