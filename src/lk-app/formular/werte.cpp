/*
 * Turns typed numbers into the text to write and works out the first lines of a new list item.
 * begrenzen() parses, rounds and bounds a number, and takes its result and the numbers in its
 * messages from zahl_text(), so both are spelled alike. neues_element() finds the list's schema
 * through schema_knoten() and falls back to the document when the schema yields no lines. Nothing
 * here keeps state between calls.
 */
#include "lk-app/formular/werte.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/schema.h"
#include "lk-app/dokumente/yaml.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_formular {

std::string zahl_text(double wert, bool ganz) {
    if (std::isnan(wert)) return "0";
    if (ganz || std::floor(wert) == wert) {
        const double r = std::round(wert);  // halves away from zero
        // The limit is 2^63, the first double beyond the 64-bit range; casting it or anything
        // larger would be undefined. Infinity ends here too, since it equals its own floor.
        if (r >= 9.2233720368547758e18) return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (r <= -9.2233720368547758e18) return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(r));
    }
    // Just values with a fraction get here. The longest are tiny ones such as
    // 2.2250738585072014e-308, which take about 330 characters without an exponent, so the buffer
    // suffices.
    char puffer[400];
    const auto r = std::to_chars(puffer, puffer + sizeof puffer, wert, std::chars_format::fixed);
    return std::string(puffer, r.ptr);
}

std::optional<Begrenzung> begrenzen(std::string_view text, bool ganz, std::optional<double> minimum,
                                    std::optional<double> maximum) {
    if (!minimum && !maximum) return std::nullopt;
    std::string t(yaml::zeichen::trimmen(text));
    if (t.empty()) return std::nullopt;
    // A decimal comma is accepted: "1,5" reads as 1.5. "1.234,5" becomes "1.234.5", which the
    // parser leaves half read, so it counts as no number.
    for (char& c : t)
        if (c == ',') c = '.';
    std::optional<double> v;
    {
        // from_chars takes a minus sign but no plus sign, so a leading plus is skipped by hand.
        const char* a = t.data() + (t.starts_with('+') ? 1 : 0);
        double x = 0;
        const auto r = std::from_chars(a, t.data() + t.size(), x);
        // "nan" and "inf" read as floats but are no number a bound can hold.
        if (r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(x)) v = x;
    }
    if (!v) {
        const std::string rueck = zahl_text(minimum ? *minimum : *maximum, ganz);
        return Begrenzung{rueck, fmt::format("Keine Zahl – auf {} gesetzt.", rueck)};
    }
    // Rounding comes before the bounds: in an integer field with maximum 10, "10,4" becomes 10 and
    // passes without a message, while "10,5" becomes 11 and is limited.
    double w = ganz ? std::round(*v) : *v;
    if (maximum && w > *maximum) {
        const std::string m = zahl_text(*maximum, ganz);
        return Begrenzung{m, fmt::format("Höchstens {} – auf {} begrenzt.", m, m)};
    }
    if (minimum && *minimum > w) {
        const std::string m = zahl_text(*minimum, ganz);
        return Begrenzung{m, fmt::format("Mindestens {} – auf {} gesetzt.", m, m)};
    }
    return Begrenzung{zahl_text(w, ganz), std::nullopt};
}

const nlohmann::ordered_json* schema_knoten(const schema::Schema& s, const yaml_baum::Pfad& pfad) {
    const nlohmann::ordered_json* k = &s.wurzel();
    for (const auto& t : pfad) {
        // Each step starts from the resolved node, but the node returned at the end is not
        // resolved itself; callers do that, as neues_element() does. An empty path gives the root.
        const auto& r = s.aufloesen(*k);
        k = t.als_index() ? s.element(r) : s.kind_in(r, *t.als_schluessel(), 0);
        if (!k) return nullptr;
    }
    return k;
}

namespace {

std::string typ_name(schema::Typ t) {
    switch (t) {
    case schema::Typ::Zeichenkette: return "string";
    case schema::Typ::Ganzzahl: return "integer";
    case schema::Typ::Zahl: return "number";
    case schema::Typ::Wahrheitswert: return "boolean";
    default: return "";
    }
}

}  // namespace

std::vector<std::string> neues_element(const schema::Schema* s, const yaml_baum::Pfad& liste, const yaml_baum::Dokument& d) {
    if (s) {
        const auto* l = schema_knoten(*s, liste);
        const auto* e = l ? s->element(s->aufloesen(*l)) : nullptr;
        if (e) {
            const auto& item = s->aufloesen(*e);
            const schema::Info info = s->info_fuer(item, nullptr);
            if (info.typ == schema::Typ::Objekt || !info.felder.empty()) {
                std::vector<std::string> schluessel = info.pflicht;
                // An object with neither required keys nor properties leaves this list empty, and
                // control falls through to the document's first item.
                if (schluessel.empty() && !info.felder.empty()) schluessel.push_back(info.felder.front());
                if (!schluessel.empty()) {
                    std::vector<std::string> zeilen;
                    for (const auto& k : schluessel) {
                        // A key without a default is still written, with an empty text as its
                        // value.
                        std::string wert = "\"\"";
                        if (const auto* ks = s->kind_in(item, k, 0)) {
                            const schema::Info ki = s->info(*ks);
                            if (ki.vorgabe) wert = yaml_baum::skalar_fuer(typ_name(ki.typ), *ki.vorgabe, yaml_baum::Stil::Schlicht);
                        }
                        zeilen.push_back(fmt::format("{}: {}", yaml::skalar_einzeilig(k), wert));
                    }
                    return zeilen;
                }
            } else {
                if (info.vorgabe) return {yaml_baum::skalar_fuer(typ_name(info.typ), *info.vorgabe, yaml_baum::Stil::Schlicht)};
                return {"\"\""};
            }
        }
    }
    const yaml_baum::Knoten* k = d.knoten(liste);
    if (k && k->art == yaml_baum::Art::Liste && !k->elemente.empty()) {
        const auto& erstes = k->elemente.front();
        if (erstes.art == yaml_baum::Art::Abbildung && !erstes.eintraege.empty()) {
            std::vector<std::string> zeilen;
            for (const auto& e : erstes.eintraege) zeilen.push_back(fmt::format("{}: \"\"", yaml::skalar_einzeilig(e.schluessel)));
            return zeilen;
        }
    }
    return {"\"\""};
}

bool null_wort(const yaml_baum::Knoten& k) {
    // The style matters: a quoted "null" or "" is a real text and does not count.
    return k.art == yaml_baum::Art::Skalar && k.stil == yaml_baum::Stil::Schlicht && k.ist_null();
}

}  // namespace yaml_formular
