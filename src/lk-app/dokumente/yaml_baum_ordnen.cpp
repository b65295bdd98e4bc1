// Members of a node with their lines, and reordering them by moving whole lines.
#include "lk-app/dokumente/yaml_baum.h"

#include <algorithm>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_baum {

namespace {

std::string kommentar_text(std::string_view zeile) {
    std::string_view t = yaml::zeichen::trimmen(zeile);
    if (t.starts_with('#')) t.remove_prefix(1);
    if (t.starts_with(' ')) t.remove_prefix(1);
    return std::string(t);
}

}  // namespace

std::optional<std::vector<Glied>> Dokument::glieder(const Pfad& pfad) const {
    if (format == Format::Json) return json_baum::glieder(*this, pfad);
    if (format == Format::Xml) return xml_baum::glieder(*this, pfad);
    const Knoten* k = knoten(pfad);
    if (!k) return std::nullopt;
    std::vector<Glied> aus;
    if (k->art == Art::Abbildung && !k->fluss) {
        for (const auto& e : k->eintraege) {
            const std::size_t von = zeile_von(e.schluessel_start);
            aus.push_back(Glied{GliedArt::Schluessel, e.schluessel, 0, von, std::max(von, letzte_zeile(e.wert))});
        }
    } else if (k->art == Art::Liste && !k->fluss) {
        for (std::size_t i = 0; i < k->elemente.size(); ++i) {
            const Knoten& el = k->elemente[i];
            const auto strich = strich_vor(el);
            const std::size_t von = zeile_von(strich ? *strich : el.start);
            aus.push_back(Glied{GliedArt::Index, {}, i, von, std::max(von, letzte_zeile(el))});
        }
    } else if (!k->ist_null()) {
        return std::nullopt;
    }
    const auto b = bereich(pfad);
    if (!b) return std::nullopt;
    // The lines the members cover (marked once: a long mapping has as many members as lines).
    std::vector<char> belegt(b->ende > b->erste ? b->ende - b->erste : 0, 0);
    for (const auto& g : aus)
        for (std::size_t l = std::max(g.von, b->erste); l <= g.bis && l < b->ende; ++l) belegt[l - b->erste] = 1;
    auto in_glied = [&](std::size_t l) { return l >= b->erste && l < b->ende && belegt[l - b->erste]; };
    for (std::size_t l = b->erste; l < b->ende && l < zeilen.size(); ++l) {
        if (in_glied(l) || !freier_kommentar(zeilen_text(l))) continue;
        Glied g{GliedArt::Kommentar, kommentar_text(zeilen_text(l)), 0, l, l};
        while (g.bis + 1 < b->ende && g.bis + 1 < zeilen.size() && !in_glied(g.bis + 1) &&
               freier_kommentar(zeilen_text(g.bis + 1))) {
            ++g.bis;
            g.text += "\n" + kommentar_text(zeilen_text(g.bis));
        }
        l = g.bis;
        aus.push_back(std::move(g));
    }
    std::stable_sort(aus.begin(), aus.end(), [](const Glied& a, const Glied& b) { return a.von < b.von; });
    return aus;
}

bool Dokument::umgeordnet(const Knoten* a, const Knoten* b, const std::vector<std::size_t>& reihe) {
    if (!a || !b || a->art != b->art || a->fluss != b->fluss) return false;
    if (a->art != Art::Liste && a->art != Art::Abbildung) return reihe.empty() && gleich(*a, *b);
    if (a->art == Art::Liste) {
        if (b->elemente.size() != reihe.size()) return false;
        for (std::size_t i = 0; i < reihe.size(); ++i)
            if (!gleich(b->elemente[i], a->elemente[reihe[i]])) return false;
        return true;
    }
    if (b->eintraege.size() != reihe.size()) return false;
    for (std::size_t i = 0; i < reihe.size(); ++i) {
        const Eintrag& x = a->eintraege[reihe[i]];
        if (b->eintraege[i].schluessel != x.schluessel || !gleich(b->eintraege[i].wert, x.wert)) return false;
    }
    return true;
}

std::optional<std::string> Dokument::liste_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const {
    if (format == Format::Json) return json_baum::ordnen(*this, pfad, ordnung);
    if (format == Format::Xml) return xml_baum::ordnen(*this, pfad, ordnung);
    return bestaetigt([&]() -> std::optional<std::string> {
        if (format != Format::Yaml || !bearbeitbar()) return std::nullopt;
        const Knoten* k = knoten(pfad);
        if (!k || k->art != Art::Liste || k->fluss) return std::nullopt;
        const std::size_t n = k->elemente.size();
        if (!yaml::intern::ist_permutation(ordnung, n)) return std::nullopt;
        std::vector<std::size_t> erste;
        for (const auto& el : k->elemente) {
            const auto strich = strich_vor(el);
            if (!strich) return std::nullopt;
            erste.push_back(zeile_von(*strich));
        }
        const std::size_t letzte = letzte_zeile(*k);
        std::vector<std::string> bloecke;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t bis = i + 1 < n ? erste[i + 1] - 1 : letzte;
            std::string b;
            for (std::size_t l = erste[i]; l <= bis; ++l) {
                if (l > erste[i]) b += '\n';
                b += zeilen_text(l);
            }
            bloecke.push_back(std::move(b));
        }
        std::string neu;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) neu += '\n';
            neu += bloecke[ordnung[i]];
        }
        return ersetzen(zeilen_start(erste[0]), zeilen_ende(letzte), neu);
    }(), pfad, [&](const Knoten* a, const Knoten* b) { return umgeordnet(a, b, ordnung); });
}

std::optional<std::string> Dokument::glieder_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const {
    if (format == Format::Json) return json_baum::ordnen(*this, pfad, ordnung);
    if (format == Format::Xml) return xml_baum::ordnen(*this, pfad, ordnung);
    if (format != Format::Yaml || !bearbeitbar()) return std::nullopt;
    const auto g = glieder(pfad);
    if (!g) return std::nullopt;
    const std::size_t n = g->size();
    if (!yaml::intern::ist_permutation(ordnung, n)) return std::nullopt;
    // Entries and items keep their text order among the members: the k-th of them is position k.
    std::vector<std::size_t> platz(n, 0), reihe;
    for (std::size_t i = 0, k = 0; i < n; ++i)
        if ((*g)[i].art != GliedArt::Kommentar) platz[i] = k++;
    for (auto i : ordnung)
        if ((*g)[i].art != GliedArt::Kommentar) reihe.push_back(platz[i]);
    return bestaetigt([&]() -> std::optional<std::string> {
        struct Block {
            std::vector<std::string> zeilen;
            std::size_t eigene = 0;  // index of the member's own first line in the block
        };
        std::vector<Block> bloecke;
        for (std::size_t i = 0; i < n; ++i) {
            Block b;
            const std::size_t von = i == 0 ? (*g)[0].von : (*g)[i - 1].bis + 1;
            for (std::size_t l = von; l <= (*g)[i].bis; ++l) b.zeilen.push_back(zeilen_text(l));
            b.eigene = (*g)[i].von - von;
            bloecke.push_back(std::move(b));
        }
        // In a list item the first member shares the dash line; the dash stays with the first place.
        const Knoten* k = knoten(pfad);
        std::optional<std::size_t> strich;
        if (!pfad.empty() && pfad.back().als_index() && k) strich = strich_vor(*k);
        if (strich && zeile_von(*strich) == (*g)[0].von && ordnung[0] != 0) {
            if ((*g)[ordnung[0]].art == GliedArt::Kommentar) return std::nullopt;
            std::string& alt = bloecke[0].zeilen[0];
            const auto p = alt.find("- ");
            if (p == std::string::npos) return std::nullopt;
            alt.replace(p, 2, "  ");
            Block& neu = bloecke[ordnung[0]];
            std::string& z = neu.zeilen[neu.eigene];
            if (z.size() < p + 2 || z[p] != ' ' || z[p + 1] != ' ') return std::nullopt;
            z.replace(p, 2, "- ");
        }
        std::string neu;
        bool erste = true;
        for (auto i : ordnung) {
            for (const auto& z : bloecke[i].zeilen) {
                if (!erste) neu += '\n';
                erste = false;
                neu += z;
            }
        }
        return ersetzen(zeilen_start((*g)[0].von), zeilen_ende(g->back().bis), neu);
    }(), pfad, [&](const Knoten* a, const Knoten* b) { return umgeordnet(a, b, reihe); });
}

}  // namespace yaml_baum
