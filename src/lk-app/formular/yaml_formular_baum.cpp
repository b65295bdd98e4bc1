#include "lk-app/formular/yaml_formular_baum.h"

#include <QVariant>
#include <QWidget>

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "lk-app/formular/yaml_formular_ordnung.h"
#include "lk-app/seiten/trenner.h"
#include "lk-vfs/lib.h"

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

bool ist_abschnitt(const Knoten& k) { return (k.art == Art::Abbildung || k.art == Art::Liste) && !k.fluss; }

// The first 23 characters and "…" when the text has more than 24.
std::string kuerzen(const std::string& s) {
    std::size_t n = 0, schnitt = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        if (n == 23) schnitt = i;
        i += lk_vfs::utf8_zeichen_bei(s, i).laenge;
    }
    if (n <= 24) return s;
    return s.substr(0, schnitt) + "…";
}

std::string_view trimmen(std::string_view s) { return lk_vfs::ohne_leerraum(s); }

}  // namespace

void baum_sammeln(const Knoten& k, Pfad& pfad, std::size_t tiefe, std::vector<Baumzeile>& zeilen) {
    if (k.fluss) return;
    const std::string einzug(4 * tiefe, ' ');
    if (k.art == Art::Abbildung) {
        std::vector<const yaml_baum::Eintrag*> eintraege;
        eintraege.reserve(k.eintraege.size());
        for (const auto& e : k.eintraege) eintraege.push_back(&e);
        ordnen(eintraege, [](const yaml_baum::Eintrag* e) { return e->schluessel; });
        for (const auto* e : eintraege) {
            if (!ist_abschnitt(e->wert)) continue;
            pfad.push_back(Teil::schluessel(e->schluessel));
            zeilen.push_back({pfad, einzug + e->schluessel});
            baum_sammeln(e->wert, pfad, tiefe + 1, zeilen);
            pfad.pop_back();
        }
    } else if (k.art == Art::Liste) {
        for (std::size_t i = 0; i < k.elemente.size(); ++i) {
            const Knoten& el = k.elemente[i];
            if (!ist_abschnitt(el)) continue;
            pfad.push_back(Teil::index(i));
            const std::string kurz = kuerzen(zusammenfassung(el));
            zeilen.push_back({pfad, trenner_anzeige(el) ? einzug + kurz : fmt::format("{}[{}] {}", einzug, i + 1, kurz)});
            baum_sammeln(el, pfad, tiefe + 1, zeilen);
            pfad.pop_back();
        }
    }
}

namespace {

// The rows below a node, counted first so that a long list of rows is made at its size at once (grown, it
// would take its size two and a half times over while it grows, and keep that).
std::size_t abschnitte_unter(const Knoten& k) {
    if (k.fluss) return 0;
    std::size_t n = 0;
    if (k.art == Art::Abbildung) {
        for (const auto& e : k.eintraege)
            if (ist_abschnitt(e.wert)) n += 1 + abschnitte_unter(e.wert);
    } else if (k.art == Art::Liste) {
        for (const auto& el : k.elemente)
            if (ist_abschnitt(el)) n += 1 + abschnitte_unter(el);
    }
    return n;
}

}  // namespace

Baumliste Baumliste::sammeln(const Knoten& wurzel, std::uint8_t sortierung) {
    Baumliste l;
    l.wurzel_ = &wurzel;
    l.sortierung_ = sortierung;
    l.zeilen_.reserve(abschnitte_unter(wurzel));
    l.sammeln_unter(wurzel, KEINE, 1);
    l.zeilen_.shrink_to_fit();
    return l;
}

void Baumliste::sammeln_unter(const Knoten& k, std::uint32_t eltern, std::uint16_t tiefe) {
    if (k.fluss) return;
    if (zeilen_.size() >= KEINE - 1) throw std::length_error("Baumliste: zu viele Abschnitte");
    if (k.art == Art::Abbildung) {
        std::vector<std::uint32_t> reihe;
        for (std::uint32_t i = 0; i < k.eintraege.size(); ++i)
            if (ist_abschnitt(k.eintraege[i].wert)) reihe.push_back(i);
        if ((sortierung_ == 1 || sortierung_ == 2) && reihe.size() > 1) {
            std::vector<std::string> schluessel;
            schluessel.reserve(reihe.size());
            for (const auto i : reihe) schluessel.emplace_back(k.eintraege[i].schluessel.view());
            std::vector<std::uint32_t> sortiert;
            sortiert.reserve(reihe.size());
            for (const std::size_t j : reihenfolge(schluessel, sortierung_)) sortiert.push_back(reihe[j]);
            reihe = std::move(sortiert);
        }
        for (const auto i : reihe) {
            const auto hier = static_cast<std::uint32_t>(zeilen_.size());
            zeilen_.push_back({&k.eintraege[i].wert, eltern, i, tiefe, false});
            sammeln_unter(k.eintraege[i].wert, hier, static_cast<std::uint16_t>(tiefe + 1));
        }
    } else if (k.art == Art::Liste) {
        for (std::uint32_t i = 0; i < k.elemente.size(); ++i) {
            if (!ist_abschnitt(k.elemente[i])) continue;
            const auto hier = static_cast<std::uint32_t>(zeilen_.size());
            zeilen_.push_back({&k.elemente[i], eltern, i, tiefe, true});
            sammeln_unter(k.elemente[i], hier, static_cast<std::uint16_t>(tiefe + 1));
        }
    }
}

Pfad Baumliste::pfad(std::size_t i) const {
    Pfad p;
    for (std::uint32_t z = static_cast<std::uint32_t>(i); z != KEINE; z = zeilen_[z].eltern) {
        const Zeile& r = zeilen_[z];
        if (r.index) {
            p.push_back(Teil::index(r.schritt));
        } else {
            const Knoten& oben = r.eltern == KEINE ? *wurzel_ : *zeilen_[r.eltern].knoten;
            p.push_back(Teil::schluessel(oben.eintraege[r.schritt].schluessel.str()));
        }
    }
    std::reverse(p.begin(), p.end());
    return p;
}

std::string Baumliste::titel(std::size_t i) const {
    const Zeile& r = zeilen_[i];
    const std::string einzug(4 * std::size_t{r.tiefe}, ' ');
    if (!r.index) {
        const Knoten& oben = r.eltern == KEINE ? *wurzel_ : *zeilen_[r.eltern].knoten;
        return einzug + oben.eintraege[r.schritt].schluessel.str();
    }
    const std::string kurz = kuerzen(zusammenfassung(*r.knoten));
    return trenner_anzeige(*r.knoten) ? einzug + kurz : fmt::format("{}[{}] {}", einzug, r.schritt + 1, kurz);
}

std::optional<std::size_t> Baumliste::zeile_von(const Knoten* k) const {
    for (std::size_t i = 0; i < zeilen_.size(); ++i)
        if (zeilen_[i].knoten == k) return i;
    return std::nullopt;
}

std::string zusammenfassung(const Knoten& k) {
    if (auto t = trenner_anzeige(k)) return *t;
    switch (k.art) {
    case Art::Abbildung:
        for (const auto& e : k.eintraege) {
            if (e.wert.art != Art::Skalar || e.wert.text.empty()) continue;
            if (e.schluessel.starts_with('@') || e.schluessel == "#text") return e.wert.text;
            return fmt::format("{}: {}", e.schluessel, e.wert.text);
        }
        return fmt::format("{} {}", k.eintraege.size(), k.eintraege.size() == 1 ? "Eintrag" : "Einträge");
    case Art::Liste: return fmt::format("{} {}", k.elemente.size(), k.elemente.size() == 1 ? "Element" : "Elemente");
    case Art::Null: return "Verweis";  // an alias
    case Art::Skalar: break;
    }
    return k.text;
}

std::optional<std::string> trenner_anzeige(const Knoten& k) {
    if (k.art != Art::Abbildung) return std::nullopt;
    const yaml_baum::Eintrag* art = k.eintrag("art");
    if (!art || art->wert.art != Art::Skalar || art->wert.text != "trenner") return std::nullopt;
    const yaml_baum::Eintrag* b = k.eintrag("beschriftung");
    return trenner::anzeige(b && b->wert.art == Art::Skalar ? b->wert.text.str() : std::string());
}

std::string pfad_name(const Pfad& pfad, std::string_view rueckfall) {
    if (pfad.empty()) return std::string(rueckfall);
    if (const auto* i = pfad.back().als_index()) return fmt::format("[{}]", *i + 1);
    return *pfad.back().als_schluessel();
}

std::optional<std::string> first_kommentar(std::string_view text) {
    std::vector<std::string_view> zeilen;
    std::size_t a = 0;
    bool danach_nicht_leer = false;
    while (a <= text.size()) {
        auto b = text.find('\n', a);
        if (b == std::string_view::npos) b = text.size();
        std::string_view z = text.substr(a, b - a);
        const auto erstes = z.find_first_not_of(" \t\r");
        if (erstes != std::string_view::npos && z[erstes] == '#') {
            zeilen.push_back(z);
        } else {
            // A line right after the comments that is not blank makes them the first entry's.
            danach_nicht_leer = erstes != std::string_view::npos;
            break;
        }
        if (b == text.size()) break;
        a = b + 1;
    }
    if (zeilen.empty() || danach_nicht_leer) return std::nullopt;
    std::string aus;
    bool erste = true;
    for (std::string_view z : zeilen) {
        z = z.substr(z.find('#'));
        while (!z.empty() && z.front() == '#') z.remove_prefix(1);
        z = trimmen(z);
        if (z.starts_with("yaml-language-server") || z.starts_with("$schema")) continue;
        if (!erste) aus += ' ';
        aus += z;
        erste = false;
    }
    if (trimmen(aus).empty()) return std::nullopt;
    return aus;
}

std::string ohne_markierung(std::string_view text) {
    constexpr std::string_view FEHLTE = "Fehlte, Vorgabe gilt: ", NEU = "Neu in ";
    if (text.starts_with(FEHLTE)) return std::string(text.substr(FEHLTE.size()));
    if (text.starts_with(NEU)) {
        const auto p = text.find(": ", NEU.size());
        return std::string(p == std::string_view::npos ? text : text.substr(p + 2));
    }
    return std::string(text);
}

void kommentarfelder(QWidget* ansicht, const std::function<void(QWidget*)>& f) {
    if (!ansicht) return;
    for (QWidget* w : ansicht->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName() == QLatin1String(KOMMENTAR_NAME)) f(w);
}

void brunnen(QWidget* ansicht, const std::function<void(QWidget*)>& f) {
    if (!ansicht) return;
    for (QWidget* w : ansicht->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->property(BRUNNEN_EIGENSCHAFT).toBool()) f(w);
        else brunnen(w, f);
    }
}

}  // namespace yaml_formular
