#pragma once
// Small helpers the copy, move, pack, unpack, trash and delete commands share.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/server/entfernt.h"
#include "lk-ops/archive/packen.h"

namespace dateibefehle {

// A place on a connected server: the job's server location and the parsed path.
struct ServerStelle {
    lk_ops::packen::ServerOrt ort;
    entfernt::Ort pfad;
};

// None for a path on this computer; an error text when the path names a connection that is not open (it
// never connects); else the server place.
std::expected<std::optional<ServerStelle>, std::string> server_ort_fuer(std::string_view pfad);

// The note of the pack and unpack dialogs about sides that lie on a server; none when neither does.
std::optional<std::string> server_hinweis(bool packen, const std::optional<std::string>& quelle,
                                          const std::optional<std::string>& ziel);

// Up to five lines "· name", then "… und {} weitere".
std::string namen_liste(const std::vector<std::string>& pfade);

// "1 Eintrag" / "{} Einträge" and the like.
std::string zahl(std::uint64_t n, std::string_view eins, std::string_view mehr);

// The staging folder "Papierkorb" in the cache folder.
std::string ablage();

// White space (Unicode) off both ends.
std::string trimmen(std::string_view text);

}  // namespace dateibefehle
