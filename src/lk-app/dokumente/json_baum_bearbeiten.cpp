// The JSON edits: each splices the text at the ranges the reader recorded and renders only the new
// value in the document's own indentation unit.
#include <nlohmann/json.hpp>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/satzleser.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-app/editor/sprache.h"

namespace json_baum {

using yaml_baum::Art;
using yaml_baum::Dokument;
using yaml_baum::Glied;
using yaml_baum::GliedArt;
using yaml_baum::Knoten;
using yaml_baum::Pfad;

namespace {

// A half-open range of character indices into the document's text: `bis` is the index just past
// the last character.
struct Spanne {
    std::size_t von;
    std::size_t bis;
};

// The members' spans: an element from its start to its end, an object member from its key's quote to
// the end of its value. Separators and comments between them belong to none.
std::vector<Spanne> spannen(const Knoten& c) {
    // The spans stand in document order, so a member's index in the node is also its index here;
    // entfernen and json_ordnen rely on that. A scalar gives an empty list.
    std::vector<Spanne> aus;
    if (c.art == Art::Liste)
        for (const auto& e : c.elemente) aus.push_back({e.start, e.ende});
    else if (c.art == Art::Abbildung)
        for (const auto& e : c.eintraege) aus.push_back({e.schluessel_start, e.wert.ende});
    return aus;
}

Pfad vorn(const Pfad& p, std::size_t n) { return Pfad(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n)); }

}  // namespace

std::optional<nlohmann::ordered_json> yaml_wert(std::string_view text) {
    if (yaml::zeichen::trimmen(text).empty()) return nlohmann::ordered_json(nullptr);
    auto w = satzleser::als_json(text);
    if (!w) return std::nullopt;
    return std::move(*w);
}

std::optional<nlohmann::ordered_json> zeilen_wert(const std::vector<std::string>& zeilen, std::string_view einzeilig) {
    if (zeilen.empty()) return yaml_wert(einzeilig);
    std::string verbunden;
    // The line feed goes between lines, not after the last: "a: 1" and "b: 2" become one text that
    // reads as an object with two members.
    for (std::size_t i = 0; i < zeilen.size(); ++i) verbunden += (i > 0 ? "\n" : "") + zeilen[i];
    return yaml_wert(verbunden);
}

std::string basis_einzug(const Dokument& d, std::size_t zeile) {
    const std::string z = d.zeilen_text(zeile);
    std::size_t n = 0;
    while (n < z.size() && (z[n] == ' ' || z[n] == '\t')) ++n;
    return z.substr(0, n);
}

std::optional<std::string> setzen(const Dokument& d, const Pfad& pfad, std::string_view wert) {
    if (pfad.empty()) return std::nullopt;
    const Knoten* k = d.knoten(pfad);
    // Only a scalar or a path that does not exist yet may be set this way; a list or an object is
    // refused here, while block_setzen replaces a node of any kind.
    if (k && k->art != Art::Skalar) return std::nullopt;
    const auto v = yaml_wert(wert);
    if (!v) return std::nullopt;
    return d.wert_setzen(pfad, *v);
}

std::optional<std::string> block_setzen(const Dokument& d, const Pfad& pfad, const std::vector<std::string>& zeilen,
                                        std::string_view einzeilig) {
    if (pfad.empty()) return std::nullopt;
    const auto v = zeilen_wert(zeilen, einzeilig);
    if (!v) return std::nullopt;
    return d.wert_setzen(pfad, *v);
}

std::optional<std::string> anhaengen(const Dokument& d, const Pfad& pfad, const std::vector<std::string>& zeilen) {
    return d.json_anhaengen(pfad, zeilen);
}

std::optional<std::string> entfernen(const Dokument& d, const Pfad& pfad) {
    if (pfad.empty() || !d.wurzel) return std::nullopt;
    // The parent is looked up, not the member itself, because the separator to be removed with the
    // member lies between its neighbours' spans.
    const Knoten* c = d.knoten(vorn(pfad, pfad.size() - 1));
    if (!c) return std::nullopt;
    std::size_t i = 0;
    if (const auto* s = pfad.back().als_schluessel()) {
        if (c->art != Art::Abbildung) return std::nullopt;
        while (i < c->eintraege.size() && c->eintraege[i].schluessel != *s) ++i;
        // The search stops at the first entry with this key; reaching the end means there is none.
        if (i == c->eintraege.size()) return std::nullopt;
    } else {
        i = *pfad.back().als_index();
        if (c->art != Art::Liste || i >= c->elemente.size()) return std::nullopt;
    }
    const auto sp = spannen(*c);
    // A sole member has no neighbour to measure from, so everything between the brackets goes,
    // comments included.
    if (sp.size() == 1) return d.ersetzen(c->start + 1, c->ende - 1, "");
    // The last member is cut from the end of its predecessor, which takes the comma before it
    // along. In [1, 2] removing index 1 cuts ", 2" and leaves [1].
    if (i + 1 == sp.size()) return d.ersetzen(sp[i - 1].bis, sp[i].bis, "");
    // Any other member is cut up to the start of its successor, which takes the comma after it. In
    // [1, 2] removing index 0 cuts "1, " and leaves [2].
    return d.ersetzen(sp[i].von, sp[i + 1].von, "");
}

std::optional<std::vector<Glied>> glieder(const Dokument& d, const Pfad& pfad) {
    const Knoten* k = d.knoten(pfad);
    if (!k) return std::nullopt;
    // The end is exclusive, so the last character is at `ende` - 1. For a node of no width the
    // maximum keeps the index at its start: 5 and 5 give max(5, 6) - 1 = 5.
    auto letzte = [&](const Knoten& n) { return d.zeile_von(std::max(n.ende, n.start + 1) - 1); };
    std::vector<Glied> aus;
    if (k->art == Art::Abbildung) {
        for (const auto& e : k->eintraege)
            aus.push_back(Glied{GliedArt::Schluessel, e.schluessel, 0, d.zeile_von(e.schluessel_start), letzte(e.wert)});
    } else if (k->art == Art::Liste) {
        for (std::size_t i = 0; i < k->elemente.size(); ++i) {
            const Knoten& e = k->elemente[i];
            aus.push_back(Glied{GliedArt::Index, {}, i, d.zeile_von(e.start), letzte(e)});
        }
    } else if (!k->ist_null()) {
        // A null counts as a container without members and yields the empty list; any other scalar
        // has no members to speak of.
        return std::nullopt;
    }
    return aus;
}

std::optional<std::string> ordnen(const Dokument& d, const Pfad& pfad, const std::vector<std::size_t>& ordnung) {
    return d.json_ordnen(pfad, ordnung);
}

}  // namespace json_baum

namespace yaml_baum {

std::optional<std::string> Dokument::wert_setzen(const Pfad& pfad, const nlohmann::ordered_json& wert) const {
    // The inner function only proposes a new text, or nothing; json_bestaetigt receives that
    // proposal with the path and the value it should hold.
    return json_bestaetigt([&]() -> std::optional<std::string> {
        const std::string einheit = editor::sprache::einzug_erkennen(text);
        // The value wrapped in objects for the keys from `ab` on, the innermost last.
        auto einpacken = [&](std::size_t ab) {
            nlohmann::ordered_json w = wert;
            // Runs from the last key back to `ab`: for the path a, b, c with `ab` = 1 and the
            // value 5 it builds {"c": 5}, then {"b": {"c": 5}}. Every part from `ab` on must be a
            // key, which the callers check first.
            for (std::size_t i = pfad.size(); i-- > ab;) {
                nlohmann::ordered_json o = nlohmann::ordered_json::object();
                o[*pfad[i].als_schluessel()] = std::move(w);
                w = std::move(o);
            }
            return w;
        };
        if (!wurzel) {
            if (pfad.empty()) return std::nullopt;
            for (const auto& t : pfad)
                if (!t.als_schluessel()) return std::nullopt;
            const std::string_view getrimmt = yaml::zeichen::trimmen(text);
            // The trimmed view points into `text`, so the pointer difference is the length up to
            // the last character that is not blank. Leading blanks and the comments stay, only the
            // trailing blanks go.
            std::string aus = getrimmt.empty() ? std::string() : text.substr(0, static_cast<std::size_t>(getrimmt.data() + getrimmt.size() - text.data()));
            // The value starts on a line of its own, so that it cannot become part of a comment
            // that ends the text.
            if (!aus.empty()) aus += '\n';
            return aus + json_baum::darstellen(einpacken(0), "", einheit) + "\n";
        }
        if (pfad.empty()) return std::nullopt;
        if (const Knoten* k = knoten(pfad))
            return ersetzen(k->start, k->ende, json_baum::darstellen(wert, json_baum::basis_einzug(*this, zeile_von(k->start)), einheit));
        std::size_t laenge = 0;
        // Looks for the longest part of the path that exists, from the longest down. With a, b, c
        // and only a present, 2 fails and 1 is found; 0 stands for the root.
        for (std::size_t l = pfad.size() - 1; l >= 1; --l) {
            if (knoten(json_baum::vorn(pfad, l))) {
                laenge = l;
                break;
            }
        }
        // Missing parts can be created only as object members, so an index among them ends the
        // edit.
        for (std::size_t i = laenge; i < pfad.size(); ++i)
            if (!pfad[i].als_schluessel()) return std::nullopt;
        const Knoten* eltern = knoten(json_baum::vorn(pfad, laenge));
        const std::string& k = *pfad[laenge].als_schluessel();
        // The first missing key becomes the new member's own key, and only the keys after it are
        // wrapped: with a present in a, b, c the member is "b": {"c": ...}.
        const nlohmann::ordered_json innen = einpacken(laenge + 1);
        if (eltern->art == Art::Abbildung) {
            // The member is rendered in a callback because its indentation is known only once
            // glied_einfuegen has chosen the place.
            return glied_einfuegen(*eltern, [&](std::string_view basis) {
                return json_baum::darstellen(nlohmann::ordered_json(k), "", "") + ": " + json_baum::darstellen(innen, basis, einheit);
            });
        }
        // A null below the root gives way to an object with the new key; a null root is refused.
        if (laenge > 0 && eltern->ist_null()) {
            nlohmann::ordered_json o = nlohmann::ordered_json::object();
            o[k] = innen;
            return ersetzen(eltern->start, eltern->ende,
                            json_baum::darstellen(o, json_baum::basis_einzug(*this, zeile_von(eltern->start)), einheit));
        }
        return std::nullopt;
    }(), pfad, wert);
}

std::optional<std::string> Dokument::glied_einfuegen(const Knoten& c,
                                                     const std::function<std::string(std::string_view)>& glied) const {
    if (c.art != Art::Liste && c.art != Art::Abbildung) return std::nullopt;
    const std::string einheit = editor::sprache::einzug_erkennen(text);
    const auto sp = json_baum::spannen(c);
    const std::size_t zeile = zeile_von(c.start);
    if (sp.empty()) {
        const std::string b = json_baum::basis_einzug(*this, zeile);
        const std::string innen = b + einheit;
        // The content between the brackets is replaced whole. For {} on a line indented by two,
        // with a unit of two, the member stands at four and the closing bracket at two.
        return ersetzen(c.start + 1, c.ende - 1, "\n" + innen + glied(innen) + "\n" + b);
    }
    const auto [von, bis] = sp.back();
    // If the last member starts on the line of the opening bracket, the new one joins it there:
    // [1, 2] becomes [1, 2, 3].
    if (zeile_von(von) == zeile) return ersetzen(bis, bis, ", " + glied(json_baum::basis_einzug(*this, zeile)));
    const std::string b = json_baum::basis_einzug(*this, zeile_von(von));
    // The comma goes directly behind the last value, ahead of any comment that follows it, and so
    // cannot land inside that comment. The new member takes the last one's indentation.
    return ersetzen(bis, bis, ",\n" + b + glied(b));
}

std::optional<std::string> Dokument::json_anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen_neu) const {
    if (zeilen_neu.empty()) return std::nullopt;
    const auto posten = json_baum::zeilen_wert(zeilen_neu, {});
    if (!posten) return std::nullopt;
    const Knoten* k = wurzel ? knoten(pfad) : nullptr;
    if (k && k->art == Art::Liste) {
        const std::string einheit = editor::sprache::einzug_erkennen(text);
        return bestaetigt(
            glied_einfuegen(*k, [&](std::string_view basis) { return json_baum::darstellen(*posten, basis, einheit); }),
            pfad, [&](const Knoten* a, const Knoten* b) {
                if (!a || !b || !ein_glied_mehr(*b, *a, a->elemente.size())) return false;
                // The appended element is read back from the new text and must equal the value
                // that was asked for.
                const auto w = json_baum::als_wert(b->elemente.back());
                return w && *w == *posten;
            });
    }
    // A missing or null place gets a new list with this one element; array() keeps it a list
    // whatever the element looks like.
    if (!k || k->ist_null()) return wert_setzen(pfad, nlohmann::ordered_json::array({*posten}));
    return std::nullopt;
}

std::optional<std::string> Dokument::json_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const {
    return bestaetigt([&]() -> std::optional<std::string> {
        if (!wurzel) return std::nullopt;
        const Knoten* k = knoten(pfad);
        if (!k || (k->art != Art::Liste && k->art != Art::Abbildung)) return std::nullopt;
        const auto sp = json_baum::spannen(*k);
        if (!yaml::intern::ist_permutation(ordnung, sp.size())) return std::nullopt;
        const std::string_view t = text;
        // Spans count characters while `text` is cut in bytes; `versatz` translates, and is also
        // asked for the index just past the last character.
        auto stueck = [&](std::size_t von, std::size_t bis) { return t.substr(versatz[von], versatz[bis] - versatz[von]); };
        // As long as the text: a text grown piece by piece would hold its size twice over while it grows.
        std::string aus;
        aus.reserve(t.size());
        aus += stueck(0, sp.front().von);
        for (std::size_t i = 0; i < sp.size(); ++i) {
            aus += stueck(sp[ordnung[i]].von, sp[ordnung[i]].bis);
            aus += stueck(sp[i].bis, i + 1 < sp.size() ? sp[i + 1].von : zeichen().size());
        }
        return aus;
    }(), pfad, [&](const Knoten* a, const Knoten* b) { return umgeordnet(a, b, ordnung); });
}

}  // namespace yaml_baum
