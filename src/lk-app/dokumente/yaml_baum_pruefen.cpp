// What every edit checks before it hands back a text: the new text reads, and it holds exactly the
// old tree with the one change the edit meant. Splicing cannot see everything the reader sees (a comment
// line swallowed into a block scalar, a document that moves up, an escape cut in half), so each result
// is read again, in the document's own format.
#include "lk-app/dokumente/yaml_baum.h"

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_baum {

bool gleich(const Knoten& a, const Knoten& b) {
    if (a.art != b.art || a.fluss != b.fluss) return false;
    switch (a.art) {
    case Art::Skalar: return a.stil == b.stil && a.text == b.text;
    case Art::Null: return true;
    case Art::Liste:
        if (a.elemente.size() != b.elemente.size()) return false;
        for (std::size_t i = 0; i < a.elemente.size(); ++i)
            if (!gleich(a.elemente[i], b.elemente[i])) return false;
        return true;
    case Art::Abbildung:
        // Two mappings still to be built from the same bytes hold the same: an edit's check builds neither.
        if (a.eintraege.gleich_wartend(b.eintraege)) return true;
        if (a.eintraege.size() != b.eintraege.size()) return false;
        for (std::size_t i = 0; i < a.eintraege.size(); ++i) {
            if (a.eintraege[i].schluessel != b.eintraege[i].schluessel) return false;
            if (!gleich(a.eintraege[i].wert, b.eintraege[i].wert)) return false;
        }
        return true;
    }
    return false;
}

namespace {

// Equal everywhere except at the node that the path names from step i on, which `pruefe` judges.
bool gleich_bis_auf(const Knoten* a, const Knoten* b, const Pfad& pfad, std::size_t i,
                    const std::function<bool(const Knoten*, const Knoten*)>& pruefe) {
    if (i == pfad.size()) return pruefe(a, b);
    if (!a || !b || a->art != b->art || a->fluss != b->fluss) return false;
    if (const auto* idx = pfad[i].als_index()) {
        if (a->art != Art::Liste || a->elemente.size() != b->elemente.size() || *idx >= a->elemente.size())
            return false;
        for (std::size_t k = 0; k < a->elemente.size(); ++k)
            if (k != *idx && !gleich(a->elemente[k], b->elemente[k])) return false;
        return gleich_bis_auf(&a->elemente[*idx], &b->elemente[*idx], pfad, i + 1, pruefe);
    }
    if (a->art != Art::Abbildung || a->eintraege.size() != b->eintraege.size()) return false;
    const std::string& s = *pfad[i].als_schluessel();
    std::optional<std::size_t> weiter;
    for (std::size_t k = 0; k < a->eintraege.size(); ++k) {
        if (a->eintraege[k].schluessel != b->eintraege[k].schluessel) return false;
        if (!weiter && a->eintraege[k].schluessel == s) {
            weiter = k;
            continue;
        }
        if (!gleich(a->eintraege[k].wert, b->eintraege[k].wert)) return false;
    }
    if (!weiter) return false;
    return gleich_bis_auf(&a->eintraege[*weiter].wert, &b->eintraege[*weiter].wert, pfad, i + 1, pruefe);
}

}  // namespace

bool Dokument::ein_glied_mehr(const Knoten& mit, const Knoten& ohne, std::size_t stelle) {
    if (mit.art != ohne.art || mit.fluss != ohne.fluss) return false;
    if (mit.art == Art::Liste) {
        if (mit.elemente.size() != ohne.elemente.size() + 1 || stelle >= mit.elemente.size()) return false;
        for (std::size_t j = 0; j < ohne.elemente.size(); ++j)
            if (!gleich(ohne.elemente[j], mit.elemente[j < stelle ? j : j + 1])) return false;
        return true;
    }
    if (mit.art != Art::Abbildung || mit.eintraege.size() != ohne.eintraege.size() + 1 || stelle >= mit.eintraege.size())
        return false;
    for (std::size_t j = 0; j < ohne.eintraege.size(); ++j) {
        const Eintrag& x = mit.eintraege[j < stelle ? j : j + 1];
        if (ohne.eintraege[j].schluessel != x.schluessel || !gleich(ohne.eintraege[j].wert, x.wert)) return false;
    }
    return true;
}

std::optional<std::string> Dokument::bestaetigt(std::optional<std::string> neu, const Pfad& ort,
                                                const Pruefung& pruefe) const {
    if (!neu) return std::nullopt;
    // The text is read once and given back from the document that read it (a large text is not copied).
    auto d = Dokument::lesen_als(std::move(*neu), format);
    if (!d || d->mehrere != mehrere || d->anker || d->gesperrt_) return std::nullopt;
    const Knoten* a = wurzel ? &*wurzel : nullptr;
    const Knoten* b = d->wurzel ? &*d->wurzel : nullptr;
    if (!gleich_bis_auf(a, b, ort, 0, pruefe)) return std::nullopt;
    d->wurzel.reset();  // its texts may hold the text, which is then copied instead of handed back
    return std::move(d->text).nehmen();
}

std::optional<std::string> Dokument::json_bestaetigt(std::optional<std::string> neu, const Pfad& pfad,
                                                     const nlohmann::ordered_json& wert) const {
    if (pfad.empty()) return std::nullopt;
    const auto haelt = [&wert](const Knoten& k) {
        const auto w = json_baum::als_wert(k);
        return w && *w == wert;
    };
    if (wurzel && knoten(pfad))
        return bestaetigt(std::move(neu), pfad, [&](const Knoten*, const Knoten* b) { return b && haelt(*b); });
    const std::size_t laenge = wurzel ? vorhandene_laenge(pfad) : 0;
    return bestaetigt(std::move(neu), Pfad(pfad.begin(), pfad.begin() + static_cast<std::ptrdiff_t>(laenge)),
                      neue_schluessel(pfad, laenge, haelt));
}

std::optional<std::string> Dokument::xml_bestaetigt(std::optional<std::string> neu, const Pfad& ort) const {
    const std::size_t laenge = ort.empty() || knoten(ort) ? ort.size() : vorhandene_laenge(ort);
    return bestaetigt(std::move(neu), Pfad(ort.begin(), ort.begin() + static_cast<std::ptrdiff_t>(laenge)),
                      [](const Knoten*, const Knoten* b) { return b != nullptr; });
}

std::size_t Dokument::vorhandene_laenge(const Pfad& pfad) const {
    for (std::size_t l = pfad.size(); l-- > 1;)
        if (knoten(Pfad(pfad.begin(), pfad.begin() + static_cast<std::ptrdiff_t>(l)))) return l;
    return 0;
}

std::string Dokument::spleissen(std::size_t von, std::size_t bis, std::string neu) const {
    const bool block = neu.find('\n') != std::string::npos && neu.find_first_of("|>") != std::string::npos;
    if (bis >= zeichen().size() && !text.ends_with('\n') && block) neu += '\n';
    return ersetzen(von, bis, neu);
}

std::optional<std::string> Dokument::block_vor(std::string wert, std::size_t eltern, std::size_t folgt) const {
    if (!wert.starts_with('|') && !wert.starts_with('>')) return wert;
    const auto kopf_ende = wert.find('\n');
    if (kopf_ende == std::string::npos) return wert;
    // The body's indentation as the reader takes it: from the indicator, else from the first line that
    // holds more than spaces.
    std::size_t ziffer = 0;
    for (std::size_t i = 1; i < kopf_ende && i < 3; ++i)
        if (wert[i] >= '1' && wert[i] <= '9') ziffer = i;
    std::size_t koerper = std::string::npos;
    if (ziffer) {
        koerper = eltern + static_cast<std::size_t>(wert[ziffer] - '0');
    } else {
        for (std::size_t a = kopf_ende + 1; a < wert.size();) {
            auto b = wert.find('\n', a);
            if (b == std::string::npos) b = wert.size();
            const std::string_view z(wert.data() + a, b - a);
            if (z.find_first_not_of(" \r") != std::string_view::npos) {
                koerper = einzug(z);
                break;
            }
            a = b + 1;
        }
    }
    if (koerper == std::string::npos) return wert;
    std::size_t noetig = koerper;
    for (std::size_t l = folgt; l < zeilen.size(); ++l) {
        if (leer_zeile(l)) continue;
        const std::string z = zeilen_text(l);
        const std::size_t e = einzug(z);
        if (e < noetig) break;
        // Only a comment can follow a scalar more deeply indented; anything else is not ours to judge.
        if (!yaml::zeichen::trimmen(z).starts_with('#')) return std::nullopt;
        noetig = e + 1;
    }
    const std::size_t mehr = noetig - koerper;
    if (mehr == 0) return wert;
    if (ziffer) {
        const std::size_t n = static_cast<std::size_t>(wert[ziffer] - '0') + mehr;
        if (n > 9) return std::nullopt;
        wert[ziffer] = static_cast<char>('0' + n);
    }
    return wert.substr(0, kopf_ende) + yaml::intern::einruecken(wert.substr(kopf_ende), mehr);
}

}  // namespace yaml_baum
