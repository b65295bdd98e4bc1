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
        aus.reserve(k->eintraege.size());  // a long mapping's list, not twice its size while it grows
        for (const auto& e : k->eintraege) {
            const std::size_t von = zeile_von(e.schluessel_start);
            aus.push_back(Glied{GliedArt::Schluessel, e.schluessel, 0, von, std::max(von, letzte_zeile(e.wert))});
        }
    } else if (k->art == Art::Liste && !k->fluss) {
        aus.reserve(k->elemente.size());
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
        // Each item's lines, from its dash to the next one's, taken from the text as they stand.
        const auto zeile = [this](std::size_t l) { return zeilen_sicht(l); };
        std::string neu;
        neu.reserve(versatz[zeilen_ende(letzte)] - versatz[zeilen_start(erste[0])]);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) neu += '\n';
            const std::size_t j = ordnung[i];
            const std::size_t bis = j + 1 < n ? erste[j + 1] - 1 : letzte;
            for (std::size_t l = erste[j]; l <= bis; ++l) {
                if (l > erste[j]) neu += '\n';
                neu += zeile(l);
            }
        }
        return ersetzen(zeilen_start(erste[0]), zeilen_ende(letzte), neu);
    }(), pfad, [&](const Knoten* a, const Knoten* b) { return umgeordnet(a, b, ordnung); });
}

std::optional<std::string> Dokument::glieder_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const {
    if (format == Format::Json) return json_baum::ordnen(*this, pfad, ordnung);
    if (format == Format::Xml) return xml_baum::ordnen(*this, pfad, ordnung);
    if (format != Format::Yaml || !bearbeitbar()) return std::nullopt;
    auto g = glieder(pfad);
    if (!g) return std::nullopt;
    const std::size_t n = g->size();
    if (!yaml::intern::ist_permutation(ordnung, n)) return std::nullopt;
    // Entries and items keep their text order among the members: the k-th of them is position k.
    std::vector<std::size_t> reihe;
    {
        std::vector<std::size_t> platz(n, 0);
        for (std::size_t i = 0, k = 0; i < n; ++i)
            if ((*g)[i].art != GliedArt::Kommentar) platz[i] = k++;
        for (auto i : ordnung)
            if ((*g)[i].art != GliedArt::Kommentar) reihe.push_back(platz[i]);
    }
    auto neuer_text = [&]() -> std::optional<std::string> {
        // Each member's lines (comment lines above it included), taken from the text as they stand; a long
        // mapping's would be millions of small strings.
        struct Block {
            std::size_t von = 0, bis = 0;  // lines
            std::size_t eigene = 0;        // the member's own first line
        };
        std::vector<Block> bloecke(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t von = i == 0 ? (*g)[0].von : (*g)[i - 1].bis + 1;
            bloecke[i] = Block{von, (*g)[i].bis, (*g)[i].von};
        }
        const auto zeile = [this](std::size_t l) { return zeilen_sicht(l); };
        // In a list item the first member shares the dash line; the dash stays with the first place.
        const Knoten* k = knoten(pfad);
        std::optional<std::size_t> strich;
        if (!pfad.empty() && pfad.back().als_index() && k) strich = strich_vor(*k);
        std::string ohne_strich, mit_strich;  // the first line and the new first member's own line, changed
        const bool getauscht = strich && zeile_von(*strich) == (*g)[0].von && ordnung[0] != 0;
        if (getauscht) {
            if ((*g)[ordnung[0]].art == GliedArt::Kommentar) return std::nullopt;
            ohne_strich = zeile(bloecke[0].von);
            const auto p = ohne_strich.find("- ");
            if (p == std::string::npos) return std::nullopt;
            ohne_strich.replace(p, 2, "  ");
            mit_strich = zeile(bloecke[ordnung[0]].eigene);
            if (mit_strich.size() < p + 2 || mit_strich[p] != ' ' || mit_strich[p + 1] != ' ') return std::nullopt;
            mit_strich.replace(p, 2, "- ");
        }
        // The new text is written whole here, not the members' lines first and then the text around them: a
        // long mapping's lines are nearly all of it.
        const std::size_t n_zeichen = zeichen().size();
        const std::size_t a = versatz[std::min(zeilen_start((*g)[0].von), n_zeichen)];
        const std::size_t b = versatz[std::min(zeilen_ende(g->back().bis), n_zeichen)];
        std::string neu;
        neu.reserve(text.size());
        neu.append(text, 0, a);
        bool erste = true;
        for (auto i : ordnung) {
            for (std::size_t l = bloecke[i].von; l <= bloecke[i].bis; ++l) {
                if (!erste) neu += '\n';
                erste = false;
                if (getauscht && l == bloecke[0].von) neu += ohne_strich;
                else if (getauscht && l == bloecke[ordnung[0]].eigene) neu += mit_strich;
                else neu += zeile(l);
            }
        }
        neu.append(text, b, std::string::npos);
        return neu;
    }();
    // A long mapping's members are a list as long as its lines: gone before the new text is read.
    g.reset();
    return bestaetigt(std::move(neuer_text), pfad, [&](const Knoten* a, const Knoten* b) { return umgeordnet(a, b, reihe); });
}

}  // namespace yaml_baum
