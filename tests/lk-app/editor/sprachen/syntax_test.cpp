#include "lk-app/editor/sprachen/syntax.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "gemeinsam/zeitfaktor.h"

#include "gemeinsam/testordner.h"
#include "lk-app/editor/sprache.h"
#include "lk-app/einstellungen/protokoll_naht.h"
#include "lk-app/editor/sprachen/syntax_json.h"
#include "lk-app/editor/sprachen/syntax_modell.h"
#include "lk-app/editor/sprachen/text.h"

namespace sprache = editor::sprache;
namespace syntax = editor::sprachen::syntax;
namespace text = editor::sprachen::text;

namespace {

using sprache::Farbspanne;

// The colour kind at the first character of `stueck` in `text` (8 when uncoloured).
int art_bei(const std::vector<Farbspanne>& spannen, std::string_view text, std::string_view stueck,
            std::size_t ab = 0) {
    const auto byte = text.find(stueck, ab);
    if (byte == std::string_view::npos) return -1;
    const std::size_t u = text::utf16_laenge(text.substr(0, byte));
    for (const auto& s : spannen)
        if (s.start <= u && u < s.start + s.laenge) return s.art;
    return 8;
}

// A small grammar of our own: keywords, strings, line and block comments, and a context per bracket.
constexpr std::string_view KLEIN = R"(%YAML 1.2
---
name: Klein
file_extensions: [klein]
scope: source.klein
contexts:
  main:
    - match: '\b(wenn|sonst)\b'
      scope: keyword.control.klein
    - match: '//.*$'
      scope: comment.line.klein
    - match: '/\*'
      push: block
    - match: '"'
      push: text
    - match: '\d+'
      scope: constant.numeric.klein
    - match: '=='
      scope: keyword.operator.klein
    - match: '\('
      push: klammer
  block:
    - meta_scope: comment.block.klein
    - match: '\*/'
      pop: true
  text:
    - meta_scope: string.quoted.klein
    - match: '\\.'
      scope: constant.character.escape.klein
    - match: '"'
      pop: true
  klammer:
    - match: '\)'
      pop: true
    - include: main
)";

class Eigene : public ::testing::Test {
protected:
    void SetUp() override {
        protokoll::naht::zuruecksetzen();
        protokoll::naht::ordner_setzen(log_.pfad());
    }
    void TearDown() override {
        protokoll::naht::ordner_setzen({});
        protokoll::naht::zuruecksetzen();
    }
    std::string log() const { return lktest::lesen(log_ / "app.log"); }
    std::unique_ptr<syntax::Satz> satz_mit(std::initializer_list<std::pair<std::string, std::string_view>> dateien) {
        for (const auto& [name, inhalt] : dateien) ordner_.datei(name, inhalt);
        return syntax::Satz::mit_ordner(ordner_.pfad());
    }

    lktest::TestOrdner ordner_;
    lktest::TestOrdner log_;
};

TEST_F(Eigene, GrammatikFaerbt) {
    auto satz = satz_mit({{"klein.sublime-syntax", KLEIN}});
    const auto* g = satz->nach_endung("KLEIN");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name(), "Klein");
    syntax::Syntax s(*g, "\t");
    const std::string t = "wenn x == 1 // ä\n\"a\\nb\" /* lang\nnoch */ sonst\n";
    const auto sp = s.faerben(t);
    EXPECT_EQ(art_bei(sp, t, "wenn"), 6);
    EXPECT_EQ(art_bei(sp, t, "=="), 8);  // keyword.operator stays uncoloured although keyword is 6
    EXPECT_EQ(art_bei(sp, t, "1"), 3);
    EXPECT_EQ(art_bei(sp, t, "// ä"), 0);
    EXPECT_EQ(art_bei(sp, t, "\"a"), 2);
    EXPECT_EQ(art_bei(sp, t, "\\n"), 4);
    EXPECT_EQ(art_bei(sp, t, "noch"), 0);
    EXPECT_EQ(art_bei(sp, t, "sonst"), 6);
    EXPECT_EQ(art_bei(sp, t, "x"), 8);
    EXPECT_FALSE(s.abgebrochen());
}

TEST_F(Eigene, ZwischenspeicherZaehltNeuGeparsteZeilen) {
    auto satz = satz_mit({{"klein.sublime-syntax", KLEIN}});
    syntax::Syntax s(*satz->nach_endung("klein"), "\t");
    std::vector<std::string> zeilen;
    for (int i = 0; i < 1000; ++i) zeilen.push_back("wenn x == " + std::to_string(i) + "\n");
    auto verbinden = [&] {
        std::string t;
        for (const auto& z : zeilen) t += z;
        return t;
    };
    const std::string t0 = verbinden();
    const auto sp0 = s.faerben(t0);
    EXPECT_EQ(s.geparst(), 1000u);
    // The same text again parses nothing.
    EXPECT_EQ(s.faerben(t0), sp0);
    EXPECT_EQ(s.geparst(), 1000u);
    // Typing in line 500 parses that line and stops at 501, whose state is unchanged.
    zeilen[499] = "wenn y == 499\n";
    const auto sp1 = s.faerben(verbinden());
    EXPECT_EQ(s.geparst(), 1001u);
    EXPECT_EQ(sp1.size(), sp0.size());
    // Opening a block comment in line 500 re-parses to the end, and every later line is a comment.
    zeilen[499] = "wenn y /* offen\n";
    const std::string t2 = verbinden();
    const auto sp2 = s.faerben(t2);
    EXPECT_EQ(s.geparst(), 1001u + 501u);
    EXPECT_EQ(art_bei(sp2, t2, "wenn x == 999"), 0);
    // Closing it again re-parses to the end once more.
    zeilen[499] = "wenn y\n";
    const auto sp3 = s.faerben(verbinden());
    EXPECT_EQ(s.geparst(), 1502u + 501u);
    EXPECT_EQ(sp3.size(), sp0.size() - 1);
    // Deleting the last lines parses nothing; appending continues from the cached end state.
    const std::size_t vorher = s.geparst();
    zeilen.resize(990);
    const std::string t4 = verbinden();
    const auto sp4 = s.faerben(t4);
    EXPECT_EQ(s.geparst(), vorher);
    zeilen.push_back("sonst 1\n");
    zeilen.push_back("sonst 2\n");
    const std::string t5 = verbinden();
    const auto sp5 = s.faerben(t5);
    EXPECT_EQ(s.geparst(), vorher + 2);
    EXPECT_EQ(art_bei(sp5, t5, "sonst 2"), 6);
}

TEST_F(Eigene, ErgebnisGleichtFrischemObjekt) {
    auto satz = satz_mit({{"klein.sublime-syntax", KLEIN}});
    const auto* g = satz->nach_endung("klein");
    syntax::Syntax s(*g, "\t");
    std::string t = "wenn (a /* x */ \"s\") sonst\n";
    for (int i = 0; i < 50; ++i) t += "(1 == \"" + std::to_string(i) + "\")\n";
    s.faerben(t);
    // Edits at the start, in the middle and at the end; each result equals a fresh object's.
    for (std::size_t stelle : {std::size_t{0}, t.size() / 2, t.size()}) {
        std::string neu = t;
        neu.insert(stelle, "/*");
        syntax::Syntax frisch(*g, "\t");
        EXPECT_EQ(s.faerben(neu), frisch.faerben(neu)) << stelle;
        EXPECT_EQ(s.faerben(t), syntax::Syntax(*g, "\t").faerben(t));
    }
}

// Colouring line by line, each line from the number its predecessor gave, equals one pass over the whole
// text cut into lines: block comments over lines, CRLF, astral characters and lone surrogates, no final
// line feed. The same line from the same state gives the same number, so the editor stops there.
std::vector<Farbspanne> zeilenweise(const syntax::Syntax& s, const std::u16string& t, std::vector<std::uint32_t>* zahlen = nullptr) {
    std::vector<Farbspanne> alle;
    std::uint32_t zustand = 0;
    std::size_t anfang = 0;
    while (anfang <= t.size()) {
        const std::size_t lf = std::min(t.find(u'\n', anfang), t.size());
        std::vector<Farbspanne> hier;
        zustand = s.zeile_faerben(std::u16string_view(t).substr(anfang, lf - anfang), zustand, {}, hier);
        if (zahlen) zahlen->push_back(zustand);
        for (const auto& sp : hier) {
            // a span may reach over the line feed; the editor cuts it at the line's end
            const std::size_t ende = std::min(sp.start + sp.laenge, lf - anfang);
            if (ende > sp.start) alle.push_back({anfang + sp.start, ende - sp.start, sp.art});
        }
        anfang = lf + 1;
    }
    return alle;
}

std::vector<Farbspanne> bis_zeilenende(std::vector<Farbspanne> v, const std::u16string& t) {
    std::vector<Farbspanne> aus;
    for (const auto& sp : v) {
        std::size_t a = sp.start;
        const std::size_t e = sp.start + sp.laenge;
        while (a < e) {
            const std::size_t lf = std::min(t.find(u'\n', a), t.size());
            if (std::min(e, lf) > a) aus.push_back({a, std::min(e, lf) - a, sp.art});
            a = lf + 1;
        }
    }
    // neighbours of one kind that the line feed no longer separates stay apart, as the lines' own spans do
    return aus;
}

TEST_F(Eigene, ZeilenweiseGleichtGanzemText) {
    auto satz = satz_mit({{"klein.sublime-syntax", KLEIN}});
    const auto* g = satz->nach_endung("klein");
    const std::vector<std::string> texte = {
        "wenn x == 1 // \xC3\xA4\n\"a\\nb\" /* lang\nnoch */ sonst\n",
        "/* eins\r\nzwei\r\n*/ wenn \"\xF0\x9F\x98\x80\" 12\r\n(1 (2 == 3)\n sonst)",
        "",
        "\n\n/*\n",
    };
    for (const auto& t8 : texte) {
        const std::u16string t = text::utf16(t8);
        syntax::Syntax ganz(*g, "\t"), zeile(*g, "\t");
        EXPECT_EQ(zeilenweise(zeile, t), bis_zeilenende(ganz.faerben(t8), t)) << t8;
    }
    // A lone surrogate counts one unit, as U+FFFD does.
    syntax::Syntax s(*g, "\t");
    std::u16string einsam = u"\"a";
    einsam += char16_t{0xD800};
    einsam += u"b\" 7";
    std::vector<Farbspanne> sp;
    s.zeile_faerben(einsam, 0, {}, sp);
    ASSERT_EQ(sp.size(), 2u);
    EXPECT_EQ(sp[0], (Farbspanne{0, 5, 2}));
    EXPECT_EQ(sp[1], (Farbspanne{6, 1, 3}));
    // Equal states, equal numbers: a line in a comment and the same line after it, and every plain line.
    std::vector<std::uint32_t> zahlen;
    zeilenweise(s, u"wenn\n/* a\nb\n*/\nsonst\n1", &zahlen);
    ASSERT_EQ(zahlen.size(), 6u);
    EXPECT_EQ(zahlen[1], zahlen[2]);
    EXPECT_EQ(zahlen[0], zahlen[3]);
    EXPECT_EQ(zahlen[3], zahlen[4]);
    EXPECT_NE(zahlen[0], zahlen[1]);
    for (auto z : zahlen) EXPECT_LT(z, sprache::WARTET);
}

// The built-in Markdown grammar on a real document: line by line as one pass, and a line typed into its
// middle is the only line parsed again when its state at the end stays.
TEST(SyntaxSprache, MarkdownZeilenweise) {
    const auto satz = syntax::Satz::eingebaut();
    const auto* g = satz->nach_name("Markdown");
    ASSERT_NE(g, nullptr);
    std::string t8 = "# Titel\n\nText mit **fett** und `code`.\n\n```cpp\nint x = 1;\n```\n\n- a\n- [b](c)\n\n> Zitat\n";
    for (const char* datei : {"/usr/share/doc/nodejs/api/crypto.md", "/usr/share/common-licenses/GPL-3"}) {
        std::ifstream f(datei, std::ios::binary);
        if (f) {
            t8.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            break;
        }
    }
    const std::u16string t = text::utf16(t8);
    syntax::Syntax ganz(*g, "  "), zeile(*g, "  ");
    std::vector<std::uint32_t> zahlen;
    ASSERT_EQ(zeilenweise(zeile, t, &zahlen), bis_zeilenende(ganz.faerben(t8), t));
    ASSERT_FALSE(zeile.abgebrochen());
    // line 2 ("Text mit …") from the state after line 1, edited: parsed alone, same state after it
    const std::size_t vorher = zeile.geparst();
    std::vector<Farbspanne> sp;
    EXPECT_EQ(zeile.zeile_faerben(u"Text mit **fett** und x `code`.", zahlen[1], {}, sp), zahlen[2]);
    EXPECT_EQ(zeile.geparst(), vorher + 1);
}

TEST_F(Eigene, EigeneGrammatikGewinntEndung) {
    constexpr std::string_view MD = R"(name: Mein Markdown
file_extensions: [md]
scope: text.mein
contexts:
  main:
    - match: '^#.*'
      scope: markup.heading.mein
)";
    auto satz = satz_mit({{"md.sublime-syntax", MD}});
    const auto* g = satz->nach_endung("md");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name(), "Mein Markdown");
    // The built-in grammar is still in the set and first in set order.
    EXPECT_EQ(satz->nach_name("markdown")->name(), "Markdown");
    EXPECT_EQ(syntax::Satz::eingebaut()->nach_endung("md")->name(), "Markdown");
}

TEST_F(Eigene, KaputteGrammatikWirdEinmalProtokolliert) {
    auto satz = satz_mit({{"gut.sublime-syntax", KLEIN}, {"kaputt.sublime-syntax", "name: [\n"}});
    EXPECT_EQ(satz->nach_endung("klein"), nullptr);  // the folder is ignored as a whole
    ASSERT_NE(satz->nach_endung("py"), nullptr);
    syntax::Syntax py(*satz->nach_endung("py"), "    ");
    EXPECT_EQ(art_bei(py.faerben("def f():\n"), "def f():\n", "def"), 6);
    const std::string l = log();
    EXPECT_NE(l.find("Eigene Grammatiken in " + ordner_.pfad().string() + " nicht lesbar: kaputt.sublime-syntax: "),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("nicht lesbar", l.find("nicht lesbar") + 1), std::string::npos);
}

TEST_F(Eigene, FehlerfaelleDerOrdner) {
    // A missing or empty folder is silent.
    EXPECT_NE(syntax::Satz::mit_ordner(ordner_ / "fehlt")->nach_endung("py"), nullptr);
    // A huge file, a folder named like a grammar and a broken pattern each stop the folder.
    for (const auto& [name, inhalt] :
         std::vector<std::pair<std::string, std::string>>{
             {"riesig.sublime-syntax", std::string(9 * 1024 * 1024, '#')},
             {"muster.sublime-syntax", "scope: source.x\ncontexts:\n  main:\n    - match: '(a'\n"},
             {"ohne.sublime-syntax", "scope: source.x\ncontexts:\n  anders: []\n"}}) {
        lktest::TestOrdner o;
        o.datei(name, inhalt);
        o.datei("klein.sublime-syntax", KLEIN);
        EXPECT_EQ(syntax::Satz::mit_ordner(o.pfad())->nach_endung("klein"), nullptr) << name;
    }
    lktest::TestOrdner o;
    o.ordner("ordner.sublime-syntax");
    EXPECT_EQ(syntax::Satz::mit_ordner(o.pfad())->nach_endung("klein"), nullptr);
    const std::string l = log();
    EXPECT_NE(l.find("zu groß"), std::string::npos) << l;
    EXPECT_NE(l.find("Kontext „main“ fehlt"), std::string::npos) << l;
    EXPECT_NE(l.find("keine Datei"), std::string::npos) << l;
}

// Grammars that never end, or end only after ages, stop the colouring of their window, logged once.
struct Boese {
    std::string name;
    std::string kontexte;
    std::string text;
};

class BoeseGrammatik : public Eigene, public ::testing::WithParamInterface<Boese> {};

TEST_P(BoeseGrammatik, BrichtAbStattZuHaengen) {
    const auto& b = GetParam();
    auto satz = satz_mit({{"b.sublime-syntax", "name: Böse\nfile_extensions: [boese]\nscope: source.b\ncontexts:\n" + b.kontexte}});
    const auto* g = satz->nach_endung("boese");
    ASSERT_NE(g, nullptr);
    syntax::Syntax s(*g, "\t");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.faerben(b.text).empty());
    EXPECT_TRUE(s.abgebrochen());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30) * lktest::zeitfaktor());
    EXPECT_TRUE(s.faerben(b.text).empty());
    const std::string l = log();
    EXPECT_NE(l.find("Färbung „Böse“ abgebrochen: "), std::string::npos) << l;
    EXPECT_EQ(l.find("abgebrochen", l.find("abgebrochen") + 1), std::string::npos) << l;
    // The object is still usable for everything else.
    EXPECT_EQ(s.pruefen("a\n", "").text, "Böse · UTF-8 · 1 Zeile");
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, BoeseGrammatik,
    ::testing::Values(
        Boese{"Rueckverfolgung", "  main:\n    - match: '(a+)+b'\n      scope: x\n", std::string(5000, 'a') + "\n"},
        Boese{"LeerPush", "  main:\n    - match: ''\n      push: main\n", "x\n"},
        Boese{"LeerSet", "  main:\n    - match: '(?=x)'\n      set: b\n  b:\n    - match: '(?=x)'\n      set: main\n",
              "x\n"},
        Boese{"Stapel", "  main:\n    - match: 'a'\n      push: main\n", std::string(600, 'a') + "\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Eigene, IncludeKreisHaengtNicht) {
    auto satz = satz_mit({{"k.sublime-syntax", R"(name: Kreis
file_extensions: [kreis]
scope: source.kreis
contexts:
  main:
    - include: a
  a:
    - include: b
    - match: 'x'
      scope: keyword.kreis
  b:
    - include: a
    - include: main
    - match: 'y'
      scope: string.kreis
)"}});
    syntax::Syntax s(*satz->nach_endung("kreis"), "\t");
    const auto sp = s.faerben("xy\n");
    EXPECT_FALSE(s.abgebrochen());
    EXPECT_EQ(sp, (std::vector<Farbspanne>{{0, 1, 6}, {1, 1, 2}}));
}

// A heredoc: its end is the word that began it, a back-reference to the pushing match.
constexpr std::string_view HEREDOC = R"(name: Heredoc
file_extensions: [heredoc]
scope: source.heredoc
contexts:
  main:
    - match: '<<(\w+)'
      scope: keyword.heredoc
      push: rumpf
  rumpf:
    - meta_scope: string.unquoted.heredoc
    - match: '^\1$'
      scope: keyword.heredoc
      pop: true
)";

TEST_F(Eigene, RueckbezugAufPushTreffer) {
    auto satz = satz_mit({{"h.sublime-syntax", HEREDOC}});
    syntax::Syntax s(*satz->nach_endung("heredoc"), "\t");
    const std::string t = "<<ENDE\nEND\nENDE\nx\n";
    const auto sp = s.faerben(t);
    EXPECT_EQ(art_bei(sp, t, "END\n"), 2);
    EXPECT_EQ(art_bei(sp, t, "ENDE\nx"), 6);
    EXPECT_EQ(art_bei(sp, t, "x\n"), 8);
}

TEST_F(Eigene, WiederholteZeileFolgtIhremZustand) {
    // The same line in other states (other captured texts, no context) is parsed for that state, not
    // taken over from its earlier parse.
    auto satz = satz_mit({{"h.sublime-syntax", HEREDOC}});
    syntax::Syntax s(*satz->nach_endung("heredoc"), "\t");
    const std::string t = "<<A\nEND\nA\n<<END\nEND\nA\nEND\n<<A\nEND\nA\n";
    const auto sp = s.faerben(t);
    EXPECT_EQ(art_bei(sp, t, "END\nA"), 2);
    EXPECT_EQ(art_bei(sp, t, "END\nA", t.find("<<END\n") + 6), 6);
    EXPECT_EQ(art_bei(sp, t, "A\nEND\n<<"), 8);
    EXPECT_EQ(art_bei(sp, t, "END\n<<"), 8);
    EXPECT_EQ(art_bei(sp, t, "END\nA\n", t.rfind("<<A")), 2);
    EXPECT_EQ(s.geparst(), 10u);

    const auto satz_cpp = syntax::Satz::eingebaut();
    syntax::Syntax cpp(*satz_cpp->nach_name("C++"), "\t");
    const std::string c = "int a;\nint a;\n/*\nint a;\n*/\nint a;\n";
    const auto sc = cpp.faerben(c);
    const int kommentar = art_bei(sc, c, "/*");
    const int code = art_bei(sc, c, "int");
    EXPECT_NE(code, kommentar);
    EXPECT_EQ(art_bei(sc, c, "int", 7), code);
    EXPECT_EQ(art_bei(sc, c, "int", c.find("/*")), kommentar);
    EXPECT_EQ(art_bei(sc, c, "int", c.find("*/")), code);
}

// ---- shortcuts: lines without a pattern's necessary pieces are passed over, repeated lines reused ----

TEST(NoetigeStuecke, Tabelle) {
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, std::optional<V>>> faelle = {
        {"abc", V{"abc"}},
        {"\\b(if|else|while)\\b", V{"else", "if", "while"}},
        {"ab+c", V{"ab"}},
        {"ab*c", V{"a"}},  // "a" and "c" are certain alike; the first one is kept
        {"x?(?:foo|bar){2}", V{"bar", "foo"}},
        {"(?:foo|bar)?baz", V{"baz"}},
        {"(?:foo|)z", V{"z"}},
        {"(?!never)\\bword", V{"word"}},
        {"(?<=left)x", V{"left"}},
        {"(?<!no)(?=yes)", V{"yes"}},
        {"(?<name>key):\\s*", V{"key"}},
        {"\\(\\)|\\[\\]", V{"()", "[]"}},
        {"[abc]+def", V{"def"}},
        {"[]x]yz", V{"yz"}},
        {"\\w+\\s*[({]", V{"(", "{"}},
        {"[:;]|\\.", V{".", ":", ";"}},
        {"[\\]\\\\]", V{"\\", "]"}},
        {"a{2,}b{,3}c{1}", V{"a"}},
        {"\\x41\\u00e4\\t", V{"A\xC3\xA4\t"}},
        {"\\uFFFF", V{"\xEF\xBF\xBF"}},
        {"x{a}", V{"x{a}"}},
        // Nothing is certain: every piece optional, classes, references, options, calls, bad syntax.
        {"a*|b", std::nullopt},
        {"\\w+\\s*\\d", std::nullopt},
        {"[^a]|[a-z]|[\\w.]|[[:alpha:]]|[ab]*", std::nullopt},
        {"(a)\\1", V{"a"}},
        {"\\1abc", V{"abc"}},
        {"(?i)abc", std::nullopt},
        {"(?x) a b", std::nullopt},
        {"(?(1)a|b)", std::nullopt},
        {"(?<n>x)\\g<n>", V{"x"}},
        {"(abc", std::nullopt},
        {"abc)", std::nullopt},
        {"[abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [muster, erwartet] : faelle)
        EXPECT_EQ(syntax::modell::noetige_stuecke(muster), erwartet) << muster;
}

// Colours `text` twice with fresh objects, once searching every pattern on every line, once with the
// shortcuts; spans and whether colouring broke down must agree, also after an edit in the middle.
void gleich_mit_und_ohne_abkuerzungen(const syntax::Grammatik& g, std::string_view text) {
    syntax::modell::abkuerzungen_nutzen(false);
    syntax::Syntax alle(g, "\t");
    const auto erwartet = alle.faerben(text);
    std::string neu(text);
    neu.insert(neu.size() / 2, "\"x/*");
    syntax::Syntax alle_neu(g, "\t");
    const auto erwartet_neu = alle_neu.faerben(neu);
    syntax::modell::abkuerzungen_nutzen(true);
    syntax::Syntax gefiltert(g, "\t");
    EXPECT_EQ(gefiltert.faerben(text), erwartet) << g.name();
    EXPECT_EQ(gefiltert.abgebrochen(), alle.abgebrochen()) << g.name();
    EXPECT_EQ(gefiltert.faerben(neu), erwartet_neu) << g.name();
}

TEST(NoetigeStuecke, GleicheFarbenInAllenGrammatiken) {
    const auto satz = syntax::Satz::eingebaut();
    const std::string text =
        "#!/bin/x\nx = 1 # a\n\"s\\\"\" // b\n<a href='x'>{[(]}</a>\n\tend\n/* c\nd */ 'q' `t` r\"(u)\"\n"
        "def f(a, b=2):\n    return a <<EOF\nEOF\n---\n- k: v\n@x.y(z) $v ${w} %p 0x1F 1e-3\n";
    // Twice, so that lines repeat, in the same state and in others.
    for (const auto* g : satz->grammatiken()) gleich_mit_und_ohne_abkuerzungen(*g, text + text);
}

TEST(NoetigeStuecke, GleicheFarbenInQuelldateien) {
    const char* quellen = std::getenv("LK_QUELLORDNER");
    if (!quellen) GTEST_SKIP() << "LK_QUELLORDNER fehlt (nur unter CTest gesetzt)";
    for (const char* datei : {"src/lk-app/editor/sprachen/syntax_lauf.cpp", "src/lk-app/editor/sprachen/syntax.h",
                              "scripts/grammatiken_buendeln.mjs", "scripts/grammatiken.sh", "README.md",
                              "CMakeLists.txt", "resources/anleitung.md"}) {
        const std::string pfad = std::string(quellen) + "/" + datei;
        std::ifstream ein(pfad, std::ios::binary);
        ASSERT_TRUE(ein) << pfad;
        const std::string text((std::istreambuf_iterator<char>(ein)), {});
        const auto a = sprache::art(pfad, text, {});
        ASSERT_EQ(a.typ, sprache::Art::Syntax) << pfad;
        gleich_mit_und_ohne_abkuerzungen(*a.grammatik, text);
    }
    // Python has no file here: a sample with its string, decorator and f-string contexts.
    const auto satz = syntax::Satz::eingebaut();
    gleich_mit_und_ohne_abkuerzungen(*satz->nach_name("Python"),
                           "import os\n@dataclass\nclass A(B):\n    \"\"\"Doc\n    more\"\"\"\n"
                           "    def f(self, x: int = 0) -> str:\n        return f\"{x!r:>10} {'a'}\" + r'\\d' # k\n");
}

TEST_F(Eigene, StueckeMitRueckbezugEscapeUndPrototyp) {
    // Back-references to the pushing match, an embedding with its escape, with_prototype rules and \G
    // anchors, with and without passing over lines.
    auto satz = satz_mit({{"m.sublime-syntax", R"(name: Misch
file_extensions: [misch]
scope: source.misch
contexts:
  prototype:
    - match: '#.*$'
      scope: comment.line.misch
  main:
    - match: '<<(\w+)'
      scope: keyword.misch
      push: rumpf
    - match: '```'
      embed: scope:source.python
      escape: '```'
      scope: punctuation.misch
    - match: '\('
      push: klammer
      with_prototype:
        - match: '!'
          scope: constant.character.misch
    - match: '\d+'
      scope: constant.numeric.misch
  rumpf:
    - meta_scope: string.unquoted.misch
    - match: '^\1$'
      scope: keyword.misch
      pop: true
    - match: '\d+'
      scope: constant.numeric.misch
  klammer:
    - match: '\G\s*x'
      scope: keyword.misch
    - match: '\)'
      pop: true
    - include: main
)"}});
    const auto* g = satz->nach_endung("misch");
    ASSERT_NE(g, nullptr);
    const std::string t = "1 <<END\n2 END\nEND\n( x 3 ! (x) # c\n```\ndef f(): return 4 # p\n```\n5 )\n";
    gleich_mit_und_ohne_abkuerzungen(*g, t);
    syntax::Syntax s(*g, "\t");
    const auto sp = s.faerben(t);
    EXPECT_EQ(art_bei(sp, t, "2 END"), 3);
    EXPECT_EQ(art_bei(sp, t, " END\nEND"), 2);
    EXPECT_EQ(art_bei(sp, t, "END\n("), 6);
    EXPECT_EQ(art_bei(sp, t, "x 3"), 6);
    EXPECT_EQ(art_bei(sp, t, "!"), 4);
    EXPECT_EQ(art_bei(sp, t, "def"), 6);
    EXPECT_EQ(art_bei(sp, t, "# p"), 0);
    EXPECT_EQ(art_bei(sp, t, "5 )"), 3);
}

// ---- the built-in collection ----

struct Token {
    std::string datei;
    std::string text;
    std::string stueck;
    int art;
};

class Eingebaut : public ::testing::TestWithParam<Token> {};

TEST_P(Eingebaut, TokenArt) {
    const auto& f = GetParam();
    const auto a = sprache::art(f.datei, f.text, {});
    ASSERT_EQ(a.typ, sprache::Art::Syntax) << f.datei;
    syntax::Syntax s(*a.grammatik, "\t");
    const auto sp = s.faerben(f.text);
    EXPECT_FALSE(s.abgebrochen()) << f.datei;
    EXPECT_EQ(art_bei(sp, f.text, f.stueck), f.art) << f.datei << ": " << f.stueck;
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, Eingebaut,
    ::testing::Values(
        Token{"a.py", "# Kommentar\ndef f(x):\n    return 'ä' + 42\n", "# Komm", 0},
        Token{"a.py", "# Kommentar\ndef f(x):\n    return 'ä' + 42\n", "def", 6},
        Token{"a.py", "# Kommentar\ndef f(x):\n    return 'ä' + 42\n", "f(x)", 1},
        Token{"a.py", "# Kommentar\ndef f(x):\n    return 'ä' + 42\n", "return", 6},
        Token{"a.py", "# Kommentar\ndef f(x):\n    return 'ä' + 42\n", "'ä'", 2},
        Token{"a.py", "# Kommentar\ndef f(x):\n    return 'ä' + 42\n", "+", 8},
        Token{"a.py", "# Kommentar\ndef f(x):\n    return 'ä' + 42\n", "42", 3},
        Token{"a.cpp", "#include <vector>\nint main() { return 0; } // x\n", "#include", 6},
        Token{"a.cpp", "#include <vector>\nint main() { return 0; } // x\n", "<vector>", 2},
        Token{"a.cpp", "#include <vector>\nint main() { return 0; } // x\n", "int", 6},
        Token{"a.cpp", "#include <vector>\nint main() { return 0; } // x\n", "main", 1},
        Token{"a.cpp", "#include <vector>\nint main() { return 0; } // x\n", "0;", 3},
        Token{"a.cpp", "#include <vector>\nint main() { return 0; } // x\n", "// x", 0},
        Token{"a.c", "static const char *s = \"a\\n\"; /* c */\n", "static", 6},
        Token{"a.c", "static const char *s = \"a\\n\"; /* c */\n", "\\n", 4},
        Token{"a.c", "static const char *s = \"a\\n\"; /* c */\n", "/* c", 0},
        Token{"a.js", "const a = /re+/g; // k\nfunction f() { return `t`; }\n", "const", 6},
        Token{"a.js", "const a = /re+/g; // k\nfunction f() { return `t`; }\n", "re+", 4},
        Token{"a.js", "const a = /re+/g; // k\nfunction f() { return `t`; }\n", "f()", 1},
        Token{"a.js", "const a = /re+/g; // k\nfunction f() { return `t`; }\n", "`t`", 2},
        Token{"a.ts", "interface P { n: number }\nlet x: string = \"s\";\n", "interface", 6},
        Token{"a.ts", "interface P { n: number }\nlet x: string = \"s\";\n", "number", 1},
        Token{"a.ts", "interface P { n: number }\nlet x: string = \"s\";\n", "\"s\"", 2},
        Token{"A.java", "public class A { @Override void m() { int i = 1; } }\n", "public", 6},
        Token{"A.java", "public class A { @Override void m() { int i = 1; } }\n", "Override", 6},
        Token{"A.java", "public class A { @Override void m() { int i = 1; } }\n", "A {", 1},
        Token{"A.java", "public class A { @Override void m() { int i = 1; } }\n", "1;", 3},
        Token{"a.go", "package main\nfunc main() { s := \"x\" }\n", "package", 6},
        Token{"a.go", "package main\nfunc main() { s := \"x\" }\n", "main()", 1},
        Token{"a.go", "package main\nfunc main() { s := \"x\" }\n", "\"x\"", 2},
        Token{"a.rs", "fn main() { let v: Vec<u8> = vec![1]; }\n", "fn", 6},
        Token{"a.rs", "fn main() { let v: Vec<u8> = vec![1]; }\n", "main", 1},
        Token{"a.rs", "fn main() { let v: Vec<u8> = vec![1]; }\n", "vec!", 1},
        Token{"a.rs", "fn main() { let v: Vec<u8> = vec![1]; }\n", "1]", 3},
        Token{"skript", "#!/bin/bash\nif [ -f x ]; then echo \"$HOME\"; fi\n", "if", 6},
        Token{"skript", "#!/bin/bash\nif [ -f x ]; then echo \"$HOME\"; fi\n", "\"$HOME\"", 2},
        Token{"a.sh", "# k\nfor i in 1 2; do echo $i; done\n", "# k", 0},
        Token{"a.md", "# Titel\n\nText mit `code` und [Link](http://x.de).\n", "Titel", 1},
        Token{"a.md", "# Titel\n\nText mit `code` und [Link](http://x.de).\n", "Link", 2},
        Token{"a.md", "# Titel\n\nText mit `code` und [Link](http://x.de).\n", "http", 4}));

TEST(Sammlung, TextMateJsonLesen) {
    const auto satz = syntax::Satz::eingebaut();
    // Escapes (also surrogate pairs), a repeated key (the last counts), numbers and nesting.
    const auto g = syntax::modell::aus_textmate(
        R"({"scopeName": "source.t", "name": "Erst", "fileTypes": ["a", "b\/c", 1, null],
            "firstLineMatch": "\u00e4\ud83d\ude00\t", "name": "Zweit",
            "patterns": [{"match": "x\\d+\"", "name": "keyword.t"},
                         {"begin": "<", "end": ">", "applyEndPatternLast": 1, "x": [true, false, -1.5e3, {}],
                          "patterns": [{"match": "y"}]}]})",
        *satz);
    ASSERT_TRUE(g) << g.error().text;
    EXPECT_EQ(g->kopf.name, "Zweit");
    EXPECT_EQ(g->kopf.bereich, "source.t");
    EXPECT_EQ(g->kopf.endungen, (std::vector<std::string>{"a", "b/c"}));
    EXPECT_EQ(g->kopf.erste_zeile, "\xC3\xA4\xF0\x9F\x98\x80\t");
    ASSERT_GE(g->modell->muster.size(), 3u);
    EXPECT_EQ(g->modell->muster[0].quelle, "x\\d+\"");
    // applyEndPatternLast (as the number 1): the end rule comes after the begin rule's own patterns.
    const auto& haupt = g->modell->haupt->eintraege;
    ASSERT_EQ(haupt.size(), 2u);
    const auto& innen = haupt[1].regel->ziele.at(0).direkt->eintraege;
    ASSERT_EQ(innen.size(), 2u);
    EXPECT_EQ(innen[0].regel->muster->quelle, "y");
    EXPECT_EQ(innen[1].regel->muster->quelle, ">");

    for (const std::string& kaputt : std::vector<std::string>{
             "", "{", "[]", "{\"scopeName\": \"x\",}", "{\"scopeName\": \"x\"} x", "{\"a\": \"\\x\"}",
          "{\"a\": \"\\ud800\"}", "{\"a\": 01}", "{\"a\": tru}", "{'a': 1}", "{\"a\": \"x\ny\"}",
          "{\"a\": [1 2]}", "{\"a\": -}", "{\"a\": 1.}", std::string(5000, '[') + std::string(5000, ']')})
        EXPECT_EQ(syntax::modell::aus_textmate(kaputt, *satz).error().text, "kein gültiges JSON") << kaputt;
    EXPECT_EQ(syntax::modell::aus_textmate("{\"name\": \"x\"}", *satz).error().text, "scopeName fehlt");
}

// Texts of up to 15 bytes live inside the string object itself: the tree's strings must be views of
// the text it keeps, not of the text it was handed (under ASan a stale view is a use after scope).
TEST(Sammlung, KurzerJsonTextBleibtGueltig) {
    using syntax::modell::JsonBaum;
    const auto a = JsonBaum::lesen(R"({"name": "x"})");
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->wurzel().feld("name"));
    EXPECT_EQ(a->wurzel().feld("name")->text(), "x");
    const auto b = JsonBaum::lesen(R"(["ab","c\nd"])");
    ASSERT_TRUE(b);
    std::vector<std::string> texte;
    b->wurzel().jedes([&](std::string_view, const JsonBaum::Wert& w) { texte.emplace_back(w.text()); });
    EXPECT_EQ(texte, (std::vector<std::string>{"ab", "c\nd"}));
    const auto c = JsonBaum::lesen(R"({"k":"v","k":"w"})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->wurzel().feld("k")->text(), "w");
    EXPECT_FALSE(JsonBaum::lesen(R"({"k":)"));
    const auto satz = syntax::Satz::eingebaut();
    EXPECT_EQ(syntax::modell::aus_textmate(R"({"name": "x"})", *satz).error().text, "scopeName fehlt");
}

TEST(Sammlung, AlleEingebautenGrammatikenLadenUndFaerben) {
    const auto satz = syntax::Satz::eingebaut();
    ASSERT_GT(satz->grammatiken().size(), 200u);
    const std::string text = "x = 1 # a\n\"s\" // b\n<a href='x'>{[(]}</a>\n\tend\n";
    for (const auto* g : satz->grammatiken()) {
        syntax::Syntax s(*g, "\t");
        s.faerben(text);
        EXPECT_FALSE(s.abgebrochen()) << g->name();
    }
    EXPECT_TRUE(satz->datei("LICENSE").value_or("").starts_with("MIT License"));
    EXPECT_GT(satz->datei("NOTICE").value_or("").size(), 1000u);
}

TEST(Sammlung, Nachschlagen) {
    const auto satz = syntax::Satz::eingebaut();
    EXPECT_EQ(satz->nach_endung("PY")->name(), "Python");
    EXPECT_EQ(satz->nach_endung("h")->name(), "C++");
    EXPECT_EQ(satz->nach_endung("Makefile")->name(), "Makefile");
    EXPECT_EQ(satz->nach_endung("ml")->name(), "OCaml");
    EXPECT_EQ(satz->nach_endung("txt"), nullptr);
    EXPECT_EQ(satz->nach_token("rs")->name(), "Rust");
    EXPECT_EQ(satz->nach_token("javascript")->name(), "JavaScript");
    EXPECT_EQ(satz->nach_name("c++")->name(), "C++");
    EXPECT_EQ(satz->nach_erster_zeile("#!/usr/bin/env python3")->name(), "Python");
    EXPECT_EQ(satz->nach_erster_zeile("#!/bin/sh")->name(), "Shell");
    EXPECT_EQ(satz->nach_erster_zeile("Please select an option"), nullptr);
    EXPECT_EQ(satz->nach_bereich("source.python")->name(), "Python");
}

TEST(Sammlung, AlleFuerDasMenue) {
    const auto satz = syntax::Satz::eingebaut();
    const auto liste = syntax::alle_von(*satz);
    ASSERT_FALSE(liste.empty());
    for (std::size_t i = 1; i < liste.size(); ++i) {
        EXPECT_FALSE(liste[i]->versteckt());
        EXPECT_NE(liste[i - 1]->name(), liste[i]->name());
    }
    // "nushell" sorts among the capitalised names.
    const auto pos = [&](std::string_view n) {
        return std::ranges::find_if(liste, [&](const auto* g) { return g->name() == n; }) - liste.begin();
    };
    EXPECT_LT(pos("Nix"), pos("nushell"));
    EXPECT_LT(pos("nushell"), pos("Objective-C"));
}

TEST(SyntaxSprache, FesteAntwortenUndEinzug) {
    const auto satz = syntax::Satz::eingebaut();
    syntax::Syntax py(*satz->nach_name("Python"), "    ");
    EXPECT_EQ(py.neuer_einzug("  if x:"), "      ");
    EXPECT_EQ(py.neuer_einzug("  f(  "), "      ");
    EXPECT_EQ(py.neuer_einzug("  x = 1"), "  ");
    syntax::Syntax rs(*satz->nach_name("Rust"), "\t");
    EXPECT_EQ(rs.neuer_einzug("\tfn f() {"), "\t\t");
    EXPECT_EQ(rs.neuer_einzug("\tlet x:"), "\t");
    EXPECT_EQ(rs.pruefen("a\nb\n", "").text, "Rust · UTF-8 · 2 Zeilen");
    EXPECT_TRUE(rs.pruefen("", "").in_ordnung);
    EXPECT_FALSE(rs.prueft());
    EXPECT_EQ(rs.faerben_bis(), 400'000u);
    EXPECT_FALSE(rs.hat_formular());
    EXPECT_FALSE(rs.hat_schema());
    EXPECT_EQ(rs.tab(), "\t");
}

TEST(SyntaxSprache, ZeilenendenUndZeichen) {
    const auto satz = syntax::Satz::eingebaut();
    syntax::Syntax py(*satz->nach_name("Python"), "    ");
    // CRLF, a BOM, NBSP and an astral character: offsets stay UTF-16, the line end keeps its scope.
    const std::string t = "\xEF\xBB\xBFx = '\xF0\x9F\x98\x80'\r\n\xC2\xA0y = 1\r\n# e";
    const auto sp = py.faerben(t);
    EXPECT_EQ(art_bei(sp, t, "'"), 2);
    EXPECT_EQ(art_bei(sp, t, "1"), 3);
    EXPECT_EQ(art_bei(sp, t, "# e"), 0);
    std::size_t ende = 0;
    for (const auto& s : sp) {
        EXPECT_GE(s.start, ende);
        ende = s.start + s.laenge;
    }
    EXPECT_LE(ende, text::utf16_laenge(t));
}

TEST(SyntaxSprache, LangeZeileBleibtBegrenzt) {
    const auto satz = syntax::Satz::eingebaut();
    syntax::Syntax js(*satz->nach_name("JavaScript"), "\t");
    const std::string t = "var s = \"" + std::string(1'000'000, 'a') + "\";\n";
    const auto start = std::chrono::steady_clock::now();
    const auto sp = js.faerben(t);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30) * lktest::zeitfaktor());
    if (!js.abgebrochen()) EXPECT_EQ(art_bei(sp, t, "aaa"), 2);
}

// Lines made to hurt a grammar: runs of escapes, quotes, openers and comment leaders, and bytes at
// random. Every built-in grammar stays within its per-line budget on each of them (counted in the
// parser's steps, so the test does not depend on the machine's speed); a smaller budget than the
// editor's keeps the test short.
TEST(SyntaxSprache, BoeseZeilenBleibenImBudget) {
    constexpr std::size_t N = 2'000;
    constexpr std::uint64_t GRENZE = 10'000;
    std::vector<std::string> zeilen;
    auto wiederholt = [&](std::string_view kopf, std::string_view stueck) {
        std::string z(kopf);
        while (z.size() < N) z += stueck;
        zeilen.push_back(z + "\n");
    };
    wiederholt("r'", "\\");
    wiederholt("\"", "\\");
    wiederholt("", "'");
    wiederholt("", "\"");
    wiederholt("", "`");
    wiederholt("", "/*");
    wiederholt("", "<!--");
    wiederholt("", "(");
    wiederholt("", "{[");
    wiederholt("x = ", "a");
    wiederholt("", " \t");
    wiederholt("", "${");
    wiederholt("x = ", "1+");
    wiederholt("#", "\\\"");
    std::mt19937 zufall(36);
    std::string roh;
    while (roh.size() < N) roh += static_cast<char>(' ' + zufall() % 95);
    zeilen.push_back(roh + "\n");

    syntax::modell::schritte_je_zeile(GRENZE);
    const auto satz = syntax::Satz::eingebaut();
    for (const auto* g : satz->grammatiken()) {
        for (std::size_t i = 0; i < zeilen.size(); ++i) {
            syntax::Syntax s(*g, "\t");
            const auto sp = s.faerben(zeilen[i] + "x\n");
            // One search may pass over the whole line before the budget is looked at, on the line and
            // at its end.
            EXPECT_LE(s.schritte_hoechstens(), GRENZE + syntax::modell::SCHRITTE_ZEILENENDE + 2 * (N + 64))
                << g->name() << " Zeile " << i;
            for (const auto& f : sp) EXPECT_LE(f.start + f.laenge, text::utf16_laenge(zeilen[i]) + 2) << g->name();
        }
    }
    syntax::modell::schritte_je_zeile(syntax::modell::SCHRITTE_JE_ZEILE);
}

// A raw string of 200,000 backslashes once took the Python grammar minutes. Under a budget it is cut
// off, the rest of the line is plain, the next lines are coloured, and an edit below it re-colours as a
// fresh object does.
TEST(SyntaxSprache, LangeZeileWirdAbgeschnitten) {
    constexpr std::uint64_t GRENZE = 100'000;
    syntax::modell::schritte_je_zeile(GRENZE);
    const auto satz = syntax::Satz::eingebaut();
    const std::string lang = "r'" + std::string(200'000, '\\') + "\n";
    syntax::Syntax py(*satz->nach_name("Python"), "    ");
    std::string t = "# a\n" + lang + "x = 1\n";
    auto sp = py.faerben(t);
    ASSERT_FALSE(py.abgebrochen());
    EXPECT_EQ(py.geschnitten(), 1u);
    EXPECT_LE(py.schritte_hoechstens(), GRENZE + syntax::modell::SCHRITTE_ZEILENENDE + 2 * (lang.size() + 64));
    EXPECT_EQ(art_bei(sp, t, "# a"), 0);
    EXPECT_EQ(art_bei(sp, t, "\\\\\\\\\n"), 8);  // the end of the long line
    t += "y = 2\n";
    sp = py.faerben(t);
    syntax::Syntax frisch(*satz->nach_name("Python"), "    ");
    EXPECT_EQ(frisch.faerben(t), sp);
    EXPECT_EQ(art_bei(sp, t, "2\n"), 3);
    syntax::modell::schritte_je_zeile(syntax::modell::SCHRITTE_JE_ZEILE);
}

TEST(Erkennung, GrammatikSchritte) {
    EXPECT_EQ(sprache::art("/a/b.py", "", {}).name(), "Python");
    EXPECT_EQ(sprache::art("/a/Makefile", "", {}).name(), "Makefile");
    EXPECT_EQ(sprache::art("/a/b.PY", "", {}).name(), "Python");
    EXPECT_EQ(sprache::art("/a/skript", "#!/usr/bin/env python3\nx\n", {}).name(), "Python");
    EXPECT_EQ(sprache::art("/a/skript", "#!/bin/bash\r\n", {}).name(), "Shell");
    EXPECT_EQ(sprache::art("/a/x.txt", "#!/bin/bash\n", {}).name(), "Shell");
    EXPECT_EQ(sprache::art("/a/x.txt", "Es war einmal.\n", {}).typ, sprache::Art::Text);
    EXPECT_EQ(sprache::art("/a/b.unbekannt", "[abschnitt]\n", {}).typ, sprache::Art::Text);
    EXPECT_EQ(sprache::art("/a/b.rs", "{\"a\": 1}", {}).name(), "Rust");
    EXPECT_EQ(sprache::art("/a/b.conf", "", {{"conf", "rs"}}).name(), "Rust");
    EXPECT_EQ(sprache::nach_name("Python")->name(), "Python");
    EXPECT_EQ(sprache::nach_name(" py ")->kuerzel(), "py");
    EXPECT_EQ(sprache::nach_name("md")->name(), "Markdown");
    EXPECT_EQ(sprache::nach_name("sh")->name(), "Shell");
    EXPECT_EQ(sprache::nach_name("Rust")->kuerzel(), "rs");
}

TEST(Erkennung, AusArtGrammatik) {
    const auto a = sprache::nach_name("py");
    ASSERT_TRUE(a);
    EXPECT_EQ(sprache::aus_art(*a, "x = 1\n")->tab(), "\t");
    EXPECT_EQ(sprache::aus_art(*a, "if x:\n    y\n")->tab(), "    ");
    EXPECT_EQ(sprache::aus_art(sprache::Art{sprache::Art::Json}, "{}")->tab(), "  ");
    EXPECT_EQ(sprache::aus_art(sprache::Art{sprache::Art::Xml}, "<a>\n\t<b/>\n</a>")->tab(), "\t");
}

}  // namespace
