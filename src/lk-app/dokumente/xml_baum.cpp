// Reading XML into elements with character positions, and mapping them into the shared tree.
//
// The reader walks the UTF-8 bytes and counts characters as it goes (an invalid byte counts as one
// character, as the document tables count it), so that it needs no decoded copy of the text.
#include "lk-app/dokumente/xml_baum.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/yaml_intern.h"
#include "lk-vfs/lib.h"

namespace xml_baum {

using yaml_baum::Art;
using yaml_baum::Eintrag;
using yaml_baum::Knoten;
using yaml_baum::Stil;

namespace {

bool namens_stopp(char c) {
    return c == '"' || c == '\'' || c == '/' || c == '<' || c == '=' || c == '>';
}

class Leser {
public:
    explicit Leser(std::string_view t) : t_(t) {}

    std::optional<Lesefehler> fehler;

    std::optional<std::optional<Element>> dokument() {
        std::optional<Element> wurzel;
        // A byte order mark may open an XML text.
        if (t_.starts_with("\xEF\xBB\xBF")) b_ = 3, z_ = 1;
        for (;;) {
            leer();
            if (am_ende()) return wurzel;
            if (t_[b_] != '<') return fehlschlag("Text außerhalb des Wurzelelements", b_);
            if (vor("<?")) {
                if (!bis("?>", "Verarbeitungsanweisung ohne Ende")) return std::nullopt;
            } else if (vor("<!--")) {
                if (!bis("-->", "Kommentar ohne Ende")) return std::nullopt;
            } else if (vor("<!")) {
                std::size_t tiefe = 0;
                bool zu = false;
                while (!am_ende()) {
                    const char c = t_[b_];
                    weiter();
                    if (c == '[') ++tiefe;
                    else if (c == ']' && tiefe > 0) --tiefe;
                    else if (c == '>' && tiefe == 0) {
                        zu = true;
                        break;
                    }
                }
                if (!zu) return fehlschlag("DOCTYPE ohne Ende", t_.size());
            } else {
                if (wurzel) return fehlschlag("zweites Wurzelelement", b_);
                Element e;
                if (!element(e, 0)) return std::nullopt;
                wurzel = std::move(e);
            }
        }
    }

private:
    std::string_view t_;
    std::size_t b_ = 0;  // byte offset
    std::size_t z_ = 0;  // character index of the same place

    bool am_ende() const { return b_ >= t_.size(); }
    bool vor(std::string_view s) const { return t_.substr(b_).starts_with(s); }

    void weiter() {
        const auto c = static_cast<unsigned char>(t_[b_]);
        b_ += c < 0x80 ? 1 : yaml::zeichen::laenge(t_, b_);
        ++z_;
    }
    // Moves to byte `ziel`, counting the characters on the way.
    void bis_byte(std::size_t ziel) {
        while (b_ < ziel) {
            const auto c = static_cast<unsigned char>(t_[b_]);
            if (c < 0x80) {
                ++b_, ++z_;
            } else {
                weiter();
            }
        }
    }
    void schritt(std::size_t n) { b_ += n, z_ += n; }  // over ASCII only

    bool leerraum_hier() const {
        const auto c = static_cast<unsigned char>(t_[b_]);
        if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
        const auto z = lk_vfs::utf8_zeichen_bei(t_, b_);
        return z.gueltig && lk_vfs::leerraum(z.wert);
    }
    // Skips white space; whether there was any.
    bool leer() {
        const std::size_t a = b_;
        while (!am_ende() && leerraum_hier()) weiter();
        return b_ != a;
    }

    std::nullopt_t fehlschlag(std::string meldung, std::size_t byte) {
        melden(std::move(meldung), byte);
        return std::nullopt;
    }

    bool melden(std::string meldung, std::size_t byte) {
        const auto bis = t_.substr(0, std::min(byte, t_.size()));
        const std::size_t zeile = 1 + static_cast<std::size_t>(std::count(bis.begin(), bis.end(), '\n'));
        fehler = Lesefehler{zeile, fmt::format("Zeile {}: {}", zeile, meldung)};
        return false;
    }

    // Finds `ende` from here; the character position where it begins, with the place after it.
    std::optional<std::size_t> bis(std::string_view ende, std::string_view meldung) {
        const std::size_t f = t_.find(ende, b_);
        if (f == std::string_view::npos) {
            bis_byte(t_.size());
            melden(std::string(meldung), t_.size());
            return std::nullopt;
        }
        bis_byte(f);
        const std::size_t pos = z_;
        schritt(ende.size());
        return pos;
    }

    bool name(std::string& aus) {
        const std::size_t a = b_;
        while (!am_ende() && !namens_stopp(t_[b_]) && !leerraum_hier()) weiter();
        if (b_ == a) return melden("Name erwartet", b_);
        aus.assign(t_.substr(a, b_ - a));
        return true;
    }

    bool element(Element& e, std::size_t tiefe) {
        if (tiefe > yaml_baum::TIEFE_GRENZE) return melden("zu tief verschachtelt", b_);
        e.start = z_;
        schritt(1);
        if (!name(e.name)) return false;
        e.name_ende = e.attribute_ende = z_;
        for (;;) {
            const bool raum = leer();
            if (vor("/>")) {
                schritt(2);
                e.inhalt_start = e.inhalt_ende = e.ende = z_;
                e.selbstschliessend = true;
                return true;
            }
            if (vor(">")) {
                schritt(1);
                break;
            }
            if (!raum || am_ende()) return melden("Leerzeichen vor dem Attribut erwartet", b_);
            Attribut a;
            a.start = z_;
            if (!name(a.name)) return false;
            leer();
            if (!vor("=")) return melden(fmt::format("„=“ nach „{}“ erwartet", a.name), b_);
            schritt(1);
            leer();
            if (am_ende() || (t_[b_] != '"' && t_[b_] != '\'')) return melden("Attributwert in Anführungszeichen erwartet", b_);
            a.anfuehrung = t_[b_];
            schritt(1);
            a.wert_start = z_;
            const std::size_t wert_byte = b_;
            const std::size_t q = t_.find(a.anfuehrung, b_);
            const std::size_t lt = t_.find('<', b_);
            if (lt < q) return melden("„<“ im Attributwert", lt);
            if (q == std::string_view::npos) return melden("Attributwert ohne Ende", t_.size());
            bis_byte(q);
            a.wert_ende = z_;
            a.wert = entschluesseln(t_.substr(wert_byte, q - wert_byte));
            schritt(1);
            a.ende = z_;
            for (const auto& x : e.attribute)
                if (x.name == a.name) return melden(fmt::format("Attribut „{}“ doppelt", a.name), b_);
            e.attribute_ende = a.ende;
            e.attribute.push_back(std::move(a));
        }
        e.inhalt_start = z_;
        for (;;) {
            if (am_ende()) return melden(fmt::format("„</{}>“ fehlt", e.name), t_.size());
            if (t_[b_] != '<') {
                Text text;
                text.start = z_;
                const std::size_t a = b_;
                const std::size_t lt = std::min(t_.find('<', b_), t_.size());
                bis_byte(lt);
                text.ende = z_;
                text.text = entschluesseln(t_.substr(a, lt - a));
                e.inhalt.emplace_back(std::move(text));
                continue;
            }
            if (vor("</")) {
                const std::size_t lt = z_;
                schritt(2);
                std::string n;
                if (!name(n)) return false;
                if (n != e.name) return melden(fmt::format("„</{}>“ erwartet, nicht „</{}>“", e.name, n), b_);
                leer();
                if (!vor(">")) return melden("„>“ erwartet", b_);
                schritt(1);
                e.inhalt_ende = lt;
                e.ende = z_;
                return true;
            }
            if (vor("<!--")) {
                Kommentar k;
                k.start = z_;
                schritt(4);
                const std::size_t a = b_;
                if (!bis("-->", "Kommentar ohne Ende")) return false;
                k.text.assign(t_.substr(a, b_ - 3 - a));
                k.ende = z_;
                e.inhalt.emplace_back(std::move(k));
            } else if (vor("<![CDATA[")) {
                Text c;
                c.cdata = true;
                c.start = z_;
                schritt(9);
                const std::size_t a = b_;
                if (!bis("]]>", "CDATA ohne Ende")) return false;
                c.text.assign(t_.substr(a, b_ - 3 - a));
                c.ende = z_;
                e.inhalt.emplace_back(std::move(c));
            } else if (vor("<?")) {
                Anweisung an;
                an.start = z_;
                schritt(2);
                if (!bis("?>", "Verarbeitungsanweisung ohne Ende")) return false;
                an.ende = z_;
                e.inhalt.emplace_back(an);
            } else {
                Element kind;
                if (!element(kind, tiefe + 1)) return false;
                e.inhalt.emplace_back(std::move(kind));
            }
        }
    }
};

// A character reference's number: digits in the radix with an optional "+", as an unsigned 32-bit value.
std::optional<std::uint32_t> nummer(std::string_view s, int basis) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, basis);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

bool ziffer(char c) { return c >= '0' && c <= '9'; }

// Whether the text reads whole as a 64-bit float: decimal or exponent form, or an infinity or not-a-
// number word after a leading minus.
bool gleitzahl(std::string_view s) {
    if (s.starts_with('-')) s.remove_prefix(1);
    std::string klein;
    for (char c : s) klein += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (klein == "inf" || klein == "infinity" || klein == "nan") return true;
    std::size_t i = 0, ziffern = 0;
    while (i < s.size() && ziffer(s[i])) ++i, ++ziffern;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && ziffer(s[i])) ++i, ++ziffern;
    }
    if (ziffern == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t a = i;
        while (i < s.size() && ziffer(s[i])) ++i;
        if (i == a) return false;
    }
    return i == s.size();
}

bool nur_text(const Element& e) {
    return std::all_of(e.inhalt.begin(), e.inhalt.end(), [](const Inhalt& i) { return std::holds_alternative<Text>(i); });
}

}  // namespace

std::string Element::text(const std::vector<Inhalt>& inhalt) {
    std::string aus;
    for (const auto& i : inhalt)
        if (const auto* t = std::get_if<Text>(&i)) aus += t->text;
    return std::string(yaml::zeichen::trimmen(aus));
}

bool Element::hat_text(const std::vector<Inhalt>& inhalt) {
    for (const auto& i : inhalt)
        if (const auto* t = std::get_if<Text>(&i); t && !yaml::zeichen::trimmen(t->text).empty()) return true;
    return false;
}

std::expected<std::optional<Element>, Lesefehler> einlesen(std::string_view text) {
    Leser l(text);
    auto d = l.dokument();
    if (!d) return std::unexpected(*l.fehler);
    return std::move(*d);
}

bool name_gueltig(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        const auto z = lk_vfs::utf8_zeichen_bei(name, i);
        if ((z.wert < 0x80 && namens_stopp(static_cast<char>(z.wert))) || (z.gueltig && lk_vfs::leerraum(z.wert)))
            return false;
        i += z.laenge;
    }
    return true;
}

Knoten skalar(std::string text, std::size_t start, std::size_t ende) {
    Knoten k;
    k.art = Art::Skalar;
    k.start = start;
    k.ende = ende;
    if (text.find('\n') != std::string::npos) k.stil = Stil::Block;
    else if (text == "true" || text == "false") k.stil = Stil::Schlicht;
    else if (!text.empty() && (ziffer(text[0]) || text[0] == '-' || text[0] == '.') && gleitzahl(text)) k.stil = Stil::Schlicht;
    else k.stil = Stil::Doppelt;
    k.text = std::move(text);
    return k;
}

Knoten knoten(const Element& e) {
    if (e.attribute.empty() && nur_text(e)) return skalar(Element::text(e.inhalt), e.start, e.ende);
    // Children by name, in the order each name first occurs. Most elements have a handful of names:
    // a linear search until a table pays.
    std::vector<std::pair<std::string_view, std::vector<const Element*>>> gruppen;
    std::unordered_map<std::string_view, std::size_t> gruppe_von;
    for (const auto& i : e.inhalt) {
        const auto* kind = std::get_if<Element>(&i);
        if (!kind) continue;
        std::size_t g = gruppen.size();
        if (!gruppe_von.empty()) {
            if (const auto it = gruppe_von.find(kind->name); it != gruppe_von.end()) g = it->second;
        } else {
            for (std::size_t j = 0; j < gruppen.size(); ++j)
                if (gruppen[j].first == kind->name) {
                    g = j;
                    break;
                }
        }
        if (g < gruppen.size()) {
            gruppen[g].second.push_back(kind);
            continue;
        }
        gruppen.emplace_back(kind->name, std::vector<const Element*>{kind});
        if (!gruppe_von.empty()) {
            gruppe_von.emplace(kind->name, g);
        } else if (gruppen.size() > 16) {
            for (std::size_t j = 0; j < gruppen.size(); ++j) gruppe_von.emplace(gruppen[j].first, j);
        }
    }
    const bool text = Element::hat_text(e.inhalt);
    Knoten k;
    k.art = Art::Abbildung;
    k.start = e.start;
    k.ende = e.ende;
    k.eintraege.reserve(e.attribute.size() + 1 + gruppen.size());
    for (const auto& a : e.attribute) {
        Eintrag eintrag;
        eintrag.schluessel = "@" + a.name;
        eintrag.schluessel_start = a.start;
        eintrag.schluessel_ende = a.wert_start;
        eintrag.wert = skalar(a.wert, a.wert_start, a.wert_ende);
        k.eintraege.push_back(std::move(eintrag));
    }
    if (text && nur_text(e)) {
        const std::size_t a = std::get<Text>(e.inhalt.front()).start;
        Eintrag eintrag;
        eintrag.schluessel = "#text";
        eintrag.schluessel_start = eintrag.schluessel_ende = a;
        eintrag.wert = skalar(Element::text(e.inhalt), a, e.inhalt_ende);
        k.eintraege.push_back(std::move(eintrag));
    }
    for (const auto& [name, kinder] : gruppen) {
        Eintrag eintrag;
        eintrag.schluessel = std::string(name);
        eintrag.schluessel_start = kinder.front()->start;
        eintrag.schluessel_ende = kinder.front()->name_ende;
        if (kinder.size() == 1) {
            eintrag.wert = knoten(*kinder.front());
        } else {
            eintrag.wert.art = Art::Liste;
            eintrag.wert.start = kinder.front()->start;
            eintrag.wert.ende = kinder.back()->ende;
            eintrag.wert.elemente.reserve(kinder.size());
            for (const Element* kind : kinder) eintrag.wert.elemente.push_back(knoten(*kind));
        }
        k.eintraege.push_back(std::move(eintrag));
    }
    k.fluss = text && !nur_text(e);
    return k;
}

std::optional<Ziel> finden(const Element& wurzel, const yaml_baum::Pfad& pfad) {
    if (pfad.empty()) return std::nullopt;
    const auto* erster = pfad.front().als_schluessel();
    if (!erster || *erster != wurzel.name) return std::nullopt;
    Ziel z;
    z.element = &wurzel;
    for (std::size_t i = 1; i < pfad.size(); ++i) {
        const bool letzter = i + 1 == pfad.size();
        const auto& t = pfad[i];
        if (z.art == Ziel::Art::Mehrere) {
            const auto* n = t.als_index();
            if (!n || *n >= z.mehrere.size()) return std::nullopt;
            z.element = z.mehrere[*n];
            z.mehrere.clear();
            z.art = Ziel::Art::Element;
            continue;
        }
        if (z.art != Ziel::Art::Element) return std::nullopt;
        const auto* k = t.als_schluessel();
        if (!k) return std::nullopt;
        const Element& e = *z.element;
        if (k->starts_with('@')) {
            if (!letzter) return std::nullopt;
            const std::string_view name = std::string_view(*k).substr(1);
            for (const auto& a : e.attribute) {
                if (a.name == name) {
                    z.art = Ziel::Art::Attribut;
                    z.attribut = &a;
                    return z;
                }
            }
            z.art = Ziel::Art::NeuesAttribut;
            z.name = std::string(name);
            return z;
        }
        if (*k == "#text") {
            if (!letzter) return std::nullopt;
            z.art = Ziel::Art::Text;
            return z;
        }
        std::vector<const Element*> kinder;
        for (const auto& in : e.inhalt)
            if (const auto* kind = std::get_if<Element>(&in); kind && kind->name == *k) kinder.push_back(kind);
        if (kinder.empty()) {
            if (!letzter) return std::nullopt;
            z.art = Ziel::Art::NeuesKind;
            z.name = *k;
            return z;
        }
        if (kinder.size() == 1) {
            z.element = kinder.front();
        } else {
            z.art = Ziel::Art::Mehrere;
            z.mehrere = std::move(kinder);
        }
    }
    return z;
}

std::string entschluesseln(std::string_view text) {
    const std::size_t erstes = text.find('&');
    if (erstes == std::string_view::npos) return std::string(text);
    std::string aus(text.substr(0, erstes));
    std::size_t i = erstes;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            aus.append(text.substr(i));
            break;
        }
        aus.append(text.substr(i, amp - i));
        const std::size_t semi = text.find(';', amp);
        std::optional<std::uint32_t> zeichen;
        if (semi != std::string_view::npos && semi - amp < 13) {
            const std::string_view n = text.substr(amp + 1, semi - amp - 1);
            if (n == "lt") zeichen = '<';
            else if (n == "gt") zeichen = '>';
            else if (n == "amp") zeichen = '&';
            else if (n == "quot") zeichen = '"';
            else if (n == "apos") zeichen = '\'';
            else if (n.starts_with("#x")) zeichen = nummer(n.substr(2), 16);
            else if (n.starts_with('#')) zeichen = nummer(n.substr(1), 10);
            if (zeichen && ((*zeichen >= 0xD800 && *zeichen <= 0xDFFF) || *zeichen > 0x10FFFF)) zeichen.reset();
        }
        if (!zeichen) {
            aus += '&';
            i = amp + 1;
            continue;
        }
        lk_vfs::utf8_anhaengen(aus, static_cast<char32_t>(*zeichen));
        i = semi + 1;
    }
    return aus;
}

std::string text_maskieren(std::string_view text) {
    std::string aus;
    aus.reserve(text.size());
    for (char c : text) {
        if (c == '&') aus += "&amp;";
        else if (c == '<') aus += "&lt;";
        else if (c == '>') aus += "&gt;";
        else aus += c;
    }
    return aus;
}

std::string attribut_maskieren(std::string_view text, char anfuehrung) {
    std::string aus;
    aus.reserve(text.size());
    for (char c : text) {
        if (c == '&') aus += "&amp;";
        else if (c == '<') aus += "&lt;";
        else if (c == '\'' && anfuehrung == '\'') aus += "&apos;";
        else if (c == '"' && anfuehrung != '\'') aus += "&quot;";
        else aus += c;
    }
    return aus;
}

std::string als_text(const nlohmann::ordered_json& wert) {
    if (wert.is_null()) return {};
    if (wert.is_string()) return wert.get<std::string>();
    try {
        return wert.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::optional<std::string> element_text(std::string_view name, const nlohmann::ordered_json& wert,
                                         std::string_view einzug, std::string_view einheit) {
    if (!name_gueltig(name)) return std::nullopt;
    std::string kopf = "<" + std::string(name);
    if (!wert.is_object()) {
        if (wert.is_null()) return kopf + "></" + std::string(name) + ">";
        return kopf + ">" + text_maskieren(als_text(wert)) + "</" + std::string(name) + ">";
    }
    std::string text;
    std::vector<std::string> kinder;
    const std::string innen = std::string(einzug) + std::string(einheit);
    for (auto it = wert.begin(); it != wert.end(); ++it) {
        const std::string& k = it.key();
        if (k.starts_with('@')) {
            if (!name_gueltig(std::string_view(k).substr(1))) return std::nullopt;
            kopf += " " + k.substr(1) + "=\"" + attribut_maskieren(als_text(it.value()), '"') + "\"";
        } else if (k == "#text") {
            text = text_maskieren(als_text(it.value()));
        } else if (it.value().is_array()) {
            for (const auto& item : it.value()) {
                auto kind = element_text(k, item, innen, einheit);
                if (!kind) return std::nullopt;
                kinder.push_back(std::move(*kind));
            }
        } else {
            auto kind = element_text(k, it.value(), innen, einheit);
            if (!kind) return std::nullopt;
            kinder.push_back(std::move(*kind));
        }
    }
    if (!kinder.empty()) {
        std::string aus = kopf + ">" + text;
        for (const auto& kind : kinder) aus += "\n" + innen + kind;
        return aus + "\n" + std::string(einzug) + "</" + std::string(name) + ">";
    }
    if (!text.empty()) return kopf + ">" + text + "</" + std::string(name) + ">";
    return kopf + "/>";
}

}  // namespace xml_baum
