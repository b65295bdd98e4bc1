/*
 * Checks the parts of the viewer that work without a window: choosing how a file is shown, turning
 * text and Markdown into HTML, building the outline and the page, and making the scripts sent to
 * it. Many results are compared as exact strings, because the same class names and heading ids
 * have to fit together across page, scripts and outline. Two ways of counting run through the
 * tests: shown line numbers start at 1 and outline lines at 0. Colour spans count UTF-16 units,
 * not bytes.
 */
#include "lk-app/betrachter/betrachter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "gemeinsam/testordner.h"

namespace {

using betrachter::Anzeigeart;
using editor::gliederung::Ueberschrift;
using editor::sprache::Farbspanne;

// The HTML expected for one line, number and text in separate spans. n counts from 1, and inhalt
// has to be escaped already.
std::string zeile(int n, std::string_view inhalt) {
    return "<div class=\"z\"><span class=\"n\">" + std::to_string(n) + "</span><span class=\"t\">" + std::string(inhalt) +
           "</span></div>";
}

TEST(BetrachterAnzeige, GrenzenUndEndungen) {
    lktest::TestOrdner o;
    struct Fall {
        std::string name;
        std::string inhalt;
        Anzeigeart erwartet;
    };
    // A NUL byte marks a file as not text, but only the first 65,536 bytes are searched: at index
    // 65,535 it is found, at 65,536 it is not.
    std::string nul_innen(65'536, 'a');
    nul_innen[65'535] = '\0';
    std::string nul_danach(65'537, 'a');
    nul_danach[65'536] = '\0';
    // The size limit is inclusive: 5,242,880 bytes are still text, one more is not. Letter case of
    // the extension does not matter. HTML and SVG go to QuickLook although they are text, names
    // without an extension are judged by their content, and an empty .md file is still Markdown.
    const std::vector<Fall> faelle{
        {"genau.txt", std::string(5'242'880, 'x'), Anzeigeart::Text},
        {"zuviel.txt", std::string(5'242'881, 'x'), Anzeigeart::QuickLook},
        {"LIES.MD", "# a\n", Anzeigeart::Markdown},
        {"x.mkdn", "b", Anzeigeart::Markdown},
        {"seite.HTML", "<p>", Anzeigeart::QuickLook},
        {"bild.svg", "<svg/>", Anzeigeart::QuickLook},
        {"ohne_endung", "hallo", Anzeigeart::Text},
        {".bashrc", "x=1", Anzeigeart::Text},
        {"nul_65535.txt", nul_innen, Anzeigeart::QuickLook},
        {"nul_65536.txt", nul_danach, Anzeigeart::Text},
        {"leer.md", "", Anzeigeart::Markdown},
    };
    for (const auto& f : faelle) EXPECT_EQ(betrachter::anzeige_fuer(o.datei(f.name, f.inhalt)), f.erwartet) << f.name;
    // The extension alone does not decide: a folder named like a Markdown file and a missing file
    // both end at QuickLook, without an error.
    EXPECT_EQ(betrachter::anzeige_fuer(o.ordner("ordner.md")), Anzeigeart::QuickLook);
    EXPECT_EQ(betrachter::anzeige_fuer((o / "fehlt.txt").string()), Anzeigeart::QuickLook);
    // A pipe is never opened (opening it would block without a writer).
    const auto fifo = o / "rohr.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(betrachter::anzeige_fuer(fifo), Anzeigeart::QuickLook);
    // A link to a text file counts as the file.
    std::filesystem::create_symlink(o / "LIES.MD", o / "verweis.md");
    EXPECT_EQ(betrachter::anzeige_fuer(o / "verweis.md"), Anzeigeart::Markdown);
}

TEST(BetrachterText, ZeilenUndEscapes) {
    // Empty text has no line at all, and a final line feed ends its line without opening another,
    // so "a\n\n" makes two lines. zeilen_zahl below has to count the same way.
    EXPECT_EQ(betrachter::text_html("", {}), "");
    EXPECT_EQ(betrachter::text_html("a\n", {}), zeile(1, "a"));
    EXPECT_EQ(betrachter::text_html("a\n\n", {}), zeile(1, "a") + zeile(2, ""));
    EXPECT_EQ(betrachter::text_html("a\r\nb", {}), zeile(1, "a") + zeile(2, "b"));
    // A lone carriage return is no line end; only one before the line feed is hidden.
    EXPECT_EQ(betrachter::text_html("a\rb\r\r\n", {}), zeile(1, "a\rb\r"));
    EXPECT_EQ(betrachter::text_html("<a href=\"x\">&'", {}), zeile(1, "&lt;a href=&quot;x&quot;&gt;&amp;'"));
    EXPECT_EQ(betrachter::zeilen_zahl(""), 0u);
    EXPECT_EQ(betrachter::zeilen_zahl("a\n"), 1u);
    EXPECT_EQ(betrachter::zeilen_zahl("a\n\n"), 2u);
    EXPECT_EQ(betrachter::zeilen_zahl("a\nb"), 2u);
}

TEST(BetrachterText, FarbspannenKlassenUndKappung) {
    struct Fall {
        std::string text;
        std::vector<Farbspanne> spannen;
        std::string erwartet;
    };
    // A span is start, length and style, and its class number is the style plus one, so style 6
    // becomes f7. In the second case the long span covers b to d, and the later one takes c out of
    // it, which leaves three separate runs. In the CRLF case a, CR and LF take units 0 to 2, so b
    // sits at 3.
    const std::vector<Fall> faelle{
        {"abc", {{0, 1, 0}, {2, 1, 6}}, zeile(1, "<span class=\"f1\">a</span>b<span class=\"f7\">c</span>")},
        // past the end: clipped; the later of two overlapping spans wins
        {"abcd", {{1, 100, 2}, {2, 1, 4}}, zeile(1, "a<span class=\"f3\">b</span><span class=\"f5\">c</span><span class=\"f3\">d</span>")},
        {"ab", {{5, 3, 1}}, zeile(1, "ab")},
        // a character above U+FFFF counts two units: the span at 2 starts at "x"
        {"\xF0\x9F\x98\x80x", {{2, 1, 1}}, zeile(1, "\xF0\x9F\x98\x80<span class=\"f2\">x</span>")},
        // a run across a line end is closed and reopened; the line feed takes one unit
        {"ab\ncd", {{1, 3, 3}}, zeile(1, "a<span class=\"f4\">b</span>") + zeile(2, "<span class=\"f4\">c</span>d")},
        // CRLF: the hidden CR still counts
        {"a\r\nb", {{3, 1, 0}}, zeile(1, "a") + zeile(2, "<span class=\"f1\">b</span>")},
    };
    for (const auto& f : faelle) EXPECT_EQ(betrachter::text_html(f.text, f.spannen), f.erwartet) << f.text;
}

TEST(BetrachterMarkdown, ZaunVorbereitung) {
    // Blanks after a closing fence are removed before parsing; the next case shows that a CRLF
    // line end is kept.
    EXPECT_EQ(betrachter::md_vorbereiten("```\ncode\n```   \nweiter"), "```\ncode\n```\nweiter");
    EXPECT_EQ(betrachter::md_vorbereiten("~~~\t \r\nx"), "~~~\r\nx");
    EXPECT_EQ(betrachter::md_vorbereiten("   ``` \n"), "   ```\n");
    // Lines that must stay as they are: a fence with a language or other text behind it, an indent
    // of four blanks, only two backticks, text in front of the fence, and ordinary text whose
    // trailing blanks may be a Markdown line break.
    const std::vector<std::string> unveraendert{"```js \n", "    ``` \n", "`` \n", "``` x\n", "```\n", "text  \n", "a``` \n"};
    for (const auto& t : unveraendert) EXPECT_EQ(betrachter::md_vorbereiten(t), t) << t;
    // the fenced block ends at the fence with blanks: the paragraph after it is rendered
    EXPECT_NE(betrachter::md_html("```\ncode\n```  \n*betont*\n").find("<em>betont</em>"), std::string::npos);
}

TEST(BetrachterMarkdown, UeberschriftenIdsUndErweiterungen) {
    // Ids follow the order in the text and not the level, so the h3 that comes first is lkg0.
    // Underlined headings are counted too.
    const std::string h = betrachter::md_html("### drei\n\n# eins\n\nzwei\n---\n");
    EXPECT_NE(h.find("<h3 id=\"lkg0\">drei</h3>"), std::string::npos) << h;
    EXPECT_NE(h.find("<h1 id=\"lkg1\">eins</h1>"), std::string::npos) << h;
    EXPECT_NE(h.find("<h2 id=\"lkg2\">zwei</h2>"), std::string::npos) << h;
    const std::string t = betrachter::md_html("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~weg~~\n\n- [x] fertig\n- [ ] offen\n\nText[^1]\n\n[^1]: Fuss\n");
    EXPECT_NE(t.find("<table>"), std::string::npos) << t;
    EXPECT_NE(t.find("<del>weg</del>"), std::string::npos) << t;
    EXPECT_NE(t.find("<li class=\"aufgabe\"><input type=\"checkbox\" checked=\"\" disabled=\"\" />"), std::string::npos) << t;
    EXPECT_NE(t.find("footnote"), std::string::npos) << t;
    // no smart punctuation
    EXPECT_NE(betrachter::md_html("\"a\" -- b\n").find("&quot;a&quot; -- b"), std::string::npos);
}

TEST(BetrachterMarkdown, RohesHtmlLaeuftNie) {
    // Tag, event attribute and script link are each looked for in the output. The link is written
    // in Markdown syntax, so dropping raw HTML alone would not remove it.
    const std::string h = betrachter::md_html(
        "<script>alert(1)</script>\n\ntext <img src=x onerror=alert(1)> [l](javascript:alert(1))\n\n<h1>roh</h1>\n");
    EXPECT_EQ(h.find("<script"), std::string::npos) << h;
    EXPECT_EQ(h.find("onerror"), std::string::npos) << h;
    EXPECT_EQ(h.find("javascript:"), std::string::npos) << h;
    EXPECT_EQ(h.find("lkg"), std::string::npos) << h;  // a raw heading tag is no heading
}

TEST(BetrachterMarkdown, TiefVerschachtelt) {
    std::string t;
    // List items indented by up to 78 blanks, followed by 5,000 nested quotes: deep nesting must
    // not exhaust the stack, so much of the test is that both calls return.
    for (int i = 0; i < 2000; ++i) t += std::string(static_cast<std::size_t>(i % 40) * 2, ' ') + "- > x\n";
    t += std::string(5000, '>') + " tief\n";
    const std::string h = betrachter::md_html(t);
    EXPECT_FALSE(h.empty());
    EXPECT_TRUE(betrachter::md_gliederung(t).empty());
}

TEST(BetrachterGliederung, ZeilenEndenUndTitel) {
    const std::string text = "# Eins\n\nText\n\n## Zwei  *betont*  `code`\n\n## \n\nZeile\nUnterstrichen\n===\n";
    const std::vector<Ueberschrift> erwartet{
        {"Eins", 1, 0, 8},
        {"Zwei betont code", 2, 4, 6},
        {"", 2, 6, 8},
        {"Zeile Unterstrichen", 1, 8, 12},
    };
    EXPECT_EQ(betrachter::md_gliederung(text), erwartet);
    // setext heading starts on its text line; CRLF and lone CR do not shift the lines
    const std::vector<Ueberschrift> cr{{"a", 1, 0, 1}, {"b", 1, 1, 3}};
    EXPECT_EQ(betrachter::md_gliederung("# a\r\r\n# b\r\n"), cr);
    // Three blanks for each level below the first, so level 3 gets six.
    EXPECT_EQ(betrachter::gliederung_zeile({"x", 3, 0, 0}), "      x");
    EXPECT_EQ(betrachter::gliederung_zeile({"", 1, 0, 0}), "(ohne Titel)");
    // levels 1, 2, 2, 1: the first ends at the fourth, the second at the third, the last at the total
    const auto g = betrachter::md_gliederung("# a\n## b\n## c\n# d\n");
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].ende, 3u);
    EXPECT_EQ(g[1].ende, 2u);
    EXPECT_EQ(g[3].ende, 5u);
}

TEST(BetrachterSeite, AufbauBreiteUndKlassen) {
    std::vector<Farbspanne> keine;
    betrachter::SeitenDaten d;
    // spannen is a pointer, so the list has to live as long as d is used.
    d.spannen = &keine;
    d.schrift = "13px mono";
    const std::string leer = betrachter::seite(d);
    EXPECT_TRUE(leer.starts_with(std::string("<!doctype html><html><head><meta charset=\"utf-8\">") +
                                 std::string(betrachter::CSP) + "<style>"));
    // Pins the length, so a change to the policy text does not pass unnoticed.
    EXPECT_EQ(betrachter::CSP.size(), 120u);
    // The number column is one character wider than the highest number: 2ch here, 4ch for the
    // hundred lines below.
    EXPECT_NE(leer.find(" .n { width: 2ch; } #text { font: 13px mono; }</style></head><body class=\"\"><div id=\"text\"></div></body></html>"),
              std::string::npos);
    EXPECT_EQ(leer.find("id=\"md\""), std::string::npos);

    std::string hundert;
    for (int i = 0; i < 100; ++i) hundert += "z\n";
    d.text = hundert;
    d.nummern = true;
    EXPECT_NE(betrachter::seite(d).find("width: 4ch;"), std::string::npos);
    EXPECT_NE(betrachter::seite(d).find("<body class=\"nummern\">"), std::string::npos);

    d.text = "# T\n";
    d.ist_markdown = true;
    const std::string md = betrachter::seite(d);
    // A Markdown page carries both the rendered and the plain block, and the class md selects the
    // view, so a mode change needs only new classes. markdown_modus is on by default, yet the
    // plain text pages above have no such class.
    EXPECT_NE(md.find("<body class=\"md nummern\"><div id=\"md\"><h1 id=\"lkg0\">T</h1>\n</div><div id=\"text\">"), std::string::npos) << md;
    d.markdown_modus = false;
    d.nummern = false;
    // When set, md_quelle replaces text as the source of the rendered block.
    d.md_quelle = "# Andere\n";
    const std::string quelle = betrachter::seite(d);
    EXPECT_NE(quelle.find("<body class=\"\"><div id=\"md\"><h1 id=\"lkg0\">Andere</h1>"), std::string::npos) << quelle;
    EXPECT_TRUE(betrachter::md_seite("x", "f").ends_with("<body class=\"md\"><div id=\"md\"><p>x</p>\n</div></body></html>"));
}

TEST(BetrachterSeite, LangerTextInTeilen) {
    std::vector<Farbspanne> keine;
    betrachter::SeitenDaten d;
    d.spannen = &keine;
    const std::string text = "a\nb\nc\nd\ne\n";
    d.text = text;
    const std::string ganz = betrachter::seite(d);
    // few lines: nothing to cut
    auto t = betrachter::in_teilen(ganz, 5);
    EXPECT_EQ(t.seite, ganz);
    EXPECT_TRUE(t.nachladen.empty());
    // Two lines stay in the page, which is still closed properly. The piece size of 1 is smaller
    // than any line, and as a line is never split, each of the remaining three becomes a piece of
    // its own.
    t = betrachter::in_teilen(ganz, 2, 1);
    EXPECT_TRUE(t.seite.ends_with(zeile(1, "a") + zeile(2, "b") + "</div></body></html>")) << t.seite;
    ASSERT_EQ(t.nachladen.size(), 3u);
    // Each script appends at the end of the text block, so the pieces have to run in order.
    EXPECT_EQ(t.nachladen[0], "document.getElementById('text').insertAdjacentHTML('beforeend', " +
                                  betrachter::js_text(zeile(3, "c")) + ");");
    EXPECT_EQ(t.nachladen[2], "document.getElementById('text').insertAdjacentHTML('beforeend', " +
                                  betrachter::js_text(zeile(5, "e")) + ");");
    // larger pieces hold several lines
    t = betrachter::in_teilen(ganz, 1, 100'000);
    ASSERT_EQ(t.nachladen.size(), 1u);
    // The last line is in the single piece; its quotes are escaped because the HTML sits inside a
    // script string.
    EXPECT_NE(t.nachladen[0].find("\\\"n\\\">5<"), std::string::npos) << t.nachladen[0];
}

TEST(BetrachterSkript, JsText) {
    EXPECT_EQ(betrachter::js_text(""), "\"\"");
    EXPECT_EQ(betrachter::js_text("a\"b\\c\n'"), "\"a\\\"b\\\\c\\n'\"");
    // U+2028 and U+2029 count as line ends in older JavaScript and would break the string literal,
    // so they are written as escapes.
    EXPECT_EQ(betrachter::js_text("x\xE2\x80\xA8y\xE2\x80\xA9"), "\"x\\u2028y\\u2029\"");
    // C3 must be followed by a continuation byte, which 28 is not; invalid UTF-8 gives an empty
    // string instead of a broken script.
    EXPECT_EQ(betrachter::js_text("\xC3\x28"), "\"\"");
    EXPECT_EQ(betrachter::js_text("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");
    EXPECT_EQ(betrachter::js_text(std::string("\x01", 1)), "\"\\u0001\"");
    EXPECT_EQ(betrachter::such_aufruf("a'b", -1, true, false),
              std::string(betrachter::SUCH_SKRIPT) + "(\"a'b\", -1, true, false)");
}

TEST(BetrachterGliederung, PositionFolgen) {
    using betrachter::Position;
    // A report is a letter, an index and optionally @ with the offset. Without a readable index
    // there is no position, whereas a missing offset is accepted further down.
    EXPECT_FALSE(betrachter::position_lesen(""));
    EXPECT_FALSE(betrachter::position_lesen("@5"));
    EXPECT_FALSE(betrachter::position_lesen("m@5"));
    EXPECT_FALSE(betrachter::position_lesen("mx@5"));
    auto p = betrachter::position_lesen("m2@-40");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->art, 'm');
    EXPECT_EQ(p->index, 2);
    EXPECT_EQ(p->y, -40);
    p = betrachter::position_lesen("t7");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index, 7);
    EXPECT_FALSE(p->y);

    const std::vector<Ueberschrift> g{{"a", 1, 3, 9}, {"b", 2, 6, 9}};
    betrachter::Folgen f;
    // With t the number is a line: 5 lies after "a" at 3 and before "b" at 6, so row 0. With m it
    // is the index of a heading, and 2 is past the end of two headings.
    EXPECT_EQ(betrachter::folgen(f, {'t', 5, 0}, g), 0u);
    EXPECT_EQ(betrachter::folgen(f, {'t', 2, 0}, g), std::nullopt);  // above the first heading
    EXPECT_EQ(betrachter::folgen(f, {'m', 2, 0}, g), std::nullopt);  // beyond the outline
    EXPECT_EQ(betrachter::folgen(f, {'m', -1, 0}, g), std::nullopt);
    // after a click the chosen row holds until the offset changes
    f = {0, 0, 1};
    // The first report after the click stores offset 100 and moves the state to 1, keeping row 1
    // although heading 0 is reported. The same offset changes nothing; 120 moves the state to 2,
    // and the reported heading counts again.
    EXPECT_EQ(betrachter::folgen(f, {'m', 0, 100}, g), 1u);
    EXPECT_EQ(f.zustand, 1);
    EXPECT_EQ(betrachter::folgen(f, {'m', 0, 100}, g), 1u);
    EXPECT_EQ(betrachter::folgen(f, {'m', 0, 120}, g), 0u);
    EXPECT_EQ(f.zustand, 2);
}

TEST(BetrachterFaerbung, ZuGrossUndSprache) {
    editor::sprache::Art json{editor::sprache::Art::Json, nullptr};
    const auto klein = betrachter::faerbung("{\"a\": 1}", json);
    EXPECT_FALSE(klein.zu_gross);
    EXPECT_FALSE(klein.spannen.empty());
    // 1,000,002 bytes are over the limit: no spans are made, and the flag tells this apart from a
    // text with nothing to colour.
    const std::string gross = "[" + std::string(1'000'000, ' ') + "]";
    const auto g = betrachter::faerbung(gross, json);
    EXPECT_TRUE(g.zu_gross);
    EXPECT_TRUE(g.spannen.empty());
    EXPECT_EQ(betrachter::info_text("a\nb\n", "/x"), "2 Zeilen, 4 Byte  –  /x");
}

}  // namespace
