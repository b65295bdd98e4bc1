/*
 * Decides which language a file is in and builds the object that handles it. The decision tests a
 * path and a text in a fixed order and ends at the first hit: the user's settings, fixed
 * extensions, the start of the content, the grammar set, and plain text when nothing matched. The
 * result is a small value holding a kind and, for grammar languages, a pointer into that set; a
 * second step turns it into a language object, reading the indentation or separator from the text.
 * Path parts are handed on as views into the caller's string, so that string must outlive them.
 */
#include "lk-app/editor/sprache.h"

#include <algorithm>
#include <array>

#include "lk-app/dokumente/csv_tabelle.h"
#include "lk-app/editor/sprachen/csv.h"
#include "lk-app/editor/sprachen/json.h"
#include "lk-app/editor/sprachen/syntax.h"
#include "lk-app/editor/sprachen/xml.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/editor/sprachen/yaml.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-vfs/lib.h"

namespace editor::sprache {

namespace {

constexpr std::string_view PLAIN_TEXT = "Plain Text";

// Treats a hit on the plain text grammar as no hit, so that the tests after it in `art` still get
// their turn.
const sprachen::syntax::Grammatik* ohne_klartext(const sprachen::syntax::Grammatik* g) {
    return g && g->name() == PLAIN_TEXT ? nullptr : g;
}

// Cuts white space off both ends by whole UTF-8 characters. The result is a view into `s`, empty
// when there is nothing but white space.
std::string_view trimmen(std::string_view s) {
    std::size_t a = 0;
    while (a < s.size()) {
        std::size_t n = 0;
        if (!sprachen::text::leerraum(sprachen::text::zeichen_bei(s, a, n))) break;
        a += n;
    }
    std::size_t b = s.size();
    while (b > a) {
        // Going backwards, the start of the last character is found by stepping over continuation
        // bytes (10xxxxxx).
        std::size_t k = b - 1;
        while (k > a && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        std::size_t n = 0;
        // The decoded character must end exactly at `b`; with a malformed tail it may not, and
        // trimming stops there rather than cut at a wrong place.
        if (!sprachen::text::leerraum(sprachen::text::zeichen_bei(s, k, n)) || k + n != b) break;
        b = k;
    }
    return s.substr(a, b - a);
}

// The text after leading byte-order marks and white space.
std::string_view inhalt_anfang(std::string_view s) {
    std::size_t i = 0;
    while (s.substr(i).starts_with("\xEF\xBB\xBF")) i += 3;
    while (i < s.size()) {
        std::size_t n = 0;
        if (!sprachen::text::leerraum(sprachen::text::zeichen_bei(s, i, n))) break;
        i += n;
    }
    return s.substr(i);
}

// Judges by the opening bracket and the next character that is not white space: `{ "a"` and `[1`
// pass, while `{ a`, `[section]` and a lone `{` do not. Nothing after that is parsed.
bool json_anfang(std::string_view s) {
    if (s.empty() || (s[0] != '{' && s[0] != '[')) return false;
    std::size_t i = 1;
    while (i < s.size()) {
        std::size_t n = 0;
        if (!sprachen::text::leerraum(sprachen::text::zeichen_bei(s, i, n))) break;
        i += n;
    }
    if (i >= s.size()) return false;
    const char c = s[i];
    if (s[0] == '{') return c == '"' || c == '}';
    return c == '"' || c == '-' || c == '[' || c == ']' || c == '{' || (c >= '0' && c <= '9');
}

std::string klein(std::string_view s) { return lk_vfs::klein(s); }

// Changes A to Z only, so the bytes of multi-byte characters stay as they are.
std::string ascii_klein(std::string_view s) {
    std::string aus(s);
    for (char& c : aus)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return aus;
}

// Step 1 of detection: the user's own entries, by file name, then by extension.
std::optional<Art> aus_einstellungen(std::string_view pfad, const std::map<std::string, std::string>& sprachen) {
    const std::string name = klein(lk_vfs::utf8_reparieren(dateiname(pfad)));
    const std::string end = klein(lk_vfs::utf8_reparieren(endung(pfad)));
    const std::string* wert = nullptr;
    // An entry for the file name wins over one for the extension. Keys are compared in lower case;
    // if several then match, the first in the map's order counts.
    if (!name.empty()) {
        for (const auto& [k, v] : sprachen)
            if (klein(k) == name) {
                wert = &v;
                break;
            }
    }
    if (!wert && !end.empty()) {
        for (const auto& [k, v] : sprachen) {
            // Keys may be written with or without leading dots: ".yml" and "yml" both match the
            // extension "yml".
            std::string_view ohne = k;
            while (ohne.starts_with('.')) ohne.remove_prefix(1);
            if (klein(ohne) == end) {
                wert = &v;
                break;
            }
        }
    }
    if (!wert) return std::nullopt;
    // A language name that `nach_name` does not know gives nothing, and `art` goes on with its own
    // tests.
    return nach_name(*wert);
}

}  // namespace

// Trailing slashes are dropped first, so "a/b/" gives "b"; "/" and paths ending in "." or ".." as
// a component give an empty name.
std::string_view dateiname(std::string_view pfad) {
    while (pfad.size() > 1 && pfad.back() == '/') pfad.remove_suffix(1);
    const auto schnitt = pfad.rfind('/');
    std::string_view name = schnitt == std::string_view::npos ? pfad : pfad.substr(schnitt + 1);
    if (name == "." || name == ".." || name == "/") return {};
    return name;
}

std::string_view endung(std::string_view pfad) {
    const std::string_view name = dateiname(pfad);
    const auto punkt = name.rfind('.');
    // A dot at the very start or end of the name makes no extension. Otherwise the last dot
    // counts: "a.tar.gz" gives "gz".
    if (punkt == std::string_view::npos || punkt == 0 || punkt + 1 == name.size()) return {};
    return name.substr(punkt + 1);
}

std::string Art::name() const {
    switch (typ) {
        case Yaml: return "YAML";
        case Json: return "JSON";
        case Xml: return "XML";
        case Csv: return "CSV";
        case Text: return "Text";
        case Syntax: return grammatik ? grammatik->name() : std::string();
    }
    return {};
}

std::string Art::kuerzel() const {
    if (typ == Syntax && grammatik) {
        if (!grammatik->endungen().empty()) return grammatik->endungen().front();
        return grammatik->name();
    }
    return ascii_klein(name());
}

Art art(std::string_view pfad, std::string_view text, const std::map<std::string, std::string>& sprachen) {
    if (auto a = aus_einstellungen(pfad, sprachen)) return *a;
    if (einstellungen::ist_yaml(pfad)) return {Art::Yaml};

    const std::string end = klein(lk_vfs::utf8_reparieren(endung(pfad)));
    static constexpr std::array<std::string_view, 6> JSON = {"json", "jsonc", "geojson", "topojson", "webmanifest",
                                                             "har"};
    static constexpr std::array<std::string_view, 12> XML = {"xml", "xsd", "xsl", "xslt", "svg", "rss",
                                                            "atom", "plist", "xhtml", "xib", "storyboard", "gpx"};
    if (std::ranges::find(JSON, end) != JSON.end()) return {Art::Json};
    if (std::ranges::find(XML, end) != XML.end()) return {Art::Xml};
    if (end == "csv" || end == "tsv") return {Art::Csv};

    const std::string_view anfang = inhalt_anfang(text);
    // Comes before the grammars, so an XML declaration decides even when a grammar claims the
    // file's extension.
    if (anfang.starts_with("<?xml")) return {Art::Xml};

    const std::string_view name = dateiname(pfad);
    if (!name.empty()) {
        const auto& satz = sprachen::syntax::SATZ();
        // The whole file name is looked up first, then the extension as written, then in lower
        // case: "x.R" asks for "x.R", "R" and "r". The spelling as written goes first so that a
        // grammar listing that exact case is preferred.
        const sprachen::syntax::Grammatik* g = ohne_klartext(satz.nach_endung(lk_vfs::utf8_reparieren(name)));
        const std::string roh = lk_vfs::utf8_reparieren(endung(pfad));
        if (!g && !roh.empty()) g = ohne_klartext(satz.nach_endung(roh));
        if (!g && !end.empty()) g = ohne_klartext(satz.nach_endung(end));
        if (g) return {Art::Syntax, g};
    }

    // Content is guessed at only once the name has led to nothing, so a known extension is never
    // overruled by a leading bracket.
    if (json_anfang(anfang)) return {Art::Json};
    if (const auto* g = sprachen::syntax::nach_erster_zeile(text)) return {Art::Syntax, g};
    return {Art::Text};
}

std::unique_ptr<Sprache> fuer(std::string_view pfad, std::string_view text) {
    auto e = einstellungen::laden();
    static const std::map<std::string, std::string> leer;
    return aus_art(art(pfad, text, e ? e->editor.sprachen : leer), text);
}

// The fixed words are tested before the grammar set, so "json" or "xml" gives the built-in kind
// even if a grammar has that name too.
std::optional<Art> nach_name(std::string_view name) {
    const std::string_view getrimmt = trimmen(name);
    const std::string k = klein(getrimmt);
    if (k == "yml" || k == "yaml") return Art{Art::Yaml};
    if (k == "json" || k == "jsonc") return Art{Art::Json};
    if (k == "xml") return Art{Art::Xml};
    if (k == "csv" || k == "tsv") return Art{Art::Csv};
    if (k == "txt" || k == "text" || k == "klartext") return Art{Art::Text};
    const auto& satz = sprachen::syntax::SATZ();
    const sprachen::syntax::Grammatik* g = satz.nach_token(getrimmt);
    if (!g) g = satz.nach_name(getrimmt);
    if (!g || g->name() == PLAIN_TEXT) return std::nullopt;
    return Art{Art::Syntax, g};
}

// A file name used as key keeps its case, "Makefile" for instance, which is harmless because
// `aus_einstellungen` lower-cases the keys when comparing.
std::string schluessel(std::string_view pfad) {
    const std::string_view end = endung(pfad);
    if (!end.empty()) return klein(lk_vfs::utf8_reparieren(end));
    return lk_vfs::utf8_reparieren(dateiname(pfad));
}

// Takes the smallest indentation of at least two spaces as the unit: lines indented by 8, 4 and 12
// give 4. A single space is ignored.
std::optional<std::string> einzug_gefunden(std::string_view text) {
    std::size_t kleinste = 0;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < 2000 && pos <= text.size(); ++n) {
        const auto lf = text.find('\n', pos);
        std::string_view zeile = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (zeile.ends_with('\r')) zeile.remove_suffix(1);
        // One past the size ends the loop after the last line; the size itself is still a valid
        // start, that of the empty line after a final line feed.
        pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;

        // Blank lines say nothing about indentation; skipping them also guarantees that `zeile[0]`
        // exists.
        if (trimmen(zeile).empty()) continue;
        // The first line starting with a tab decides at once, even after lines indented by, say,
        // four spaces.
        if (zeile[0] == '\t') return "\t";
        std::size_t leerzeichen = 0;
        while (leerzeichen < zeile.size() && zeile[leerzeichen] == ' ') ++leerzeichen;
        if (leerzeichen < 2) continue;
        if (kleinste == 0 || leerzeichen < kleinste) kleinste = leerzeichen;
        // No smaller count is accepted, so further lines could not lower it.
        if (kleinste == 2) return "  ";
    }
    if (kleinste == 0) return std::nullopt;
    // Limits the unit to eight spaces: a text whose only indented line has twelve gives eight.
    return std::string(std::min<std::size_t>(kleinste, 8), ' ');
}

std::string einzug_erkennen(std::string_view text) { return einzug_gefunden(text).value_or("  "); }

std::unique_ptr<Sprache> aus_art(const Art& art, std::string_view text) {
    switch (art.typ) {
        case Art::Json: return std::make_unique<sprachen::json::Json>(einzug_erkennen(text));
        case Art::Xml: return std::make_unique<sprachen::xml::Xml>(einzug_erkennen(text));
        case Art::Syntax:
            // Without a visible indentation a grammar language gets a tab, where JSON and XML get
            // two spaces. A Syntax kind lacking its grammar falls through to plain text.
            if (art.grammatik) return std::make_unique<sprachen::syntax::Syntax>(*art.grammatik, einzug_gefunden(text).value_or("\t"));
            break;
        case Art::Yaml: return std::make_unique<sprachen::yaml::Yaml>();
        case Art::Csv: return std::make_unique<sprachen::csv::Csv>(csv_tabelle::trenner_erkennen(text));
        case Art::Text: break;
    }
    return std::make_unique<sprachen::text::Text>();
}

}  // namespace editor::sprache
