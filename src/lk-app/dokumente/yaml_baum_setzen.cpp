// Value edits: setting scalars, creating missing keys, replacing whole blocks.
#include "lk-app/dokumente/yaml_baum.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_baum {

using yaml::intern::einruecken;

namespace {

// The path must not be empty, since end() - 1 of an empty one is undefined; the callers return on
// pfad.empty() before they get here.
Pfad ohne_letzten(const Pfad& p) { return Pfad(p.begin(), p.end() - 1); }

// The key lines for missing keys at indentation e; the value, already placed at the last key's column,
// follows the last key.
std::string schluessel_zeilen(const Pfad& pfad, std::size_t ab, std::size_t e, std::string_view platziert) {
    std::string aus;
    const std::size_t n = pfad.size() - ab;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) aus += '\n';
        // Each missing key goes two columns deeper than the one before. With e = 2, the keys a and
        // b and the value 1 this gives "  a:" and "    b: 1", without a line break at the end.
        aus.append(e + 2 * i, ' ');
        // Dereferenced without a test: setzen_yaml refuses a path whose missing part holds a list
        // index before it builds these lines.
        aus += yaml::skalar_einzeilig(*pfad[ab + i].als_schluessel());
        aus += ':';
    }
    // An empty value leaves the bare "key:", which reads as null, and no blank behind the colon.
    if (!platziert.empty()) aus += " " + std::string(platziert);
    return aus;
}

// The column of the last of the missing keys.
std::size_t letzte_spalte(const Pfad& pfad, std::size_t ab, std::size_t e) { return e + 2 * (pfad.size() - ab - 1); }

// A number as the reader types it: decimal with optional fraction and exponent, or .inf/.nan.
bool yaml_zahl(std::string_view s) { return yaml::kernzahl(s).has_value(); }

// A double-quoted literal in JSON's escapes; characters that a YAML reader refuses or folds are
// written as \u escapes as well.
std::string json_literal(std::string_view v) {
    std::string aus = "\"";
    for (char32_t c : yaml::zeichen::dekodieren(v)) {
        switch (c) {
        case '"': aus += "\\\""; continue;
        case '\\': aus += "\\\\"; continue;
        case '\b': aus += "\\b"; continue;
        case '\f': aus += "\\f"; continue;
        case '\n': aus += "\\n"; continue;
        case '\r': aus += "\\r"; continue;
        case '\t': aus += "\\t"; continue;
        default: break;
        }
        if (yaml::zeichen::speziell(c) || yaml::zeichen::umbruch(c)) {
            if (c > 0xFFFF) {
                const char32_t u = c - 0x10000;
                aus += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (u >> 10), 0xDC00 + (u & 0x3FF));
            } else {
                aus += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            }
        } else {
            yaml::zeichen::anhaengen(aus, c);
        }
    }
    return aus + "\"";
}

}  // namespace

// Turns the text of a value into the YAML scalar for the type `typ`. Text that fits the type goes
// out bare and trimmed; all else is written as a string in the old scalar's quoting `alt`, with
// its outer blanks kept. So 12 stays 12 for "integer", but becomes '12' for "string" where the old
// value had single quotes.
std::string skalar_fuer(std::string_view typ, std::string_view wert, Stil alt) {
    // Written bare, an empty value would read as null and not as an empty string.
    if (wert.empty()) return alt == Stil::Einfach ? "''" : "\"\"";
    const std::string_view t = yaml::zeichen::trimmen(wert);
    const bool wahrheit = t == "true" || t == "false";
    if (typ == "number") {
        if (yaml_zahl(t)) return std::string(t);
    } else if (typ == "integer") {
        if (yaml::ganzzahl64(t)) return std::string(t);
    } else if (typ == "boolean") {
        if (wahrheit) return std::string(t);
    } else if (typ != "string") {
        // For a type other than the four named ones, an empty one included, both numbers and
        // true/false stay bare.
        if (yaml_zahl(t) || wahrheit) return std::string(t);
    }
    switch (alt) {
    case Stil::Einfach: {
        bool geht = true;
        for (char32_t c : yaml::zeichen::dekodieren(wert))
            if (yaml::zeichen::speziell(c) || yaml::zeichen::umbruch(c)) geht = false;
        if (!geht) return json_literal(wert);
        std::string aus = "'";
        for (char c : wert) {
            // Inside single quotes a quote is doubled: it's becomes 'it''s'.
            if (c == '\'') aus += '\'';
            aus += c;
        }
        return aus + "'";
    }
    case Stil::Doppelt: return json_literal(wert);
    default: return yaml::skalar(wert);
    }
}

// Finds the line after which a new member of the node at `pfad` goes, together with the column of
// the members. The line is taken from what the node already holds, then moved down past comments
// that belong to it. Gives nothing if the path has no node or no range.
std::optional<Einfuegestelle> Dokument::einfuegestelle(const Pfad& pfad) const {
    const Knoten* k = knoten(pfad);
    if (!k) return std::nullopt;
    const auto b = bereich(pfad);
    if (!b) return std::nullopt;
    std::size_t r = 0;
    if (k->art == Art::Abbildung && !k->eintraege.empty()) {
        r = letzte_zeile(*k);
    } else if (pfad.empty()) {
        // Without this test, 0 - 1 would wrap round to a huge line number.
        if (dok_ende_ == 0) return std::nullopt;
        r = dok_ende_ - 1;
    } else if (pfad.back().als_index()) {
        // A list item's range starts at its dash line: new members go below the dash.
        r = b->erste;
    } else {
        r = b->erste - 1;
    }
    while (r + 1 < zeilen.size()) {
        const std::string z = zeilen_text(r + 1);
        const std::string_view t = yaml::zeichen::trimmen(z);
        // Comment lines deeper than the members count as part of what stands above them and are
        // stepped over. With members at column 2, a comment at column 4 is passed and one at
        // column 2 ends the search.
        if (!t.starts_with('#') || einzug(z) <= b->einzug) break;
        ++r;
    }
    return Einfuegestelle{b->einzug, r};
}

Dokument::Pruefung Dokument::neue_schluessel(const Pfad& pfad, std::size_t laenge,
                                             std::function<bool(const Knoten&)> ende) {
    // The check gets the node at the existing part of the path before (a) and after (b) the edit.
    // It holds `pfad` by reference, so the path must outlive it, and pfad[laenge] must exist and
    // be a key.
    return [&pfad, laenge, ende = std::move(ende)](const Knoten* a, const Knoten* b) {
        const std::string& k0 = *pfad[laenge].als_schluessel();
        if (!b || b->art != Art::Abbildung || b->fluss) return false;
        std::optional<std::size_t> neu;
        for (std::size_t j = 0; j < b->eintraege.size(); ++j) {
            if (b->eintraege[j].schluessel != k0) continue;
            // The new key found twice means that the edit has produced a duplicate.
            if (neu) return false;
            neu = j;
        }
        if (!neu) return false;
        if (a && a->art == Art::Abbildung) {
            if (!ein_glied_mehr(*b, *a, *neu)) return false;
        } else if ((a && !a->ist_null()) || b->eintraege.size() != 1) {
            // Where there was no mapping, only a missing or null node may have turned into one,
            // and the new key must be its sole member.
            return false;
        }
        const Knoten* k = &b->eintraege[*neu].wert;
        for (std::size_t i = laenge + 1; i < pfad.size(); ++i) {
            // The keys below the first new one were created by the same edit, so each mapping on
            // the way holds exactly one member. For a.b.c with only a present, b must hold c and
            // nothing else.
            if (k->art != Art::Abbildung || k->eintraege.size() != 1 ||
                k->eintraege[0].schluessel != *pfad[i].als_schluessel())
                return false;
            k = &k->eintraege[0].wert;
        }
        return ende(*k);
    };
}

std::optional<std::function<bool(const Knoten&)>> Dokument::wert_pruefung(std::string_view wert) {
    // What the value text reads as where it stands: followed by a line break, as in a file.
    if (wert.empty()) return [](const Knoten& k) { return k.ist_null() && k.text.empty(); };
    auto d = Dokument::lesen(std::string(wert) + "\n");
    if (!d || !d->wurzel || d->mehrere || !d->bearbeitbar()) return std::nullopt;
    // The lambda keeps its own copy of the root, because d is gone once this function returns.
    return [w = *d->wurzel](const Knoten& k) { return gleich(k, w); };
}

std::optional<std::string> Dokument::setzen(const Pfad& pfad, std::string_view wert) const {
    switch (format) {
    case Format::Yaml: {
        if (pfad.empty() || !bearbeitbar()) return std::nullopt;
        // The expected reading is worked out before the edit, so a value that does not read as one
        // editable document is refused without touching the text.
        const auto erwartet = wert_pruefung(wert);
        if (!erwartet) return std::nullopt;
        if (knoten(pfad))
            return bestaetigt(setzen_yaml(pfad, wert), pfad,
                              [&](const Knoten*, const Knoten* b) { return b && (*erwartet)(*b); });
        // A path with missing keys has no old node to compare. The check therefore sits at the
        // deepest node that exists and looks from there for the added member.
        const std::size_t laenge = vorhandene_laenge(pfad);
        return bestaetigt(setzen_yaml(pfad, wert), Pfad(pfad.begin(), pfad.begin() + static_cast<std::ptrdiff_t>(laenge)),
                          neue_schluessel(pfad, laenge, *erwartet));
    }
    case Format::Json: return json_baum::setzen(*this, pfad, wert);
    case Format::Xml: break;
    }
    return xml_baum::setzen(*this, pfad, wert);
}

std::optional<std::string> Dokument::setzen_yaml(const Pfad& pfad, std::string_view wert) const {
    // Works in three stages: a scalar that exists is replaced where it stands, an empty document
    // gets the keys at its end, and otherwise the missing keys go below the deepest mapping that
    // exists. The result is the whole new text, not yet compared with the expected value; setzen
    // does that.
    if (pfad.empty() || !bearbeitbar()) return std::nullopt;
    const bool mehrzeilig = wert.find('\n') != std::string_view::npos;

    // A comment behind the old value must not end up in the body of a block scalar: it moves
    // behind the block's header. The body goes deeper than comment lines that follow.
    auto einsetzen = [&](std::size_t von, std::size_t bis, std::string_view vorsatz,
                         std::size_t eltern) -> std::optional<std::string> {
        std::string neu = einruecken(wert, eltern);
        // Only text with a block header needs the comment moved; other values are spliced in
        // directly, even over several lines.
        const bool block = mehrzeilig && (wert.starts_with('|') || wert.starts_with('>'));
        if (!block) return spleissen(von, bis, std::string(vorsatz) + neu);
        const std::size_t zeile = zeile_von(std::min(bis, zeichen().size()));
        auto platziert = block_vor(std::move(neu), eltern, zeile + 1);
        if (!platziert) return std::nullopt;
        std::size_t e = std::max(bis, std::min(zeilen_ende(zeile), zeichen().size()));
        // The \r of a CRLF line end stays behind the block instead of moving into its header.
        if (e > bis && zeichen()[e - 1] == '\r') --e;
        // For "a: old # note" and a value starting with "|", the rest of the line, " # note", goes
        // in before the block's first line break and gives "a: | # note". `text` is counted in
        // bytes and bis and e in characters, hence the way through versatz.
        platziert->insert(platziert->find('\n'), text.substr(versatz[bis], versatz[e] - versatz[bis]));
        return spleissen(von, e, std::string(vorsatz) + *platziert);
    };

    if (const Knoten* k = knoten(pfad)) {
        // Collections and block scalars are not replaced here; block_setzen exchanges a key's
        // whole block.
        if (k->art != Art::Skalar || k->stil == Stil::Block) return std::nullopt;
        // Block forms and line continuations cannot stand inside a flow collection.
        if (mehrzeilig && im_fluss(ohne_letzten(pfad))) return std::nullopt;
        const Knoten* eltern = knoten(ohne_letzten(pfad));
        // Further lines of the value are indented against the column of its key, or of its dash in
        // a list, not against the value's own. In "  name: x" that is 2, although x stands at 8.
        std::size_t spalte_ = spalte(k->start);
        const Eintrag* e = nullptr;
        if (const auto* s = pfad.back().als_schluessel()) {
            e = eltern ? eltern->eintrag(*s) : nullptr;
            if (e) spalte_ = spalte(e->schluessel_start);
        } else if (auto strich = strich_vor(*k)) {
            spalte_ = spalte(*strich);
        }
        if (k->ist_null() && k->start == k->ende) {
            // An empty list item has no colon to write behind, and the entry found by key must be
            // the very node that the path led to.
            if (!e || &e->wert != k) return std::nullopt;
            // The colon that follows the key itself, not the first one on the line: keys may
            // hold ":" themselves.
            std::size_t i = e->schluessel_ende;
            while (i < zeichen().size() && (zeichen()[i] == ' ' || zeichen()[i] == '\t')) ++i;
            if (i >= zeichen().size() || zeichen()[i] != ':') return std::nullopt;
            if (wert.empty()) return text;
            // Inserted with no width right behind the colon: "key: # c" becomes "key: value # c".
            return einsetzen(i + 1, i + 1, " ", spalte_);
        }
        return einsetzen(k->start, k->ende, "", spalte_);
    }

    const std::size_t laenge = vorhandene_laenge(pfad);
    // Only keys can be created on the way; a missing list item is refused.
    for (std::size_t i = laenge; i < pfad.size(); ++i)
        if (!pfad[i].als_schluessel()) return std::nullopt;
    const Pfad vorn(pfad.begin(), pfad.begin() + static_cast<std::ptrdiff_t>(laenge));

    // A null word with a width cannot receive keys below it: it goes first.
    auto ohne_nullwort = [&](const Knoten& k) -> std::optional<std::string> {
        // Taking the word out shifts the positions after it, so the shortened text is read anew
        // and the edit starts over there. "a: null" with the path a.b first becomes "a:" and then
        // receives b below it.
        auto t = nullwort_weg(k);
        if (!t) return std::nullopt;
        auto d = Dokument::lesen(*t);
        if (!d) return std::nullopt;
        return d->setzen_yaml(pfad, wert);
    };
    // The value placed for keys at indentation e, before line `folgt`.
    auto platziert = [&](std::size_t e, std::size_t folgt) {
        // The value hangs on the last of the missing keys: with e = 0 and two keys it is placed
        // for column 2.
        const std::size_t c = letzte_spalte(pfad, laenge, e);
        return block_vor(einruecken(wert, c), c, folgt);
    };

    if (laenge == 0 && (!wurzel || wurzel->ist_null())) {
        if (wurzel && wurzel->start < wurzel->ende) return ohne_nullwort(*wurzel);
        auto w = platziert(0, zeilen.size());
        if (!w) return std::nullopt;
        std::string aus = text;
        // Without a final line break the first key would run on behind the last line.
        if (!aus.empty() && !aus.ends_with('\n')) aus += '\n';
        return aus + schluessel_zeilen(pfad, 0, 0, *w) + "\n";
    }
    const Knoten* ziel = knoten(vorn);
    // Lines of keys cannot be put into a flow collection such as {a: 1}.
    if (!ziel || ziel->fluss) return std::nullopt;
    if (ziel->art != Art::Abbildung && !ziel->ist_null()) return std::nullopt;
    if (ziel->ist_null() && ziel->start < ziel->ende) return ohne_nullwort(*ziel);
    const auto b = bereich(vorn);
    if (!b) return std::nullopt;
    // A single missing key that already stands there commented out is put in place of that line,
    // so it keeps its position among its neighbours. The first match wins.
    if (pfad.size() - laenge == 1) {
        const std::string& fehlt = *pfad.back().als_schluessel();
        for (const auto& a : auskommentierte(vorn)) {
            if (a.schluessel != fehlt) continue;
            auto w = platziert(b->einzug, a.zeile + 1);
            if (!w) return std::nullopt;
            return spleissen(zeilen_start(a.zeile), zeilen_ende(a.zeile), schluessel_zeilen(pfad, laenge, b->einzug, *w));
        }
    }
    const auto stelle = einfuegestelle(vorn);
    if (!stelle) return std::nullopt;
    auto w = platziert(b->einzug, stelle->zeile + 1);
    if (!w) return std::nullopt;
    const std::size_t pos = zeilen_ende(stelle->zeile);
    // The insertion sits before the line's own break, so the new text brings one in front and
    // leaves the old one to end its last line. This also holds for a last line without a break.
    return spleissen(pos, pos, "\n" + schluessel_zeilen(pfad, laenge, b->einzug, *w));
}

std::optional<std::string> Dokument::block_setzen(const Pfad& pfad, const std::vector<std::string>& zeilen_neu,
                                                  std::string_view einzeilig) const {
    if (format == Format::Json) return json_baum::block_setzen(*this, pfad, zeilen_neu, einzeilig);
    if (format != Format::Yaml) return std::nullopt;
    // A list item is refused, since the block is written with its key in front.
    if (pfad.empty() || !bearbeitbar() || pfad.back().als_index()) return std::nullopt;
    const std::string& schluessel = *pfad.back().als_schluessel();

    // The block for a key at column c.
    auto block = [&](std::size_t c) {
        std::string neu = yaml::skalar_einzeilig(schluessel) + ":";
        if (zeilen_neu.empty()) {
            if (!einzeilig.empty()) neu += " " + std::string(einzeilig);
        } else {
            // The lines go two columns below the key: at c = 2, "- a" is written as "    - a".
            for (const auto& z : zeilen_neu) neu += "\n" + std::string(c + 2, ' ') + einruecken(z, c + 2);
        }
        return neu;
    };
    // The block is first read alone at column 0. It must give a mapping with exactly this one
    // member, whose value then is what the edited document has to show.
    auto probe = Dokument::lesen(block(0) + "\n");
    if (!probe || !probe->wurzel || probe->wurzel->art != Art::Abbildung || probe->wurzel->eintraege.size() != 1)
        return std::nullopt;
    const Knoten erwartet = probe->wurzel->eintraege.front().wert;

    // Takes the document as a parameter, because it runs on this one if the key exists and
    // otherwise on the reread text that has just received it.
    auto ersetze_block = [&](const Dokument& d) -> std::optional<std::string> {
        const Knoten* p = d.knoten(ohne_letzten(pfad));
        if (!p || p->art != Art::Abbildung || p->fluss) return std::nullopt;
        const Eintrag* e = p->eintrag(schluessel);
        if (!e) return std::nullopt;
        const std::size_t k = d.zeile_von(e->schluessel_start);
        const std::size_t c = d.spalte(e->schluessel_start);
        // An empty value has no width; a null word on a later line still belongs to the block.
        const std::size_t b = e->wert.start < e->wert.ende ? std::max(k, d.letzte_zeile(e->wert)) : k;
        // From the key on, so that a list item's dash before it stays.
        return d.spleissen(e->schluessel_start, d.zeilen_ende(b), block(c));
    };

    const Knoten* p = knoten(ohne_letzten(pfad));
    if (p && p->art == Art::Abbildung && p->eintrag(schluessel))
        return bestaetigt(ersetze_block(*this), pfad,
                          [&](const Knoten*, const Knoten* b) { return b && gleich(*b, erwartet); });
    // A missing key is first created with an empty value and then replaced like an existing one.
    // The text must be read again in between, as the positions of this document do not fit it.
    auto mit_schluessel = setzen(pfad, "");
    if (!mit_schluessel) return std::nullopt;
    auto d = Dokument::lesen(*mit_schluessel);
    if (!d) return std::nullopt;
    // Counted in this document, not in d, where the key already exists: the check compares the
    // state before both steps with the final text.
    const std::size_t laenge = vorhandene_laenge(pfad);
    return bestaetigt(ersetze_block(*d), Pfad(pfad.begin(), pfad.begin() + static_cast<std::ptrdiff_t>(laenge)),
                      neue_schluessel(pfad, laenge, [&](const Knoten& k) { return gleich(k, erwartet); }));
}

}  // namespace yaml_baum
