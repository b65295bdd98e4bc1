/*
 * Reads the appearance section through field tables: each row joins a key, a Regel and a Mitglied
 * reader that writes one struct member. The readers hand their table to lies_satz_mit, and the
 * tables nest: lies reads an Aussehen, its farben row calls lies_farben, and the rows there call
 * lies_farbpaar. aus_text starts the same table from a whole text. A new struct member needs its
 * own row here, or reading leaves it at its default. The colour lookup by index and the default
 * file-type rules live here too.
 */
#include "lk-app/aussehen/aussehen.h"

#include "lk-app/dokumente/satzleser.h"

namespace aussehen {

using namespace satzleser;

// The order of the pointer array is what gives an index its meaning: 0 is hintergrund, 3 is
// ordner, 8 is rahmen. Moving an entry changes the colour that callers get for the same number.
Farbpaar Farben::element(std::size_t index) const {
    const std::optional<Farbpaar>* alle[ANZAHL] = {&hintergrund, &wechsel,   &text,     &ordner, &verweis,
                                                   &versteckt,   &markiert, &cursor, &rahmen};
    // The range check must stand first, because with index 9 the right-hand side would read past
    // the array.
    if (index >= ANZAHL || !*alle[index]) return {};
    return **alle[index];
}

// Built on the first call and then shared, so callers may keep the reference. The values of a rule
// follow the member order of Dateityp: name, patterns, light colour, dark colour.
const std::vector<Dateityp>& standard_regeln() {
    static const std::vector<Dateityp> regeln = {
        {"Archive", "*.zip, *.7z, *.tar, *.tar.*, *.tgz, *.rar", "#c45a00", "#ff9f43"},
        {"Dokumente", "*.pdf, *.doc, *.docx, *.md, *.txt", "#1f7a3a", "#5fd38a"},
        {"Bilder", "*.jpg, *.jpeg, *.png, *.heic, *.gif, *.webp", "#7a3fb0", "#c79bff"},
        {"Programme", "*.app, *.sh, *.command, *.pkg, *.dmg", "#b00020", "#ff6b81"},
        {"Sicherungen", "*-Backup.*, *.bak", "#5a6b7a", "#9fb3c8"},
    };
    return regeln;
}

namespace {

// Shorthand for the text members of a record R; the member pointer in the table row picks the
// member.
template <class R>
using M = Mitglied<R, std::string, lies_text>;

// ---- Farbpaar ----
constexpr Feld<Farbpaar> FARBPAAR_FELDER[] = {
    {"hell", Regel::Optional, M<Farbpaar>::optional<&Farbpaar::hell>},
    {"dunkel", Regel::Optional, M<Farbpaar>::optional<&Farbpaar::dunkel>},
};
constexpr Satz<Farbpaar> FARBPAAR{"Farbpaar", FARBPAAR_FELDER};
// Mitglied takes the reader of a nested type as a template argument, so the table is wrapped in a
// function here.
bool lies_farbpaar(Kontext& kx, const Knoten& k, Farbpaar& aus) { return lies_satz_mit(kx, k, aus, FARBPAAR); }

// ---- Farben ----
using MF = Mitglied<Farben, Farbpaar, lies_farbpaar>;
constexpr Feld<Farben> FARBEN_FELDER[] = {
    {"hintergrund", Regel::Optional, MF::optional<&Farben::hintergrund>},
    {"wechsel", Regel::Optional, MF::optional<&Farben::wechsel>},
    {"text", Regel::Optional, MF::optional<&Farben::text>},
    {"ordner", Regel::Optional, MF::optional<&Farben::ordner>},
    {"verweis", Regel::Optional, MF::optional<&Farben::verweis>},
    {"versteckt", Regel::Optional, MF::optional<&Farben::versteckt>},
    {"markiert", Regel::Optional, MF::optional<&Farben::markiert>},
    {"cursor", Regel::Optional, MF::optional<&Farben::cursor>},
    {"rahmen", Regel::Optional, MF::optional<&Farben::rahmen>},
};
constexpr Satz<Farben> FARBEN{"Farben", FARBEN_FELDER};

// ---- Dateityp ----
constexpr Feld<Dateityp> DATEITYP_FELDER[] = {
    {"name", Regel::Direkt, M<Dateityp>::direkt<&Dateityp::name>},
    {"muster", Regel::Direkt, M<Dateityp>::direkt<&Dateityp::muster>},
    {"hell", Regel::Optional, M<Dateityp>::optional<&Dateityp::hell>},
    {"dunkel", Regel::Optional, M<Dateityp>::optional<&Dateityp::dunkel>},
};
constexpr Satz<Dateityp> DATEITYP{"Dateityp", DATEITYP_FELDER};
bool lies_dateityp(Kontext& kx, const Knoten& k, Dateityp& aus) { return lies_satz_mit(kx, k, aus, DATEITYP); }

// ---- Schriften ----
using MZ = Mitglied<Schriften, double, lies_f64>;
// The sizes go through MZ as doubles; zeilenabstand is a text like the font names.
constexpr Feld<Schriften> SCHRIFTEN_FELDER[] = {
    {"liste", Regel::Optional, M<Schriften>::optional<&Schriften::liste>},
    {"liste_groesse", Regel::Optional, MZ::optional<&Schriften::liste_groesse>},
    {"reiter", Regel::Optional, M<Schriften>::optional<&Schriften::reiter>},
    {"reiter_groesse", Regel::Optional, MZ::optional<&Schriften::reiter_groesse>},
    {"ansicht", Regel::Optional, M<Schriften>::optional<&Schriften::ansicht>},
    {"ansicht_groesse", Regel::Optional, MZ::optional<&Schriften::ansicht_groesse>},
    {"leisten_groesse", Regel::Optional, MZ::optional<&Schriften::leisten_groesse>},
    {"zeilenabstand", Regel::Optional, M<Schriften>::optional<&Schriften::zeilenabstand>},
};
constexpr Satz<Schriften> SCHRIFTEN{"Schriften", SCHRIFTEN_FELDER};

// ---- Aussehen ----
constexpr Feld<Aussehen> AUSSEHEN_FELDER[] = {
    {"profil", Regel::Optional, M<Aussehen>::optional<&Aussehen::profil>},
    {"vorlage", Regel::Optional, M<Aussehen>::optional<&Aussehen::vorlage>},
    {"farben", Regel::NullStandard, Mitglied<Aussehen, Farben, lies_farben>::direkt<&Aussehen::farben>},
    {"dateitypen", Regel::Optional,
     Mitglied<Aussehen, std::vector<Dateityp>, lies_dateitypen>::optional<&Aussehen::dateitypen>},
    {"schriften", Regel::NullStandard, Mitglied<Aussehen, Schriften, lies_schriften>::direkt<&Aussehen::schriften>},
};
// farben and schriften are plain members, so a record read without them holds default values and
// keeps no trace that they were missing. dateitypen is an optional and does keep that difference.
constexpr Satz<Aussehen> AUSSEHEN{"Aussehen", AUSSEHEN_FELDER};

}  // namespace

// These readers stand outside the unnamed namespace because the profile reader builds its own
// table from them.
bool lies_farben(Kontext& kx, const Knoten& k, Farben& aus) { return lies_satz_mit(kx, k, aus, FARBEN); }
bool lies_schriften(Kontext& kx, const Knoten& k, Schriften& aus) { return lies_satz_mit(kx, k, aus, SCHRIFTEN); }
bool lies_dateitypen(Kontext& kx, const Knoten& k, std::vector<Dateityp>& aus) {
    return lies_liste<Dateityp, lies_dateityp>(kx, k, aus);
}
// Reads the section as a node within a larger document; aus_text is the way in when the section is
// the whole text.
bool lies(Kontext& kx, const Knoten& k, Aussehen& aus) { return lies_satz_mit(kx, k, aus, AUSSEHEN); }

std::expected<Aussehen, Fehler> aus_text(std::string_view text) {
    auto r = lies_dokument(text, AUSSEHEN, false);
    if (!r) return std::unexpected(r.error());
    // The outer dereference opens the expected checked above, the inner one what lies_dokument
    // wraps the record in.
    return std::move(**r);
}

}  // namespace aussehen
