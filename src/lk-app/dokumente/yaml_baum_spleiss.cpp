// A value edit as the edit of one scalar where it stands, without the whole new text: for long texts, whose
// new text would be copied and read again for every value typed into the form.
#include <nlohmann/json.hpp>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"

namespace yaml_baum {

namespace {

Pfad pfad_ohne_letzten(const Pfad& p) { return Pfad(p.begin(), p.end() - 1); }

bool zeilenumbruch_in(std::string_view s) { return s.find_first_of("\n\r") != std::string_view::npos; }

}  // namespace

std::optional<Spleiss> Dokument::wert_spleiss(const Pfad& pfad, std::string_view wert) const {
    if (pfad.empty() || !wurzel || !bearbeitbar()) return std::nullopt;
    const Knoten* k = knoten(pfad);
    if (!k || k->art != Art::Skalar) return std::nullopt;
    const std::string_view alt(text.data() + versatz[k->start], versatz[k->ende] - versatz[k->start]);
    switch (format) {
    case Format::Yaml: {
        // On one line, where only blanks or a comment can follow it: a value that reads as itself on a line
        // of its own reads so there, too.
        if (k->stil == Stil::Block || k->start >= k->ende || zeilenumbruch_in(alt) || zeilenumbruch_in(wert)) return std::nullopt;
        if (wert.empty() || im_fluss(pfad_ohne_letzten(pfad))) return std::nullopt;
        auto d = Dokument::lesen(std::string(wert) + "\n");
        if (!d || !d->wurzel || d->mehrere || !d->bearbeitbar() || d->wurzel->art != Art::Skalar ||
            d->wurzel->stil == Stil::Block)
            return std::nullopt;
        return Spleiss{k->start, k->ende, std::string(wert), std::move(*d->wurzel)};
    }
    case Format::Json: {
        const auto v = json_baum::yaml_wert(wert);
        if (!v || v->is_structured() || k->start >= k->ende) return std::nullopt;
        std::string neu = json_baum::darstellen(*v, "", "");
        auto d = Dokument::lesen_als(neu, Format::Json);
        if (!d || !d->wurzel || d->wurzel->art != Art::Skalar) return std::nullopt;
        return Spleiss{k->start, k->ende, std::move(neu), std::move(*d->wurzel)};
    }
    case Format::Xml: break;
    }
    const auto v = json_baum::yaml_wert(wert);
    if (!v) return std::nullopt;
    const std::string s = xml_baum::als_text(*v);
    const std::string* schluessel = pfad.back().als_schluessel();
    const Knoten* eltern = knoten(pfad_ohne_letzten(pfad));
    if (schluessel && schluessel->starts_with('@')) {
        // An attribute's node spans its value between the quotes.
        if (k->start == 0 || !eltern || eltern->art != Art::Abbildung) return std::nullopt;
        const char32_t q = zeichen()[k->start - 1];
        if (q != U'"' && q != U'\'') return std::nullopt;
        return Spleiss{k->start, k->ende, xml_baum::attribut_maskieren(s, static_cast<char>(q)),
                       xml_baum::skalar(s, k->start, k->ende)};
    }
    // The text of an element: a leaf's node spans the element, the "#text" of one with attributes its content.
    std::size_t von = k->start, bis = k->ende;
    if (!(schluessel && *schluessel == "#text")) {
        const std::size_t auf = alt.find('>');
        const std::size_t zu = alt.rfind("</");
        if (auf == std::string_view::npos || zu == std::string_view::npos || zu <= auf || alt[auf - 1] == '/') return std::nullopt;
        // Characters, not bytes: the tag's name may hold any.
        von = k->start + Zeichentabelle(alt.substr(0, auf + 1)).anzahl();
        bis = von + Zeichentabelle(alt.substr(auf + 1, zu - auf - 1)).anzahl();
    }
    const std::string_view inhalt(text.data() + versatz[von], versatz[bis] - versatz[von]);
    // Comments, CDATA and instructions take part in the text in ways an edit here does not keep.
    if (inhalt.find('<') != std::string_view::npos) return std::nullopt;
    // The blanks and line breaks around the text stay.
    while (von < bis && yaml::zeichen::leerraum(zeichen()[von])) ++von;
    while (bis > von && yaml::zeichen::leerraum(zeichen()[bis - 1])) --bis;
    return Spleiss{von, bis, xml_baum::text_maskieren(s),
                   xml_baum::skalar(std::string(yaml::zeichen::trimmen(s)), k->start, k->ende)};
}

}  // namespace yaml_baum
