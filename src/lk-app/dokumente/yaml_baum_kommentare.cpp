// Comment lines: classifying and reading them, and editing free comment blocks.
#include "lk-app/dokumente/yaml_baum.h"

#include <unicode/uchar.h>

#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_baum {

using yaml::zeichen::dekodieren;
using yaml::zeichen::leerraum;
using yaml::zeichen::trimmen;

namespace {

// Trims on the left only: the start of the fully trimmed view gives the offset into s, so trailing
// blanks stay. A blank line returns early, before any pointer difference is taken.
std::string_view links_trimmen(std::string_view s) {
    const auto t = trimmen(s);
    if (t.empty()) return t;
    return s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

// A blank, a quote, a slash or a further '#' disqualifies a key. Beyond ASCII, letters and numeric
// characters of other scripts count as well.
bool schluessel_zeichen(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    }
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool gross(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0x80 && u_isUUppercase(static_cast<UChar32>(c))); }

std::string_view ohne_rauten(std::string_view s) {
    while (s.starts_with('#')) s.remove_prefix(1);
    return s;
}

}  // namespace

// Splits a comment line that reads like a disabled entry into key and value. "  # port: 80" gives
// {"port", "80"} and "#port:" gives {"port", ""}, while "# a:b" and "## port: 80" give nothing.
std::optional<std::pair<std::string, std::string>> auskommentierter_eintrag(std::string_view zeile) {
    std::string_view t = links_trimmen(zeile);
    // Two spaces after the '#' mark the line as prose, even if a key and a colon follow.
    if (!t.starts_with('#') || t.starts_with("#  ")) return std::nullopt;
    const std::string_view r = links_trimmen(t.substr(1));
    // The first colon decides, so "# url: a:b" has the key "url" and the value "a:b".
    const auto doppelpunkt = r.find(':');
    if (doppelpunkt == std::string_view::npos || doppelpunkt == 0) return std::nullopt;
    // A colon at the very end needs no check. Otherwise a blank must follow it; four bytes hold
    // any one UTF-8 character, and only the first decoded one counts.
    if (doppelpunkt + 1 < r.size()) {
        const auto folgt = dekodieren(r.substr(doppelpunkt + 1, 4));
        if (folgt.empty() || !leerraum(folgt[0])) return std::nullopt;
    }
    const std::string_view schluessel = r.substr(0, doppelpunkt);
    const auto z = dekodieren(schluessel);
    // Only the first letter is tested: "# Hinweis: x" is prose, while "# logLevel: x" stays an
    // entry. The key has at least one byte here, because a colon at position 0 was turned away
    // above.
    if (gross(z.front())) return std::nullopt;
    for (char32_t c : z)
        if (!schluessel_zeichen(c)) return std::nullopt;
    return std::pair{std::string(schluessel), std::string(trimmen(r.substr(doppelpunkt + 1)))};
}

// All leading '#' are dropped before the two fixed openings are compared, so "## Neu in 3" is no
// free comment either.
bool freier_kommentar(std::string_view zeile) {
    const std::string_view t = trimmen(zeile);
    if (!t.starts_with('#') || auskommentierter_eintrag(zeile)) return false;
    const std::string_view rest = links_trimmen(ohne_rauten(t));
    return !rest.starts_with("Neu in ") && !rest.starts_with("Fehlte, Vorgabe gilt: ");
}

namespace {

// The lines of a text, split at every line break the reader knows (LF, CR, CR LF, NEL, LS, PS): inside a
// comment each of them would end the comment and let the rest read as data. A final break makes no line,
// and an empty text has none.
std::vector<std::string_view> zeilen_teilen(std::string_view text) {
    // The views point into text and live only as long as it does. "a\r\n\nb\n" gives "a", "" and
    // "b".
    std::vector<std::string_view> aus;
    std::size_t a = 0, i = 0;
    while (i < text.size()) {
        // Stepping by whole characters keeps a byte inside a longer character from being taken for
        // a break.
        const std::size_t n = yaml::zeichen::laenge(text, i);
        const char32_t c = n == 1 ? static_cast<unsigned char>(text[i]) : dekodieren(text.substr(i, n))[0];
        if (!yaml::zeichen::umbruch(c)) {
            i += n;
            continue;
        }
        aus.push_back(text.substr(a, i - a));
        i += n;
        // CR LF is one break; without this step the LF would add an empty line.
        if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
        a = i;
    }
    if (a < text.size()) aus.push_back(text.substr(a));
    return aus;
}

// Comments change no data.
bool unveraendert(const Knoten* a, const Knoten* b) { return a && b ? gleich(*a, *b) : !a && !b; }

}  // namespace

// Turns text into comment lines indented by e spaces, with no break after the last. "a\n\n  b "
// with e = 2 becomes "  # a", "  #" and "  #   b". Empty text gives an empty string, which callers
// must handle themselves.
std::string kommentar_zeilen(std::string_view text, std::size_t e) {
    std::string aus;
    bool erste = true;
    for (std::string_view zeile : zeilen_teilen(text)) {
        if (!erste) aus += '\n';
        erste = false;
        aus.append(e, ' ');
        const auto t = trimmen(zeile);
        if (t.empty()) {
            aus += '#';
        } else {
            aus += "# ";
            // Cuts only the trailing blanks; leading ones stay, so indentation inside the comment
            // survives.
            aus += zeile.substr(0, static_cast<std::size_t>(t.data() + t.size() - zeile.data()));
        }
    }
    return aus;
}

// Gathers the comment lines directly above a line, walking upwards until a blank line, a data line
// or the start of the text, then joins them in reading order with single spaces.
std::optional<std::string> Dokument::kommentar_ueber(std::size_t zeile) const {
    if (format != Format::Yaml) return std::nullopt;
    std::vector<std::string> gesammelt;
    for (std::size_t l = zeile; l > 0 && l - 1 < zeilen.size(); --l) {
        const std::string z = zeilen_text(l - 1);
        const std::string_view t = trimmen(z);
        if (t.empty() || !t.starts_with('#')) break;
        // Disabled entries are stepped over rather than ending the walk, so one description above
        // "# a: 1" and "# b: 2" serves both.
        if (auskommentierter_eintrag(z)) continue;
        gesammelt.emplace_back(trimmen(ohne_rauten(t)));
    }
    std::string aus;
    for (auto it = gesammelt.rbegin(); it != gesammelt.rend(); ++it) {
        if (!aus.empty() && !it->empty()) aus += ' ';
        aus += *it;
    }
    if (aus.empty()) return std::nullopt;
    return aus;
}

// Lists the disabled entries of a section with the comment above each and its line index.
std::vector<Auskommentiert> Dokument::auskommentierte(const Pfad& pfad) const {
    std::vector<Auskommentiert> aus;
    if (format != Format::Yaml) return aus;
    const auto b = bereich(pfad);
    if (!b) return aus;
    const Knoten* k = knoten(pfad);
    // One pass over the section's bytes, line by line: a long section has millions of lines.
    const std::string_view t(text);
    // A section below a key on the last line has no lines of its own.
    const std::size_t bis = std::min<std::size_t>(b->ende, zeilen.size());
    if (b->erste >= bis) return aus;
    // zeilen_start counts characters while t is searched in bytes; versatz converts one into the
    // other.
    std::size_t pos = versatz[zeilen_start(b->erste)];
    for (std::size_t l = b->erste; l < bis; ++l) {
        std::size_t lf = t.find('\n', pos);
        if (lf == std::string_view::npos) lf = t.size();
        const std::string_view z = t.substr(pos, lf - pos);
        pos = lf + 1;
        // Deeper or shallower comment lines belong to another level.
        if (einzug(z) != b->einzug) continue;
        auto eintrag = auskommentierter_eintrag(z);
        if (!eintrag) continue;
        // A key that is really set in the mapping is not listed again as disabled.
        if (k && k->art == Art::Abbildung && k->eintrag(eintrag->first)) continue;
        bool doppelt = false;
        // Of several disabled lines with the same key, the first wins.
        for (const auto& a : aus) doppelt = doppelt || a.schluessel == eintrag->first;
        if (doppelt) continue;
        aus.push_back(Auskommentiert{eintrag->first, eintrag->second, kommentar_ueber(l), l});
    }
    return aus;
}

// Reads the comment after a scalar on the same line: "port: 80 # web" gives "web".
std::optional<std::string> Dokument::kommentar_dahinter(const Knoten& k) const {
    if (format != Format::Yaml || k.art != Art::Skalar) return std::nullopt;
    const std::size_t zeile = zeile_von(std::min<std::size_t>(k.start, zeichen().size()));
    const std::size_t ende = std::min(zeilen_ende(zeile), zeichen().size());
    // A scalar that runs past its first line gets von equal to ende, so the loop finds nothing.
    const std::size_t von = std::min<std::size_t>(k.ende, ende);
    for (std::size_t i = von; i < ende; ++i) {
        if (zeichen()[i] != '#') continue;
        // A '#' counts only after a blank or directly at the scalar's end.
        if (i > von && !leerraum(zeichen()[i - 1])) return std::nullopt;
        // ende can equal the number of characters, so versatz needs an entry one past the last
        // character.
        const std::string rest = text.substr(versatz[i + 1], versatz[ende] - versatz[i + 1]);
        const auto t = trimmen(rest);
        if (t.empty()) return std::nullopt;
        return std::string(t);
    }
    return std::nullopt;
}

bool Dokument::mit_kommentaren(const Pfad& pfad) const {
    switch (format) {
    case Format::Yaml: return true;
    case Format::Json: return false;
    case Format::Xml: break;
    }
    // In XML the root path is refused, as is anything but a mapping with fluss unset.
    const Knoten* k = pfad.empty() ? nullptr : knoten(pfad);
    return k && k->art == Art::Abbildung && !k->fluss;
}

// Replaces the free comment block at position among the members of pfad; blank text removes it.
// The result must leave the data equal.
std::optional<std::string> Dokument::kommentar_setzen(const Pfad& pfad, std::size_t position,
                                                      std::string_view neu) const {
    if (format == Format::Xml) return xml_bestaetigt(xml_baum::kommentar_setzen(*this, pfad, position, neu), pfad);
    return bestaetigt([&]() -> std::optional<std::string> {
        if (format != Format::Yaml || !bearbeitbar()) return std::nullopt;
        const auto glieder_ = glieder(pfad);
        if (!glieder_ || position >= glieder_->size()) return std::nullopt;
        const Glied& g = (*glieder_)[position];
        if (g.art != GliedArt::Kommentar) return std::nullopt;
        const std::size_t v = g.von, b = g.bis;
        // The new lines take the indentation of the block's first line. The break after the old
        // block is outside the replaced range and closes the new one.
        if (!trimmen(neu).empty())
            return ersetzen(zeilen_start(v), zeilen_ende(b), kommentar_zeilen(neu, einzug(zeilen_text(v))));
        const bool letzte = b + 1 >= zeilen.size();
        // Removing up to the start of the next line takes the block's own break along.
        if (!letzte) return ersetzen(zeilen_start(v), zeilen_start(b + 1), "");
        if (v == 0) return ersetzen(zeilen_start(0), zeichen().size(), "");
        // The line break before the block goes with it, unless it is the last line break of a block text
        // above: then it stays, so that the text keeps it.
        if (auto ohne_umbruch = bestaetigt(ersetzen(zeilen_start(v) - 1, zeichen().size(), ""), {}, unveraendert))
            return ohne_umbruch;
        return ersetzen(zeilen_start(v), zeichen().size(), "");
    }(), {}, unveraendert);
}

std::optional<std::string> Dokument::kommentar_anhaengen(const Pfad& pfad, std::string_view neu) const {
    if (format == Format::Xml) return xml_bestaetigt(xml_baum::kommentar_anhaengen(*this, pfad, neu), pfad);
    return bestaetigt([&]() -> std::optional<std::string> {
        if (format != Format::Yaml || !bearbeitbar()) return std::nullopt;
        // A text without any node still takes a comment at its end.
        const auto glieder_ = pfad.empty() && !wurzel ? std::optional<std::vector<Glied>>(std::in_place) : glieder(pfad);
        const auto b = bereich(pfad);
        if (!glieder_ || !b) return std::nullopt;
        std::size_t e = b->einzug;
        const Knoten* k = knoten(pfad);
        if (k && k->art == Art::Liste && !k->elemente.empty()) {
            // Comments in a list line up with the dashes of its items, not with the section's
            // indentation.
            if (auto strich = strich_vor(k->elemente.front())) e = spalte(*strich);
        }
        std::size_t zeile = 0;
        if (!glieder_->empty()) {
            // The comment goes below the last member; the other branches find a line for a section
            // without members.
            zeile = glieder_->back().bis;
        } else if (pfad.empty()) {
            if (dok_ende_ == 0) return std::nullopt;
            zeile = dok_ende_ - 1;
        } else if (pfad.back().als_index()) {
            zeile = b->erste;  // below the item's own dash line
        } else {
            if (b->erste == 0) return std::nullopt;
            // The line just before the section's range, where its key stands.
            zeile = b->erste - 1;
        }
        std::string zeilen_neu = kommentar_zeilen(neu, e);
        // Blank text still adds one line, a bare '#', since kommentar_zeilen may return nothing
        // for it.
        if (trimmen(neu).empty()) zeilen_neu = std::string(e, ' ') + "#";
        if (text.empty()) return zeilen_neu;
        // Inserting before the line's break lets that break close the new lines, and a last line
        // without one works too.
        const std::size_t pos = zeilen_ende(zeile);
        return ersetzen(pos, pos, "\n" + zeilen_neu);
    }(), {}, unveraendert);
}

std::optional<std::string> Dokument::kommentar_einfuegen(const Pfad& pfad, const std::vector<std::string>& neu) const {
    return bestaetigt([&]() -> std::optional<std::string> {
        if (format != Format::Yaml || neu.empty() || !bearbeitbar()) return std::nullopt;
        auto kommentiert = [&](std::size_t e) {
            std::string aus;
            for (const auto& zeile : neu) {
                auto teile = zeilen_teilen(zeile);
                // An empty string splits into no lines; the empty view added here makes it a bare
                // '#'.
                if (teile.empty()) teile.emplace_back();
                for (std::string_view z : teile) {
                    if (!aus.empty()) aus += '\n';
                    aus.append(e, ' ');
                    aus += z.empty() ? std::string("#") : "# " + std::string(z);
                }
            }
            return aus;
        };
        if (!pfad.empty()) {
            const Knoten* k = knoten(pfad);
            // Only a block mapping or a null value can take the lines.
            if (!k || k->fluss || (k->art != Art::Abbildung && !k->ist_null())) return std::nullopt;
            const auto stelle = einfuegestelle(pfad);
            if (!stelle) return std::nullopt;
            const std::size_t pos = zeilen_ende(stelle->zeile);
            return ersetzen(pos, pos, "\n" + kommentiert(stelle->einzug));
        }
        // At the end of the text the lines would stand outside the first document.
        if (dok_ende_ < zeilen.size()) return std::nullopt;
        // Without data the lines follow the existing text directly, with no blank line between.
        if (!wurzel || wurzel->ist_null()) {
            std::string aus = text;
            if (!aus.empty() && !aus.ends_with('\n')) aus += '\n';
            return aus + kommentiert(0) + "\n";
        }
        // Trailing breaks are dropped first, so exactly one blank line separates old and new: "a:
        // 1\n\n" with "b: 2" becomes "a: 1\n\n# b: 2\n".
        std::string aus = text;
        while (aus.ends_with('\n')) aus.pop_back();
        return aus + "\n\n" + kommentiert(0) + "\n";
    }(), {}, unveraendert);
}

}  // namespace yaml_baum
