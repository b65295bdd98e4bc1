// The XML edits: byte-exact results from the edge list, names that would not read back, and seeded
// edits that re-read and leave everything outside their ranges alone.
#include <gtest/gtest.h>

#include <random>

#include "lk-app/dokumente/xml_baum.h"
#include "yaml_hilfe.h"

using namespace yaml_baum;
using yamltest::I;
using yamltest::S;

namespace {

// Edits return the new text as an optional and leave the document as it was, so each expectation
// starts from freshly read text. EXPECT_FALSE on an edit means it was refused and gave no text.
Dokument xml(const std::string& t) { return yamltest::lies_als(t, Format::Xml); }

const std::string DREI = "<root>\n  <b>1</b>\n</root>";

// The new value is itself read as YAML before it is written: quotes around it fall away, and a
// mapping arrives as a node, not as the characters typed.
TEST(XmlSetzen, Werte) {
    EXPECT_EQ(xml(DREI).setzen({S("root"), S("b")}, "5"), "<root>\n  <b>5</b>\n</root>");
    // Just the text between the blanks is replaced; the padding inside the element stays.
    EXPECT_EQ(xml("<b>  1  </b>").setzen({S("b")}, "2"), "<b>  2  </b>");
    EXPECT_EQ(xml("<b>a&amp;b</b>").setzen({S("b")}, "'x<y'"), "<b>x&lt;y</b>");
    // An element with attributes is no plain value, so setting it directly is refused. Its text is
    // reached through "#text", as in the next case, which also opens the self-closing tag.
    EXPECT_FALSE(xml("<b x=\"1\">t</b>").setzen({S("b")}, "v"));
    EXPECT_EQ(xml("<b x=\"1\" />").setzen({S("b"), S("#text")}, "v"), "<b x=\"1\">v</b>");
    EXPECT_EQ(xml("<b x=\"1\"/>").setzen({S("b"), S("@y")}, "a\"b"), "<b x=\"1\" y=\"a&quot;b\"/>");
    EXPECT_EQ(xml("<b/>").setzen({S("b"), S("@y")}, "1"), "<b y=\"1\"/>");
    // An existing attribute keeps its own quote character, so here the apostrophe needs escaping.
    // The newly added attribute above is written in double quotes and escapes those instead.
    EXPECT_EQ(xml("<b x='1'/>").setzen({S("b"), S("@x")}, "\"it's\""), "<b x='it&apos;s'/>");
    EXPECT_EQ(xml("<b><![CDATA[a<b]]></b>").setzen({S("b")}, "c<d"), "<b><![CDATA[c<d]]></b>");
    // A CDATA section survives as long as the new value fits in it. "]]>" would end the section
    // early, so this value is written as ordinary escaped text.
    EXPECT_EQ(xml("<b><![CDATA[a]]></b>").setzen({S("b")}, "'x]]>y'"), "<b>x]]&gt;y</b>");
    EXPECT_EQ(xml("<b/>").setzen({S("b")}, ""), "<b/>");
    // A mapping set as the value of an element becomes JSON text inside it, not child elements.
    EXPECT_EQ(xml("<b></b>").setzen({S("b")}, "{k: v}"), "<b>{\"k\":\"v\"}</b>");
    EXPECT_EQ(xml("<a>\n  <x/>\n</a>").setzen({S("a"), S("neu")}, "1"), "<a>\n  <x/>\n  <neu>1</neu>\n</a>");
    // Refused because the path does not lead to one plain text: b occurs twice and reads as a
    // list. The next two would put text beside or in place of child elements.
    EXPECT_FALSE(xml("<a><b/><b/></a>").setzen({S("a"), S("b")}, "1"));
    EXPECT_FALSE(xml("<a>t<c/></a>").setzen({S("a"), S("#text")}, "1"));
    EXPECT_FALSE(xml("<a><c/></a>").setzen({S("a"), S("#text")}, "1"));
}

// Edits at attributes whose values hold entities or characters beyond ASCII splice exactly the raw
// value, and comments around them stay.
TEST(XmlSetzen, AnAttributstellen) {
    const std::string t = "<r>\n  <\xC3\xA4 x=\"a&amp;b\" y='\xC3\xBC'/>\n</r>";
    EXPECT_EQ(xml(t).setzen({S("r"), S("\xC3\xA4"), S("@x")}, "c"), "<r>\n  <\xC3\xA4 x=\"c\" y='\xC3\xBC'/>\n</r>");
    // The quotes in the argument matter: a bare & would start an anchor in YAML. They are gone in
    // the result, where the attribute's own single quotes remain.
    EXPECT_EQ(xml(t).setzen({S("r"), S("\xC3\xA4"), S("@y")}, "'&'"), "<r>\n  <\xC3\xA4 x=\"a&amp;b\" y='&amp;'/>\n</r>");
    EXPECT_EQ(xml(t).entfernen({S("r"), S("\xC3\xA4"), S("@x")}), "<r>\n  <\xC3\xA4 y='\xC3\xBC'/>\n</r>");
    const std::string lang = "<e pfad=\"/usr/share/&amp;/lang\" n=\"1\"/>";
    EXPECT_EQ(xml(lang).setzen({S("e"), S("@pfad")}, "/opt/x"), "<e pfad=\"/opt/x\" n=\"1\"/>");
    EXPECT_EQ(xml(lang).setzen({S("e"), S("@n")}, "22"), "<e pfad=\"/usr/share/&amp;/lang\" n=\"22\"/>");
    // Reordering moves the attributes as they are written, so the entity in the path is neither
    // decoded nor escaped a second time.
    EXPECT_EQ(xml(lang).glieder_ordnen({S("e")}, {1, 0}), "<e n=\"1\" pfad=\"/usr/share/&amp;/lang\"/>");

    // The literal is split after \xBC because b and e are hex digits too and would be taken into
    // the escape.
    const std::string k = "<r>\n  <!-- \xC3\xBC" "ber -->\n  <e a=\"1&amp;2\"/>\n  <!-- danach -->\n</r>";
    EXPECT_EQ(xml(k).setzen({S("r"), S("e"), S("@a")}, "3"), "<r>\n  <!-- \xC3\xBC" "ber -->\n  <e a=\"3\"/>\n  <!-- danach -->\n</r>");
    EXPECT_EQ(xml(k).kommentar_setzen({S("r")}, 0, "neu"), "<r>\n  <!-- neu -->\n  <e a=\"1&amp;2\"/>\n  <!-- danach -->\n</r>");
    const auto g = xml(k).glieder({S("r")});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 3u);
    EXPECT_EQ((*g)[0], (Glied{GliedArt::Kommentar, "\xC3\xBC" "ber", 0, 1, 1}));
    EXPECT_EQ((*g)[1], (Glied{GliedArt::Schluessel, "e", 0, 2, 2}));
    EXPECT_EQ((*g)[2], (Glied{GliedArt::Kommentar, "danach", 0, 3, 3}));
    EXPECT_EQ(xml(k).knoten({S("r"), S("e"), S("@a")})->text, "1&2");
}

TEST(XmlSetzen, NamenMuessenLesbarBleiben) {
    for (const char* name : {"@a b", "@a=", "@a\"", "@a>"}) EXPECT_FALSE(xml("<a/>").setzen({S("a"), S(name)}, "1")) << name;
    for (const char* name : {"a b", "a<", "x/y"}) EXPECT_FALSE(xml("<a/>").setzen({S("a"), S(name)}, "1")) << name;
    EXPECT_FALSE(xml("<a><x/></a>").anhaengen({S("a"), S("n n")}, {"1"}));
    // Names inside the appended value are checked as well, not just those in the path.
    EXPECT_FALSE(xml("<a><x/></a>").anhaengen({S("a"), S("x")}, {"\"@b c\": 1"}));
}

TEST(XmlAnhaengen, Formen) {
    EXPECT_EQ(xml(DREI).anhaengen({S("root"), S("b")}, {"2"}), "<root>\n  <b>1</b>\n  <b>2</b>\n</root>");
    EXPECT_EQ(xml("<root><b>1</b></root>").anhaengen({S("root"), S("b")}, {"2"}), "<root><b>1</b><b>2</b></root>");
    EXPECT_EQ(xml("<root></root>").anhaengen({S("root"), S("c")}, {"x"}), "<root>\n  <c>x</c>\n</root>");
    // The strings are the lines of one YAML value. Both keys are quoted because YAML reserves @ at
    // the start of a plain scalar and # would begin a comment.
    EXPECT_EQ(xml("<root/>").anhaengen({S("root"), S("c")}, {"'@n': 1", "'#text': t"}), "<root>\n  <c n=\"1\">t</c>\n</root>");
    // The indentation step comes from the document: the siblings stand at four blanks, so the
    // nested q goes to eight.
    EXPECT_EQ(xml("<a>\n    <b/>\n    <b/>\n</a>").anhaengen({S("a"), S("b")}, {"q: 1"}),
              "<a>\n    <b/>\n    <b/>\n    <b>\n        <q>1</q>\n    </b>\n</a>");
    EXPECT_FALSE(xml("<root>text</root>").anhaengen({S("root"), S("c")}, {"1"}));
    // Appending at the root itself would give the document a second root element.
    EXPECT_FALSE(xml("<root/>").anhaengen({S("root")}, {"1"}));
}

TEST(XmlEntfernen, Formen) {
    EXPECT_EQ(xml(DREI).entfernen({S("root"), S("b")}), "<root>\n</root>");
    EXPECT_EQ(xml("<r><b/><c/></r>").entfernen({S("r"), S("b")}), "<r><c/></r>");
    // A name without an index means the whole group, so both b go, although c stands between them.
    // With I(1), as below, just the second goes.
    EXPECT_EQ(xml("<r>\n  <b/>\n  <c/>\n  <b/>\n</r>").entfernen({S("r"), S("b")}), "<r>\n  <c/>\n</r>");
    EXPECT_EQ(xml("<r>\n  <b/>\n  <b/>\n</r>").entfernen({S("r"), S("b"), I(1)}), "<r>\n  <b/>\n</r>");
    // The blanks before an attribute leave with it: both in front of x go, and the one before y
    // stays.
    EXPECT_EQ(xml("<b  x=\"1\" y=\"2\"/>").entfernen({S("b"), S("@x")}), "<b y=\"2\"/>");
    EXPECT_EQ(xml("<b x=\"1\">t</b>").entfernen({S("b"), S("#text")}), "<b x=\"1\"></b>");
    EXPECT_FALSE(xml("<b/>").entfernen({S("b")}));
    EXPECT_FALSE(xml("<b/>").entfernen({S("b"), S("@q")}));
}

TEST(XmlOrdnen, GruppenBleiben) {
    const std::string t = "<a x=\"1\" y=\"2\"><c/><d/></a>";
    // The order lists the member positions that glieder() gives: @x is 0, @y is 1, c is 2 and d is
    // 3.
    EXPECT_EQ(xml(t).glieder_ordnen({S("a")}, {1, 0, 3, 2}), "<a y=\"2\" x=\"1\"><c/><d/></a>");
    EXPECT_EQ(xml(t).glieder_ordnen({S("a")}, {0, 1, 3, 2}), "<a x=\"1\" y=\"2\"><d/><c/></a>");
    // Attributes and children cannot trade places, since they live in different parts of the
    // element. In the next case b is one member whose elements lie on both sides of c, so it
    // cannot be moved as a block.
    EXPECT_FALSE(xml(t).glieder_ordnen({S("a")}, {2, 1, 0, 3}));
    EXPECT_FALSE(xml("<a><b/><c/><b/></a>").glieder_ordnen({S("a")}, {1, 0}));
    EXPECT_EQ(xml("<a>\n  <b>1</b>\n  <b>2</b>\n</a>").liste_ordnen({S("a"), S("b")}, {1, 0}), "<a>\n  <b>2</b>\n  <b>1</b>\n</a>");
    EXPECT_EQ(xml("<a><!-- k --><b/></a>").glieder_ordnen({S("a")}, {1, 0}), "<a><b/><!-- k --></a>");
}

TEST(XmlGlieder, MitKommentaren) {
    auto g = xml("<a x=\"1\">\n  <!--\n    zwei\n    Zeilen\n  -->\n  <b/>\n  <b/>\n</a>").glieder({S("a")});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 3u);
    EXPECT_EQ((*g)[0], (Glied{GliedArt::Schluessel, "@x", 0, 0, 0}));
    EXPECT_EQ((*g)[1], (Glied{GliedArt::Kommentar, "zwei\nZeilen", 0, 1, 4}));
    EXPECT_EQ((*g)[2], (Glied{GliedArt::Schluessel, "b", 0, 5, 6}));
    EXPECT_FALSE(xml("<a>1</a>").glieder({S("a")}));
    EXPECT_EQ(xml("<a/>").glieder({})->size(), 1u);
    // A start tag over two lines with a ">" in a value, the text beside the attributes, children of one name
    // around another, and a comment inside a child (which is the child's, not this element's).
    g = xml("<r>\n<a x=\"1\"\n   y=\">\">\n  t\n</a>\n</r>").glieder({S("r"), S("a")});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 3u);
    EXPECT_EQ((*g)[1], (Glied{GliedArt::Schluessel, "@y", 0, 2, 2}));
    EXPECT_EQ((*g)[2], (Glied{GliedArt::Schluessel, "#text", 0, 2, 3}));
    g = xml("<a>\n  <b/>\n  <!-- k -->\n  <c><!-- innen --></c>\n  <b>2</b>\n</a>").glieder({S("a")});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 3u);
    // Members are ordered by first occurrence, and a group runs from its first element to its
    // last. The range of b, 1 to 4, therefore encloses those of k and c.
    EXPECT_EQ((*g)[0], (Glied{GliedArt::Schluessel, "b", 0, 1, 4}));
    EXPECT_EQ((*g)[1], (Glied{GliedArt::Kommentar, "k", 0, 2, 2}));
    EXPECT_EQ((*g)[2], (Glied{GliedArt::Schluessel, "c", 0, 3, 3}));
    // The index counts members, not comments: b is 0 and the comment is 1.
    EXPECT_EQ(xml("<a>\n  <b/>\n  <!-- k -->\n  <c/>\n</a>").kommentar_setzen({S("a")}, 1, "neu"), "<a>\n  <b/>\n  <!-- neu -->\n  <c/>\n</a>");
}

TEST(XmlKommentar, TextUndBearbeiten) {
    // XML forbids "--" within a comment, so a blank is put between neighbouring hyphens.
    EXPECT_EQ(Dokument::xml_kommentar("a--b", ""), "<!-- a- -b -->");
    EXPECT_EQ(Dokument::xml_kommentar("a---b", ""), "<!-- a- - -b -->");
    // Following lines align under the first character of the text: two blanks of indentation plus
    // the five characters of "<!-- " make seven.
    EXPECT_EQ(Dokument::xml_kommentar(" eins \r\n zwei", "  "), "<!-- eins\n       zwei -->");
    EXPECT_EQ(xml("<a>\n  <b/>\n</a>").kommentar_anhaengen({S("a")}, ""), "<a>\n  <b/>\n  <!--  -->\n</a>");
    EXPECT_EQ(xml("<a/>").kommentar_anhaengen({S("a")}, "hallo"), "<a>\n  <!-- hallo -->\n</a>");
    EXPECT_FALSE(xml("<a>t</a>").kommentar_anhaengen({S("a")}, "x"));
    const std::string k = "<a>\n  <!-- alt -->\n  <b/>\n</a>";
    EXPECT_EQ(xml(k).kommentar_setzen({S("a")}, 0, "neu"), "<a>\n  <!-- neu -->\n  <b/>\n</a>");
    // Blank text removes an existing comment together with its line, whereas appending blank text
    // above writes an empty one.
    EXPECT_EQ(xml(k).kommentar_setzen({S("a")}, 0, " "), "<a>\n  <b/>\n</a>");
    EXPECT_FALSE(xml(k).kommentar_setzen({S("a")}, 1, "x"));
}

// Seeded edits on generated documents: every result reads, and the text before the first changed
// character and after the last one is the old text.
TEST(XmlEigenschaft, EditsLesenSichWieder) {
    // The fixed seed and plain modulo give the same documents on each platform; the standard's
    // distributions may differ between libraries.
    std::mt19937 z(1106);
    const std::vector<std::string> namen{"b", "c", "\xC3\xA4", "d:e"};
    const std::vector<std::string> werte{"1", "x y", "'<&>'", "", "{k: v}", "[1, 2]", "\xF0\x9F\x98\x80"};
    for (int runde = 0; runde < 400; ++runde) {
        const std::string nl = z() % 4 == 0 ? "\r\n" : "\n";
        std::string t = z() % 3 == 0 ? "<?xml version=\"1.0\"?>" + nl : "";
        t += z() % 2 ? "<r a=\"1\">" : "<r>";
        const int n = static_cast<int>(z() % 4);
        for (int i = 0; i < n; ++i) {
            const std::string& name = namen[z() % namen.size()];
            t += nl + "  ";
            if (z() % 5 == 0) t += "<!-- k" + std::to_string(i) + " -->" + nl + "  ";
            t += z() % 3 == 0 ? "<" + name + "/>" : "<" + name + ">" + std::to_string(i) + "</" + name + ">";
        }
        t += (n > 0 ? nl : std::string()) + "</r>" + nl;
        const Dokument d = xml(t);
        Pfad pfad{S("r")};
        const int art = static_cast<int>(z() % 4);
        if (art == 0) pfad.push_back(S(namen[z() % namen.size()]));
        if (art == 1) pfad.push_back(S("@" + std::string(z() % 2 ? "a" : "neu")));
        if (art == 2) pfad.push_back(S("#text"));
        // The name or index may not exist in this document. Such edits may return nothing, and the
        // loop over the results skips those.
        if (art == 3 && n > 0) pfad.insert(pfad.end(), {S(namen[z() % namen.size()]), I(z() % 2)});
        const std::string& wert = werte[z() % werte.size()];
        std::vector<std::optional<std::string>> ergebnisse{d.setzen(pfad, wert), d.anhaengen(pfad, {wert}), d.entfernen(pfad),
                                                           d.kommentar_anhaengen(pfad, wert)};
        if (auto g = d.glieder({S("r")}); g && g->size() > 1) {
            std::vector<std::size_t> o(g->size());
            for (std::size_t i = 0; i < o.size(); ++i) o[i] = i;
            // Swapping the last two keeps the order a full permutation. It can still be refused,
            // for instance when one is an attribute and the other a child.
            std::swap(o[o.size() - 1], o[o.size() - 2]);
            ergebnisse.push_back(d.glieder_ordnen({S("r")}, o));
        }
        for (const auto& e : ergebnisse) {
            if (!e) continue;
            auto neu = Dokument::lesen_als(*e, Format::Xml);
            // The message calls error(), which is valid just on failure; the streamed part is not
            // evaluated when the assertion holds.
            ASSERT_TRUE(neu) << t << "\n→\n" << *e << "\n" << neu.error().meldung;
            std::size_t a = 0;
            while (a < t.size() && a < e->size() && t[a] == (*e)[a]) ++a;
            // The common prefix must reach past "<r", so a declaration in front stays untouched.
            // With "<?xml version=\"1.0\"?>" and "\n", "<r" is at 22 and at least 24 bytes must
            // match.
            EXPECT_GE(a, t.find("<r") + 2) << t << "\n→\n" << *e;
            EXPECT_TRUE(e->ends_with("</r>" + nl)) << *e;
        }
    }
}

}  // namespace
