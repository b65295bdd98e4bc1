/*
 * Checks XML text for well-formedness, colours it and works out the indent of a new line, and pins
 * the exact results. A failed check yields one message with a line and column, which the table of
 * cases compares as a whole. The same check is then run against external entities, exploding
 * entities, a very long text and a text cut into pieces, where the answer for the whole text sets
 * the expectation. The tests share one constant object; only the conversion from byte offset to
 * place is called as a free function.
 */
#include "lk-app/editor/sprachen/xml.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "gemeinsam/zeitfaktor.h"

#include "gemeinsam/spitze.h"
#include "gemeinsam/testordner.h"

namespace sprache = editor::sprache;
namespace xml = editor::sprachen::xml;

namespace {

using sprache::Farbspanne;

// The two spaces are the indent step that the tests of neuer_einzug expect to be added after a
// start tag.
const xml::Xml X("  ");

struct Fall {
    std::string text;
    std::string meldung;
};

class XmlFehlerTest : public ::testing::TestWithParam<Fall> {};

TEST_P(XmlFehlerTest, MeldungMitStelle) {
    const auto& f = GetParam();
    const auto p = X.pruefen(f.text, "");
    EXPECT_FALSE(p.in_ordnung) << f.text;
    EXPECT_EQ(p.text, f.meldung) << f.text;
}

// An element left open is reported where its start tag begins, not at the end of the text, while a
// wrong end tag is reported at itself. Attribute errors point at the tag's opening bracket. In the
// last case the byte order mark and the CRLF add no column or extra line, and the no-break space
// counts as text because XML does not treat it as white space.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, XmlFehlerTest,
    ::testing::Values(
        Fall{"<a/>\n<b/>", "Zeile 2, Spalte 1: Nur ein Wurzelelement erlaubt"},
        Fall{"<a/>\n\n  Text", "Zeile 3, Spalte 3: Text außerhalb des Wurzelelements"},
        Fall{"x<a/>", "Zeile 1, Spalte 1: Text außerhalb des Wurzelelements"},
        Fall{"<?xml version=\"1.0\"?>\n<!-- nur -->\n", "Zeile 3, Spalte 1: Kein Element in der Datei"},
        Fall{"", "Zeile 1, Spalte 1: Kein Element in der Datei"},
        Fall{"<a>\n  <b>\n", "Zeile 2, Spalte 3: <b> nicht geschlossen"},
        Fall{"<a>\n <b>\n</c>", "Zeile 3, Spalte 1: </b> erwartet, gefunden </c>"},
        Fall{"<a/></a>", "Zeile 1, Spalte 5: </a> ohne öffnendes Tag"},
        Fall{"</a>", "Zeile 1, Spalte 1: </a> ohne öffnendes Tag"},
        Fall{"<a>\n<b x=\"1\" x=\"2\"/></a>", "Zeile 2, Spalte 1: Attribut fehlerhaft: „x“ kommt doppelt vor"},
        Fall{"<a>\n<b x=\"1\"y=\"2\"/></a>", "Zeile 2, Spalte 1: Attribut fehlerhaft: ungültige Schreibweise"},
        Fall{"<a x>", "Zeile 1, Spalte 1: Attribut fehlerhaft: ungültige Schreibweise"},
        Fall{"<!x><a/>", "Zeile 1, Spalte 1: „<!“ ohne Kommentar, CDATA oder DOCTYPE"},
        Fall{"<a><!x></a>", "Zeile 1, Spalte 4: „<!“ ohne Kommentar, CDATA oder DOCTYPE"},
        Fall{"<a/><?pi x", "Zeile 1, Spalte 5: <?…?> nicht geschlossen"},
        Fall{"<?xml version=\"1.0\"", "Zeile 1, Spalte 1: <?xml …?> nicht geschlossen"},
        Fall{"<a><!-- x", "Zeile 1, Spalte 4: Kommentar nicht geschlossen, „-->“ fehlt"},
        Fall{"<!DOCTYPE a", "Zeile 1, Spalte 1: DOCTYPE nicht geschlossen"},
        Fall{"<a><![CDATA[x", "Zeile 1, Spalte 4: CDATA nicht geschlossen, „]]>“ fehlt"},
        Fall{"<a>\n  <b", "Zeile 2, Spalte 3: Tag nicht geschlossen, „>“ fehlt"},
        Fall{"<?xml encoding=\"UTF-8\"?><a/>", "Zeile 1, Spalte 1: In <?xml …?> fehlt version"},
        // An umlaut and an astral character before the error count one column each.
        Fall{"<ä>\xF0\x9F\x98\x80</ö>", "Zeile 1, Spalte 5: </ä> erwartet, gefunden </ö>"},
        Fall{"<a>&x;</a>", "Zeile 1, Spalte 4: undefined entity"},
        Fall{"\xEF\xBB\xBF<a/>\r\n\xC2\xA0", "Zeile 2, Spalte 1: Text außerhalb des Wurzelelements"}));

TEST(XmlPruefen, Wohlgeformt) {
    // The declaration names ISO-8859-1 although the text holds an emoji, which that encoding
    // cannot express; the check must still pass.
    EXPECT_EQ(X.pruefen("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a x='1'><![CDATA[<>]]><!-- c --><?pi?>&amp;ä😀</a>\n\n",
                        "")
                  .text,
              "XML wohlgeformt");
    EXPECT_TRUE(X.pruefen("\xEF\xBB\xBF<a/>\r\n", "").in_ordnung);
}

TEST(XmlPruefen, LiestKeineFremdenDateien) {
    lktest::TestOrdner ordner;
    const auto geheim = ordner.datei("geheim.txt", "geheim");
    const std::string text = "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + geheim.string() +
                             "\"> <!ENTITY % p SYSTEM \"file://" + geheim.string() + "\"> %p;]><a>&x;</a>";
    const auto p = X.pruefen(text, "");
    EXPECT_EQ(p.text.find("geheim\""), std::string::npos);
    // Both entities name an external file, and leaving them unresolved is no error: the text still
    // counts as well-formed.
    EXPECT_TRUE(p.in_ordnung) << p.text;
}

// Each level refers ten times to the one below, so lol9 would expand to 10^9 copies of "lol",
// about 3 GB, from a text of well under 1 KB.
TEST(XmlPruefen, MilliardeLacherBleibtBegrenzt) {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        text += "<!ENTITY lol" + std::to_string(i) + " \"";
        // The lowest entity has no number, so level 1 has to refer to lol and level 2 to lol1.
        for (int k = 0; k < 10; ++k) text += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        text += "\">\n";
    }
    text += "]>\n<lolz>&lol9;</lolz>";
    const auto start = std::chrono::steady_clock::now();
    const auto p = X.pruefen(text, "");
    EXPECT_FALSE(p.in_ordnung);
    // Asking for this word makes sure the expansion limit ended the check and not some other error
    // in the text.
    EXPECT_NE(p.text.find("amplification"), std::string::npos) << p.text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20) * lktest::zeitfaktor());
}

// A long text is checked without a copy of it beside it: the peak of a process that checks 40 MB grows by far
// less than the text (measured in a child, whose peak is its own); an error far into it is found where it is.
TEST(XmlPruefen, LangerTextOhneKopie) {
    std::string text = "<?xml version=\"1.0\"?>\n<alle>\n";
    while (text.size() < 40'000'000) text += "  <e a=\"1\">Wert &amp; mehr</e>\n";
    text += "</alle>\n";
    const auto mehr = lktest::spitze_mb([&] { return X.pruefen(text, "").in_ordnung; });
    ASSERT_TRUE(mehr) << "nicht wohlgeformt";
    // A second copy of the text would add about 40 MB and break this bound.
    EXPECT_LT(*mehr, 10) << "MB Spitze beim Prüfen";

    // Every line so far ends in a line break, so the second root appended below starts at column 1
    // of line zeilen + 1.
    const std::size_t zeilen = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    text += "<b/>";
    const auto p = X.pruefen(text, "");
    EXPECT_FALSE(p.in_ordnung);
    EXPECT_EQ(p.text, "Zeile " + std::to_string(zeilen + 1) + ", Spalte 1: Nur ein Wurzelelement erlaubt");
}

// A well-formed text given as pieces (a long text's store) is so wherever the pieces part; one that is not is told
// from the whole text, which names the place.
TEST(XmlPruefen, InStuecken) {
    for (const std::string text : {"<?xml version=\"1.0\"?>\n<a x='1'><![CDATA[<>]]>&amp;ä😀</a>\n", "\xEF\xBB\xBF<a/>\r\n",
                                   "<a><b></a>", "<a/><b/>", ""}) {
        const bool gut = X.pruefen(text, "").in_ordnung;
        // The cut moves byte by byte, so it also falls inside ä, the emoji, the byte order mark, a
        // CRLF and markers such as ]]>.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const std::string_view t = text;
            // The middle piece is always empty; at the first and last cut an outer one is empty
            // too.
            const std::string_view teile[] = {t.substr(0, i), "", t.substr(i)};
            const auto p = X.pruefen_stuecke(teile, "");
            EXPECT_EQ(p.has_value(), gut) << text << " geteilt bei " << i;
            if (p) EXPECT_EQ(p->text, "XML wohlgeformt");
        }
    }
    // No pieces at all give no result, just like the empty text.
    EXPECT_FALSE(X.pruefen_stuecke({}, ""));
}

TEST(XmlFehler, Stellen) {
    EXPECT_EQ(xml::fehler("ab\ncä\nx", 7, "m").text, "Zeile 3, Spalte 1: m");
    EXPECT_EQ(xml::fehler("ab\ncä\nx", 8, "m").text, "Zeile 3, Spalte 2: m");
    EXPECT_EQ(xml::fehler("ab\ncä\nx", 6, "m").text, "Zeile 2, Spalte 3: m");
    EXPECT_EQ(xml::fehler("ab\ncä\nx", 5, "m").text, "Zeile 2, Spalte 2: m");  // inside ä: its start
    EXPECT_EQ(xml::fehler("ab", 99, "m").text, "Zeile 1, Spalte 3: m");
    EXPECT_EQ(xml::fehler("ab\ncä\nx", 8, "m").zeile, 3u);
}

// A span holds start, length and colour: {5, 3, 2} is the value "c" with its quotes. The blank at
// 2 gets no span.
TEST(XmlFaerben, StartTagUndEntitaet) {
    const std::string t = "<a b=\"c\">&amp;</a>";
    const std::vector<Farbspanne> erwartet = {{0, 1, 5}, {1, 1, 1},  {3, 1, 3},  {4, 1, 5}, {5, 3, 2},
                                              {8, 1, 5}, {9, 5, 4},  {14, 2, 5}, {16, 1, 1}, {17, 1, 5}};
    EXPECT_EQ(X.faerben(t), erwartet);
}

TEST(XmlFaerben, KommentarCdataDeklaration) {
    // The comment is 8 long, not 9, because ä counts as one unit although it takes two bytes in
    // UTF-8.
    EXPECT_EQ(X.faerben("<?xml?><!--ä-->"), (std::vector<Farbspanne>{{0, 7, 4}, {7, 8, 0}}));
    EXPECT_EQ(X.faerben("<![CDATA[x]]>"), (std::vector<Farbspanne>{{0, 9, 4}, {9, 1, 2}, {10, 3, 4}}));
    EXPECT_EQ(X.faerben("<![CDATA[abcd"), (std::vector<Farbspanne>{{0, 9, 4}, {9, 1, 2}, {10, 3, 4}}));
    // An ampersand followed by a blank, or a name broken by one, is no entity and stays
    // uncoloured.
    EXPECT_EQ(X.faerben("a & b &x y;"), std::vector<Farbspanne>{});
    // A new opening bracket starts a new tag even though the one before it was not closed.
    EXPECT_EQ(X.faerben("<a x='1' <b>"), (std::vector<Farbspanne>{{0, 1, 5}, {1, 1, 1}, {3, 1, 3}, {4, 1, 5},
                                                                   {5, 3, 2}, {9, 1, 5}, {10, 1, 1}, {11, 1, 5}}));
}

// The new line keeps the white space of the line before it, tabs included, and gains one step only
// if that line ends in an open start tag. Blanks behind the tag do not matter: a tab before <ä>
// gives a tab plus two spaces.
TEST(XmlEinzug, NachStartTag) {
    EXPECT_EQ(X.neuer_einzug("  <a x=\"1\">"), "    ");
    EXPECT_EQ(X.neuer_einzug("  <a/>"), "  ");
    EXPECT_EQ(X.neuer_einzug("  </a>"), "  ");
    EXPECT_EQ(X.neuer_einzug("<!-- c -->"), "");
    EXPECT_EQ(X.neuer_einzug("<?xml version=\"1.0\"?>"), "");
    EXPECT_EQ(X.neuer_einzug("\t<ä>  "), "\t  ");
    EXPECT_EQ(X.neuer_einzug("<a>text</a>"), "");
}

}  // namespace
