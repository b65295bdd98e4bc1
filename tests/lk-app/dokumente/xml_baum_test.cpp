// The XML reader: elements with exact character positions, the tree mapping, paths, entities and
// escaping, and the messages with their lines.
#include "lk-app/dokumente/xml_baum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "yaml_hilfe.h"

using namespace yaml_baum;
using yamltest::belegt;
using yamltest::I;
using yamltest::S;
using yamltest::abschnitte;
using yamltest::unterschied;

namespace {

Dokument xml(const std::string& t) { return yamltest::lies_als(t, Format::Xml); }

std::string fehler(const std::string& t) { return yamltest::fehler_als(t, Format::Xml); }

TEST(XmlLesen, OhneWurzel) {
    for (const char* t : {"", "<?xml version=\"1.0\"?>\n<!-- nur -->\n", "<!DOCTYPE a [<!ENTITY x \"y\">]>"})
        EXPECT_FALSE(xml(t).wurzel) << t;
}

TEST(XmlLesen, Blaetter) {
    auto d = xml("<a/>");
    ASSERT_TRUE(d.wurzel);
    EXPECT_EQ(d.wurzel->start, 0u);
    EXPECT_EQ(d.wurzel->ende, 4u);
    ASSERT_EQ(d.wurzel->eintraege.size(), 1u);
    EXPECT_EQ(d.wurzel->eintraege[0].schluessel, "a");
    const Knoten* a = d.knoten({S("a")});
    EXPECT_EQ(a->art, Art::Skalar);
    EXPECT_EQ(a->text, "");
    EXPECT_EQ(a->stil, Stil::Doppelt);
    EXPECT_EQ(a->start, 0u);
    EXPECT_EQ(a->ende, 4u);
    EXPECT_EQ(xml("<a>5</a>").knoten({S("a")})->stil, Stil::Schlicht);
    EXPECT_EQ(xml("<a>-1.5e3</a>").knoten({S("a")})->stil, Stil::Schlicht);
    EXPECT_EQ(xml("<a>-inf</a>").knoten({S("a")})->stil, Stil::Schlicht);
    EXPECT_EQ(xml("<a>true</a>").knoten({S("a")})->stil, Stil::Schlicht);
    EXPECT_EQ(xml("<a>inf</a>").knoten({S("a")})->stil, Stil::Doppelt);
    EXPECT_EQ(xml("<a>x\ny</a>").knoten({S("a")})->stil, Stil::Block);
    EXPECT_EQ(xml("<a> 1 <![CDATA[2]]> </a>").knoten({S("a")})->text, "1 2");
}

TEST(XmlLesen, AttributeUndText) {
    const std::string t = "<a x=\"1\">t</a>";
    auto d = xml(t);
    const Knoten* a = d.knoten({S("a")});
    ASSERT_EQ(a->art, Art::Abbildung);
    ASSERT_EQ(a->eintraege.size(), 2u);
    EXPECT_EQ(a->eintraege[0].schluessel, "@x");
    EXPECT_EQ(a->eintraege[0].schluessel_start, 3u);
    EXPECT_EQ(a->eintraege[0].wert.text, "1");
    EXPECT_EQ(a->eintraege[0].wert.start, 6u);
    EXPECT_EQ(a->eintraege[0].wert.ende, 7u);
    EXPECT_EQ(a->eintraege[1].schluessel, "#text");
    EXPECT_EQ(a->eintraege[1].wert.text, "t");
    EXPECT_EQ(a->eintraege[1].wert.start, 9u);
    EXPECT_EQ(a->eintraege[1].wert.ende, 10u);
}

TEST(XmlLesen, WiederholteKinder) {
    auto d = xml("<a><b>1</b><c/><b>2</b></a>");
    const Knoten* a = d.knoten({S("a")});
    ASSERT_EQ(a->eintraege.size(), 2u);
    EXPECT_EQ(a->eintraege[0].schluessel, "b");
    EXPECT_EQ(a->eintraege[1].schluessel, "c");
    const Knoten* b = d.knoten({S("a"), S("b")});
    ASSERT_EQ(b->art, Art::Liste);
    EXPECT_EQ(b->start, 3u);
    EXPECT_EQ(b->ende, 23u);
    EXPECT_EQ(d.knoten({S("a"), S("b"), I(1)})->text, "2");
}

TEST(XmlLesen, GemischterInhalt) {
    auto d = xml("<a>t<!-- c --></a>");
    const Knoten* a = d.knoten({S("a")});
    EXPECT_EQ(a->art, Art::Abbildung);
    EXPECT_TRUE(a->eintraege.empty());
    EXPECT_TRUE(a->fluss);
    EXPECT_FALSE(d.mit_kommentaren({S("a")}));
    EXPECT_TRUE(xml("<a><b/></a>").mit_kommentaren({S("a")}));
}

TEST(XmlLesen, ZeichenPositionen) {
    // Positions count characters: "ä" and an astral character are one each.
    auto d = xml("<r>\n  <\xC3\xA4 x='\xF0\x9F\x98\x80'>v</\xC3\xA4>\n</r>");
    const Knoten* x = d.knoten({S("r"), S("\xC3\xA4"), S("@x")});
    ASSERT_TRUE(x);
    EXPECT_EQ(x->start, 12u);
    EXPECT_EQ(x->ende, 13u);
    EXPECT_EQ(d.spalte(d.knoten({S("r"), S("\xC3\xA4")})->start), 2u);
}

TEST(XmlLesen, BomUndNbsp) {
    EXPECT_TRUE(xml("\xEF\xBB\xBF<a/>").wurzel);
    EXPECT_EQ(xml("<a\xC2\xA0x=\"1\"/>").knoten({S("a"), S("@x")})->text, "1");
}

struct FehlerFall {
    std::string text;
    std::string meldung;
};
class XmlFehler : public ::testing::TestWithParam<FehlerFall> {};
TEST_P(XmlFehler, Meldung) { EXPECT_EQ(fehler(GetParam().text), GetParam().meldung) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Tabelle, XmlFehler,
    ::testing::Values(
        FehlerFall{"<a b=\"x\"c=\"y\"/>", "Zeile 1: Leerzeichen vor dem Attribut erwartet"},
        FehlerFall{"<a b=\"1\" b=\"2\"/>", "Zeile 1: Attribut „b“ doppelt"},
        FehlerFall{"<a>\n</b>", "Zeile 2: „</a>“ erwartet, nicht „</b>“"}, FehlerFall{"<a>", "Zeile 1: „</a>“ fehlt"},
        FehlerFall{"<a>\n\n", "Zeile 3: „</a>“ fehlt"},
        FehlerFall{"<a/><b/>", "Zeile 1: zweites Wurzelelement"}, FehlerFall{"<a/>x", "Zeile 1: Text außerhalb des Wurzelelements"},
        FehlerFall{"x<a/>", "Zeile 1: Text außerhalb des Wurzelelements"},
        FehlerFall{"<!DOCTYPE a [\n<!ENTITY x \"y\">\n", "Zeile 3: DOCTYPE ohne Ende"},
        FehlerFall{"<?xml\n", "Zeile 2: Verarbeitungsanweisung ohne Ende"}, FehlerFall{"<!-- a\n", "Zeile 2: Kommentar ohne Ende"},
        FehlerFall{"<a><![CDATA[x</a>", "Zeile 1: CDATA ohne Ende"}, FehlerFall{"<a b>", "Zeile 1: „=“ nach „b“ erwartet"},
        FehlerFall{"<a b=1/>", "Zeile 1: Attributwert in Anführungszeichen erwartet"},
        FehlerFall{"<a b=\"x\n", "Zeile 2: Attributwert ohne Ende"}, FehlerFall{"<a b=\"<\"/>", "Zeile 1: „<“ im Attributwert"},
        FehlerFall{"< a/>", "Zeile 1: Name erwartet"}, FehlerFall{"<a></a >x", "Zeile 1: Text außerhalb des Wurzelelements"},
        FehlerFall{"<a></a x>", "Zeile 1: „>“ erwartet"}, FehlerFall{"<a", "Zeile 1: Leerzeichen vor dem Attribut erwartet"},
        FehlerFall{"<a><", "Zeile 1: Name erwartet"}));

TEST(XmlLesen, Tiefe) {
    auto verschachtelt = [](std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i) t += "<e>";
        for (std::size_t i = 0; i < n; ++i) t += "</e>";
        return t;
    };
    EXPECT_TRUE(xml(verschachtelt(201)).wurzel);
    EXPECT_EQ(fehler(verschachtelt(202)), "Zeile 1: zu tief verschachtelt");
    std::string tief;
    for (int i = 0; i < 1'000'000; ++i) tief += "<e>";
    EXPECT_EQ(fehler(tief), "Zeile 1: zu tief verschachtelt");
}

TEST(XmlLesen, VieleAttribute) {
    // Beyond a handful of attributes the reader remembers names in a set: repeats are still found.
    std::string t = "<a";
    for (int i = 0; i < 40; ++i) t += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    auto d = xml(t + "/>");
    ASSERT_EQ(d.knoten({S("a")})->eintraege.size(), 40u);
    EXPECT_EQ(d.knoten({S("a"), S("@a39")})->text, "39");
    EXPECT_EQ(fehler(t + " a37='x'/>"), "Zeile 1: Attribut „a37“ doppelt");
    EXPECT_EQ(fehler(t + " a3='x'/>"), "Zeile 1: Attribut „a3“ doppelt");
    EXPECT_EQ(fehler(t + "\n b='x' b='y'/>"), "Zeile 2: Attribut „b“ doppelt");
}

TEST(XmlLesen, MilliardenLachenBleibtStehen) {
    std::string t = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        t += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) t += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        t += "\">\n";
    }
    t += "]>\n<lolz>&lol9;</lolz>\n";
    auto d = xml(t);
    EXPECT_EQ(d.knoten({S("lolz")})->text, "&lol9;");
}

TEST(XmlEntitaeten, Entschluesseln) {
    using xml_baum::entschluesseln;
    EXPECT_EQ(entschluesseln("&lt;&#65;&#x42;"), "<AB");
    EXPECT_EQ(entschluesseln("&amp;amp;"), "&amp;");
    EXPECT_EQ(entschluesseln("&foo; &LT; &#xD800; &#X41;"), "&foo; &LT; &#xD800; &#X41;");
    EXPECT_EQ(entschluesseln("&#+65;&#x+41;&#0;"), std::string("AA") + '\0');
    EXPECT_EQ(entschluesseln("&#4294967296;&#1114112;"), "&#4294967296;&#1114112;");
    EXPECT_EQ(entschluesseln("&abcdefghijkl;"), "&abcdefghijkl;");
    EXPECT_EQ(entschluesseln("a & b; &quot;&apos;&gt;"), "a & b; \"'>");
    EXPECT_EQ(entschluesseln("&#x1F600;"), "\xF0\x9F\x98\x80");
}

TEST(XmlMaskieren, Formen) {
    EXPECT_EQ(xml_baum::attribut_maskieren("b'<>&", '\''), "b&apos;&lt;>&amp;");
    EXPECT_EQ(xml_baum::attribut_maskieren("b'<>&", '"'), "b'&lt;>&amp;");
    EXPECT_EQ(xml_baum::attribut_maskieren("\"", '"'), "&quot;");
    EXPECT_EQ(xml_baum::text_maskieren("a&<>\"'"), "a&amp;&lt;&gt;\"'");
}

TEST(XmlElementText, Beispiel) {
    const auto w = nlohmann::ordered_json::parse(R"({"#text": "x", "q": [true, null]})");
    EXPECT_EQ(xml_baum::element_text("p", w, "", "  "), "<p>x\n  <q>true</q>\n  <q></q>\n</p>");
    const auto a = nlohmann::ordered_json::parse(R"({"@id": "a\"<", "k": {"@n": 1}})");
    EXPECT_EQ(xml_baum::element_text("e", a, "  ", "  "), "<e id=\"a&quot;&lt;\">\n    <k n=\"1\"/>\n  </e>");
    EXPECT_EQ(xml_baum::element_text("e", nlohmann::ordered_json::object(), "", "  "), "<e/>");
    EXPECT_EQ(xml_baum::element_text("e", 5, "", "  "), "<e>5</e>");
    // Names that the reader would not read back give nothing.
    for (const char* name : {"a b", "a<", "a/", "a=", "a\"", ""})
        EXPECT_FALSE(xml_baum::element_text(name, 1, "", "  ")) << name;
    EXPECT_FALSE(xml_baum::element_text("e", nlohmann::ordered_json::parse(R"({"@a b": 1})"), "", "  "));
}

TEST(XmlFinden, Ziele) {
    const std::string t = "<a x=\"1\"><b/><b/><c>t</c></a>";
    auto e = xml_baum::einlesen(t);
    ASSERT_TRUE(e && *e);
    const auto& w = **e;
    using A = xml_baum::Ziel::Art;
    EXPECT_EQ(xml_baum::finden(w, {S("a")})->art, A::Element);
    EXPECT_EQ(xml_baum::finden(w, {S("a"), S("@x")})->art, A::Attribut);
    EXPECT_EQ(xml_baum::finden(w, {S("a"), S("@y")})->art, A::NeuesAttribut);
    EXPECT_EQ(xml_baum::finden(w, {S("a"), S("b")})->art, A::Mehrere);
    EXPECT_EQ(xml_baum::finden(w, {S("a"), S("b"), I(1)})->art, A::Element);
    EXPECT_EQ(xml_baum::finden(w, {S("a"), S("c"), S("#text")})->art, A::Text);
    EXPECT_EQ(xml_baum::finden(w, {S("a"), S("neu")})->art, A::NeuesKind);
    EXPECT_FALSE(xml_baum::finden(w, {I(0)}));
    EXPECT_FALSE(xml_baum::finden(w, {S("z")}));
    EXPECT_FALSE(xml_baum::finden(w, {S("a"), S("@x"), S("b")}));
    EXPECT_FALSE(xml_baum::finden(w, {S("a"), S("c"), I(0)}));
    EXPECT_FALSE(xml_baum::finden(w, {S("a"), S("neu"), S("tiefer")}));
}

}  // namespace

namespace {

// The tree mapping as plainly as it can be written, from the elements that `einlesen` gives: the
// reference the reader's own tree must equal, positions included.
bool nur_text(const xml_baum::Element& e) {
    for (const auto& i : e.inhalt)
        if (!std::holds_alternative<xml_baum::Text>(i)) return false;
    return true;
}

Knoten erwartet(const xml_baum::Element& e) {
    using xml_baum::Element;
    if (e.attribute.empty() && nur_text(e)) return xml_baum::skalar(Element::text(e.inhalt), e.start, e.ende);
    Knoten k;
    k.art = Art::Abbildung;
    k.start = e.start;
    k.ende = e.ende;
    for (const auto& a : e.attribute) {
        Eintrag x;
        x.schluessel = "@" + a.name;
        x.schluessel_start = a.start;
        x.schluessel_ende = a.wert_start;
        x.wert = xml_baum::skalar(a.wert, a.wert_start, a.wert_ende);
        k.eintraege.push_back(x);
    }
    const bool text = Element::hat_text(e.inhalt);
    if (text && nur_text(e)) {
        Eintrag x;
        x.schluessel = "#text";
        x.schluessel_start = x.schluessel_ende = std::get<xml_baum::Text>(e.inhalt.front()).start;
        x.wert = xml_baum::skalar(Element::text(e.inhalt), x.schluessel_start, e.inhalt_ende);
        k.eintraege.push_back(x);
    }
    std::vector<std::vector<const Element*>> gruppen;
    std::unordered_map<std::string_view, std::size_t> gruppe;
    for (const auto& i : e.inhalt) {
        const auto* kind = xml_baum::als_element(i);
        if (!kind) continue;
        const auto [g, neu] = gruppe.emplace(kind->name, gruppen.size());
        if (neu) gruppen.push_back({kind});
        else gruppen[g->second].push_back(kind);
    }
    for (const auto& g : gruppen) {
        Eintrag x;
        x.schluessel = g.front()->name;
        x.schluessel_start = g.front()->start;
        x.schluessel_ende = g.front()->name_ende;
        if (g.size() == 1) {
            x.wert = erwartet(*g.front());
        } else {
            x.wert.art = Art::Liste;
            x.wert.start = g.front()->start;
            x.wert.ende = g.back()->ende;
            for (const Element* kind : g) x.wert.elemente.push_back(erwartet(*kind));
        }
        k.eintraege.push_back(x);
    }
    k.fluss = text && !nur_text(e);
    return k;
}


// Every element, attribute, text run and comment stands at the bytes the document's table gives for its
// positions: names and quotes where they belong, and the raw text between them decodes to what was read.
void positionen_pruefen(const Dokument& d, const xml_baum::Element& e) {
    const auto stueck = [&](std::size_t von, std::size_t bis) {
        return std::string_view(d.text).substr(d.versatz[von], d.versatz[bis] - d.versatz[von]);
    };
    EXPECT_EQ(d.text[d.versatz[e.start]], '<') << e.name;
    EXPECT_EQ(stueck(e.start, e.name_ende), "<" + e.name);
    EXPECT_EQ(d.text[d.versatz[e.ende] - 1], '>') << e.name;
    for (const auto& a : e.attribute) {
        EXPECT_TRUE(stueck(a.start, a.wert_start).starts_with(a.name)) << a.name;
        EXPECT_EQ(d.text[d.versatz[a.wert_start] - 1], a.anfuehrung) << a.name;
        EXPECT_EQ(d.text[d.versatz[a.wert_ende]], a.anfuehrung) << a.name;
        EXPECT_EQ(xml_baum::entschluesseln(stueck(a.wert_start, a.wert_ende)), a.wert) << a.name;
    }
    for (const auto& i : e.inhalt) {
        if (const auto* kind = xml_baum::als_element(i)) {
            positionen_pruefen(d, *kind);
        } else if (const auto* t = std::get_if<xml_baum::Text>(&i); t && t->cdata) {
            EXPECT_EQ(stueck(t->start, t->ende), "<![CDATA[" + t->text + "]]>");
        } else if (t) {
            EXPECT_EQ(xml_baum::entschluesseln(stueck(t->start, t->ende)), t->text);
        } else if (const auto* k = std::get_if<xml_baum::Kommentar>(&i)) {
            EXPECT_EQ(stueck(k->start, k->ende), "<!--" + k->text + "-->");
        }
    }
}

class XmlZufall {
public:
    explicit XmlZufall(unsigned saat) : z_(saat) {}

    std::string dokument() {
        std::string t = wahl({"", "\xEF\xBB\xBF", "<?xml version=\"1.0\"?>\n", "<!-- vorn -->\n"});
        element(t, 0);
        return t + wahl({"", "\n", "\n<!-- hinten -->\n"});
    }
    // One element, to go inside another.
    std::string element() {
        std::string t;
        element(t, 0);
        return t;
    }
    // Elements nested `tiefe` deep, the outermost named `name` (with an attribute or none), the others
    // with names, attributes and end tags of every shape, elements, text, comments and CDATA beside each
    // level and an element of any shape at the bottom.
    std::string kette(const std::string& name, int tiefe, bool attribut) {
        std::string t;
        kette(t, name, tiefe, attribut);
        return t;
    }

private:
    std::mt19937 z_;

    std::string wahl(std::initializer_list<const char*> l) { return *(l.begin() + z_() % l.size()); }

    void kette(std::string& t, const std::string& name, int rest, bool attribut) {
        t += "<" + name;
        if (attribut) {
            const char q = (z_() & 1) ? '"' : '\'';
            t += wahl({" ", "\n  ", "\xC2\xA0"}) + std::string("x=") + q + wahl({"1", "&amp;", "\xF0\x9F\x98\x80", ""}) + q;
        }
        t += ">";
        switch (z_() % 4) {
        case 0: element(t, 3); break;
        case 1: t += wahl({"x", "\n  ", "&amp;", "\xC3\xBC"}); break;
        case 2: t += wahl({"<!-- k -->", "<![CDATA[<x>]]>", "<?pi x?>"}); break;
        default: break;
        }
        if (rest > 1) kette(t, wahl({"k", "\xC3\xA4", "n:s"}), rest - 1, z_() % 2 == 0);
        else element(t, 3);
        if (z_() % 3 == 0) element(t, 3);
        if (z_() % 3 == 0) t += wahl({"y", "\n", "&lt;"});
        t += "</" + name + wahl({">", " >", "\n>"});
    }

    void element(std::string& t, int tiefe) {
        const std::string name = wahl({"a", "b", "c", "\xC3\xA4", "\xF0\x9D\x94\x98", "n:s"});
        t += "<" + name;
        const char* namen[] = {"x", "y", "\xC3\xBC", "z:w"};
        const std::size_t attribute = z_() % 4;
        for (std::size_t i = 0; i < attribute; ++i) {
            t += wahl({" ", "\n  ", "\xC2\xA0", "\t"}) + std::string(namen[i]) + wahl({"=", " = "});
            const char q = (z_() & 1) ? '"' : '\'';
            t += q + wahl({"", "1", "&amp;", "\xF0\x9F\x98\x80", "a&#x1F600;b", "&lol;", "\xFF", "true"}) + q;
        }
        if (z_() % 5 == 0) {
            t += wahl({"/>", " />"});
            return;
        }
        t += ">";
        const std::size_t inhalt = tiefe >= 4 ? z_() % 2 : z_() % 6;
        for (std::size_t i = 0; i < inhalt; ++i) {
            switch (z_() % 6) {
            case 0:
            case 1: element(t, tiefe + 1); break;
            case 2:
                t += wahl({"x", " ", "\n    ", "&amp;", "&#x1F600;", "&#32;", "&foo;", "\xC3\xBC", "\xC2\xA0", "1.5",
                           "true", "\xFF", "\xE2\x82", "a\nb", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"});
                break;
            case 3: t += wahl({"<![CDATA[<x> & ]]>", "<![CDATA[]]>", "<![CDATA[ \xF0\x9F\x98\x80 ]]>"}); break;
            case 4: t += wahl({"<!-- k -->", "<!--\xC3\xA4-->"}); break;
            default: t += "<?pi x?>";
            }
        }
        t += "</" + name + wahl({">", " >", "\n>"});
    }
};

TEST(XmlLesen, BaumWieAusDenElementen) {
    for (unsigned saat = 1; saat <= 400; ++saat) {
        const std::string t = XmlZufall(saat).dokument();
        auto d = yaml_baum::Dokument::lesen_als(t, Format::Xml);
        auto e = xml_baum::einlesen(t);
        ASSERT_TRUE(d && e) << t;
        ASSERT_TRUE(d->wurzel && *e) << t;
        const xml_baum::Element& w = **e;
        Knoten k;
        k.art = Art::Abbildung;
        k.ende = d->zeichen_zahl();
        Eintrag x;
        x.schluessel = w.name;
        x.schluessel_start = w.start;
        x.schluessel_ende = w.name_ende;
        x.wert = erwartet(w);
        k.eintraege.push_back(x);
        EXPECT_EQ(unterschied(*d->wurzel, k), "") << "Saat " << saat << "\n" << t;
        positionen_pruefen(*d, w);
        // Built whole at once, the same tree.
        auto ganz = yaml_baum::Dokument::lesen_als(std::string(t), Format::Xml, true);
        ASSERT_TRUE(ganz && ganz->wurzel) << t;
        EXPECT_EQ(unterschied(*ganz->wurzel, k), "") << "Saat " << saat << "\n" << t;
    }
}

// Every path of a node's tree, and beside each collection a new key, a new attribute and a step too far.
void pfade(const Knoten& k, Pfad& p, std::vector<Pfad>& aus) {
    aus.push_back(p);
    if (k.art == Art::Abbildung) {
        for (const auto& e : k.eintraege) {
            p.push_back(S(e.schluessel));
            pfade(e.wert, p, aus);
            p.pop_back();
        }
        for (const char* neu : {"neu", "@neu"}) {
            p.push_back(S(neu));
            aus.push_back(p);
            p.pop_back();
        }
    } else if (k.art == Art::Liste) {
        for (std::size_t i = 0; i <= k.elemente.size(); ++i) {
            p.push_back(I(i));
            if (i < k.elemente.size()) pfade(k.elemente[i], p, aus);
            else aus.push_back(p);
            p.pop_back();
        }
    }
}

std::string pfad_text(const Pfad& p) {
    std::string s;
    for (const Teil& t : p) s += t.als_schluessel() ? "/" + *t.als_schluessel() : "/" + std::to_string(*t.als_index());
    return s;
}

// What a path names, with its positions, as text.
std::string ziel_text(const std::optional<xml_baum::Ziel>& z) {
    if (!z) return "-";
    std::string s = std::to_string(static_cast<int>(z->art)) + " " + z->name;
    if (z->element) s += " e" + std::to_string(z->element->start) + "-" + std::to_string(z->element->ende) + " " + z->element->name;
    for (const auto* m : z->mehrere) s += " m" + std::to_string(m->start) + "-" + std::to_string(m->inhalt_start);
    if (z->attribut) s += " a" + std::to_string(z->attribut->wert_start) + "-" + std::to_string(z->attribut->ende);
    return s;
}

// Read alone, the element that holds a path's target gives what the whole text's root gives, for every path
// of random documents (deep ones too, whose subtrees the reader leaves for later).
TEST(XmlLesen, AusschnittFindetWieDasGanze) {
    std::vector<std::string> texte;
    for (unsigned saat = 1; saat <= 150; ++saat) texte.push_back(XmlZufall(saat).dokument());
    std::string tief = "<w>";
    for (int i = 0; i < 40; ++i) tief += "<s n=\"" + std::to_string(i) + "\"><t>" + std::to_string(i) + "</t><t/>";
    for (int i = 0; i < 40; ++i) tief += "</s>";
    texte.push_back(tief + "</w>");
    for (const std::string& t : texte) {
        auto d = Dokument::lesen_als(t, Format::Xml);
        auto e = xml_baum::einlesen(t);
        ASSERT_TRUE(d && e) << t;
        if (!d->wurzel) continue;
        std::vector<Pfad> alle;
        Pfad p;
        pfade(*d->wurzel, p, alle);
        for (const Pfad& q : alle) {
            if (q.empty()) continue;
            const auto a = xml_baum::ausschnitt_einlesen(*d, q);
            ASSERT_TRUE(a) << t;
            ASSERT_EQ(ziel_text(a ? xml_baum::finden(a->wurzel, a->pfad) : std::nullopt), ziel_text(xml_baum::finden(**e, q)))
                << t << "\n" << pfad_text(q);
        }
    }
}

// Elements with many child names, repeated and interleaved (a table finds the names beyond a handful), and
// flat ones of all different names, short and long, large enough that their lists grow and are given back a
// piece at a time: the names in the order they first occur, each repeated one a list, read with and without
// leaving anything for later.
TEST(XmlLesen, VieleKindnamen) {
    std::vector<std::string> faelle;
    for (const int namen : {3, 17, 40, 700}) {
        std::string t = "<w>";
        for (int i = 0; i < 3 * namen; ++i) {
            const int n = (i * 7) % namen;
            t += "<n" + std::to_string(n) + (n % 3 ? "" : " a=\"" + std::to_string(i) + "\"") + ">" + std::to_string(i) +
                 "</n" + std::to_string(n) + ">";
            if (i % 5 == 0) t += "<einzeln" + std::to_string(i) + "/>";
        }
        faelle.push_back(t + "</w>");
    }
    std::string flach = "<f>";
    for (int i = 0; i < 5000; ++i) flach += "<e" + std::to_string(i) + ">x</e" + std::to_string(i) + ">";
    faelle.push_back(flach + "</f>");
    // The large file's shape: attributes and text, names longer than a key holds in place.
    std::string lang = "<flach>\n";
    for (int i = 0; i < 40'000; ++i)
        lang += "  <eintrag" + std::to_string(i) + " a=\"" + std::to_string(i) + "\">Wert " + std::to_string(i) + "</eintrag" +
                std::to_string(i) + ">\n";
    faelle.push_back(lang + "</flach>\n");
    // Many names, some of them repeated far apart, and a long list of one name.
    std::string gemischt = "<g>";
    for (int i = 0; i < 30'000; ++i) {
        const int n = i % 7 == 0 ? i % 700 : i;
        gemischt += "<name_" + std::to_string(n) + (i % 3 ? "/>" : " b='" + std::to_string(i) + "'>t</name_" + std::to_string(n) + ">");
    }
    faelle.push_back(gemischt + "</g>");
    std::string eine = "<l>";
    for (int i = 0; i < 20'000; ++i) eine += "<punkt x='" + std::to_string(i) + "'>" + std::to_string(i) + "</punkt>";
    faelle.push_back(eine + "</l>");
    for (const std::string& t : faelle) {
        for (const bool ganz : {false, true}) {
            auto d = Dokument::lesen_als(std::string(t), Format::Xml, ganz);
            auto e = xml_baum::einlesen(t);
            ASSERT_TRUE(d && d->wurzel && e && *e) << t;
            EXPECT_EQ(unterschied(d->wurzel->eintraege[0].wert, erwartet(**e)), "") << t.substr(0, 200);
            positionen_pruefen(*d, **e);
        }
    }
}

// A flat file of many different names with attributes and text: read with nothing built at once, its tree
// takes a bounded multiple of its text (its names refer to the text, what the reader needed to group a
// million names goes before the tree is handed over, and each child's text waits with its attributes), and
// everything is there.
TEST(XmlLesen, FlachVieleNamenKlein) {
    std::string t = "<flach>\n";
    std::vector<std::size_t> anfaenge;
    for (int i = 0; t.size() < 2'000'000; ++i) {
        anfaenge.push_back(t.size() + 2);
        t += "  <eintrag" + std::to_string(i) + " a=\"" + std::to_string(i) + "\">Wert " + std::to_string(i) + "</eintrag" +
             std::to_string(i) + ">\n";
    }
    t += "</flach>\n";
    const std::size_t vorher = belegt();
    {
        auto d = Dokument::lesen_als(std::string(t), Format::Xml);
        ASSERT_TRUE(d && d->wurzel) << (d ? "" : d.error().meldung);
        const std::size_t baum = belegt() - vorher - t.size();
        EXPECT_LT(baum, t.size() * 1.9) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
        const Knoten* flach = d->knoten({S("flach")});
        ASSERT_TRUE(flach);
        ASSERT_EQ(flach->eintraege.size(), anfaenge.size());
        for (std::size_t i = 0; i < anfaenge.size(); ++i) {
            const Eintrag& e = flach->eintraege[i];
            const std::string n = std::to_string(i);
            ASSERT_EQ(e.schluessel, "eintrag" + n);
            ASSERT_EQ(e.schluessel_start, anfaenge[i]);
            ASSERT_EQ(e.schluessel_ende, anfaenge[i] + 1 + e.schluessel.size());
            ASSERT_EQ(e.wert.art, Art::Abbildung);
            ASSERT_EQ(yamltest::abbild(e.wert), "{@a:'" + n + "',#text:\"Wert " + n + "',}");
        }
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

// A reader that goes through the whole tree at once (the form's rows) has it read with nothing left for later:
// the attributes' bytes would stay beside their entries once built.
TEST(XmlLesen, AllesBauenLaesstNichtsLiegen) {
    const std::string t = "<a x=\"1\"><b y='2'><c z='3'>t</c><c z='4'/></b><d/></a>";
    for (const bool ganz : {false, true}) {
        auto d = Dokument::lesen_als(std::string(t), Format::Xml, ganz);
        ASSERT_TRUE(d && d->wurzel);
        const Knoten& b = d->wurzel->eintraege[0].wert.eintraege[1].wert;
        ASSERT_EQ(d->wurzel->eintraege[0].wert.eintraege[1].schluessel, "b");
        EXPECT_EQ(b.eintraege.aufgeschoben(), !ganz);
        const Knoten& c = b.eintraege[1].wert;
        ASSERT_EQ(c.art, Art::Liste);
        EXPECT_EQ(c.elemente[0].eintraege.aufgeschoben(), !ganz);
        EXPECT_EQ(c.elemente[1].eintraege.aufgeschoben(), !ganz);
        EXPECT_EQ(yamltest::abbild(b), "{@y:'2',c:[{@z:'3',#text:\"t',},{@z:'4',},],}");
    }
}

// A document large enough to fill many blocks of the reader's storage, with long values, entities,
// comments and deep nesting: its tree is the one built from the elements; a part copied out and a part
// moved out stay whole after the document is gone, dropped on another thread, and equal a new read of
// the same text; once everything is gone, the memory is back.
TEST(XmlLesen, GrosserBaumUeberlebtSeinDokument) {
    std::string t = "<alle>\n";
    for (unsigned saat = 1; t.size() < 2'000'000; ++saat) {
        t += XmlZufall(saat).element();
        t += saat % 3 ? "\n" : "\n<!-- zwischen -->\n";
        if (saat % 50 == 0) t += "<tief>" + std::string(20, ' ') + "<lang w=\"" + std::string(3000, 'w') + "&amp;\">" +
                                  std::string(30'000, 'x') + "</lang></tief>\n";
    }
    for (int i = 0; i < 150; ++i) t += "<k n=\"" + std::to_string(i) + "\">";
    t += "Blatt";
    for (int i = 0; i < 150; ++i) t += "</k>";
    t += "\n</alle>\n";
    const auto erst = xml_baum::einlesen(t);
    ASSERT_TRUE(erst && *erst);
    const Knoten soll = erwartet(**erst);
    const std::size_t vorher = belegt();
    {
        std::optional<Knoten> kopie, genommen;
        {
            auto d = Dokument::lesen_als(t, Format::Xml);
            ASSERT_TRUE(d && d->wurzel) << (d ? "" : d.error().meldung);
            Knoten& alle = d->wurzel->eintraege[0].wert;
            ASSERT_EQ(unterschied(alle, soll), "");
            positionen_pruefen(*d, **erst);
            kopie = alle;
            genommen = std::move(alle.eintraege.back().wert);
            std::thread([weg = std::move(*d)]() mutable { weg = Dokument(); }).join();
        }
        EXPECT_EQ(unterschied(*kopie, soll), "");
        auto neu = Dokument::lesen_als(t, Format::Xml);
        ASSERT_TRUE(neu && neu->wurzel);
        EXPECT_EQ(unterschied(neu->wurzel->eintraege[0].wert, soll), "");
        EXPECT_EQ(unterschied(*genommen, neu->wurzel->eintraege[0].wert.eintraege.back().wert), "");
        EXPECT_EQ(genommen->eintraege[0].schluessel, "@n");
        std::thread([weg = std::move(genommen)]() mutable { weg.reset(); }).join();
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

// Elements nested as deep as reading allows, each with an attribute, again and again: every level is there
// with its attribute, positions and the text at the bottom, and the tree takes a bounded multiple of the
// text (a large deeply nested file takes one small list per element).
TEST(XmlLesen, TiefVerschachteltVollstaendigUndKlein) {
    constexpr int TIEFE = 200;  // below the root
    std::string t = "<daten>\n";
    std::vector<std::size_t> anfaenge;  // of each chain's first element
    while (t.size() < 2'000'000) {
        anfaenge.push_back(t.size());
        for (int i = 0; i < TIEFE; ++i) t += "<k" + std::to_string(i % 10) + " n=\"" + std::to_string(i) + "\">";
        t += "Blatt";
        for (int i = TIEFE - 1; i >= 0; --i) t += "</k" + std::to_string(i % 10) + ">";
        t += "\n";
    }
    t += "</daten>\n";
    const std::size_t vorher = belegt();
    {
        auto d = Dokument::lesen_als(std::string(t), Format::Xml);
        ASSERT_TRUE(d && d->wurzel) << (d ? "" : d.error().meldung);
        const std::size_t baum = belegt() - vorher - t.size();
        EXPECT_LT(baum, t.size() * 4) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
        const Knoten* ketten = d->knoten({S("daten"), S("k0")});
        ASSERT_TRUE(ketten);
        ASSERT_EQ(ketten->elemente.size(), anfaenge.size());
        for (std::size_t c = 0; c < anfaenge.size(); ++c) {
            const Knoten* k = &ketten->elemente[c];
            ASSERT_EQ(k->start, anfaenge[c]);
            for (int i = 0; i < TIEFE; ++i) {
                ASSERT_EQ(k->art, Art::Abbildung) << "Kette " << c << " Ebene " << i;
                ASSERT_EQ(k->eintraege.size(), 2u) << "Kette " << c << " Ebene " << i;
                const Eintrag& a = k->eintraege[0];
                ASSERT_EQ(a.schluessel, "@n");
                ASSERT_EQ(a.wert.text, std::to_string(i));
                ASSERT_EQ(a.schluessel_start, k->start + 4);
                const Eintrag& b = k->eintraege[1];
                if (i + 1 < TIEFE) {
                    ASSERT_EQ(b.schluessel, "k" + std::to_string((i + 1) % 10)) << "Kette " << c << " Ebene " << i;
                    ASSERT_EQ(b.schluessel_start, b.wert.start);
                } else {
                    ASSERT_EQ(b.schluessel, "#text");
                    ASSERT_EQ(b.wert.text, "Blatt");
                }
                k = &b.wert;
            }
        }
        const Knoten* letzte = &ketten->elemente.back();
        EXPECT_EQ(t.substr(letzte->start, letzte->ende - letzte->start).substr(0, 10), "<k0 n=\"0\">");
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

// Start tags beyond what a list left for later keeps in its short header (many attributes, a very long
// value, many child names) are built at once, with the same entries in the same order.
TEST(XmlLesen, GrosseStarttagsSofortGebaut) {
    struct Fall {
        std::string tag;       // the start tag's attributes
        std::size_t attribute;
        std::size_t kinder;    // distinct child names
        std::string letzter;   // the last attribute's value
    };
    std::string viele;
    for (int i = 0; i < 1100; ++i) viele += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    const std::vector<Fall> faelle = {
        {viele, 1100, 1, "1099"},
        {" lang=\"" + std::string(1'100'000, 'x') + "&amp;\" b='2'", 2, 1, "2"},
        {" a='1'", 1, 70'000, "1"},
        {" a='1'", 1, 1, "1"},
    };
    for (const Fall& f : faelle) {
        std::string t = "<r" + f.tag + ">";
        for (std::size_t k = 0; k < f.kinder; ++k) t += "<c" + std::to_string(k) + "/>";
        t += "</r>";
        auto d = xml(t);
        ASSERT_TRUE(d.wurzel);
        const Knoten& r = d.wurzel->eintraege[0].wert;
        ASSERT_EQ(r.eintraege.size(), f.attribute + f.kinder) << f.tag.size();
        EXPECT_EQ(r.eintraege[0].schluessel.view().substr(0, 2), f.attribute == 2 ? "@l" : "@a");
        EXPECT_EQ(r.eintraege[f.attribute - 1].wert.text, f.letzter);
        if (f.attribute == 2) EXPECT_EQ(r.eintraege[0].wert.text.size(), 1'100'001u);
        EXPECT_EQ(r.eintraege[f.attribute].schluessel, "c0");
        EXPECT_EQ(r.eintraege.back().schluessel, "c" + std::to_string(f.kinder - 1));
        EXPECT_EQ(r.eintraege.back().wert.start, t.size() - 4 - 3 - std::to_string(f.kinder - 1).size() - 1);
    }
}

// Attribute values with entities are decoded; the node's range stays the raw text between the quotes,
// counted in characters, and so does everything after it.
struct WertFall {
    std::string roh;   // between the quotes
    std::string wert;  // decoded
    std::size_t zeichen;  // characters of the raw value
};
TEST(XmlLesen, AttributwerteEntschluesselt) {
    const std::vector<WertFall> faelle = {
        {"a&amp;b", "a&b", 7},
        {"&lt;&gt;&quot;&apos;", "<>\"'", 20},
        {"&#228;&#xE4;&#xe4;", "\xC3\xA4\xC3\xA4\xC3\xA4", 18},
        {"&unbekannt; &#xD800; &", "&unbekannt; &#xD800; &", 22},
        {"/usr/share/&amp;/lang", "/usr/share/&/lang", 21},
        {"abcdefg", "abcdefg", 7},
        {"abcdefgh", "abcdefgh", 8},
        {"abcdef&amp;", "abcdef&", 11},
        {"abcdefg&amp;", "abcdefg&", 12},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", 9},
        {"\xC3\xA4&amp;\xC3\xB6", "\xC3\xA4&\xC3\xB6", 7},
        {"sie sagt 'ja'", "sie sagt 'ja'", 13},
        {"", "", 0},
    };
    for (const WertFall& f : faelle) {
        const std::string t = "<r>\n  <e a=\"" + f.roh + "\" b='z'>x</e>\n</r>";
        auto d = xml(t);
        const Knoten* a = d.knoten({S("r"), S("e"), S("@a")});
        const Knoten* b = d.knoten({S("r"), S("e"), S("@b")});
        ASSERT_TRUE(a && b) << t;
        EXPECT_EQ(a->text, f.wert) << t;
        EXPECT_EQ(a->start, 12u) << t;
        EXPECT_EQ(a->ende, 12u + f.zeichen) << t;
        EXPECT_EQ(b->start, 12u + f.zeichen + 5) << t;
        EXPECT_EQ(b->text, "z");
        EXPECT_EQ(d.knoten({S("r"), S("e"), S("#text")})->start, 12u + f.zeichen + 8) << t;
    }
}

// Every entry of one attribute or element name holds the same key text, and the nodes own what they
// hold: a copy outlives its document.
TEST(XmlLesen, SchluesselGeteiltKnotenEigen) {
    std::string t = "<liste>\n";
    for (int i = 0; i < 50; ++i)
        t += "  <eintragung beschreibung=\"Nummer " + std::to_string(i) + " mit &amp; und mehr\" n='" + std::to_string(i) +
             "'/>\n";
    t += "</liste>\n";
    std::optional<Knoten> kopie;
    {
        auto d = xml(t);
        const Knoten* liste = d.knoten({S("liste"), S("eintragung")});
        ASSERT_TRUE(liste);
        ASSERT_EQ(liste->elemente.size(), 50u);
        const Knotentext& erster = liste->elemente[0].eintraege[0].schluessel;
        EXPECT_EQ(erster, "@beschreibung");
        for (const Knoten& e : liste->elemente) {
            ASSERT_EQ(e.eintraege.size(), 2u);
            EXPECT_TRUE(e.eintraege[0].schluessel.teilt_mit(erster));
            EXPECT_EQ(e.eintraege[1].schluessel, "@n");
        }
        EXPECT_TRUE(d.wurzel->eintraege[0].wert.eintraege[0].schluessel == "eintragung");
        kopie = *d.knoten({S("liste")});
    }
    const Knoten& l = kopie->eintraege[0].wert;
    EXPECT_EQ(kopie->eintraege[0].schluessel, "eintragung");
    EXPECT_EQ(l.elemente[49].eintraege[0].wert.text, "Nummer 49 mit & und mehr");
    EXPECT_EQ(l.elemente[7].eintraege[1].wert.text, "7");
}

// A document read whole shares each attribute name's key among all its elements, also after the process has met
// more attribute names than its shared table keeps: a long list's keys would otherwise take a block each.
TEST(XmlLesen, AttributschluesselGeteiltNachVielenNamen) {
    std::string viele = "<r>";
    for (int i = 0; i < 5000; ++i) viele += "<e name_nummer_" + std::to_string(i) + "='1'/>";
    ASSERT_TRUE(Dokument::lesen_als(viele + "</r>", Format::Xml, true));
    std::string t = "<liste>\n";
    for (int i = 0; i < 3000; ++i)
        t += "  <eintragung gemeinsamer_langer_name='" + std::to_string(i) + "' kurz='x'/>\n";
    auto d = Dokument::lesen_als(t + "</liste>\n", Format::Xml, true);
    ASSERT_TRUE(d && d->wurzel);
    const Knoten* liste = d->knoten({S("liste"), S("eintragung")});
    ASSERT_TRUE(liste && liste->art == Art::Liste);
    ASSERT_EQ(liste->elemente.size(), 3000u);
    const Knotentext& erster = liste->elemente[0].eintraege[0].schluessel;
    EXPECT_EQ(erster, "@gemeinsamer_langer_name");
    std::size_t eigene = 0;
    for (std::size_t i = 0; i < liste->elemente.size(); ++i) {
        const auto& e = liste->elemente[i].eintraege;
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].schluessel, "@gemeinsamer_langer_name");
        EXPECT_EQ(e[0].wert.text, std::to_string(i));
        EXPECT_EQ(e[1].schluessel, "@kurz");
        eigene += !e[0].schluessel.teilt_mit(erster);
    }
    EXPECT_EQ(eigene, 0u) << "keys with a block of their own";
}

// Attributes become entries when the element's entries are first used: until then a node holds the bytes
// of its start tag. Read straight (no copy), every shape of start tag gives the same entries, positions,
// decoded values and styles as the elements do, and the entries after the attributes (text, children)
// keep their places.
TEST(XmlLesen, AttributeBeimErstenGebrauch) {
    const std::vector<std::string> faelle = {
        "<a x=\"1\">t</a>",
        "<a x='1' y = \"&amp;&lt;\"\n\tz='\xC3\xA4&#xE4;'><b/><c>2</c><b/></a>",
        "<a\xC2\xA0x=\"1\"\xE2\x80\x83y='zwei w\xC3\xB6rter'/>",
        "<\xC3\xA4 \xC3\xBC=\"\xF0\x9F\x98\x80\" n:s='true' lang=\"abcdefghijklmnop\">text<!-- k --></\xC3\xA4>",
        "<a x=\"\" y='\"' z=\"'\" w=\">\">\n  <b c=\"-1.5e3\">x\ny</b>\n</a>",
        // Text alone beside the attributes waits with them: runs, entities, CDATA, blanks, bytes beyond ASCII.
        "<a x='1'>  &amp; <![CDATA[<c> &amp;]]> \xC3\xA4\xE2\x80\x83</a>",
        "<a x='1'><![CDATA[ ]]> \n </a>",
        "<a x='1'><![CDATA[]]>true<![CDATA[ \xF0\x9F\x98\x80]]></a>",
        "<a x='1'>\xFF\xC3 t&#x1F600;&#32;</a>",
        "<a x='\xC3\xA4'>\xE2\x80\x83 zwei\nZeilen \xC2\xA0</a>",
    };
    for (const std::string& t : faelle) {
        auto d = Dokument::lesen_als(t, Format::Xml);
        auto e = xml_baum::einlesen(t);
        ASSERT_TRUE(d && d->wurzel && e && *e) << t;
        const Knoten& w = d->wurzel->eintraege[0].wert;
        ASSERT_TRUE(w.eintraege.aufgeschoben()) << t;
        EXPECT_EQ(unterschied(w, erwartet(**e)), "") << t;
        EXPECT_FALSE(w.eintraege.aufgeschoben()) << t;
        positionen_pruefen(*d, **e);
    }
}

// Text beside attributes too long to wait with them is built with them at once, the same entries.
TEST(XmlLesen, LangerTextBeiAttributenSofortGebaut) {
    for (const std::string& text : {std::string(1'100'000, 'y') + "&amp;", " <![CDATA[" + std::string(1'100'000, 'c') + "]]> "}) {
        const std::string t = "<r>\n  <a x='1'>" + text + "</a>\n</r>";
        auto d = Dokument::lesen_als(t, Format::Xml);
        auto e = xml_baum::einlesen(t);
        ASSERT_TRUE(d && d->wurzel && e && *e);
        EXPECT_EQ(unterschied(d->wurzel->eintraege[0].wert, erwartet(**e)), "");
    }
}

// Whatever the children's names hold (characters beyond ASCII, a byte that is no character, a name that
// is also a key of the tree's own), an element with attributes gives the entries the elements give.
TEST(XmlLesen, KindnamenHinterAttributen) {
    const std::vector<std::string> faelle = {
        "<a x='1'><b\x80" "c>t</b\x80" "c><d/></a>",
        "<a x='1'><\xC3\xA4\xF0\x9F\x98\x80 y='2'/><\xC3\xA4\xF0\x9F\x98\x80/>z</a>",
        "<a x='1'><#text>t</#text></a>",
        "<a x='1'>  t  </a>",
        "<a x='1'><b\xFF/><b\xFF>2</b\xFF></a>",
    };
    for (const std::string& t : faelle) {
        auto d = Dokument::lesen_als(t, Format::Xml);
        auto e = xml_baum::einlesen(t);
        ASSERT_TRUE(d && d->wurzel && e && *e) << t;
        EXPECT_EQ(unterschied(d->wurzel->eintraege[0].wert, erwartet(**e)), "") << t;
    }
}

// A list left for later can be changed like any other: it is built first, and everything it held stays.
TEST(XmlLesen, AufgeschobeneListeAendern) {
    const std::string t = "<a x=\"1\" y=\"2\"><b>3</b></a>";
    auto d = Dokument::lesen_als(t, Format::Xml);
    ASSERT_TRUE(d && d->wurzel);
    Knoten& a = d->wurzel->eintraege[0].wert;
    ASSERT_TRUE(a.eintraege.aufgeschoben());
    Eintrag neu;
    neu.schluessel = "c";
    a.eintraege.emplace_back(std::move(neu));
    ASSERT_EQ(a.eintraege.size(), 4u);
    EXPECT_EQ(a.eintraege[0].schluessel, "@x");
    EXPECT_EQ(a.eintraege[1].wert.text, "2");
    EXPECT_EQ(a.eintraege[2].wert.text, "3");
    EXPECT_EQ(a.eintraege[3].schluessel, "c");

    auto d2 = Dokument::lesen_als(t, Format::Xml);
    Knoten& a2 = d2->wurzel->eintraege[0].wert;
    Knoten b = std::move(a2);
    EXPECT_TRUE(b.eintraege.aufgeschoben());
    Reihe<Eintrag> r;
    r.swap(b.eintraege);
    EXPECT_TRUE(r.aufgeschoben());
    r.erase(r.begin());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].schluessel, "@y");
    EXPECT_EQ(r[0].wert.start, 12u);
}

// Threads that use the same lists first at the same time all see them built once and whole.
TEST(XmlLesen, AufgeschobenVonVielenFaedenZugleich) {
    std::string t = "<r>\n";
    for (int i = 0; i < 2000; ++i)
        t += "  <e id=\"" + std::to_string(i) + "\" name=\"Eintrag Nummer " + std::to_string(i) + "\" &#x61;='&amp;'/>\n";
    t += "</r>\n";
    auto d = Dokument::lesen_als(t, Format::Xml);
    ASSERT_TRUE(d && d->wurzel);
    const Dokument& geteilt = *d;
    const auto fehler = yamltest::von_vier_faeden(2000, [&](std::size_t n) -> std::string {
        // Each thread also finds the list itself, which may be built meanwhile.
        const Knoten& e = geteilt.knoten({S("r"), S("e")})->elemente[n];
        if (e.eintraege.size() != 3 || e.eintraege[0].wert.text != std::to_string(n) ||
            e.eintraege[1].wert.text != "Eintrag Nummer " + std::to_string(n) || e.eintraege[2].schluessel != "@&#x61;" ||
            e.eintraege[2].wert.text != "&")
            return "Eintrag " + std::to_string(n);
        return "";
    });
    for (const auto& f : fehler) EXPECT_EQ(f, "");
}

// Until they are used, the attributes of a large attribute-heavy text take little more memory than their
// bytes in the text (built, they take several times as much); built, they are all there, and dropping
// the document gives everything back.
TEST(XmlLesen, UngebrauchteAttributeKostenWenig) {
    std::string t = "<daten>\n";
    for (int i = 0; t.size() < 2'000'000; ++i)
        t += "  <eintrag id=\"" + std::to_string(i) + "\" name=\"Eintrag " + std::to_string(i) +
             "\" typ=\"t\" wert=\"1.5\" aktiv=\"true\" pfad=\"/usr/share/a/b\" sprache=\"de\" gruppe='g' text=\"x &amp; y\"/>\n";
    t += "</daten>\n";
    const std::size_t vorher = belegt();
    {
        auto d = Dokument::lesen_als(std::string(t), Format::Xml);
        ASSERT_TRUE(d && d->wurzel);
        const std::size_t baum = belegt() - vorher - t.size();
        EXPECT_LT(baum, t.size() * 2) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
        const Knoten* liste = d->knoten({S("daten"), S("eintrag")});
        ASSERT_TRUE(liste);
        std::size_t gebaut = 0;
        for (const Knoten& e : liste->elemente) gebaut += e.eintraege.size();
        EXPECT_EQ(gebaut, liste->elemente.size() * 9);
        EXPECT_EQ(liste->elemente.back().eintraege[8].wert.text, "x & y");
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

// Deep subtrees are left for later while a document is read, wherever they stand (below the root, or
// inside a large element most of which was read already), and built on first use: the tree equals the
// one built from the elements, positions included, whatever the chain holds.
TEST(XmlLesen, TiefeTeilbaeumeBeimErstenGebrauch) {
    for (unsigned saat = 1; saat <= 40; ++saat) {
        XmlZufall z(saat);
        const int tiefe = 33 + static_cast<int>(saat * 37 % 150);
        std::string t = "<alle>\n" + z.element() + "\n" + z.kette("kette", tiefe, saat % 2 == 1) + "\n" + z.element();
        const bool gross = saat % 4 == 0;
        if (gross) {
            // Deep inside an element begun long before: only the deep part is left for later.
            t += "\n<gross>\n";
            for (int i = 0; t.size() < 100'000; ++i) t += "  <e i='" + std::to_string(i) + "'>x</e>\n";
            t += z.kette("kette", tiefe, true) + "\n</gross>";
        }
        t += "\n</alle>\n";
        auto d = Dokument::lesen_als(t, Format::Xml);
        auto e = xml_baum::einlesen(t);
        ASSERT_TRUE(d && d->wurzel && e && *e) << t;
        const Knoten* kette = d->knoten({S("alle"), S("kette")});
        ASSERT_TRUE(kette);
        EXPECT_TRUE(kette->eintraege.aufgeschoben()) << "Saat " << saat;
        if (gross) {
            EXPECT_FALSE(d->knoten({S("alle"), S("gross")})->eintraege.aufgeschoben());
            EXPECT_TRUE(d->knoten({S("alle"), S("gross"), S("kette")})->eintraege.aufgeschoben()) << "Saat " << saat;
        }
        EXPECT_EQ(unterschied(d->wurzel->eintraege[0].wert, erwartet(**e)), "") << "Saat " << saat << "\n" << t;
        EXPECT_FALSE(kette->eintraege.aufgeschoben());
        if (saat % 5 == 0) {
            // Moved out of its document and built after the document is gone, on another thread.
            auto d2 = Dokument::lesen_als(t, Format::Xml);
            ASSERT_TRUE(d2 && d2->wurzel);
            std::optional<Knoten> genommen;
            for (Eintrag& x : d2->wurzel->eintraege[0].wert.eintraege)
                if (x.schluessel == "kette") genommen = std::move(x.wert);
            ASSERT_TRUE(genommen && genommen->eintraege.aufgeschoben());
            *d2 = Dokument();
            std::string u;
            std::thread([&] { u = unterschied(*genommen, *kette); }).join();
            EXPECT_EQ(u, "") << "Saat " << saat;
        }
    }
}

// A long list of records nested a dozen levels deep: each record waits whole, with the count of its sections,
// so that the tree takes a fraction of the text; built one by one, as a form shows them, each takes storage
// about its size (not a reader's whole block), and the tree is the one the elements give.
TEST(XmlLesen, TiefeSaetzeWartenEinzeln) {
    std::string t = "<teile>\n";
    std::size_t saetze = 0;
    for (; t.size() < 2'000'000; ++saetze) {
        t += "  ";
        for (int s = 1; s <= 12; ++s)
            t += "<stufe nr=\"" + std::to_string(s) + "\"><name>Teil " + std::to_string(saetze) + "." + std::to_string(s) + "</name>";
        for (int s = 1; s <= 12; ++s) t += "</stufe>";
        t += "\n";
    }
    t += "</teile>\n";
    const std::size_t vorher = belegt();
    {
        auto d = Dokument::lesen_als(std::string(t), Format::Xml);
        ASSERT_TRUE(d && d->wurzel);
        const std::size_t baum = belegt() - vorher - t.size();
        EXPECT_LT(baum, t.size() / 2) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
        const Knoten* liste = d->knoten({S("teile"), S("stufe")});
        ASSERT_TRUE(liste && liste->art == Art::Liste);
        ASSERT_EQ(liste->elemente.size(), saetze);
        for (const Knoten& satz : liste->elemente) {
            ASSERT_TRUE(satz.eintraege.aufgeschoben());
            ASSERT_EQ(satz.eintraege.abschnitte_spaeter(), std::optional<std::uint32_t>(11));
        }
        {
            const auto e = xml_baum::einlesen(t);
            ASSERT_TRUE(e && *e);
            EXPECT_EQ(unterschied(d->wurzel->eintraege[0].wert, erwartet(**e)), "");
        }
        const std::size_t gebaut = belegt() - vorher - t.size();
        EXPECT_LT(gebaut, t.size() * 8) << "einzeln gebaut " << gebaut << " Bytes für " << t.size() << " Bytes Text";
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

// Elements nested as deep as the benchmark's, each with an attribute, again and again.
std::string ketten(std::size_t groesse, int tiefe) {
    std::string t = "<daten>\n";
    while (t.size() < groesse) {
        for (int i = 0; i < tiefe; ++i) t += "<k" + std::to_string(i % 10) + " n=\"" + std::to_string(i) + "\">";
        t += "Blatt";
        for (int i = tiefe - 1; i >= 0; --i) t += "</k" + std::to_string(i % 10) + ">";
        t += "\n";
    }
    return t + "</daten>\n";
}

// Until it is used, a text of deeply nested elements takes little more memory than its bytes (built, every
// element takes a node and a list, several times its bytes); used, every level is there; dropped, the
// memory is back.
TEST(XmlLesen, TiefeKettenKostenWenigBisZumGebrauch) {
    constexpr int TIEFE = 150;
    const std::string t = ketten(2'000'000, TIEFE);
    const std::size_t vorher = belegt();
    {
        auto d = Dokument::lesen_als(std::string(t), Format::Xml);
        ASSERT_TRUE(d && d->wurzel) << (d ? "" : d.error().meldung);
        const std::size_t baum = belegt() - vorher - t.size();
        EXPECT_LT(baum, t.size() * 3 / 2) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
        const Knoten* liste = d->knoten({S("daten"), S("k0")});
        ASSERT_TRUE(liste);
        for (const Knoten& kette : liste->elemente) {
            ASSERT_TRUE(kette.eintraege.aufgeschoben());
            const Knoten* k = &kette;
            for (int i = 0; i < TIEFE; ++i) {
                ASSERT_EQ(k->eintraege.size(), 2u) << "Ebene " << i;
                ASSERT_EQ(k->eintraege[0].wert.text, std::to_string(i));
                k = &k->eintraege[1].wert;
            }
            ASSERT_EQ(k->text, "Blatt");
        }
        EXPECT_FALSE(liste->elemente.back().eintraege.aufgeschoben());
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

// Threads that use the same subtrees first at the same time all see them built once and whole.
TEST(XmlLesen, TiefeTeilbaeumeVonVielenFaedenZugleich) {
    constexpr int TIEFE = 40;
    const std::string t = ketten(400'000, TIEFE);
    auto d = Dokument::lesen_als(t, Format::Xml);
    ASSERT_TRUE(d && d->wurzel);
    const Knoten* liste = d->knoten({S("daten"), S("k0")});
    ASSERT_TRUE(liste && liste->elemente.size() > 100);
    const std::size_t n = liste->elemente.size();
    const auto fehler = yamltest::von_vier_faeden(n, [&](std::size_t c) -> std::string {
        const Knoten* k = &liste->elemente[c];
        for (int e = 0; e < TIEFE; ++e) {
            if (k->eintraege.size() != 2 || k->eintraege[0].wert.text != std::to_string(e) ||
                k->eintraege[1].schluessel != (e + 1 < TIEFE ? "k" + std::to_string((e + 1) % 10) : "#text"))
                return "Kette " + std::to_string(c) + " Ebene " + std::to_string(e);
            k = &k->eintraege[1].wert;
        }
        return k->text != "Blatt" ? "Kette " + std::to_string(c) + " ohne Blatt" : "";
    });
    for (const auto& f : fehler) EXPECT_EQ(f, "");
}

// A fault deep inside what would be left for later is reported while reading, with its line, as anywhere.
TEST(XmlLesen, FehlerTiefDrinnen) {
    std::string auf, zu;
    for (int i = 0; i < 60; ++i) {
        auf += "<k" + std::to_string(i % 10) + " n=\"" + std::to_string(i) + "\">";
        zu = "</k" + std::to_string(i % 10) + ">" + zu;
    }
    const std::string ganz = auf + "x" + zu + "\n";
    const std::vector<FehlerFall> faelle = {
        {"<r>\n" + ganz + auf + "\n<a>\n</b>" + zu + "\n</r>", "Zeile 5: „</a>“ erwartet, nicht „</b>“"},
        {"<r>\n" + ganz + auf + "\n\n<a b='1' b='2'/>" + zu + "</r>", "Zeile 5: Attribut „b“ doppelt"},
        {"<r>\n" + auf + "<a b=\"<\"/>" + zu + "</r>", "Zeile 2: „<“ im Attributwert"},
        {"<r>\n" + auf + "\n<!-- offen" + zu + "</r>", "Zeile 3: Kommentar ohne Ende"},
        {"<r>\n" + ganz + auf + "x" + zu.substr(0, zu.size() - 5) + "\n", "Zeile 4: „</k0>“ fehlt"},
        {"<r>\n" + ganz + ganz + "</r>\n<r/>", "Zeile 5: zweites Wurzelelement"},
    };
    for (const FehlerFall& f : faelle) EXPECT_EQ(fehler(f.text), f.meldung) << f.text.substr(0, 200);
}

}  // namespace

// A mapping left for later whole keeps the count of sections its reader gave until it is built, and is built
// from its bytes by the reader of its format when first used.
TEST(XmlLesen, TeilbaumZaehltAbschnitteBisZumBau) {
    const std::string roh = R"(<a x="1"><b><c/></b><b>2</b></a>)";
    yaml_baum::Ablage ablage;
    yaml_baum::Reihe<Eintrag> r;
    r.teilbaum_aufschieben(roh, 10, 3, ablage, nullptr, Format::Xml, 7);
    EXPECT_EQ(r.abschnitte_spaeter(), std::optional<std::uint32_t>(7));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].schluessel, "@x");
    EXPECT_EQ(r[0].wert.text, "1");
    EXPECT_EQ(r[0].schluessel_start, 10u + 3);
    EXPECT_EQ(r[1].schluessel, "b");
    EXPECT_EQ(r[1].wert.art, Art::Liste);
    EXPECT_EQ(r.abschnitte_spaeter(), std::nullopt);

    // A list the XML reader builds at once has none; one it leaves for later has the count of what it holds.
    std::string t = "<w>";
    for (int i = 0; i < 40; ++i) t += "<s n=\"" + std::to_string(i) + "\">";
    for (int i = 0; i < 40; ++i) t += "</s>";
    t += "</w>";
    auto d = Dokument::lesen_als(std::string(t), Format::Xml);
    ASSERT_TRUE(d && d->wurzel);
    const Knoten* k = d->knoten({S("w")});
    ASSERT_TRUE(k);
    EXPECT_EQ(k->eintraege.abschnitte_spaeter(), std::nullopt);
    std::size_t gefunden = 0;
    for (std::uint32_t ebene = 1; k && k->art == Art::Abbildung; ++ebene) {
        if (const auto n = k->eintraege.abschnitte_spaeter()) {
            EXPECT_EQ(*n, 41 - ebene) << "Ebene " << ebene;
            ++gefunden;
        }
        const Eintrag* s = k->eintrag("s");
        k = s ? &s->wert : nullptr;
    }
    EXPECT_EQ(gefunden, 1u) << "kein Teilbaum für später in 40 Ebenen";
}

namespace {


// Every list left for later whole below the node has the count of the sections its tree holds once built;
// how many there are.
std::size_t zaehlungen_pruefen(const Knoten& k, const std::string& ort) {
    std::size_t n = 0;
    if (k.art == Art::Abbildung) {
        if (const auto spaeter = k.eintraege.abschnitte_spaeter()) {
            EXPECT_EQ(*spaeter, abschnitte(k)) << ort;  // builds it
            ++n;
        }
        for (const Eintrag& e : k.eintraege) n += zaehlungen_pruefen(e.wert, ort + "/" + e.schluessel);
    } else if (k.art == Art::Liste) {
        for (std::size_t i = 0; i < k.elemente.size(); ++i) n += zaehlungen_pruefen(k.elemente[i], ort + "/" + std::to_string(i));
    }
    return n;
}

}  // namespace

// The reader counts the sections below an element it leaves for later whole by the rules it builds them by:
// chains deep enough to be left for later, holding repeated names (lists, and list items that are sections or
// not), mixed content (flow style: no section), elements with attributes only, empty ones, comments and
// processing instructions beside text (a mapping), CDATA, blank text and entities that decode to blanks.
TEST(XmlLesen, AufgeschobeneZaehlenIhreAbschnitte) {
    const auto kette = [](const std::string& innen, int tiefe = 36) {
        std::string t;
        for (int i = 0; i < tiefe; ++i) t += "<k" + std::to_string(i % 3) + (i % 4 ? ">" : " n='1'>");
        t += innen;
        for (int i = tiefe - 1; i >= 0; --i) t += "</k" + std::to_string(i % 3) + ">";
        return t;
    };
    std::vector<std::string> innen = {
        "x",
        "<a/><a/><a x='1'/><b>t</b><b/>",
        "<a>t<b/>u</a><a><b/></a><c>  <d/>  </c>",
        "<a x='1'/><b x='2' y='3'>t</b><c></c><d/>",
        "<a><!-- k --></a><b>t<!-- k --></b><c><?pi x?></c><d> &#32; <!-- k --></d><e>&#65;<?pi?></e>",
        "<a><![CDATA[<x>]]></a><b><![CDATA[ ]]><c/></b><b><![CDATA[t]]><c/></b>",
        "<l><p/><p/><p><q/><q/></p></l><l>x</l><l><p>1</p><p>2</p></l>",
        "\n  <a>\n    <b/>\n  </a>\n  <a/>\n",
    };
    std::vector<std::string> texte;
    for (const std::string& i : innen) {
        texte.push_back("<r>" + kette(i) + "</r>");
        texte.push_back("<r><v/>" + kette(i + kette(i, 34) + i, 40) + "<v/></r>");
    }
    for (unsigned saat = 1; saat <= 60; ++saat) {
        XmlZufall z(saat);
        std::string t = "<alle>\n" + z.element() + z.kette("kette", 33 + static_cast<int>(saat * 37 % 150), saat % 2 == 1);
        if (saat % 3 == 0) {
            // Deep inside an element begun long before, beside children of its name.
            t += "\n<gross>\n";
            for (int i = 0; t.size() < 80'000; ++i) t += "  <kette i='" + std::to_string(i) + "'>x</kette>\n";
            t += z.kette("kette", 40, true) + "\n</gross>";
        }
        texte.push_back(t + z.kette("kette", 35, false) + "\n</alle>\n");
    }
    for (const std::string& t : texte) {
        auto d = Dokument::lesen_als(std::string(t), Format::Xml);
        ASSERT_TRUE(d && d->wurzel) << t;
        EXPECT_GE(zaehlungen_pruefen(*d->wurzel, ""), 1u) << t.substr(0, 300);
        // The same tree as one built at once.
        auto ganz = Dokument::lesen_als(std::string(t), Format::Xml, true);
        ASSERT_TRUE(ganz && ganz->wurzel);
        EXPECT_EQ(unterschied(*d->wurzel, *ganz->wurzel), "") << t.substr(0, 300);
        EXPECT_EQ(abschnitte(*d->wurzel), abschnitte(*ganz->wurzel));
    }
}
