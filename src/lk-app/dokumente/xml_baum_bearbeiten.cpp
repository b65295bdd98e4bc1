// The XML edits: each reads the current text again, resolves the path and splices character ranges;
// everything outside them stays byte for byte.
#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-app/editor/sprache.h"

namespace yaml_baum {

namespace {

using xml_baum::Element;
using xml_baum::Inhalt;

// True for an element without content as well, since all_of holds on an empty list. A comment or
// an instruction makes it false just as a child element does.
bool nur_text(const Element& e) {
    return std::all_of(e.inhalt.begin(), e.inhalt.end(), [](const Inhalt& i) { return std::holds_alternative<xml_baum::Text>(i); });
}
// The same rule by which the tree makes an element a scalar: no attributes and nothing but text,
// so `<a/>` and `<a>1</a>` are leaves and `<a x="1"/>` is not.
bool blatt(const Element& e) { return e.attribute.empty() && nur_text(e); }
// Non-blank text beside anything that is not text, a comment included. Blank text between children
// does not count, so ordinary indentation is not mixed content.
bool gemischt(const Element& e) { return Element::hat_text(e.inhalt) && !nur_text(e); }

// Line breaks go between the lines only: {"a", "b"} gives "a\nb", and an empty list gives an empty
// string.
std::string verbunden(const std::vector<std::string>& zeilen) {
    std::string aus;
    for (std::size_t i = 0; i < zeilen.size(); ++i) aus += (i > 0 ? "\n" : "") + zeilen[i];
    return aus;
}

}  // namespace

// The lambda runs at once and computes the whole new text, or nothing when the value does not fit
// what the path names; xml_bestaetigt then receives that candidate together with the path. Each
// kind of target has its own splice, so quotes, tags and blanks around the value stay as written.
std::optional<std::string> Dokument::xml_setzen(const Pfad& pfad, std::string_view wert) const {
    return xml_bestaetigt([&]() -> std::optional<std::string> {
        // Only the element around the target is read again, but its positions count in the whole
        // text, so they can go straight into ersetzen.
        const auto gelesen = xml_baum::ausschnitt_einlesen(*this, pfad);
        if (!gelesen) return std::nullopt;
        // The value arrives as YAML and leaves as plain text: null becomes an empty string, a list
        // such as [1, 2] becomes compact JSON. Escaping comes later, because it depends on where
        // the text goes.
        const auto v = json_baum::yaml_wert(wert);
        if (!v) return std::nullopt;
        const std::string s = xml_baum::als_text(*v);
        const auto z = xml_baum::finden(gelesen->wurzel, gelesen->pfad);
        if (!z) return std::nullopt;
        const Element& e = *z->element;
        switch (z->art) {
        case xml_baum::Ziel::Art::Element:
            // An element with attributes or children is a mapping in the tree, and one text cannot
            // replace that. Its text is reached through "#text" instead.
            if (!blatt(e)) return std::nullopt;
            return xml_text_setzen(e, s);
        case xml_baum::Ziel::Art::Attribut:
            // Just the characters between the quotes change. The quote character in use is passed
            // on, since the value has to be escaped against that one and not the other.
            return ersetzen(z->attribut->wert_start, z->attribut->wert_ende, xml_baum::attribut_maskieren(s, z->attribut->anfuehrung));
        case xml_baum::Ziel::Art::NeuesAttribut: {
            if (!xml_baum::name_gueltig(z->name)) return std::nullopt;
            // Behind the last attribute's closing quote, or behind the name when there is none.
            // `<a x="1"/>` becomes `<a x="1" y="2"/>`: the leading blank separates the two, and
            // the "/>" is not touched.
            const std::size_t pos = e.attribute.empty() ? e.name_ende : e.attribute.back().ende;
            return ersetzen(pos, pos, " " + z->name + "=\"" + xml_baum::attribut_maskieren(s, '"') + "\"");
        }
        case xml_baum::Ziel::Art::Text: {
            // Text beside a child element would turn the content into mixed content, so both an
            // existing mixture and a child, even one surrounded by blanks alone, refuse the edit.
            const bool kind = std::any_of(e.inhalt.begin(), e.inhalt.end(), [](const Inhalt& i) { return xml_baum::als_element(i) != nullptr; });
            if (gemischt(e) || kind) return std::nullopt;
            return xml_text_setzen(e, s);
        }
        case xml_baum::Ziel::Art::NeuesKind: {
            if (!xml_baum::name_gueltig(z->name)) return std::nullopt;
            const std::string neu = "<" + z->name + ">" + xml_baum::text_maskieren(s) + "</" + z->name + ">";
            // The new child is a single start tag, text and end tag without line breaks of its
            // own, so the indentation offered to the callback is not needed.
            return xml_kind_einfuegen(e, [&](std::string_view) { return std::optional<std::string>(neu); });
        }
        // A path to several elements of one name has no single place for a value.
        case xml_baum::Ziel::Art::Mehrere: break;
        }
        return std::nullopt;
    }(), pfad);
}

// Replaces the text of an element while keeping as much of its form as possible: a lone CDATA
// section stays one, and a lone text keeps the blanks around it. The caller has to rule out child
// elements between the text pieces, because the range from the first piece to the last is replaced
// as a whole.
std::string Dokument::xml_text_setzen(const Element& e, std::string_view neu) const {
    const std::string maskiert = xml_baum::text_maskieren(neu);
    // A self-closing tag has no content to replace, so it is opened up: `<a x="1"/>` with "v"
    // becomes `<a x="1">v</a>`. The range starts at attribute_ende, so blanks before "/>" go too.
    // Empty text leaves the document as it is.
    if (e.selbstschliessend) {
        if (neu.empty()) return text;
        return ersetzen(e.attribute_ende, e.ende, ">" + maskiert + "</" + e.name + ">");
    }
    // Blank text runs are passed over, as they are mere layout; a CDATA section counts even when
    // blank, because it was written on purpose as content and its markers must be covered by the
    // splice.
    std::vector<const xml_baum::Text*> stuecke;
    for (const auto& i : e.inhalt)
        if (const auto* t = std::get_if<xml_baum::Text>(&i); t && (t->cdata || !yaml::zeichen::trimmen(t->text).empty()))
            stuecke.push_back(t);
    // With no piece to aim at, the whole content is replaced, blanks included: `<a>  </a>` becomes
    // `<a>v</a>`.
    if (stuecke.empty()) return ersetzen(e.inhalt_start, e.inhalt_ende, maskiert);
    // Inside CDATA the text goes in unescaped. A "]]>" in it would end the section early; in that
    // case the code goes on below and replaces the section, markers included, with escaped text.
    if (stuecke.size() == 1 && stuecke[0]->cdata && neu.find("]]>") == std::string_view::npos)
        return ersetzen(stuecke[0]->start, stuecke[0]->ende, "<![CDATA[" + std::string(neu) + "]]>");
    // Several pieces become one: `a<![CDATA[b]]>` is replaced from the "a" to the end of the
    // section.
    std::size_t von = stuecke.front()->start, bis = stuecke.back()->ende;
    if (stuecke.size() == 1 && !stuecke[0]->cdata) {
        // The blanks and line breaks around a lone text stay.
        while (von < bis && yaml::zeichen::leerraum(zeichen()[von])) ++von;
        while (bis > von && yaml::zeichen::leerraum(zeichen()[bis - 1])) --bis;
    }
    return ersetzen(von, bis, maskiert);
}

// Puts a new child or comment at the end of an element's content. The callback gets the
// indentation of the new item's first line, which it needs for any further lines, and may return
// nothing to call off the edit.
std::optional<std::string> Dokument::xml_kind_einfuegen(
    const Element& eltern, const std::function<std::optional<std::string>(std::string_view)>& kind) const {
    if (Element::hat_text(eltern.inhalt)) return std::nullopt;
    const std::string einheit = editor::sprache::einzug_erkennen(text);
    const std::string p = json_baum::basis_einzug(*this, zeile_von(eltern.start));
    const std::string innen = p + einheit;
    // Searched from the back for the last child or comment, whose indentation the new item takes
    // over. In `<a>`, `  <b/>`, `</a>` on three lines, a line break, two blanks and the item go
    // right behind `<b/>`; the break already standing before `</a>` still separates the end tag.
    for (auto it = eltern.inhalt.rbegin(); it != eltern.inhalt.rend(); ++it) {
        std::size_t start = 0, ende = 0;
        if (const auto* k = xml_baum::als_element(*it)) start = k->start, ende = k->ende;
        else if (const auto* k = std::get_if<xml_baum::Kommentar>(&*it)) start = k->start, ende = k->ende;
        else continue;
        const std::string einzug = json_baum::basis_einzug(*this, zeile_von(start));
        auto neu = kind(einzug);
        if (!neu) return std::nullopt;
        return ersetzen(ende, ende, "\n" + einzug + *neu);
    }
    auto neu = kind(innen);
    if (!neu) return std::nullopt;
    // No child or comment to follow: the item gets its own line one unit deeper than the parent,
    // and the end tag moves to a line with the parent's indentation.
    if (!eltern.selbstschliessend) return ersetzen(eltern.inhalt_start, eltern.inhalt_ende, "\n" + innen + *neu + "\n" + p);
    // The same layout for a self-closing parent, whose "/>" has to be replaced by ">" and a
    // written end tag.
    return ersetzen(eltern.attribute_ende, eltern.ende, ">\n" + innen + *neu + "\n" + p + "</" + eltern.name + ">");
}

// Removes several ranges in one pass. They are sorted by start, so the text between them can be
// copied from front to back; a range that starts inside one already removed, such as a duplicate,
// is skipped.
std::string Dokument::xml_weg(std::vector<Strecke> strecken) const {
    std::sort(strecken.begin(), strecken.end());
    std::string aus;
    aus.reserve(text.size());
    std::size_t p = 0;
    for (const auto& [von, bis] : strecken) {
        if (von < p) continue;
        // Ranges count characters while the text is bytes; versatz translates a character position
        // into its byte offset. The two differ as soon as one character takes more than one byte
        // in front.
        aus.append(text, versatz[p], versatz[von] - versatz[p]);
        p = bis;
    }
    aus.append(text, versatz[p], std::string::npos);
    return aus;
}

// Widens a range to its full lines, with the line break behind them, provided nothing but blanks
// shares those lines. Removing `<b/>` on its own line thus leaves no blank line, while in
// `<a><b/></a>` the range comes back unchanged.
Dokument::Strecke Dokument::xml_zeile_um(Strecke s) const {
    const std::size_t n = zeichen().size();
    const auto [von, bis] = s;
    // An empty range has no last character, and bis - 1 below would wrap around at position 0.
    if (bis <= von) return s;
    const std::size_t erste = zeile_von(von);
    // Taken from the last character inside the range: bis itself may already belong to the next
    // line.
    const std::size_t letzte = zeile_von(bis - 1);
    for (std::size_t i = zeilen_start(erste); i < von; ++i)
        if (!yaml::zeichen::leerraum(zeichen()[i])) return s;
    const std::size_t ende = std::min(zeilen_ende(letzte), n);
    for (std::size_t i = bis; i < ende; ++i)
        if (!yaml::zeichen::leerraum(zeichen()[i])) return s;
    return {zeilen_start(erste), letzte + 1 < zeilen.size() ? zeilen[letzte + 1] : n};
}

// Slot j receives the piece with the old index ordnung[j], while the text between the slots stays
// where it is: "A,B;C" with the order {2, 0, 1} becomes "C,A;B". The ranges must be ascending,
// disjoint and at least one.
std::optional<std::string> Dokument::xml_umstellen(const std::vector<Strecke>& strecken,
                                                   const std::vector<std::size_t>& ordnung) const {
    // A repeated or absent index would double one piece and lose another.
    if (!yaml::intern::ist_permutation(ordnung, strecken.size())) return std::nullopt;
    const std::string_view t = text;
    auto stueck = [&](std::size_t von, std::size_t bis) { return t.substr(versatz[von], versatz[bis] - versatz[von]); };
    // As long as the text: a text grown piece by piece would hold its size twice over while it grows.
    std::string aus;
    aus.reserve(t.size());
    aus += stueck(0, strecken.front().first);
    for (std::size_t j = 0; j < strecken.size(); ++j) {
        aus += stueck(strecken[ordnung[j]].first, strecken[ordnung[j]].second);
        aus += stueck(strecken[j].second, j + 1 < strecken.size() ? strecken[j + 1].first : zeichen().size());
    }
    return aus;
}

// From the tree and the text between the children, not by reading the element again: a section of a long text
// (its root's, say) would read the whole text at every build of the form.
std::optional<std::vector<std::pair<Glied, Dokument::Strecke>>> Dokument::xml_glieder_mit(const Pfad& pfad) const {
    if (!wurzel || wurzel->art != Art::Abbildung || wurzel->eintraege.empty()) return std::nullopt;
    std::vector<std::pair<Glied, Strecke>> aus;
    auto dazu = [&](GliedArt art, std::string t, std::size_t index, std::size_t von, std::size_t bis) {
        // The last line is that of the last character, bis - 1; the max keeps an empty range on
        // the line where it starts.
        aus.push_back({Glied{art, std::move(t), index, zeile_von(von), zeile_von(std::max(bis, von + 1) - 1)}, {von, bis}});
    };
    // The empty path stands for the document itself, whose one member is the root element.
    if (pfad.empty()) {
        const Eintrag& w = wurzel->eintraege.front();
        dazu(GliedArt::Schluessel, w.schluessel, 0, w.wert.start, w.wert.ende);
        return aus;
    }
    const Knoten* k = knoten(pfad);
    if (!k) return std::nullopt;
    // Several children of one name: the members are their indices, and comments between them are
    // not listed.
    if (k->art == Art::Liste) {
        for (std::size_t i = 0; i < k->elemente.size(); ++i) dazu(GliedArt::Index, {}, i, k->elemente[i].start, k->elemente[i].ende);
        return aus;
    }
    // A leaf is a scalar, mixed content is marked as flow.
    if (k->art != Art::Abbildung || k->fluss) return std::nullopt;
    const Zeichen z = zeichen();
    // The content: after the start tag's ">" (behind the last attribute's quote), before the end tag.
    std::size_t inhalt_start = k->start + 1;
    std::size_t inhalt_ende = k->ende;
    // Starting behind the last attribute value matters because a ">" may stand inside one, as in
    // `<a x="1>0">`. A value ends at its closing quote, hence the + 1.
    for (const Eintrag& e : k->eintraege)
        if (e.schluessel.view().starts_with('@')) inhalt_start = std::max<std::size_t>(inhalt_start, e.wert.ende + 1);
    while (inhalt_start < k->ende && z[inhalt_start] != U'>') ++inhalt_start;
    const bool selbstschliessend = inhalt_start > k->start && z[inhalt_start - 1] == U'/';
    ++inhalt_start;
    if (selbstschliessend) {
        // Both bounds meet at the element's end, so the searches below find an empty content.
        inhalt_ende = inhalt_start = k->ende;
    } else {
        while (inhalt_ende > inhalt_start + 1 && !(z[inhalt_ende - 1] == U'/' && z[inhalt_ende - 2] == U'<')) --inhalt_ende;
        // The walk back stops just behind "</", and two characters less is its "<". For
        // `<a><b/></a>` it stops at 9, which gives 7 as the end of the content.
        inhalt_ende = inhalt_ende > inhalt_start + 1 ? inhalt_ende - 2 : inhalt_start;
    }
    // Children in text order, each with the end of the last child of its name.
    struct Kind {
        std::size_t start, ende;
        const Eintrag* name;
    };
    std::vector<Kind> kinder;
    for (const Eintrag& e : k->eintraege) {
        const std::string_view s = e.schluessel.view();
        if (s.starts_with('@')) {
            dazu(GliedArt::Schluessel, std::string(s), 0, e.schluessel_start, e.wert.ende + 1);
        } else if (s == "#text") {
            dazu(GliedArt::Schluessel, std::string(s), 0, inhalt_start, inhalt_ende);
        } else if (e.wert.art == Art::Liste) {
            // Just the first element of a list carries the name and will stand for the member; the
            // others keep null. With two children collected before and a list of three, the size
            // is 5 and the first of the three is at 5 - 3 = 2.
            for (const Knoten& el : e.wert.elemente) kinder.push_back({el.start, el.ende, nullptr});
            if (!kinder.empty() && !e.wert.elemente.empty()) kinder[kinder.size() - e.wert.elemente.size()].name = &e;
        } else {
            kinder.push_back({e.wert.start, e.wert.ende, &e});
        }
    }
    // The tree groups children by name, the text may not: for `<b/><c/><b/>` the entries yield
    // both b first, and sorting restores b, c, b.
    std::sort(kinder.begin(), kinder.end(), [](const Kind& a, const Kind& b) { return a.start < b.start; });
    // The comments between the children (the rest of that text is blank).
    auto kommentare = [&](std::size_t von, std::size_t bis) {
        for (std::size_t i = von; i + 4 <= bis; ++i) {
            if (!(z[i] == U'<' && z[i + 1] == U'!' && z[i + 2] == U'-' && z[i + 3] == U'-')) continue;
            // The search for the end begins behind the opening marker, so that its own dashes
            // cannot count as part of "-->".
            std::size_t e = i + 4;
            while (e + 3 <= bis && !(z[e] == U'-' && z[e + 1] == U'-' && z[e + 2] == U'>')) ++e;
            const std::string inhalt = text.substr(versatz[i + 4], versatz[e] - versatz[i + 4]);
            std::vector<std::string> zeilen_k;
            std::size_t a = 0;
            // Each line is trimmed, and blank lines at both ends are dropped while inner ones
            // stay. The indentation that xml_kommentar gives to further lines therefore does not
            // show up in the member's text.
            for (;;) {
                const std::size_t b = inhalt.find('\n', a);
                zeilen_k.emplace_back(yaml::zeichen::trimmen(std::string_view(inhalt).substr(a, b == std::string::npos ? std::string::npos : b - a)));
                if (b == std::string::npos) break;
                a = b + 1;
            }
            while (!zeilen_k.empty() && zeilen_k.front().empty()) zeilen_k.erase(zeilen_k.begin());
            while (!zeilen_k.empty() && zeilen_k.back().empty()) zeilen_k.pop_back();
            dazu(GliedArt::Kommentar, verbunden(zeilen_k), 0, i, e + 3);
            // Now on the closing ">"; the loop's own step moves behind it.
            i = e + 2;
        }
    };
    // Marks how far the content is dealt with. Every child moves it on, even one without a name,
    // so comments between two children of one name are found as well.
    std::size_t nach = inhalt_start;
    for (const Kind& c : kinder) {
        kommentare(nach, c.start);
        nach = c.ende;
        if (!c.name) continue;
        const Knoten& w = c.name->wert;
        // A repeated name gives one member reaching from its first child to the end of its last,
        // and so may enclose other members. xml_ordnen checks for that before it moves anything.
        dazu(GliedArt::Schluessel, c.name->schluessel.str(), 0, c.start, w.art == Art::Liste ? w.elemente.back().ende : c.ende);
    }
    kommentare(nach, inhalt_ende);
    return aus;
}

// Builds a comment from free text. XML forbids "--" inside one, so each pair is pulled apart, and
// the blanks next to the markers keep a dash at either end of the text from touching them.
std::string Dokument::xml_kommentar(std::string_view text_k, std::string_view einzug_k) {
    std::string t(text_k);
    // One pass is not enough: "---" first becomes "- --", and a second pass makes that "- - -".
    for (std::size_t p; (p = t.find("--")) != std::string::npos;) {
        std::string neu;
        std::size_t a = 0;
        while ((p = t.find("--", a)) != std::string::npos) {
            neu.append(t, a, p - a);
            neu += "- -";
            a = p + 2;
        }
        neu.append(t, a, std::string::npos);
        t = std::move(neu);
    }
    std::vector<std::string> zeilen_k;
    std::size_t a = 0;
    for (;;) {
        const std::size_t b = t.find('\n', a);
        std::string_view z = std::string_view(t).substr(a, b == std::string::npos ? std::string::npos : b - a);
        if (b != std::string::npos && z.ends_with('\r')) z.remove_suffix(1);
        zeilen_k.emplace_back(z);
        if (b == std::string::npos) break;
        a = b + 1;
    }
    if (zeilen_k.size() == 1) return "<!-- " + std::string(yaml::zeichen::trimmen(zeilen_k[0])) + " -->";
    std::string aus;
    for (std::size_t i = 0; i < zeilen_k.size(); ++i) {
        // Five blanks are the width of "<!-- ", so further lines line up under the first line's
        // text.
        if (i > 0) aus += "\n" + std::string(einzug_k) + "     ";
        aus += yaml::zeichen::trimmen(zeilen_k[i]);
    }
    return "<!-- " + aus + " -->";
}

// Reorders either the elements of one name or the members of one element. In the second case
// ordnung counts in the list that xml_glieder_mit gives, and attributes, "#text" and content each
// keep to their own part of it.
std::optional<std::string> Dokument::xml_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const {
    return xml_bestaetigt([&]() -> std::optional<std::string> {
        const auto gelesen = xml_baum::ausschnitt_einlesen(*this, pfad);
        if (!gelesen) return std::nullopt;
        const auto z = xml_baum::finden(gelesen->wurzel, gelesen->pfad);
        if (!z) return std::nullopt;
        if (z->art == xml_baum::Ziel::Art::Mehrere) {
            std::vector<Strecke> s;
            for (const Element* e : z->mehrere) s.emplace_back(e->start, e->ende);
            return xml_umstellen(s, ordnung);
        }
        const auto glieder_ = xml_glieder_mit(pfad);
        if (!glieder_ || glieder_->size() != ordnung.size()) return std::nullopt;
        const auto& g = *glieder_;
        std::size_t u = 0;
        while (u < g.size() && g[u].first.art == GliedArt::Schluessel && g[u].first.text.starts_with('@')) ++u;
        // Members below u are attributes, the one from u to v, if present, is "#text", and those
        // from v on are children and comments.
        const std::size_t v = (u < g.size() && g[u].first.art == GliedArt::Schluessel && g[u].first.text == "#text") ? u + 1 : u;
        // With two attributes and a text, u is 2 and v is 3: {1, 0, 2, 4, 3} passes, whereas {2,
        // 0, 1, 3, 4} would carry the text into the start tag and is refused.
        for (std::size_t k = 0; k < ordnung.size(); ++k) {
            if (k < u && ordnung[k] >= u) return std::nullopt;
            if (k >= u && k < v && ordnung[k] != k) return std::nullopt;
            if (k >= v && ordnung[k] < v) return std::nullopt;
        }
        bool attribute_anders = false;
        for (std::size_t k = 0; k < u; ++k) attribute_anders = attribute_anders || ordnung[k] != k;
        if (attribute_anders) {
            std::vector<Strecke> s;
            for (std::size_t k = 0; k < u; ++k) s.push_back(g[k].second);
            return xml_umstellen(s, std::vector<std::size_t>(ordnung.begin(), ordnung.begin() + static_cast<std::ptrdiff_t>(u)));
        }
        // Children of one name that other members separate cannot move as one block.
        std::vector<std::size_t> anfaenge;
        for (const auto& [glied, r] : g) anfaenge.push_back(r.first);
        std::sort(anfaenge.begin(), anfaenge.end());
        std::vector<Strecke> s;
        for (std::size_t k = v; k < g.size(); ++k) {
            const Strecke r = g[k].second;
            // The next start behind this member's own must not lie before its end. If b reaches
            // from 10 to 50 and c starts at 20, then 20 < 50 refuses the edit. What passes is
            // disjoint and in text order, as xml_umstellen needs it.
            const auto danach = std::upper_bound(anfaenge.begin(), anfaenge.end(), r.first);
            if (danach != anfaenge.end() && *danach < r.second) return std::nullopt;
            s.push_back(r);
        }
        if (s.empty()) return std::nullopt;
        std::vector<std::size_t> rest;
        // xml_umstellen counts from the first range it is given, so the indices are shifted down
        // by v.
        for (std::size_t k = v; k < ordnung.size(); ++k) rest.push_back(ordnung[k] - v);
        return xml_umstellen(s, rest);
    }(), pfad);
}

// Appends an element built from a YAML value: beside an existing one of that name, which makes the
// two a list in the tree, or as the first of its name in the parent. A path to an attribute or a
// text gives nothing.
std::optional<std::string> Dokument::xml_anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen_neu) const {
    return xml_bestaetigt([&]() -> std::optional<std::string> {
        // A path of one name is the root element, and a document can have no second one beside it.
        if (pfad.size() < 2 || zeilen_neu.empty()) return std::nullopt;
        const auto wert = json_baum::yaml_wert(verbunden(zeilen_neu));
        if (!wert) return std::nullopt;
        const auto gelesen = xml_baum::ausschnitt_einlesen(*this, pfad);
        if (!gelesen) return std::nullopt;
        const auto z = xml_baum::finden(gelesen->wurzel, gelesen->pfad);
        if (!z) return std::nullopt;
        const std::string einheit = editor::sprache::einzug_erkennen(text);
        if (z->art == xml_baum::Ziel::Art::Element || z->art == xml_baum::Ziel::Art::Mehrere) {
            // With several of one name, the new element follows the last.
            const Element& d = z->art == xml_baum::Ziel::Art::Element ? *z->element : *z->mehrere.back();
            const std::string einzug_d = json_baum::basis_einzug(*this, zeile_von(d.start));
            auto neu = xml_baum::element_text(d.name, *wert, einzug_d, einheit);
            if (!neu) return std::nullopt;
            // If the element starts its line, the new one gets a line of its own with equal
            // indentation; in `<a><b/></a>` it follows `<b/>` directly, keeping the one-line form.
            bool allein = true;
            for (std::size_t i = zeilen_start(zeile_von(d.start)); i < d.start; ++i)
                allein = allein && yaml::zeichen::leerraum(zeichen()[i]);
            return ersetzen(d.ende, d.ende, allein ? "\n" + einzug_d + *neu : *neu);
        }
        if (z->art == xml_baum::Ziel::Art::NeuesKind) {
            return xml_kind_einfuegen(*z->element, [&](std::string_view einzug_k) {
                return xml_baum::element_text(z->name, *wert, einzug_k, einheit);
            });
        }
        return std::nullopt;
    }(), pfad);
}

}  // namespace yaml_baum

namespace xml_baum {

using yaml_baum::Dokument;
using yaml_baum::Pfad;

std::optional<std::string> setzen(const Dokument& d, const Pfad& pfad, std::string_view wert) {
    return d.xml_setzen(pfad, wert);
}

std::optional<std::string> anhaengen(const Dokument& d, const Pfad& pfad, const std::vector<std::string>& zeilen) {
    return d.xml_anhaengen(pfad, zeilen);
}

std::optional<std::string> entfernen(const Dokument& d, const Pfad& pfad) {
    // The root element cannot be removed, as the text would be left without any element.
    if (pfad.size() < 2) return std::nullopt;
    const auto gelesen = ausschnitt_einlesen(d, pfad);
    if (!gelesen) return std::nullopt;
    const auto z = finden(gelesen->wurzel, gelesen->pfad);
    if (!z) return std::nullopt;
    switch (z->art) {
    case Ziel::Art::Element: return d.xml_weg({d.xml_zeile_um({z->element->start, z->element->ende})});
    case Ziel::Art::Mehrere: {
        std::vector<Dokument::Strecke> s;
        // Each element is widened and removed by itself, so whatever stands between them remains.
        for (const Element* e : z->mehrere) s.push_back(d.xml_zeile_um({e->start, e->ende}));
        return d.xml_weg(s);
    }
    case Ziel::Art::Attribut: {
        // The blanks before the attribute go with it, but not past the element's name: `<a x="1"
        // y="2">` without y is `<a x="1">`. Blanks behind it stay and separate what follows.
        std::size_t von = z->attribut->start;
        while (von > z->element->name_ende && yaml::zeichen::leerraum(yaml::zeichen::bei(d.text, d.versatz[von - 1])))
            --von;
        return d.ersetzen(von, z->attribut->ende, "");
    }
    case Ziel::Art::Text: return d.xml_text_setzen(*z->element, "");
    // Both name something that does not exist yet, so there is nothing to remove.
    case Ziel::Art::NeuesAttribut:
    case Ziel::Art::NeuesKind: break;
    }
    return std::nullopt;
}

// Hands on the members without their ranges. The order is kept, so an index into this list is also
// what ordnen and kommentar_setzen expect.
std::optional<std::vector<yaml_baum::Glied>> glieder(const Dokument& d, const Pfad& pfad) {
    auto mit = d.xml_glieder_mit(pfad);
    if (!mit) return std::nullopt;
    std::vector<yaml_baum::Glied> aus;
    for (auto& [g, s] : *mit) aus.push_back(std::move(g));
    return aus;
}

std::optional<std::string> ordnen(const Dokument& d, const Pfad& pfad, const std::vector<std::size_t>& ordnung) {
    return d.xml_ordnen(pfad, ordnung);
}

std::optional<std::string> kommentar_setzen(const Dokument& d, const Pfad& pfad, std::size_t position, std::string_view text) {
    const auto g = d.xml_glieder_mit(pfad);
    if (!g || position >= g->size() || (*g)[position].first.art != yaml_baum::GliedArt::Kommentar) return std::nullopt;
    const auto strecke = (*g)[position].second;
    // Blank text deletes the comment, along with its line if it stands there alone.
    if (yaml::zeichen::trimmen(text).empty()) return d.xml_weg({d.xml_zeile_um(strecke)});
    const std::string einzug = json_baum::basis_einzug(d, d.zeile_von(strecke.first));
    return d.ersetzen(strecke.first, strecke.second, Dokument::xml_kommentar(text, einzug));
}

std::optional<std::string> kommentar_anhaengen(const Dokument& d, const Pfad& pfad, std::string_view text) {
    const auto gelesen = ausschnitt_einlesen(d, pfad);
    if (!gelesen) return std::nullopt;
    const auto z = finden(gelesen->wurzel, gelesen->pfad);
    if (!z || z->art != Ziel::Art::Element) return std::nullopt;
    const Element& e = *z->element;
    // No comment goes into mixed content or beside a text.
    if (Element::hat_text(e.inhalt)) return std::nullopt;
    // Unlike in kommentar_setzen, blank text is allowed here and gives an empty comment. The fixed
    // form keeps a text of mere line breaks from spreading over several lines.
    const bool leer = yaml::zeichen::trimmen(text).empty();
    return d.xml_kind_einfuegen(e, [&](std::string_view einzug) {
        return std::optional<std::string>(leer ? std::string("<!--  -->") : Dokument::xml_kommentar(text, einzug));
    });
}

}  // namespace xml_baum
