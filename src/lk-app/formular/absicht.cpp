#include "lk-app/formular/absicht.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Dokument;
using yaml_baum::Eintrag;
using yaml_baum::Format;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Stil;

Absicht Absicht::setzen(Pfad p, Knoten w) { return {Art::Setzen, std::move(p), std::move(w), {}}; }
Absicht Absicht::anhaengen(Pfad p, Knoten w) { return {Art::Anhaengen, std::move(p), std::move(w), {}}; }
Absicht Absicht::entfernen(Pfad p) { return {Art::Entfernen, std::move(p), {}, {}}; }
Absicht Absicht::ordnen(Pfad p, std::vector<std::size_t> o) { return {Art::Ordnen, std::move(p), {}, std::move(o)}; }
Absicht Absicht::gleich() { return {}; }

namespace {

enum class Sorte : std::uint8_t { Null, Wahr, Ganz, Zahl, Text };

struct Skalarwert {
    Sorte sorte = Sorte::Text;
    std::string text;
    long long ganz = 0;
    double zahl = 0;
};

std::optional<long long> als_ganzzahl(std::string_view t) {
    if (!yaml::ganzzahl64(t)) return std::nullopt;
    if (t.starts_with('+')) t.remove_prefix(1);
    long long v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// What a scalar reads as: YAML plain scalars by the core schema, JSON literals likewise, quoted scalars and
// XML text as text.
Skalarwert lesart(const Knoten& k, Format f) {
    Skalarwert w;
    w.text = k.text;
    if (f == Format::Xml || k.stil != Stil::Schlicht) return w;
    const std::string& t = k.text;
    if (k.ist_null()) {
        w.sorte = Sorte::Null;
        return w;
    }
    if (t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE") {
        w.sorte = Sorte::Wahr;
        w.text = (t[0] == 't' || t[0] == 'T') ? "true" : "false";
        return w;
    }
    if (const auto g = als_ganzzahl(t)) {
        w.sorte = Sorte::Ganz;
        w.ganz = *g;
        return w;
    }
    if (const auto z = yaml::kernzahl(t)) {
        w.sorte = Sorte::Zahl;
        w.zahl = *z;
    }
    return w;
}

bool skalar_gleich(const Knoten& a, Format fa, const Knoten& b, Format fb) {
    const Skalarwert x = lesart(a, fa), y = lesart(b, fb);
    // A whole number written as a float ("2.0") and as an integer ("2") read as the same number.
    auto zahl = [](const Skalarwert& s) { return s.sorte == Sorte::Ganz ? static_cast<double>(s.ganz) : s.zahl; };
    const bool zx = x.sorte == Sorte::Ganz || x.sorte == Sorte::Zahl, zy = y.sorte == Sorte::Ganz || y.sorte == Sorte::Zahl;
    if (zx && zy) {
        if (x.sorte == Sorte::Ganz && y.sorte == Sorte::Ganz) return x.ganz == y.ganz;
        const double p = zahl(x), q = zahl(y);
        return p == q || (std::isnan(p) && std::isnan(q));
    }
    if (x.sorte != y.sorte) return false;
    if (x.sorte == Sorte::Null) return true;
    return x.text == y.text;
}

// The node at the path, for changing.
Knoten* finden(Knoten& wurzel, const Pfad& pfad, std::size_t laenge) {
    Knoten* k = &wurzel;
    for (std::size_t i = 0; i < laenge; ++i) {
        if (const auto* n = pfad[i].als_index()) {
            if (k->art != Art::Liste || *n >= k->elemente.size()) return nullptr;
            k = &k->elemente[*n];
        } else {
            Eintrag* e = nullptr;
            for (auto& x : k->eintraege)
                if (x.schluessel == *pfad[i].als_schluessel()) {
                    e = &x;
                    break;
                }
            if (!e || k->art != Art::Abbildung) return nullptr;
            k = &e->wert;
        }
    }
    return k;
}

// The same, only for reading.
const Knoten* finden(const Knoten& wurzel, const Pfad& pfad, std::size_t laenge) {
    return finden(const_cast<Knoten&>(wurzel), pfad, laenge);
}

bool leer(const Knoten& k) {
    return (k.art == Art::Skalar && k.ist_null()) ||
           ((k.art == Art::Abbildung || k.art == Art::Liste) && k.eintraege.empty() && k.elemente.empty());
}

Knoten abbildung() {
    Knoten k;
    k.art = Art::Abbildung;
    return k;
}

// Sets the value along the path, creating missing keys (at the end of their mapping) and filling empty
// values; gives the length of the path that existed, or nothing when the path cannot be made.
std::optional<std::size_t> einsetzen(std::optional<Knoten>& wurzel, const Pfad& pfad, Knoten wert) {
    if (pfad.empty()) return std::nullopt;
    if (!wurzel) wurzel = abbildung();
    Knoten* k = &*wurzel;
    std::optional<std::size_t> neu_ab;
    for (std::size_t i = 0; i < pfad.size(); ++i) {
        const bool letzter = i + 1 == pfad.size();
        if (const auto* n = pfad[i].als_index()) {
            if (k->art != Art::Liste || *n >= k->elemente.size()) return std::nullopt;
            k = &k->elemente[*n];
        } else {
            if (k->art != Art::Abbildung) {
                if (!leer(*k)) return std::nullopt;
                *k = abbildung();
            }
            Eintrag* e = nullptr;
            for (auto& x : k->eintraege)
                if (x.schluessel == *pfad[i].als_schluessel()) {
                    e = &x;
                    break;
                }
            if (!e) {
                if (!neu_ab) neu_ab = i;
                Eintrag x;
                x.schluessel = *pfad[i].als_schluessel();
                x.wert = letzter ? Knoten{} : abbildung();
                k->eintraege.push_back(std::move(x));
                e = &k->eintraege.back();
            }
            k = &e->wert;
        }
        if (letzter) *k = std::move(wert);
    }
    return neu_ab.value_or(pfad.size());
}

// A key that the edit added goes to the end of its mapping, where `einsetzen` put it: a new key may be
// placed anywhere among its siblings (its insertion place, a revived commented-out entry).
void neuen_schluessel_ans_ende(Knoten& wurzel, const Pfad& pfad, std::size_t neu_ab) {
    if (neu_ab >= pfad.size()) return;
    Knoten* eltern = finden(wurzel, pfad, neu_ab);
    if (!eltern || eltern->art != Art::Abbildung) return;
    auto& e = eltern->eintraege;
    for (std::size_t i = 0; i < e.size(); ++i)
        if (e[i].schluessel == *pfad[neu_ab].als_schluessel()) {
            std::rotate(e.begin() + i, e.begin() + i + 1, e.end());
            return;
        }
}

bool entfernt(Knoten& wurzel, const Pfad& pfad) {
    Knoten* eltern = finden(wurzel, pfad, pfad.size() - 1);
    if (!eltern) return false;
    if (const auto* n = pfad.back().als_index()) {
        if (eltern->art != Art::Liste || *n >= eltern->elemente.size()) return false;
        eltern->elemente.erase(eltern->elemente.begin() + *n);
        return true;
    }
    if (eltern->art != Art::Abbildung) return false;
    for (std::size_t i = 0; i < eltern->eintraege.size(); ++i)
        if (eltern->eintraege[i].schluessel == *pfad.back().als_schluessel()) {
            eltern->eintraege.erase(eltern->eintraege.begin() + i);
            return true;
        }
    return false;
}

// An empty collection, an empty value and a missing one are the same to the reader's eye after the
// last member went: the old parent left empty is compared in the form the new text gives it.
void leere_angleichen(std::optional<Knoten>& soll, std::optional<Knoten>& ist, const Pfad& eltern) {
    if (!soll) return;
    Knoten* s = finden(*soll, eltern, eltern.size());
    if (!s || !leer(*s)) return;
    const Knoten* i = ist ? finden(*ist, eltern, eltern.size()) : nullptr;
    if (i && leer(*i)) {
        *s = *i;
        return;
    }
    if (!i && !eltern.empty() && eltern.back().als_schluessel()) entfernt(*soll, eltern);
    if (!i && eltern.empty()) soll.reset();
}

// The members of one node, the first `n` of `a` and of `b`, in the order `ordnung` in `b` (a permutation).
bool umgeordnet_gleich(const Knoten& a, const Knoten& b, Format f, const std::vector<std::size_t>& ordnung) {
    const bool liste = a.art == Art::Liste;
    if (!liste && a.art != Art::Abbildung) return false;
    const std::size_t n = liste ? a.elemente.size() : a.eintraege.size();
    if (ordnung.size() != n || (liste ? b.elemente.size() : b.eintraege.size()) != n) return false;
    std::vector<bool> gesehen(n);
    for (auto i : ordnung) {
        if (i >= n || gesehen[i]) return false;
        gesehen[i] = true;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (liste) {
            if (!wert_gleich(a.elemente[ordnung[k]], f, b.elemente[k], f)) return false;
        } else if (a.eintraege[ordnung[k]].schluessel != b.eintraege[k].schluessel ||
                   !wert_gleich(a.eintraege[ordnung[k]].wert, f, b.eintraege[k].wert, f)) {
            return false;
        }
    }
    return true;
}

// `b` is `a` with the members of the node at `pfad` (from step `i` on) in the order `ordnung`, everything else
// alike. Neither tree is copied: a long document's take hundreds of MB.
bool geordnet_gleich(const Knoten& a, const Knoten& b, Format f, const Pfad& pfad, std::size_t i,
                     const std::vector<std::size_t>& ordnung) {
    if (a.art != b.art) return false;
    if (i == pfad.size()) return umgeordnet_gleich(a, b, f, ordnung);
    // The member the path goes on in (the first of its key, as `finden` takes it); the others alike.
    const bool liste = a.art == Art::Liste;
    std::size_t weiter = 0;
    if (const auto* n = pfad[i].als_index()) {
        if (!liste || *n >= a.elemente.size()) return false;
        weiter = *n;
    } else {
        if (a.art != Art::Abbildung) return false;
        const auto* s = pfad[i].als_schluessel();
        const auto it = std::find_if(a.eintraege.begin(), a.eintraege.end(), [&](const Eintrag& e) { return e.schluessel == *s; });
        if (it == a.eintraege.end()) return false;
        weiter = static_cast<std::size_t>(it - a.eintraege.begin());
    }
    const std::size_t n = liste ? a.elemente.size() : a.eintraege.size();
    if ((liste ? b.elemente.size() : b.eintraege.size()) != n) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (!liste && a.eintraege[k].schluessel != b.eintraege[k].schluessel) return false;
        const Knoten& x = liste ? a.elemente[k] : a.eintraege[k].wert;
        const Knoten& y = liste ? b.elemente[k] : b.eintraege[k].wert;
        if (k == weiter ? !geordnet_gleich(x, y, f, pfad, i + 1, ordnung) : !wert_gleich(x, f, y, f)) return false;
    }
    return true;
}

// `b` is `a` with the intent's value set at its path from step `i` on, as `einsetzen` sets it, everything else alike:
// an empty value on the way becomes a mapping, a missing key is made (in `b` it may stand anywhere among its
// siblings) and so is what lies below it (`a` none). An adjusted value's object is judged by the value alone (read
// as YAML): its schema branches may have changed the rest of it. Neither tree is copied: a long document's take
// hundreds of MB.
bool gesetzt_gleich(const Knoten* a, const Knoten& b, Format f, const Absicht& x, std::size_t i) {
    const Pfad& p = x.pfad;
    if (i == p.size()) return wert_gleich(x.wert, f, b, f);
    const bool objekt = x.art == Absicht::Art::Angeglichen && i + 1 == p.size();
    if (const auto* n = p[i].als_index()) {
        if (!a || a->art != Art::Liste || *n >= a->elemente.size() || b.art != Art::Liste) return false;
        if (objekt) return *n < b.elemente.size() && wert_gleich(b.elemente[*n], f, x.wert, Format::Yaml);
        if (b.elemente.size() != a->elemente.size()) return false;
        for (std::size_t k = 0; k < b.elemente.size(); ++k)
            if (k == *n ? !gesetzt_gleich(&a->elemente[k], b.elemente[k], f, x, i + 1)
                        : !wert_gleich(a->elemente[k], f, b.elemente[k], f))
                return false;
        return true;
    }
    const std::string& s = *p[i].als_schluessel();
    if (a && a->art != Art::Abbildung) {
        if (!leer(*a)) return false;
        a = nullptr;  // a mapping made of it holds the key alone, as one made on the way
    }
    if (b.art != Art::Abbildung) return false;
    if (objekt) {
        const Eintrag* e = b.eintrag(s);
        return e && wert_gleich(e->wert, f, x.wert, Format::Yaml);
    }
    const std::size_t n = a ? a->eintraege.size() : 0;
    std::size_t da = n;
    for (std::size_t k = 0; k < n && da == n; ++k)
        if (a->eintraege[k].schluessel == s) da = k;
    if (da < n) {
        if (b.eintraege.size() != n) return false;
        for (std::size_t k = 0; k < n; ++k)
            if (a->eintraege[k].schluessel != b.eintraege[k].schluessel ||
                (k == da ? !gesetzt_gleich(&a->eintraege[k].wert, b.eintraege[k].wert, f, x, i + 1)
                         : !wert_gleich(a->eintraege[k].wert, f, b.eintraege[k].wert, f)))
                return false;
        return true;
    }
    // The key is new: the first of its name in `b`, the others as in `a`.
    if (b.eintraege.size() != n + 1) return false;
    std::size_t neu = n + 1;
    for (std::size_t k = 0; k <= n && neu > n; ++k)
        if (b.eintraege[k].schluessel == s) neu = k;
    if (neu > n) return false;
    for (std::size_t k = 0, m = 0; k <= n; ++k) {
        if (k == neu) continue;
        if (a->eintraege[m].schluessel != b.eintraege[k].schluessel || !wert_gleich(a->eintraege[m].wert, f, b.eintraege[k].wert, f))
            return false;
        ++m;
    }
    return gesetzt_gleich(nullptr, b.eintraege[neu].wert, f, x, i + 1);
}

bool wurzeln_gleich(const std::optional<Knoten>& a, Format fa, const std::optional<Knoten>& b, Format fb) {
    if (!a || !b) return !a && !b;
    return wert_gleich(*a, fa, *b, fb);
}

}  // namespace

bool wert_gleich(const Knoten& a, Format fa, const Knoten& b, Format fb) {
    if (a.art != b.art) {
        // An empty value reads as null whether it is written as nothing or as an empty scalar.
        return false;
    }
    switch (a.art) {
    case Art::Skalar: return skalar_gleich(a, fa, b, fb);
    case Art::Null: return true;
    case Art::Liste:
        if (a.elemente.size() != b.elemente.size()) return false;
        for (std::size_t i = 0; i < a.elemente.size(); ++i)
            if (!wert_gleich(a.elemente[i], fa, b.elemente[i], fb)) return false;
        return true;
    case Art::Abbildung:
        // Records still waiting on the same bytes will read alike: a move's check builds only what it moved.
        if (fa == fb && a.eintraege.gleich_wartend(b.eintraege)) return true;
        if (a.eintraege.size() != b.eintraege.size()) return false;
        for (std::size_t i = 0; i < a.eintraege.size(); ++i)
            if (a.eintraege[i].schluessel != b.eintraege[i].schluessel ||
                !wert_gleich(a.eintraege[i].wert, fa, b.eintraege[i].wert, fb))
                return false;
        return true;
    }
    return false;
}

std::optional<Knoten> wert_aus(std::string_view yaml_text) {
    auto d = Dokument::lesen(std::string(yaml_text) + "\n");
    if (!d || d->mehrere || d->anker) return std::nullopt;
    if (!d->wurzel) {
        Knoten k;
        k.art = Art::Skalar;
        return k;  // nothing written: an empty value
    }
    return std::move(*d->wurzel);
}

bool liest_als(const Dokument& alt, std::string_view neu, const Absicht& a) {
    const auto gelesen = Dokument::lesen_als(neu, alt.format);
    return gelesen && liest_als(alt, *gelesen, a);
}

bool liest_als(const Dokument& alt, const Dokument& neu, const Absicht& a) {
    if (neu.format != alt.format || neu.mehrere != alt.mehrere) return false;
    const Format f = alt.format;

    if (f == Format::Xml) {
        // The XML edits check the rest of the tree themselves (an element's shape follows its whole
        // content); here the value must be what was meant. The tree is only read.
        if (a.art != Absicht::Art::Setzen && a.art != Absicht::Art::Angeglichen) return true;
        const Knoten* k = neu.wurzel ? finden(*neu.wurzel, a.pfad, a.pfad.size()) : nullptr;
        if (!k) return false;
        if (k->art == Art::Skalar) return k->text == a.wert.text;
        const Eintrag* t = k->eintrag("#text");
        return t && t->wert.art == Art::Skalar && t->wert.text == a.wert.text;
    }

    // The trees are compared as they stand where the intent changes nothing in them, else copies of them are
    // made to match.
    if (a.art == Absicht::Art::Gleich) return wurzeln_gleich(alt.wurzel, f, neu.wurzel, f);
    if (a.art == Absicht::Art::Ordnen)
        return alt.wurzel && neu.wurzel && geordnet_gleich(*alt.wurzel, *neu.wurzel, f, a.pfad, 0, a.ordnung);
    if (a.art == Absicht::Art::Setzen || a.art == Absicht::Art::Angeglichen)
        return !a.pfad.empty() && neu.wurzel && gesetzt_gleich(alt.wurzel ? &*alt.wurzel : nullptr, *neu.wurzel, f, a, 0);
    std::optional<Knoten> ist = neu.wurzel;
    std::optional<Knoten> soll = alt.wurzel;
    switch (a.art) {
    case Absicht::Art::Gleich:
    case Absicht::Art::Ordnen:
    case Absicht::Art::Setzen:
    case Absicht::Art::Angeglichen: break;
    case Absicht::Art::Anhaengen: {
        Knoten* liste = soll ? finden(*soll, a.pfad, a.pfad.size()) : nullptr;
        if (liste && liste->art == Art::Liste) {
            liste->elemente.push_back(a.wert);
        } else {
            Knoten l;
            l.art = Art::Liste;
            l.elemente.push_back(a.wert);
            const auto neu_ab = einsetzen(soll, a.pfad, std::move(l));
            if (!neu_ab) return false;
            if (ist) neuen_schluessel_ans_ende(*ist, a.pfad, *neu_ab);
        }
        break;
    }
    case Absicht::Art::Entfernen: {
        if (!soll || a.pfad.empty() || !entfernt(*soll, a.pfad)) return false;
        leere_angleichen(soll, ist, Pfad(a.pfad.begin(), a.pfad.end() - 1));
        break;
    }
    }
    return wurzeln_gleich(soll, f, ist, f);
}

}  // namespace yaml_formular
