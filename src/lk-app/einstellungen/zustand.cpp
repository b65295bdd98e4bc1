/*
 * Converts the saved tab state to YAML text and back, and finds the folder that a stored path can
 * still lead to. Writing builds the layout by hand in als_text, whose result speichern_nach passes
 * to konfig::ersetzen. Reading runs through the field tables of SEITE and ZUSTAND, shared by
 * aus_text for YAML and aus_toml for TOML. laden_aus adds the conditions under which a stored
 * state is used at all.
 */
#include "lk-app/einstellungen/zustand.h"
#include "lk-vfs/lib.h"

#include <sys/stat.h>


#include <fmt/format.h>

#include "lk-app/einstellungen/konfig.h"
#include "lk-app/dokumente/satzleser.h"

namespace zustand {

using namespace satzleser;

namespace {

// Decodes one UTF-8 character at i; false for an invalid sequence.
bool zeichen(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto z = lk_vfs::utf8_zeichen_bei(s, i);
    if (!z.gueltig) return false;
    cp = z.wert;
    // i moves on only for a valid character, so after a failure it still marks the bad byte.
    i += z.laenge;
    return true;
}

// Characters a YAML stream may hold as they are (line breaks of any kind are escaped separately).
bool druckbar(char32_t c) {
    // Leaves out the control characters including 0x7F to 0x9F, the surrogates, U+2028, U+2029 and
    // the byte order mark U+FEFF; the quoting below writes those as escapes.
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF && c != 0x2028 && c != 0x2029) ||
           (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A double-quoted scalar that reads back as exactly this text; none for text that is not UTF-8.
std::optional<std::string> doppelt_gequotet(std::string_view s) {
    std::string aus = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t anfang = i;
        char32_t c = 0;
        if (!zeichen(s, i, c)) return std::nullopt;
        if (c == '"') aus += "\\\"";
        else if (c == '\\') aus += "\\\\";
        else if (c == '\n') aus += "\\n";
        else if (c == '\t') aus += "\\t";
        else if (c == '\r') aus += "\\r";
        else if (druckbar(c)) aus.append(s.substr(anfang, i - anfang));
        else if (c <= 0xFF) aus += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
        else if (c <= 0xFFFF) aus += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        else aus += fmt::format("\\U{:08X}", static_cast<unsigned>(c));
    }
    return aus + "\"";
}

// ---- reading ----
constexpr Feld<Seite> SEITE_FELDER[] = {
    {"aktiv", Regel::Pflicht, Mitglied<Seite, std::uint64_t, lies_index>::direkt<&Seite::aktiv>},
    {"reiter", Regel::Pflicht,
     Mitglied<Seite, std::vector<std::string>, lies_liste<std::string, lies_text>>::direkt<&Seite::reiter>},
};
constexpr Satz<Seite> SEITE{"Seite", SEITE_FELDER, true};
// Gives SEITE the plain reader signature that lies_liste takes as its template argument.
bool lies_seite(Kontext& kx, const Knoten& k, Seite& aus) { return lies_satz_mit(kx, k, aus, SEITE); }

constexpr Feld<Zustand> ZUSTAND_FELDER[] = {
    {"aktive_seite", Regel::Pflicht, Mitglied<Zustand, std::uint64_t, lies_index>::direkt<&Zustand::aktive_seite>},
    {"seiten", Regel::Pflicht,
     Mitglied<Zustand, std::vector<Seite>, lies_liste<Seite, lies_seite>>::direkt<&Zustand::seiten>},
};
constexpr Satz<Zustand> ZUSTAND{"Zustand", ZUSTAND_FELDER, true};

}  // namespace

std::expected<std::string, std::string> als_text(const Zustand& z) {
    std::string t(KOPF);
    t += fmt::format("aktive_seite: {}\nseiten:\n", z.aktive_seite);
    // The text ends in "seiten:\n", and its last character is replaced to give "seiten: []\n". A
    // key with nothing behind it would read as null in YAML, not as an empty list; reiter gets the
    // same treatment.
    if (z.seiten.empty()) t.replace(t.size() - 1, 1, " []\n");
    for (const Seite& s : z.seiten) {
        t += fmt::format("- aktiv: {}\n  reiter:", s.aktiv);
        if (s.reiter.empty()) t += " []";
        t += '\n';
        for (const std::string& r : s.reiter) {
            auto q = doppelt_gequotet(r);
            if (!q) return std::unexpected(fmt::format("Pfad ist kein UTF-8-Text: {}", lk_vfs::utf8_reparieren(r)));
            t += "  - " + *q + "\n";
        }
    }
    return t;
}

std::expected<void, lk_vfs::IoFehler> speichern_nach(const std::filesystem::path& pfad, const Zustand& z) {
    auto text = als_text(z);
    // A single path that isn't UTF-8 fails the whole conversion, and ersetzen isn't called.
    if (!text) return std::unexpected(lk_vfs::IoFehler::eigen(lk_vfs::IoArt::Other, text.error()));
    return konfig::ersetzen(pfad, *text);
}

std::expected<Zustand, Fehler> aus_text(std::string_view text) {
    auto r = lies_dokument(text, ZUSTAND, false);
    if (!r) return std::unexpected(r.error());
    return std::move(**r);
}

std::expected<std::string, std::string> aus_toml(std::string_view text) {
    auto z = lies_toml(text, ZUSTAND);
    if (!z) return std::unexpected(z.error());
    auto t = als_text(*z);
    // The header belongs to the file the program writes itself at the next quit or tab change.
    if (t) t->erase(0, KOPF.size());
    // als_text begins with KOPF, so this cuts off exactly the header.
    return t;
}

std::optional<Zustand> laden_aus(const std::filesystem::path& pfad) {
    auto text = konfig::lesen(pfad);
    if (!text) return std::nullopt;
    auto z = aus_text(*text);
    // Anything but two pages with at least one tab each gives no state, just like a missing or
    // unreadable file.
    if (!z || z->seiten.size() != 2) return std::nullopt;
    for (const Seite& s : z->seiten)
        if (s.reiter.empty()) return std::nullopt;
    return std::move(*z);
}

// Climbs to the nearest existing folder: for /a/b/c with only /a left it returns "/a", and for a
// path to a file, the folder holding it.
std::string vorhandener_ordner(const std::string& pfad) {
    std::filesystem::path p(pfad);
    // A relative path names nothing on its own; the working folder is no place to restore a tab to.
    if (!p.is_absolute()) return "/";
    for (;;) {
        if (p.empty()) return "/";
        struct stat st{};
        // stat follows links, so a link to a folder counts as one and the path is returned as
        // written.
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p.string();
        const auto eltern = p.parent_path();
        // The root is its own parent; without this check the loop wouldn't end if even the root
        // couldn't be read.
        if (eltern == p) return "/";
        p = eltern;
    }
}

}  // namespace zustand
