/*
 * Reads profile texts through field tables that borrow the section readers of the appearance code
 * for their nested parts. profil_lesen expects the profile's keys at the root, while block_lesen
 * expects the section under the key aussehen and unwraps it.
 */
#include "lk-app/aussehen/aussehen_profil.h"

#include "lk-app/dokumente/satzleser.h"

namespace aussehen_profil {

using namespace satzleser;

namespace {

using MT = Mitglied<Profil, std::string, lies_text>;
// farben and schriften are optionals here, unlike in Aussehen, so a part the profile leaves out
// can be told from an empty one.
constexpr Feld<Profil> PROFIL_FELDER[] = {
    {"name", Regel::Optional, MT::optional<&Profil::name>},
    {"vorlage", Regel::Optional, MT::optional<&Profil::vorlage>},
    {"farben", Regel::Optional, Mitglied<Profil, aussehen::Farben, aussehen::lies_farben>::optional<&Profil::farben>},
    {"dateitypen", Regel::Optional,
     Mitglied<Profil, std::vector<aussehen::Dateityp>, aussehen::lies_dateitypen>::optional<&Profil::dateitypen>},
    {"schriften", Regel::Optional,
     Mitglied<Profil, aussehen::Schriften, aussehen::lies_schriften>::optional<&Profil::schriften>},
};
constexpr Satz<Profil> PROFIL{"Profil", PROFIL_FELDER};

// Exists only to give the key aussehen a root record to sit in.
struct W {
    aussehen::Aussehen aussehen;
};
constexpr Feld<W> W_FELDER[] = {
    {"aussehen", Regel::Pflicht, Mitglied<W, aussehen::Aussehen, aussehen::lies>::direkt<&W::aussehen>},
};
constexpr Satz<W> W_SATZ{"W", W_FELDER, true};

}  // namespace

std::expected<Profil, Fehler> profil_lesen(std::string_view text) {
    auto r = lies_dokument(text, PROFIL, false);
    if (!r) return std::unexpected(r.error());
    return std::move(**r);
}

std::expected<aussehen::Aussehen, Fehler> block_lesen(std::string_view text) {
    auto r = lies_dokument(text, W_SATZ, false);
    if (!r) return std::unexpected(r.error());
    return std::move((*r)->aussehen);
}

}  // namespace aussehen_profil
