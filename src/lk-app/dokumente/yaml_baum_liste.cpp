// Appending list items and removing nodes.
#include "lk-app/dokumente/yaml_baum.h"

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_baum {

using yaml::intern::einruecken;

namespace {

// The item at dash column d: "- " and the first line, the further lines two columns right of the dash.
// The first line's own continuation lines (a block scalar's body, a quoted text going on) belong to the
// node that owns them: the dash when the line is a value of its own, else the key or inner dash at d + 2.
std::string posten_text(const std::vector<std::string>& zeilen, std::size_t d) {
    // An item that is one block scalar over several given lines (its lines handed over one by one): every
    // line belongs to the dash, so that an indentation indicator counts from it as written.
    if (zeilen.size() > 1) {
        std::string ganz;
        for (std::size_t i = 0; i < zeilen.size(); ++i) ganz += (i ? "\n" : "") + zeilen[i];
        auto wert = Dokument::lesen(ganz + "\n");
        if (wert && wert->wurzel && wert->wurzel->art == Art::Skalar && wert->wurzel->stil == Stil::Block)
            return std::string(d, ' ') + "- " + einruecken(ganz, d);
    }
    std::size_t eigner = d + 2;
    if (zeilen[0].find('\n') != std::string::npos) {
        auto erste = Dokument::lesen(zeilen[0] + "\n");
        if (erste && erste->wurzel && (erste->wurzel->art == Art::Skalar || erste->wurzel->fluss)) eigner = d;
    }
    std::string aus(d, ' ');
    aus += "- " + einruecken(zeilen[0], eigner);
    for (std::size_t i = 1; i < zeilen.size(); ++i) aus += "\n" + std::string(d + 2, ' ') + einruecken(zeilen[i], d + 2);
    return aus;
}

constexpr std::string_view PLATZHALTER = "__lk_liste__";

}  // namespace

std::optional<std::string> Dokument::anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen_neu) const {
    switch (format) {
    case Format::Yaml: {
        if (zeilen_neu.empty() || !bearbeitbar()) return std::nullopt;
        // What the item means is read from its lines on their own: read as a list item, a scalar whose
        // indentation indicator counts from the dash would be judged by the same mistake it makes.
        std::string allein;
        for (std::size_t i = 0; i < zeilen_neu.size(); ++i) allein += (i ? "\n" : "") + zeilen_neu[i];
        auto probe = Dokument::lesen(allein + "\n");
        if (!probe || !probe->wurzel || probe->mehrere || probe->anker) return std::nullopt;
        const Knoten posten = *probe->wurzel;
        auto neue_liste = [&](const Knoten& k) {
            return k.art == Art::Liste && !k.fluss && k.elemente.size() == 1 && gleich(k.elemente[0], posten);
        };
        if (knoten(pfad)) {
            return bestaetigt(anhaengen_yaml(pfad, zeilen_neu), pfad, [&](const Knoten* a, const Knoten* b) {
                if (!b) return false;
                if (!a || a->art != Art::Liste || a->fluss) return neue_liste(*b);
                return ein_glied_mehr(*b, *a, a->elemente.size()) && gleich(b->elemente.back(), posten);
            });
        }
        const std::size_t laenge = vorhandene_laenge(pfad);
        return bestaetigt(anhaengen_yaml(pfad, zeilen_neu),
                          Pfad(pfad.begin(), pfad.begin() + static_cast<std::ptrdiff_t>(laenge)),
                          neue_schluessel(pfad, laenge, neue_liste));
    }
    case Format::Json: return json_baum::anhaengen(*this, pfad, zeilen_neu);
    case Format::Xml: break;
    }
    return xml_baum::anhaengen(*this, pfad, zeilen_neu);
}

std::optional<std::string> Dokument::anhaengen_yaml(const Pfad& pfad, const std::vector<std::string>& zeilen_neu) const {
    if (zeilen_neu.empty() || !bearbeitbar()) return std::nullopt;
    auto neu_lesen = [&](const std::optional<std::string>& t) -> std::optional<std::string> {
        if (!t) return std::nullopt;
        auto d = Dokument::lesen(*t);
        if (!d) return std::nullopt;
        return d->anhaengen_yaml(pfad, zeilen_neu);
    };

    const Knoten* k = knoten(pfad);
    if (k && k->art == Art::Liste && !k->fluss) {
        const auto strich = strich_vor(k->elemente.front());
        if (!strich) return std::nullopt;
        const std::size_t pos = zeilen_ende(letzte_zeile(*k));
        return spleissen(pos, pos, "\n" + posten_text(zeilen_neu, spalte(*strich)));
    }
    if (k && k->art == Art::Liste) {
        if (!k->elemente.empty()) return std::nullopt;
        std::size_t a = k->start;
        while (a > zeilen_start(zeile_von(k->start)) && zeichen()[a - 1] == ' ') --a;
        const std::string ohne = ersetzen(a, k->ende, "");
        auto d = Dokument::lesen(ohne);
        if (!d) return std::nullopt;
        const Knoten* danach = d->knoten(pfad);
        if (danach && !danach->ist_null()) return std::nullopt;
        return d->anhaengen_yaml(pfad, zeilen_neu);
    }
    if (k && !k->ist_null()) return std::nullopt;

    if (pfad.empty() || !pfad.back().als_schluessel()) return std::nullopt;
    const std::string& schluessel = *pfad.back().als_schluessel();
    const Pfad eltern(pfad.begin(), pfad.end() - 1);
    const Knoten* p = knoten(eltern);
    if (wurzel && p && p->art == Art::Abbildung && p->eintrag(schluessel)) {
        if (p->fluss) return std::nullopt;
        const Eintrag* e = p->eintrag(schluessel);
        // A null word with a width would stay in front of the new list: it goes first.
        if (e->wert.start < e->wert.ende) return neu_lesen(nullwort_weg(e->wert));
        const std::size_t pos = zeilen_ende(zeile_von(e->schluessel_start));
        return spleissen(pos, pos, "\n" + posten_text(zeilen_neu, spalte(e->schluessel_start) + 2));
    }
    const auto mit_platzhalter = setzen(pfad, PLATZHALTER);
    if (!mit_platzhalter) return std::nullopt;
    auto d = Dokument::lesen(*mit_platzhalter);
    if (!d) return std::nullopt;
    const Knoten* p2 = d->knoten(eltern);
    const Eintrag* e = p2 ? p2->eintrag(schluessel) : nullptr;
    if (!e || e->wert.art != Art::Skalar || e->wert.text != PLATZHALTER) return std::nullopt;
    std::size_t a = e->wert.start;
    if (a > 0 && d->zeichen()[a - 1] == ' ') --a;
    return d->spleissen(a, e->wert.ende, "\n" + posten_text(zeilen_neu, d->spalte(e->schluessel_start) + 2));
}

std::optional<std::string> Dokument::entfernen(const Pfad& pfad) const {
    if (pfad.empty()) return std::nullopt;
    if (format == Format::Xml) return xml_bestaetigt(xml_baum::entfernen(*this, pfad), Pfad(pfad.begin(), pfad.end() - 1));
    if (format == Format::Yaml && !bearbeitbar()) return std::nullopt;
    // The parent without the removed member; without its only member it is empty, or gone.
    auto ohne = [&](const Knoten* a, const Knoten* b) {
        if (!a) return false;
        const std::size_t n = a->elemente.size() + a->eintraege.size();
        if (n == 1) return !b || b->ist_null() || ((b->art == Art::Liste || b->art == Art::Abbildung) &&
                                                   b->elemente.empty() && b->eintraege.empty());
        if (!b) return false;
        std::size_t stelle = 0;
        if (const auto* i = pfad.back().als_index()) {
            stelle = *i;
        } else {
            while (stelle < a->eintraege.size() && a->eintraege[stelle].schluessel != *pfad.back().als_schluessel())
                ++stelle;
        }
        return ein_glied_mehr(*a, *b, stelle);
    };
    return bestaetigt([&]() -> std::optional<std::string> {
        if (format == Format::Json) return json_baum::entfernen(*this, pfad);
        const Knoten* p = knoten(Pfad(pfad.begin(), pfad.end() - 1));
        if (!p || p->fluss) return std::nullopt;
        std::size_t t = 0;
        const Knoten* weg = nullptr;
        const Eintrag* naechster = nullptr;
        bool ist_schluessel = false;
        if (const auto* i = pfad.back().als_index()) {
            if (p->art != Art::Liste || *i >= p->elemente.size()) return std::nullopt;
            weg = &p->elemente[*i];
            const auto strich = strich_vor(*weg);
            if (!strich) return std::nullopt;
            t = *strich;
        } else {
            if (p->art != Art::Abbildung) return std::nullopt;
            const std::string& s = *pfad.back().als_schluessel();
            for (std::size_t i = 0; i < p->eintraege.size(); ++i) {
                if (p->eintraege[i].schluessel != s) continue;
                weg = &p->eintraege[i].wert;
                t = p->eintraege[i].schluessel_start;
                if (i + 1 < p->eintraege.size()) naechster = &p->eintraege[i + 1];
                break;
            }
            if (!weg) return std::nullopt;
            ist_schluessel = true;
        }
        const std::size_t u = zeile_von(t);
        const std::size_t w = std::max(u, letzte_zeile(*weg));
        const std::size_t o = w + 1 < zeilen.size() ? zeilen_start(w + 1) : zeichen().size();
        bool strich_davor = false, nur_raum = true;
        for (std::size_t i = zeilen_start(u); i < t; ++i) {
            if (zeichen()[i] == '-') strich_davor = true;
            if (zeichen()[i] != ' ') nur_raum = false;
        }
        if (ist_schluessel && strich_davor) {
            if (naechster) return ersetzen(t, naechster->schluessel_start, "");
            return ersetzen(t, o, "{}\n");
        }
        // Something else before the node on its line (a dash of an outer item) would go with the line.
        if (!nur_raum) return std::nullopt;
        return ersetzen(zeilen_start(u), o, "");
    }(), Pfad(pfad.begin(), pfad.end() - 1), ohne);
}

}  // namespace yaml_baum
