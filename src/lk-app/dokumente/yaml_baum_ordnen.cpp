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

// Lines moved by a reorder carry their own line ends, but for the last place of the lines reordered: when the
// text ends there without a line end, the line that lands there gives its line end (the CR of a CR LF) to the
// line that stood there, so that the text ends as it did and every other line keeps its form.
class Zeilenende {
public:
    // `letzte`: the last line of the lines reordered; `zuletzt`: the line that lands there.
    Zeilenende(const Dokument& d, std::size_t letzte, std::size_t zuletzt)
        : letzte_(letzte), zuletzt_(zuletzt),
          tauschen_(letzte + 1 >= d.zeilen.size() && zuletzt != letzte && d.zeilen_sicht(zuletzt).ends_with('\r')) {}
    void anfuegen(std::string& aus, std::size_t zeile, std::string_view text) const {
        if (tauschen_ && zeile == zuletzt_) text.remove_suffix(1);
        aus += text;
        if (tauschen_ && zeile == letzte_) aus += '\r';
    }

private:
    std::size_t letzte_, zuletzt_;
    bool tauschen_;
};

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
    std::vector<Glied> kommentare;
    for (std::size_t l = b->erste; l < b->ende && l < zeilen.size(); ++l) {
        if (in_glied(l) || !freier_kommentar(zeilen_text(l))) continue;
        Glied g{GliedArt::Kommentar, kommentar_text(zeilen_text(l)), 0, l, l};
        while (g.bis + 1 < b->ende && g.bis + 1 < zeilen.size() && !in_glied(g.bis + 1) &&
               freier_kommentar(zeilen_text(g.bis + 1))) {
            ++g.bis;
            g.text += "\n" + kommentar_text(zeilen_text(g.bis));
        }
        l = g.bis;
        kommentare.push_back(std::move(g));
    }
    if (kommentare.empty()) return aus;
    // The entries and items in the tree's order, each block of comments before the first of them that stands
    // below it: a tree read from the text has the text's order, and one whose members traded places where
    // they stand (`glieder_tausch`) keeps its comments where the text has them.
    std::vector<Glied> alle;
    alle.reserve(aus.size() + kommentare.size());
    std::size_t c = 0;
    for (auto& m : aus) {
        while (c < kommentare.size() && kommentare[c].von < m.von) alle.push_back(std::move(kommentare[c++]));
        alle.push_back(std::move(m));
    }
    while (c < kommentare.size()) alle.push_back(std::move(kommentare[c++]));
    return alle;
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
        const auto bis_von = [&](std::size_t j) { return j + 1 < n ? erste[j + 1] - 1 : letzte; };
        const Zeilenende ende(*this, letzte, bis_von(ordnung[n - 1]));
        std::string neu;
        neu.reserve(versatz[zeilen_ende(letzte)] - versatz[zeilen_start(erste[0])]);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) neu += '\n';
            const std::size_t j = ordnung[i];
            for (std::size_t l = erste[j]; l <= bis_von(j); ++l) {
                if (l > erste[j]) neu += '\n';
                ende.anfuegen(neu, l, zeilen_sicht(l));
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
        const Zeilenende ende(*this, g->back().bis, bloecke[ordnung.back()].bis);
        std::string neu;
        neu.reserve(text.size());
        neu.append(text, 0, a);
        bool erste = true;
        for (auto i : ordnung) {
            for (std::size_t l = bloecke[i].von; l <= bloecke[i].bis; ++l) {
                if (!erste) neu += '\n';
                erste = false;
                if (getauscht && l == bloecke[0].von) ende.anfuegen(neu, l, ohne_strich);
                else if (getauscht && l == bloecke[ordnung[0]].eigene) ende.anfuegen(neu, l, mit_strich);
                else ende.anfuegen(neu, l, zeile(l));
            }
        }
        neu.append(text, b, std::string::npos);
        return neu;
    }();
    // A long mapping's members are a list as long as its lines: gone before the new text is read.
    g.reset();
    return bestaetigt(std::move(neuer_text), pfad, [&](const Knoten* a, const Knoten* b) { return umgeordnet(a, b, reihe); });
}

std::optional<Tausch> Dokument::glieder_tausch(const Pfad& pfad, std::size_t stelle) const {
    if (format == Format::Xml || !bearbeitbar()) return std::nullopt;
    const Knoten* k = knoten(pfad);
    if (!k || (k->art != Art::Abbildung && k->art != Art::Liste)) return std::nullopt;
    const bool abbildung = k->art == Art::Abbildung;
    const std::size_t n = abbildung ? k->eintraege.size() : k->elemente.size();
    if (stelle + 1 >= n) return std::nullopt;
    if (format == Format::Json) {
        // The members' own texts, as `json_ordnen` takes them: an object member from its key's quote on.
        auto spanne = [&](std::size_t j) {
            if (abbildung) return std::pair<std::size_t, std::size_t>{k->eintraege[j].schluessel_start, k->eintraege[j].wert.ende};
            return std::pair<std::size_t, std::size_t>{k->elemente[j].start, k->elemente[j].ende};
        };
        const auto x = spanne(stelle), y = spanne(stelle + 1);
        if (!(x.first < x.second && x.second <= y.first && y.first < y.second)) return std::nullopt;
        return Tausch{x.first, x.second, y.first, y.second, std::nullopt, false};
    }
    if (k->fluss) return std::nullopt;
    // A member's own lines, as `glieder` counts them, in characters.
    const std::size_t n_zeichen = zeichen().size();
    auto strecke = [&](std::size_t j) -> std::optional<std::pair<std::size_t, std::size_t>> {
        std::size_t von = 0, bis = 0;
        if (abbildung) {
            const Eintrag& e = k->eintraege[j];
            von = zeile_von(e.schluessel_start);
            bis = std::max(von, letzte_zeile(e.wert));
        } else {
            const Knoten& el = k->elemente[j];
            const auto strich = strich_vor(el);
            if (!strich) return std::nullopt;
            von = zeile_von(*strich);
            bis = std::max(von, letzte_zeile(el));
        }
        return std::pair{std::min(zeilen_start(von), n_zeichen), std::min(zeilen_ende(bis), n_zeichen)};
    };
    const auto x = strecke(stelle), y = strecke(stelle + 1);
    if (!x || !y) return std::nullopt;
    Tausch t{x->first, x->second, y->first, y->second, std::nullopt};
    if (stelle > 0) {
        t.davor = strecke(stelle - 1);
        if (!t.davor) return std::nullopt;
        return t;
    }
    // The first member takes no lines above it along: above it stand at most free comments, a member of their
    // own, which stay where they are. A list item's dash stays on the first line.
    const auto b = bereich(pfad);
    const std::size_t erste = zeile_von(x->first);
    if (!b || erste < b->erste) return std::nullopt;
    for (std::size_t l = b->erste; l < erste; ++l)
        if (!freier_kommentar(zeilen_sicht(l))) return std::nullopt;
    if (const auto strich = strich_vor(*k); strich && !pfad.empty() && zeile_von(*strich) == zeile_von(x->first))
        return std::nullopt;
    return t;
}

bool Dokument::tausch_liest(const Pfad& pfad, std::size_t stelle, std::string_view vorher, std::string_view nachher) const {
    const Knoten* k = knoten(pfad);
    if (format == Format::Xml || !k || (k->fluss && format == Format::Yaml) || (k->art != Art::Abbildung && k->art != Art::Liste))
        return false;
    const bool abbildung = k->art == Art::Abbildung;
    if (stelle + 1 >= (abbildung ? k->eintraege.size() : k->elemente.size())) return false;
    auto liest = [&](std::string_view t, std::size_t a, std::size_t b) {
        // In YAML as it stands, with what follows it; in JSON in the brackets of its kind.
        const auto d = format == Format::Json
                           ? Dokument::lesen_als(std::string(abbildung ? "{" : "[") + std::string(t) + (abbildung ? "}" : "]"), Format::Json)
                           : Dokument::lesen(std::string(t));
        if (!d || !d->wurzel || d->mehrere || !d->bearbeitbar()) return false;
        const Knoten& w = *d->wurzel;
        if (w.art != k->art || w.fluss) return false;
        if (!abbildung)
            return w.elemente.size() == 2 && gleich(w.elemente[0], k->elemente[a]) && gleich(w.elemente[1], k->elemente[b]);
        if (w.eintraege.size() != 2) return false;
        const Eintrag& p = k->eintraege[a];
        const Eintrag& q = k->eintraege[b];
        return w.eintraege[0].schluessel == p.schluessel && gleich(w.eintraege[0].wert, p.wert) &&
               w.eintraege[1].schluessel == q.schluessel && gleich(w.eintraege[1].wert, q.wert);
    };
    return liest(vorher, stelle, stelle + 1) && liest(nachher, stelle + 1, stelle);
}

}  // namespace yaml_baum
