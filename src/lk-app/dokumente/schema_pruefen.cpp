// Validation of a document against a schema: few checks, German findings with lines.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "lk-app/aussehen/aussehen.h"
#include "lk-app/dokumente/schema.h"

namespace schema {

using yaml_baum::Art;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Stil;
using yaml_baum::Teil;

namespace {

// The root counts as depth 0, so nodes down to depth 64 are checked and anything deeper is passed
// over without a finding.
constexpr std::size_t TIEFE = 64;
// A soft limit: it is tested only on entering a node, so descent stops at 201 findings, but a
// mapping already being walked still adds its own.
constexpr std::size_t HOECHSTENS = 200;

// The shortest text that reads back as the same number: "1", "3650", "12.5".
std::string kurz(double d) {
    char puffer[64];
    // The shortest form of a double fits well within 64 characters, so the error code is not
    // looked at. to_chars writes no terminating zero, hence the string is built up to r.ptr.
    const auto r = std::to_chars(puffer, puffer + sizeof puffer, d);
    return std::string(puffer, r.ptr);
}

std::string verbunden(const std::vector<std::string>& v) {
    std::string aus;
    for (std::size_t i = 0; i < v.size(); ++i) aus += (i > 0 ? ", " : "") + v[i];
    return aus;
}

}  // namespace

Befund Schema::befund(const std::vector<yaml_baum::Zeilenstart>& zeilen, const Pfad& pfad, std::size_t pos, std::string meldung) {
    // Counts the line starts at or before `pos`, which is the line number counted from 1; the
    // table must be ascending. With starts 0, 10 and 25, position 10 gives 2 and position 9 gives
    // 1. An empty table would give 0, which the next line raises to 1.
    const auto n = static_cast<std::size_t>(std::upper_bound(zeilen.begin(), zeilen.end(), pos) - zeilen.begin());
    return Befund{pfad, std::move(meldung), std::max<std::size_t>(n, 1)};
}

std::vector<Befund> Schema::pruefen(const yaml_baum::Dokument& d) const {
    std::vector<Befund> aus;
    if (!d.wurzel) return aus;
    Pfad pfad;
    // One path serves the whole descent: each step down pushes a part and pops it afterwards, so a
    // finding gets the path as it stands at that moment.
    pruefen_knoten(wurzel(), *d.wurzel, pfad, d, aus, 0);
    return aus;
}

void Schema::pruefen_knoten(const Json& knoten, const Knoten& dok, Pfad& pfad, const yaml_baum::Dokument& d,
                            std::vector<Befund>& aus, std::size_t tiefe) const {
    if (tiefe > TIEFE || aus.size() > HOECHSTENS) return;
    const Info i = info(knoten);
    auto melden = [&](std::size_t pos, std::string m) { aus.push_back(befund(d.zeilen, pfad, pos, std::move(m))); };
    switch (dok.art) {
    // Null fits every type, here and as a scalar that reads as null. A required key with a null
    // value therefore counts as present.
    case Art::Null: return;
    case Art::Skalar: {
        if (dok.ist_null()) return;
        const std::string& t = dok.text;
        // Only unquoted text can be a number or a boolean: a quoted "12" is refused where a whole
        // number is expected.
        const bool schlicht = dok.stil == Stil::Schlicht;
        switch (i.typ) {
        // Each failed check returns, so a scalar yields one finding at most, and the later checks
        // can rely on the type being right.
        case Typ::Objekt: return melden(dok.start, "Muss ein Abschnitt sein");
        case Typ::Array: return melden(dok.start, "Muss eine Liste sein");
        case Typ::Ganzzahl:
            if (!schlicht || !yaml::ganzzahl64(t)) return melden(dok.start, "Muss eine ganze Zahl sein");
            break;
        case Typ::Zahl:
            // The number grammar of the YAML reader, so that whatever passes here also reads back.
            if (!schlicht || !yaml::kernzahl(t)) return melden(dok.start, "Muss eine Zahl sein");
            break;
        case Typ::Wahrheitswert:
            if (!schlicht || (t != "true" && t != "false")) return melden(dok.start, "Muss true oder false sein");
            break;
        case Typ::Zeichenkette:
        case Typ::Unbestimmt: break;
        }
        // Compared as text, character by character, whatever the quoting: an allowed "1" does not
        // match "1.0".
        if (!i.werte.empty() && std::find(i.werte.begin(), i.werte.end(), t) == i.werte.end())
            return melden(dok.start, fmt::format("Erlaubt: {}", verbunden(i.werte)));
        if (i.format == "farbe" && !aussehen::gueltig(t)) return melden(dok.start, "Muss eine Farbe #rrggbb sein (oder vorlage)");
        // Goes by the text, not the declared type: a quoted number in a string field is held to
        // the limits too, while text that is no number skips them.
        if (const auto v = yaml::kernzahl(t); v && !std::isnan(*v)) {
            if (i.minimum && i.maximum) {
                // Both limits are inclusive: with 1 and 3650, the value 3650 passes and 3651 is
                // reported with both numbers.
                if (*v < *i.minimum || *v > *i.maximum)
                    return melden(dok.start, fmt::format("Muss zwischen {} und {} liegen", kurz(*i.minimum), kurz(*i.maximum)));
            } else if (i.minimum && *v < *i.minimum) {
                return melden(dok.start, fmt::format("Muss mindestens {} sein", kurz(*i.minimum)));
            } else if (i.maximum && *v > *i.maximum) {
                return melden(dok.start, fmt::format("Darf höchstens {} sein", kurz(*i.maximum)));
            }
        }
        return;
    }
    case Art::Abbildung: {
        if (i.typ != Typ::Objekt && i.typ != Typ::Unbestimmt) return melden(dok.start, "Hier gehört kein Abschnitt hin");
        // Asked again with the mapping itself, since required keys and the permission for further
        // keys are taken for this content, not from the schema node alone.
        const Info f = info_fuer(knoten, &dok);
        for (const auto& p : f.pflicht) {
            // A missing key has no position of its own, so the finding points to the start of the
            // mapping. There is no return here: every missing key is reported, and the entries are
            // still checked.
            if (!dok.eintrag(p)) melden(dok.start, fmt::format("Pflichtfeld fehlt: {}", p));
        }
        const auto inaktiv = inaktive(knoten, &dok);
        const Json& aufgeloest = aufloesen(knoten);
        for (const auto& e : dok.eintraege) {
            // Pushed before any check so that findings about the key itself carry it in their
            // path. Every branch below must reach the pop_back, so a `continue` or `return` in
            // between would corrupt the path of later findings.
            pfad.push_back(Teil::schluessel(e.schluessel));
            if (std::find(inaktiv.begin(), inaktiv.end(), e.schluessel) != inaktiv.end()) {
                // Tested before the schema lookup: a key that does not apply gets this one
                // finding, and its value is not checked.
                melden(e.schluessel_start, fmt::format("Gilt bei diesen Angaben nicht: {}", e.schluessel));
            } else if (const Json* k = kind_in(aufgeloest, e.schluessel, 0)) {
                pruefen_knoten(*k, e.wert, pfad, d, aus, tiefe + 1);
            } else if (!f.weitere) {
                // Where further keys are permitted, an unknown one passes along with everything
                // below it.
                melden(e.schluessel_start, fmt::format("Unbekannter Schlüssel: {}", e.schluessel));
            }
            pfad.pop_back();
        }
        return;
    }
    case Art::Liste: {
        if (i.typ != Typ::Array && i.typ != Typ::Unbestimmt) return melden(dok.start, "Hier gehört keine Liste hin");
        const Json* el = element(knoten);
        // Without a schema for the elements, any content of the list is accepted.
        if (!el) return;
        for (std::size_t n = 0; n < dok.elemente.size(); ++n) {
            // Indexes in the path count from 0.
            pfad.push_back(Teil::index(n));
            pruefen_knoten(*el, dok.elemente[n], pfad, d, aus, tiefe + 1);
            pfad.pop_back();
        }
        return;
    }
    }
}

}  // namespace schema
