// The appearance as text: colour words, the check of a section, the commented block of the settings file
// and the cutting of single parts out of such a block.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lk-app/aussehen/aussehen.h"
#include "lk-app/dokumente/yaml.h"

namespace aussehen {

namespace {

// Plain comparisons avoid the locale and the undefined result of std::isspace for negative char
// values, which UTF-8 bytes can have.
bool leerzeichen(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the argument and lives no longer than its text.
std::string_view getrimmt(std::string_view s) {
    while (!s.empty() && leerzeichen(s.front())) s.remove_prefix(1);
    while (!s.empty() && leerzeichen(s.back())) s.remove_suffix(1);
    return s;
}

int hexziffer(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A size as it is used and written: clamped, or the default when absent or not finite.
std::string zahl_text(double wert) {
    // Whole numbers are written without a fraction: 13.0 gives `13`, 12.5 stays `12.5`. The value
    // must be finite and fit into long long for the cast to be defined; sizes from `groessen` are
    // at most 24.
    if (wert == static_cast<double>(static_cast<long long>(wert))) return fmt::format("{}", static_cast<long long>(wert));
    return fmt::format("{}", wert);
}

}  // namespace

// The position in this array is the element index used throughout, also by the template tables and
// the resolved colours.
const std::array<std::string_view, Farben::ANZAHL>& element_namen() {
    static constexpr std::array<std::string_view, Farben::ANZAHL> NAMEN = {
        "hintergrund", "wechsel", "text", "ordner", "verweis", "versteckt", "markiert", "cursor", "rahmen"};
    return NAMEN;
}

double begrenzt(std::optional<double> wert, double vorgabe, double unten, double oben) {
    // Tested before the clamp because NaN would pass through it. Infinity gives the default too,
    // not the upper limit, whereas a finite 30 for the list becomes 24.
    if (!wert || !std::isfinite(*wert)) return vorgabe;
    return std::clamp(*wert, unten, oben);
}

// Fonts, the CSS text and the YAML block all take their sizes from here. The ranges are repeated
// in a comment line that `als_yaml` writes, so change both together.
GroessenWerte groessen(const Schriften& s) {
    return {begrenzt(s.liste_groesse, 13, 9, 24), begrenzt(s.reiter_groesse, 11, 9, 15),
            begrenzt(s.ansicht_groesse, 12.5, 9, 24), begrenzt(s.leisten_groesse, 11, 10, 14)};
}

// Accepts blanks around the text and any number of leading `#`, then needs exactly six digits:
// `ff0000` and `##FF0000` pass, `#fff` does not. Each digit shifts the value by four bits, so the
// result stays within 0xffffff.
std::optional<std::uint32_t> hex(std::string_view text) {
    std::string_view t = getrimmt(text);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() != 6) return std::nullopt;
    std::uint32_t wert = 0;
    for (char c : t) {
        const int z = hexziffer(c);
        if (z < 0) return std::nullopt;
        wert = wert * 16 + static_cast<std::uint32_t>(z);
    }
    return wert;
}

// The word must match exactly, while a colour may have blanks around it, since only `hex` trims.
bool gueltig(std::string_view text) { return text == "vorlage" || hex(text).has_value(); }

// Only collects messages and changes nothing; an empty result means no complaint. Sizes are not
// reported because `groessen` clamps them, and `setzen` does not depend on this check, as it falls
// back on its own for bad colours.
std::vector<std::string> pruefen(const Aussehen& a) {
    std::vector<std::string> m;
    if (a.vorlage && *a.vorlage != "macos" && *a.vorlage != "klassisch" && *a.vorlage != "kontrast")
        m.push_back(fmt::format("aussehen.vorlage: {} gibt es nicht", *a.vorlage));
    for (std::size_t i = 0; i < Farben::ANZAHL; ++i) {
        const Farbpaar p = a.farben.element(i);
        // Pointers avoid copying the optionals. An absent side is no error; it means the
        // template's colour.
        for (auto [seite, wert] : {std::pair{"hell", &p.hell}, std::pair{"dunkel", &p.dunkel}})
            if (*wert && !gueltig(**wert))
                m.push_back(fmt::format("aussehen.farben.{}.{}: {} ist keine Farbe (#rrggbb oder vorlage)",
                                        element_namen()[i], seite, **wert));
    }
    // Here `vorlage` is not allowed, because a rule has no template colour to refer to.
    if (a.dateitypen)
        for (const Dateityp& r : *a.dateitypen)
            for (const auto* wert : {&r.hell, &r.dunkel})
                if (*wert && !hex(**wert))
                    m.push_back(fmt::format("aussehen.dateitypen „{}“: {} ist keine Farbe (#rrggbb)", r.name, **wert));
    if (const auto& z = a.schriften.zeilenabstand; z && *z != "kompakt" && *z != "normal" && *z != "weit")
        m.push_back(fmt::format("aussehen.schriften.zeilenabstand: {} geht nicht (kompakt, normal, weit)", *z));
    return m;
}

// Writes every key, with defaults for absent values, so the block shows all that can be set.
// Nesting goes in steps of two blanks, which `teil_zeilen` counts on when it looks for keys.
std::string als_yaml(const Aussehen& a) {
    std::string t;
    auto zeile = [&t](std::string_view s) {
        t += s;
        t += '\n';
    };
    auto wert = [&t](std::string_view schluessel, std::string_view w, std::size_t einzug) {
        // The empty string padded to `einzug` columns makes the indent, so 6 puts six blanks
        // before the key.
        t += fmt::format("{:{}}{}: {}\n", "", einzug, schluessel, yaml::skalar(w, einzug));
    };
    zeile("# Aussehen der Listen. Farben je Element für die helle und die dunkle Darstellung:");
    zeile("# #rrggbb oder vorlage (aus der gewählten Vorlage). Vorlagen: macos (Farben des");
    zeile("# Systems, folgt der Akzentfarbe), klassisch, kontrast. Eigene Farben bleiben beim");
    zeile("# Wechsel der Vorlage.");
    zeile("aussehen:");
    zeile("  # Profil: eine Vorlage (macos, klassisch, kontrast) oder ein eigenes Profil aus");
    zeile("  # aussehen-profile/; leer heißt keins. Im Formular lässt es sich laden und sichern.");
    wert("profil", a.profil.value_or(""), 2);
    zeile("  # Grundlage der Farben mit dem Wert vorlage.");
    wert("vorlage", a.vorlage.value_or("macos"), 2);
    zeile("  farben:");
    for (std::size_t i = 0; i < Farben::ANZAHL; ++i) {
        const Farbpaar p = a.farben.element(i);
        t += fmt::format("    {}:\n", element_namen()[i]);
        wert("hell", p.hell.value_or("vorlage"), 6);
        wert("dunkel", p.dunkel.value_or("vorlage"), 6);
    }
    zeile("  # Dateien nach Muster einfärben (* und ?, durch Komma getrennt, Groß/klein egal).");
    zeile("  # Die erste passende Regel gilt; markierte Einträge behalten die Markierungsfarbe.");
    // The same choice as in `setzen`: an absent list is written out as the standard rules, an
    // empty one as `[]`, so the two cases stay distinct in the text.
    const std::vector<Dateityp>& regeln = a.dateitypen ? *a.dateitypen : standard_regeln();
    if (regeln.empty()) {
        zeile("  dateitypen: []");
    } else {
        zeile("  dateitypen:");
        for (const Dateityp& r : regeln) {
            // The dash stands at column 4, which puts `name` at column 6, level with the keys that
            // follow.
            t += fmt::format("    - name: {}\n", yaml::skalar(r.name, 6));
            wert("muster", r.muster, 6);
            wert("hell", r.hell.value_or("#000000"), 6);
            wert("dunkel", r.dunkel.value_or("#ffffff"), 6);
        }
    }
    const Schriften& s = a.schriften;
    // The block gets the sizes in effect, not the raw input: a list size of 40 is written as 24.
    const GroessenWerte g = groessen(s);
    zeile("  # Schriften: system, system_mono (Systemschrift mit fester Breite) oder der Name");
    zeile("  # einer installierten Schrift. reiter: wie_liste nimmt die Schrift der Liste.");
    zeile("  # Größen in Punkt: liste 9–24, reiter 9–15, ansicht 9–24, leisten 10–14.");
    zeile("  # zeilenabstand: kompakt, normal oder weit. Strg++ und Strg+− ändern liste_groesse.");
    zeile("  schriften:");
    wert("liste", s.liste.value_or("system"), 4);
    t += fmt::format("    liste_groesse: {}\n", zahl_text(g.liste));
    wert("reiter", s.reiter.value_or("wie_liste"), 4);
    t += fmt::format("    reiter_groesse: {}\n", zahl_text(g.reiter));
    wert("ansicht", s.ansicht.value_or("system_mono"), 4);
    t += fmt::format("    ansicht_groesse: {}\n", zahl_text(g.ansicht));
    t += fmt::format("    leisten_groesse: {}\n", zahl_text(g.leisten));
    wert("zeilenabstand", s.zeilenabstand.value_or("normal"), 4);
    return t;
}

// Lets `ansicht_css` write sizes in the same form as the settings block.
std::string groesse_text(double wert) { return zahl_text(wert); }

// Cuts the part under a key path out of the `aussehen` block, without blank lines and comments.
// The path `farben`, `text` gives `text:` followed by its `hell` and `dunkel` lines, each indented
// by two. A key that is not found gives an empty result.
std::vector<std::string> teil_zeilen(std::string_view text, const std::vector<std::string>& pfad) {
    std::vector<std::string_view> zeilen;
    // `<=` also takes in a last line without a line break. At the end b equals the size, so a
    // becomes size + 1 and the loop stops.
    for (std::size_t a = 0; a <= text.size();) {
        auto b = text.find('\n', a);
        if (b == std::string_view::npos) b = text.size();
        std::string_view z = text.substr(a, b - a);
        // Without this, a file with CRLF endings would never equal `aussehen:` below.
        if (z.ends_with('\r')) z.remove_suffix(1);
        std::string_view rest = z;
        while (!rest.empty() && leerzeichen(rest.front())) rest.remove_prefix(1);
        // Dropping these lines keeps a comment at column 0 from looking like the end of a section.
        if (!rest.empty() && rest.front() != '#') zeilen.push_back(z);
        a = b + 1;
    }
    auto einzug = [](std::string_view z) {
        std::size_t n = 0;
        while (n < z.size() && leerzeichen(z[n])) ++n;
        return n;
    };
    std::size_t aktuell = 0;
    while (aktuell < zeilen.size() && zeilen[aktuell] != "aussehen:") ++aktuell;
    if (aktuell == zeilen.size()) return {};
    // A key at this depth is expected at an indent of exactly 2 * tiefe.
    std::size_t tiefe = 1;
    for (const std::string& schluessel : pfad) {
        std::optional<std::size_t> gefunden;
        for (std::size_t i = aktuell + 1; i < zeilen.size(); ++i) {
            const std::size_t e = einzug(zeilen[i]);
            // An indent at or left of the parent's means its section is over; searching on could
            // find the same key under another parent.
            if (e <= 2 * (tiefe - 1)) break;
            // Deeper lines belong to a sibling's content. When looking for `text` at indent 4, the
            // `hell` lines at 6 are passed over.
            if (e != 2 * tiefe) continue;
            std::string_view k = zeilen[i].substr(e);
            if (auto d = k.find(':'); d != std::string_view::npos) k = k.substr(0, d);
            if (k == schluessel) {
                gefunden = i;
                break;
            }
        }
        if (!gefunden) return {};
        aktuell = *gefunden;
        ++tiefe;
    }
    // With an empty path this is the `aussehen:` line itself, n is 0 and the whole section comes
    // back.
    const std::size_t n = einzug(zeilen[aktuell]);
    std::vector<std::string> aus{std::string(zeilen[aktuell].substr(n))};
    // Only lines indented deeper than the key belong to it, so cutting n characters removes
    // nothing but blanks and keeps the inner nesting.
    for (std::size_t i = aktuell + 1; i < zeilen.size() && einzug(zeilen[i]) > n; ++i)
        aus.emplace_back(zeilen[i].substr(n));
    return aus;
}

}  // namespace aussehen
