/*
 * Converts between the texts of the rename panel and the rename options, steps and templates, and
 * stores templates in the settings file. Saving reads the file's text, replaces the templates
 * block inside that text and writes the whole text back to the same path. A failure on the way is
 * returned as a text before anything is written.
 */
#include "lk-app/umbenennen/umbenennen_fenster.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-vfs/lib.h"

namespace umbenennen_fenster {

namespace {

std::string_view getrimmt(std::string_view s) {
    return lk_vfs::ohne_ascii_leerraum(s);
}

// Reads the whole trimmed text as a number, or gives none: "+5" is 5, while "12a", "-" and
// out-of-range values are refused. `std::from_chars` takes no plus sign, so the sign is removed by
// hand.
template <class T>
std::optional<T> zahl(std::string_view s, bool minus_erlaubt) {
    s = getrimmt(s);
    bool negativ = false;
    if (!s.empty() && (s.front() == '+' || (minus_erlaubt && s.front() == '-'))) {
        negativ = s.front() == '-';
        s.remove_prefix(1);
    }
    // The first character must be a digit here, which also refuses "+-5" and a minus where none is
    // allowed.
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    // The sign goes back in front of the digits so that the smallest value still reads.
    const std::string text = (negativ ? "-" : "") + std::string(s);
    T wert{};
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), wert);
    if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
    return wert;
}

// The settings text with the templates block replaced, from a text already read.
std::expected<std::string, std::string> mit_vorlagen(std::string_view text,
                                                     const std::vector<einstellungen::UmbenennenVorlage>& vorlagen) {
    const yaml_baum::Pfad pfad = {yaml_baum::Teil::schluessel("umbenennen"), yaml_baum::Teil::schluessel("vorlagen")};
    // The key is made (or revived from its commented form) only when it is missing: setting "[]" over a
    // list that is there would be refused, and the block below replaces that list anyway.
    auto dok = yaml_baum::Dokument::lesen(text);
    if (!dok) return std::unexpected(dok.error().meldung);
    if (!dok->knoten(pfad)) {
        auto mit_schluessel = einstellungen::einstellung_im_text(text, "umbenennen", "vorlagen", "[]");
        if (!mit_schluessel) return std::unexpected(mit_schluessel.error());
        // The document has to be read again from the new text, since the one parsed before does
        // not contain the added key.
        dok = yaml_baum::Dokument::lesen(*mit_schluessel);
        if (!dok) return std::unexpected(dok.error().meldung);
    }
    auto neu = dok->block_setzen(pfad, einstellungen::vorlagen_zeilen(vorlagen), "[]");
    if (!neu) return std::unexpected(std::string("umbenennen: vorlagen nicht änderbar"));
    return *neu;
}

// Returns the path together with the text, so that callers write back to the file they read.
std::expected<std::pair<std::filesystem::path, std::string>, std::string> datei_lesen() {
    auto pfad = einstellungen::anlegen();
    if (!pfad) return std::unexpected(pfad.error().text);
    auto text = konfig::lesen(*pfad);
    if (!text) return std::unexpected(text.error().text);
    return std::pair{*pfad, std::move(*text)};
}

std::expected<void, std::string> schreiben(const std::filesystem::path& pfad, std::string_view text) {
    if (auto r = konfig::ersetzen(pfad, text); !r) return std::unexpected(r.error().text);
    return {};
}

}  // namespace

std::string titel(std::size_t anzahl, std::string_view ordner) {
    return fmt::format("Mehrfach umbenennen – {} Eintr{} in „{}“", anzahl, anzahl == 1 ? "ag" : "äge", ordner);
}

// Starts from the default options; a field that is blank or unreadable leaves its default in
// place.
umbenennen::Optionen optionen_aus(const OptTexte& t) {
    umbenennen::Optionen o;
    if (auto s = zahl<std::int64_t>(t.zaehler_start, true)) o.zaehler_start = *s;
    // Digits are held between 1 and 12: "0" becomes 1 and "40" becomes 12, but "abc" or "-3" is no
    // number here and keeps the default.
    if (auto s = zahl<std::uint64_t>(t.zaehler_stellen, false))
        o.zaehler_stellen = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*s, 1, 12));
    // Only the test for blank text trims; the pattern itself is kept with its outer spaces.
    if (!getrimmt(t.datum).empty()) o.datum = t.datum;
    if (!getrimmt(t.uhrzeit).empty()) o.uhrzeit = t.uhrzeit;
    o.datum_aus = t.datum_aus == 1 ? umbenennen::DatumAus::Jetzt : umbenennen::DatumAus::Datei;
    // The number is cast straight to the enum, so the panel's choices must follow the order of the
    // enumerators. Anything outside 0 to 3 keeps the default.
    if (t.schreibweise >= 0 && t.schreibweise <= 3) o.schreibweise = static_cast<umbenennen::Schreibweise>(t.schreibweise);
    return o;
}

std::vector<std::pair<std::string, std::string>> optionen_zeilen(const umbenennen::Optionen& o) {
    // Indexed by the value of `Schreibweise`, so the words must stay in the enumerators' order.
    // The mask `& 3` keeps the index inside the four words.
    static constexpr std::array<const char*, 4> WOERTER = {"bleibt", "klein", "gross", "woerter"};
    return {
        {"zaehler_start", std::to_string(o.zaehler_start)},
        {"zaehler_stellen", std::to_string(o.zaehler_stellen)},
        {"datum", yaml::skalar(o.datum)},
        {"uhrzeit", yaml::skalar(o.uhrzeit)},
        {"datum_aus", o.datum_aus == umbenennen::DatumAus::Jetzt ? "jetzt" : "datei"},
        {"schreibweise", WOERTER[static_cast<std::size_t>(o.schreibweise) & 3]},
    };
}

std::vector<umbenennen::Schritt> schritte_aus(const einstellungen::UmbenennenVorlage& vorlage) {
    std::vector<umbenennen::Schritt> s;
    // Filled by position: search and replacement are both strings, so swapping them or reordering
    // the fields would still compile.
    for (const auto& x : vorlage.schritte) s.push_back({x.suche, x.ersetze, x.gross_klein, x.endung});
    return s;
}

einstellungen::UmbenennenVorlage vorlage_aus(std::string name, const std::vector<umbenennen::Schritt>& schritte) {
    einstellungen::UmbenennenVorlage v{std::move(name), {}};
    for (const auto& s : schritte) v.schritte.push_back({s.suche, s.ersetze, s.gross_klein, s.endung});
    return v;
}

// The given list replaces the stored one completely; templates that are only in the file are lost.
// To add or change a single template, `vorlage_sichern` merges with the file first.
std::expected<void, std::string> vorlagen_schreiben(const std::vector<einstellungen::UmbenennenVorlage>& vorlagen) {
    auto datei = datei_lesen();
    if (!datei) return std::unexpected(datei.error());
    auto neu = mit_vorlagen(datei->second, vorlagen);
    if (!neu) return std::unexpected(neu.error());
    return schreiben(datei->first, *neu);
}

// Puts one template into the stored list and returns the list as written, so the caller can take
// it over.
std::expected<std::vector<einstellungen::UmbenennenVorlage>, std::string>
vorlage_sichern(const einstellungen::UmbenennenVorlage& vorlage) {
    auto datei = datei_lesen();
    if (!datei) return std::unexpected(datei.error());
    // The list as the file holds it now: what the panel copied at opening may be older, or the defaults of
    // a file that could not be read, and writing that back would lose templates.
    auto e = einstellungen::aus_text(datei->second);
    if (!e) return std::unexpected(fmt::format("Einstellungen nicht lesbar: {}", e.error().meldung));
    std::vector<einstellungen::UmbenennenVorlage> liste = e->umbenennen.vorlagen;
    // Names are compared exactly. Saving "Fotos" again overwrites that template at its place in
    // the list, while "fotos" is appended as a new one.
    const auto gleich = std::find_if(liste.begin(), liste.end(), [&](const auto& v) { return v.name == vorlage.name; });
    if (gleich != liste.end()) *gleich = vorlage;
    else liste.push_back(vorlage);
    // Built on the same text the list was parsed from, so list and surrounding settings belong to
    // one state of the file.
    auto neu = mit_vorlagen(datei->second, liste);
    if (!neu) return std::unexpected(neu.error());
    if (auto r = schreiben(datei->first, *neu); !r) return std::unexpected(r.error());
    return liste;
}

// Unpacks a JSON string: "\"ab\"" gives "ab". A missing value, broken JSON or another type such as
// 12 gives an empty text, which callers cannot tell from a stored empty string.
std::string json_text(const std::optional<std::string>& wert) {
    if (!wert) return {};
    // The `false` turns parse exceptions off; broken input comes back as a discarded value, tested
    // next.
    const auto j = nlohmann::json::parse(*wert, nullptr, false);
    if (j.is_discarded() || !j.is_string()) return {};
    return j.get<std::string>();
}

// The counterpart of `json_text`: returns the text quoted and escaped on one line, with umlauts
// left as they are. Invalid bytes become the replacement character, so such a text does not come
// back unchanged.
std::string als_json_text(std::string_view text) {
    // Invalid UTF-8 cannot come from a text field, but must not throw either.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace umbenennen_fenster
