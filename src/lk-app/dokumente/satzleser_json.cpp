// YAML texts as generic JSON values (values typed into the form, schemas written in YAML).
#include <nlohmann/json.hpp>

#include <limits>

#include "lk-app/dokumente/satzleser.h"

namespace satzleser {

namespace {

// Recurses through the node tree and writes the result into aus. False means stop: kx may then
// hold an error with its place, and als_json uses a general message when it holds none.
bool umwandeln(Kontext& kx, const Knoten& k, nlohmann::ordered_json& aus) {
    switch (k.art) {
    case Knoten::Art::Skalar: {
        const Skalar s = deuten(k);
        switch (s.art) {
        case Skalar::Art::Null: aus = nullptr; return true;
        case Skalar::Art::Flag: aus = s.flag; return true;
        case Skalar::Art::Ganz: {
            // Integers beyond 64 bits become the nearest double, as a JSON reader would read them.
            constexpr unsigned __int128 u64 = std::numeric_limits<std::uint64_t>::max();
            // One more than the largest signed value, 2^63, because the negative range reaches one
            // further than the positive.
            constexpr unsigned __int128 i64 = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1;
            // The sign is applied in unsigned arithmetic, since 2^63 has no positive int64 form:
            // for -9223372036854775808 the magnitude 2^63 subtracted from 0 stays 2^63, and the
            // cast turns it into the smallest int64.
            if (!s.negativ && s.betrag <= u64) aus = static_cast<std::uint64_t>(s.betrag);
            else if (s.negativ && s.betrag <= i64) aus = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(s.betrag));
            else aus = s.zahl;
            return true;
        }
        case Skalar::Art::Komma: aus = s.zahl; return true;
        case Skalar::Art::Text: aus = k.text; return true;
        }
        return false;
    }
    case Knoten::Art::Folge: {
        aus = nlohmann::ordered_json::array();
        std::size_t i = 0;
        for (const Knoten* g : k.glieder) {
            const Knoten* e = kx.aufloesen(g);
            if (!e) return false;
            // Paired with raus() after the element. The early return in between skips raus(),
            // which is fine only because a false result ends the whole conversion.
            kx.index_rein(i++);
            nlohmann::ordered_json w;
            if (!umwandeln(kx, *e, w)) return false;
            aus.push_back(std::move(w));
            kx.raus();
        }
        return true;
    }
    case Knoten::Art::Abbildung: {
        aus = nlohmann::ordered_json::object();
        for (const auto& [sk, wk] : k.paare) {
            const Knoten* s = kx.aufloesen(sk);
            if (!s) return false;
            if (s->art != Knoten::Art::Skalar) return kx.fehler("invalid type: key is not a scalar", s->ort);
            const Knoten* w = kx.aufloesen(wk);
            if (!w) return false;
            kx.schluessel_rein(s->text);
            nlohmann::ordered_json wert;
            if (!umwandeln(kx, *w, wert)) return false;
            // A repeated key overwrites the earlier value, so the last one wins. The key is the
            // scalar's text whatever its kind, so a key written as 1 becomes "1".
            aus[s->text] = std::move(wert);
            kx.raus();
        }
        return true;
    }
    case Knoten::Art::Alias: {
        // The check against &k stops endless recursion should resolving hand back the alias
        // itself.
        const Knoten* z = kx.aufloesen(&k);
        return z && z != &k && umwandeln(kx, *z, aus);
    }
    }
    return false;
}

}  // namespace

std::expected<nlohmann::ordered_json, Fehler> als_json(std::string_view text) {
    auto dok = Dokument::lesen(text);
    if (!dok) return std::unexpected(dok.error());
    // A text without a root node counts as null and is not an error.
    if (!dok->wurzel()) return nlohmann::ordered_json(nullptr);
    Kontext kx(dok->ereignisse());
    const Knoten* w = kx.aufloesen(dok->wurzel());
    nlohmann::ordered_json aus;
    if (w && umwandeln(kx, *w, aus)) return aus;
    if (kx.ergebnis()) return std::unexpected(*kx.ergebnis());
    return std::unexpected(Fehler{std::nullopt, "invalid value"});
}

}  // namespace satzleser
