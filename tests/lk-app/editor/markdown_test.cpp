// The editor window's Markdown mode offscreen: the view switch, the outline with its section buttons and
// moves, and the preview, whose web page is replaced by a fake that records pages and scripts.
#include "lk-app/editor/markdown.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/betrachter/betrachter.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/sprachen/syntax.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/webseite.h"

namespace {

namespace md = editor::markdown;
using editor::Editor;

constexpr std::string_view DREI_ROH = "Vorwort\n\n# Titel\n\n## Eins\neins\n\n## Zwei\nzwei\n\n## Drei\ndrei\n";

// ---------------------------------------------------------------------------------------------------------
// Pure parts

TEST(MarkdownReine, Masse) {
    struct F {
        int breite, ansicht;
        md::Masse soll;
    };
    const std::vector<F> faelle = {
        {1000, 1, {404, 596, 404}}, {1000, 0, {809, 1000, 0}}, {1000, 2, {0, 191, 809}},
        {291, 1, {50, 242, 49}},    {100, 1, {50, 242, 49}},   {292, 1, {50, 242, 50}},
    };
    for (const auto& f : faelle) {
        const auto m = md::masse(f.breite, f.ansicht);
        EXPECT_EQ(m.text, f.soll.text) << f.breite << "/" << f.ansicht;
        EXPECT_EQ(m.vorschau_x, f.soll.vorschau_x) << f.breite << "/" << f.ansicht;
        EXPECT_EQ(m.vorschau, f.soll.vorschau) << f.breite << "/" << f.ansicht;
    }
}

std::vector<editor::gliederung::Ueberschrift> zeilen(std::vector<std::size_t> l) {
    std::vector<editor::gliederung::Ueberschrift> v;
    for (auto z : l) v.push_back({"t", 1, z, 0});
    return v;
}

TEST(MarkdownReine, Rollziel) {
    const auto v = zeilen({4, 10, 20, 30});
    struct F {
        std::size_t zeile;
        md::Rollziel soll;
    };
    const std::vector<F> faelle = {
        {0, {-1, 0}},   {2, {-1, 0.5}}, {4, {0, 0}},  {7, {0, 0.5}},     {25, {2, 0.5}},
        {30, {3, 0}},   {35, {3, 0.5}}, {40, {3, 1}},  {99, {3, 1}},
    };
    for (const auto& f : faelle) EXPECT_EQ(md::rollziel(f.zeile, 40, v), f.soll) << f.zeile;
    EXPECT_EQ(md::rollziel(3, 10, {}), (md::Rollziel{-1, 0.3}));
    // a heading on the last line: nothing after it to go by
    EXPECT_EQ(md::rollziel(5, 5, zeilen({5})), (md::Rollziel{0, 0}));
}

TEST(MarkdownReine, Skripte) {
    EXPECT_EQ(md::roll_skript(2, 0.5),
              "(function(i,f){var g=function(n){return document.getElementById('lkg'+n);};var o=function(e){return "
              "e.getBoundingClientRect().top+window.scrollY;};var ende=document.body.scrollHeight;var a,b,n=g(i+1);"
              "if(i<0){a=0;b=n?o(n):ende;}else{var e=g(i);if(!e)return;a=o(e);b=n?o(n):ende;}window.scrollTo(0,"
              "Math.max(0,a+(b-a)*f-10));})(2,0.5)");
    EXPECT_TRUE(md::roll_skript(-1, 0).ends_with("})(-1,0)"));
    EXPECT_TRUE(md::roll_skript(0, 1).ends_with("})(0,1)"));
    EXPECT_TRUE(md::roll_skript(3, 0.1).ends_with("})(3,0.1)"));
    EXPECT_EQ(md::inhalt_skript("<p>\"a\\b\"\n\t\x01\xE2\x80\xA8</p>"),
              "document.getElementById('md').innerHTML=\"<p>\\\"a\\\\b\\\"\\n\\t\\u0001\\u2028</p>\";");
}

// What the reading thread hands back equals the renderer's and the line reader's parts, for texts with
// CRLF, an unclosed fence, raw HTML and no final line feed.
TEST(MarkdownReine, GelesenGleichtDenTeilen) {
    const std::vector<std::string> texte = {
        std::string(DREI_ROH),
        "# A *b*\r\n\r\ntext\r\n```\r\n# kein Titel\r\n",
        "<div>\n# roh\n</div>\n\nSetext\n===\n\n## `z`",
        "",
    };
    for (const auto& t : texte) {
        const auto beides = betrachter::md_beides(t);
        EXPECT_EQ(beides.html, betrachter::md_html(t)) << t;
        EXPECT_EQ(beides.gliederung, betrachter::md_gliederung(t)) << t;
        auto soll = editor::gliederung::lesen(t);
        md::titel_uebernehmen(soll, beides.gliederung);
        const auto mit = md::lesen(t, true);
        EXPECT_EQ(mit.gliederung, soll) << t;
        EXPECT_EQ(mit.vorschau, beides.gliederung) << t;
        EXPECT_EQ(mit.skript, md::inhalt_skript(beides.html)) << t;
        const auto ohne = md::lesen(t, false);
        EXPECT_EQ(ohne.gliederung, soll) << t;
        EXPECT_EQ(ohne.vorschau, beides.gliederung) << t;
        EXPECT_FALSE(ohne.skript) << t;
    }
}

// The body's top-level nodes, as the page's #md holds them: each element with all it contains, each
// comment, each run of text between them.
TEST(MarkdownReine, KoerperKnoten) {
    struct F {
        std::string html;
        std::vector<std::string> soll;
    };
    const std::vector<F> faelle = {
        {"", {}},
        {"<p>a</p>\n<h1 id=\"lkg0\">T</h1>\n", {"<p>a</p>", "\n", "<h1 id=\"lkg0\">T</h1>", "\n"}},
        {"<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n<p>c</p>",
         {"<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>", "\n", "<p>c</p>"}},
        {"<hr />\n<p>x<br />\ny <img src=\"a.png\" alt=\"b\" /></p>\n",
         {"<hr />", "\n", "<p>x<br />\ny <img src=\"a.png\" alt=\"b\" /></p>", "\n"}},
        {"<!-- raw HTML omitted -->\n<p>x <!-- raw HTML omitted --> y</p>\n",
         {"<!-- raw HTML omitted -->", "\n", "<p>x <!-- raw HTML omitted --> y</p>", "\n"}},
        {"<pre><code class=\"language-c\">a &lt;b&gt;\n</code></pre>\n<ul>\n<li class=\"aufgabe\"><input type=\"checkbox\" "
         "disabled=\"\" /> t</li>\n</ul>\n",
         {"<pre><code class=\"language-c\">a &lt;b&gt;\n</code></pre>", "\n",
          "<ul>\n<li class=\"aufgabe\"><input type=\"checkbox\" disabled=\"\" /> t</li>\n</ul>", "\n"}},
        // cut off: the rest is one node
        {"<p>a</p><div><p>b", {"<p>a</p>", "<div><p>b"}},
    };
    for (const auto& f : faelle) {
        const md::Koerper k = md::koerper(f.html);
        EXPECT_EQ(k.html, f.html);
        std::vector<std::string> ist;
        for (std::size_t i = 0; i < k.zahl(); ++i) ist.emplace_back(k.knoten(i));
        EXPECT_EQ(ist, f.soll) << f.html;
    }
    // the renderer's own output: a table, footnotes, a block quote, headings of both kinds
    const std::string text = "# A\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n> z[^1]\n\nB\n---\n\n[^1]: Fuß\n";
    const md::Koerper k = md::koerper(betrachter::md_html(text));
    std::vector<std::string_view> elemente;
    for (std::size_t i = 0; i < k.zahl(); ++i)
        if (k.knoten(i) != "\n") elemente.push_back(k.knoten(i).substr(0, k.knoten(i).find_first_of(" >")));
    EXPECT_EQ(elemente, (std::vector<std::string_view>{"<h1", "<table", "<blockquote", "<h2", "<section"}));
}

// The old body's nodes before the change, the change's HTML and the old nodes after it give the new body.
std::string angewandt(const md::Koerper& alt, const md::Aenderung& a) {
    std::string aus;
    for (std::size_t i = 0; i < a.ab; ++i) aus += alt.knoten(i);
    aus += a.html;
    for (std::size_t i = a.ab + a.weg; i < alt.zahl(); ++i) aus += alt.knoten(i);
    return aus;
}

std::string absaetze(int von, int bis) {
    std::string t;
    for (int i = von; i < bis; ++i) t += "## K" + std::to_string(i) + "\n\nAbsatz " + std::to_string(i) + ".\n\n";
    return t;
}

// An update carries only the nodes that differ: a typed word, a block away, a block added at either end,
// a heading added (whose followers' anchors count on), an emptied text.
TEST(MarkdownReine, AenderungNurDesAnderen) {
    const std::string lang = absaetze(0, 40);
    struct F {
        std::string alt, neu;
        std::size_t ab, weg;
        std::string html;  // empty: not checked
    };
    std::string getippt = lang;
    getippt.replace(getippt.find("Absatz 20."), 10, "Absatz 20 neu.");
    std::string ohne = lang;
    ohne.erase(ohne.find("Absatz 20."), 12);
    const std::vector<F> faelle = {
        {lang, getippt, 82, 1, "<p>Absatz 20 neu.</p>"},
        {lang, ohne, 82, 2, ""},
        {lang, "Vorn\n\n" + lang, 0, 0, "<p>Vorn</p>\n"},
        {lang, lang + "Hinten\n", 160, 0, "<p>Hinten</p>\n"},
        {lang, "# Neu\n\n" + lang, 0, 157, ""},
        {lang, "", 0, 160, ""},
        {"", "x\n", 0, 0, "<p>x</p>\n"},
    };
    for (const auto& f : faelle) {
        const md::Koerper alt = md::koerper(betrachter::md_html(f.alt));
        const md::Koerper neu = md::koerper(betrachter::md_html(f.neu));
        const auto a = md::aenderung(alt, neu);
        ASSERT_TRUE(a) << f.neu;
        EXPECT_EQ(a->zahl, alt.zahl());
        EXPECT_EQ(angewandt(alt, *a), neu.html) << f.neu;
        EXPECT_EQ(a->ab, f.ab) << f.neu;
        EXPECT_EQ(a->weg, f.weg) << f.neu;
        if (!f.html.empty()) EXPECT_EQ(a->html, f.html) << f.neu;
    }
    const md::Koerper k = md::koerper(betrachter::md_html(lang));
    EXPECT_FALSE(md::aenderung(k, md::koerper(betrachter::md_html(lang))));
    EXPECT_EQ(md::aenderung_skript({3, 2, 9, "<p>\"x\"</p>"}).substr(0, 19), "(function(p,r,n,h){");
    EXPECT_TRUE(md::aenderung_skript({3, 2, 9, "<p>\"x\"</p>"}).ends_with("})(3,2,9,\"<p>\\\"x\\\"</p>\")"));
    // read against the page's body, an update sends the change, and nothing when nothing changed
    const auto basis = std::make_shared<const md::Koerper>(k);
    const auto mit = md::lesen(getippt, true, basis);
    EXPECT_EQ(mit.basis, basis);
    ASSERT_TRUE(mit.koerper);
    EXPECT_EQ(mit.koerper->html, betrachter::md_html(getippt));
    EXPECT_EQ(mit.skript, md::aenderung_skript(*md::aenderung(k, *mit.koerper)));
    EXPECT_FALSE(md::lesen(lang, true, basis).skript);
}

TEST(MarkdownReine, AnsichtWoerter) {
    EXPECT_EQ(md::ansicht_aus(std::nullopt), 1);
    EXPECT_EQ(md::ansicht_aus("text"), 0);
    EXPECT_EQ(md::ansicht_aus("beides"), 1);
    EXPECT_EQ(md::ansicht_aus("vorschau"), 2);
    EXPECT_EQ(md::ansicht_aus("Vorschau"), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(md::ansicht_aus(std::string(md::ansicht_wort(i))), i);
}

TEST(MarkdownReine, TitelVomRenderer) {
    const std::string text = "# A *b* `c` [d](x)\n\nSetext **e**\n---\n\n#\n## x\n";
    auto g = editor::gliederung::lesen(text);
    md::titel_uebernehmen(g, betrachter::md_gliederung(text));
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].titel, "A b c d");
    EXPECT_EQ(g[1].titel, "Setext e");
    EXPECT_EQ(betrachter::gliederung_zeile(g[2]), "(ohne Titel)");
    EXPECT_EQ(betrachter::gliederung_zeile(g[3]), "   x");
}

// ---------------------------------------------------------------------------------------------------------
// The window

constexpr std::string_view INHALT_ANFANG = "document.getElementById('md').innerHTML=";
constexpr std::string_view AENDERUNG_ANFANG = "(function(p,r,n,h){";

// A page that records what it gets and keeps its body as the body's scripts leave it: a whole new one, or
// a change of some of its nodes (refused, with "neu", when made for a body of another number of nodes).
struct FalscheSeite : webseite::Seite {
    QWidget* w;
    std::vector<std::string> seiten, basen, skripte;
    std::vector<bool> mit_antwort;  // per script: whether its value was asked for
    std::string koerper;
    explicit FalscheSeite(QWidget* eltern) : w(new QWidget(eltern)) {}
    QWidget* widget() override { return w; }
    void laden(const std::string& html, const std::string& basis, std::vector<std::string>) override {
        seiten.push_back(html);
        basen.push_back(basis);
        constexpr std::string_view AUF = "<div id=\"md\">", ZU = "</div></body></html>";
        const std::size_t a = html.find(AUF) + AUF.size();
        koerper = html.substr(a, html.size() - ZU.size() - a);
    }
    void ausfuehren(const std::string& s, std::function<void(std::optional<std::string>)> fertig) override {
        skripte.push_back(s);
        mit_antwort.push_back(fertig != nullptr);
        std::optional<std::string> antwort;
        if (s.starts_with(INHALT_ANFANG)) {
            koerper = nlohmann::json::parse(s.substr(INHALT_ANFANG.size(), s.size() - INHALT_ANFANG.size() - 1)).get<std::string>();
        } else if (s.starts_with(AENDERUNG_ANFANG)) {
            const std::size_t werte = s.rfind("})(") + 3;
            std::size_t ab = 0, weg = 0, zahl = 0;
            int gelesen = 0;
            ASSERT_EQ(std::sscanf(s.c_str() + werte, "%zu,%zu,%zu,%n", &ab, &weg, &zahl, &gelesen), 3);
            const auto html = nlohmann::json::parse(s.substr(werte + static_cast<std::size_t>(gelesen),
                                                             s.size() - 1 - werte - static_cast<std::size_t>(gelesen)))
                                  .get<std::string>();
            const md::Koerper alt = md::koerper(koerper);
            if (alt.zahl() != zahl) {
                antwort = "neu";
            } else {
                std::string neu;
                for (std::size_t i = 0; i < ab; ++i) neu += alt.knoten(i);
                neu += html;
                for (std::size_t i = ab + weg; i < zahl; ++i) neu += alt.knoten(i);
                koerper = std::move(neu);
                antwort = "ok";
            }
        }
        if (fertig) fertig(antwort);
    }
    bool aendert_koerper(const std::string& s) const { return s.starts_with(INHALT_ANFANG) || s.starts_with(AENDERUNG_ANFANG); }
};

struct MarkdownFenster : ::testing::Test {
    lktest::KonfigOrdner konfig;
    lktest::TestOrdner ordner;
    FalscheSeite* seite = nullptr;
    int seiten_gemacht = 0;
    std::unique_ptr<Editor> e;

    void SetUp() override {
        webseite::fabrik_setzen([this](QWidget* eltern) {
            auto s = std::make_unique<FalscheSeite>(eltern);
            seite = s.get();
            ++seiten_gemacht;
            return s;
        });
    }
    void TearDown() override {
        e.reset();
        webseite::fabrik_setzen({});
    }
    // Opens a file with this text; the "markdown" state as given.
    void oeffnen(std::string_view text, std::optional<std::string_view> zustand = {}, std::string_view name = "notiz.md",
                 bool nur_lesen = false) {
        if (zustand) yaml_formular::zustand_setzen("markdown", *zustand);
        e = std::make_unique<Editor>();
        e->resize(1000, 600);
        ASSERT_TRUE(e->oeffnen(ordner.datei(name, text).string(), nur_lesen));
        e->show();
        QApplication::setActiveWindow(e.get());
        QApplication::processEvents();
    }
    md::Modus& m() { return e->md(); }
    QPlainTextEdit* text() { return e->textfeld(); }
    QTableView* tabelle() { return m().teile().gliederungstabelle; }
    QAbstractButton* segment(int i) { return m().umschalter()->findChildren<QAbstractButton*>().at(i); }
    // The scripts that changed the preview's body.
    std::vector<std::string> koerper_skripte() const {
        std::vector<std::string> v;
        if (seite)
            for (const auto& s : seite->skripte)
                if (seite->aendert_koerper(s)) v.push_back(s);
        return v;
    }
    void caret_auf(int zeile) {
        QTextCursor c(text()->document()->findBlockByNumber(zeile));
        text()->setTextCursor(c);
    }
    int gewaehlte_zeile() {
        const auto r = tabelle()->selectionModel()->selectedRows();
        return r.isEmpty() ? -1 : r.front().row();
    }
    void taste(Qt::Key k, Qt::KeyboardModifiers mod) { QTest::keyClick(text(), k, mod); }
};

const std::string DREI(DREI_ROH);

TEST_F(MarkdownFenster, BeidesZeigtGliederungTextUndVorschauNebeneinander) {
    oeffnen(DREI);
    ASSERT_TRUE(m().ist_markdown());
    EXPECT_EQ(m().ansicht(), 1);  // nothing stored: both
    EXPECT_FALSE(m().umschalter()->isHidden());
    EXPECT_TRUE(e->findChild<QWidget*>("umschalter")->isHidden());
    QStringList titel;
    for (auto* k : m().umschalter()->findChildren<QAbstractButton*>()) titel << k->text();
    EXPECT_EQ(titel, (QStringList{"Text", "Beides", "Vorschau"}));
    EXPECT_TRUE(segment(1)->isChecked());
    EXPECT_EQ(m().umschalter()->width(), 230);
    // one whole page, based on the file's folder
    ASSERT_EQ(seiten_gemacht, 1);
    ASSERT_EQ(seite->seiten.size(), 1u);
    EXPECT_EQ(seite->basen.front(), ordner.pfad().string());
    EXPECT_NE(seite->seiten.front().find("<h2 id=\"lkg2\">Zwei</h2>"), std::string::npos);
    EXPECT_NE(seite->seiten.front().find("Content-Security-Policy"), std::string::npos);
    // outline | text | preview, as wide as the content allows
    QWidget* mitte = text()->parentWidget();
    const auto soll = md::masse(mitte->width(), 1);
    EXPECT_EQ(tabelle()->geometry(), QRect(0, 0, 190, mitte->height()));
    EXPECT_EQ(text()->geometry(), QRect(191, 0, soll.text, mitte->height()));
    EXPECT_EQ(m().vorschau()->geometry(), QRect(soll.vorschau_x, 0, soll.vorschau, mitte->height()));
    EXPECT_TRUE(text()->isVisible());
    EXPECT_TRUE(m().vorschau()->isVisible());
    EXPECT_TRUE(tabelle()->isVisible());
    // the outline: titles indented by level
    ASSERT_EQ(tabelle()->model()->rowCount(), 4);
    EXPECT_EQ(tabelle()->model()->index(0, 0).data().toString(), "Titel");
    EXPECT_EQ(tabelle()->model()->index(2, 0).data().toString(), "   Zwei");
    // a wider window lays out again
    e->resize(1200, 600);
    QApplication::processEvents();
    const auto breiter = md::masse(mitte->width(), 1);
    ASSERT_GT(breiter.text, soll.text);
    EXPECT_EQ(m().vorschau()->geometry(), QRect(breiter.vorschau_x, 0, breiter.vorschau, mitte->height()));
    EXPECT_EQ(text()->width(), md::masse(mitte->width(), 1).text);
}

TEST_F(MarkdownFenster, LetzteAnsichtVorschauUndUmschalten) {
    oeffnen(DREI, "vorschau");
    EXPECT_EQ(m().ansicht(), 2);
    EXPECT_TRUE(segment(2)->isChecked());
    EXPECT_FALSE(text()->isVisible());
    EXPECT_TRUE(m().vorschau()->isVisible());
    ASSERT_EQ(seite->seiten.size(), 1u);
    // Vorschau → Beides → Text → Beides: only leaving Text loads the page again
    segment(1)->click();
    EXPECT_EQ(m().ansicht(), 1);
    EXPECT_EQ(yaml_formular::zustand_wert("markdown"), "beides");
    EXPECT_EQ(seite->seiten.size(), 1u);
    segment(0)->click();
    EXPECT_EQ(yaml_formular::zustand_wert("markdown"), "text");
    EXPECT_TRUE(m().vorschau()->isHidden());
    EXPECT_EQ(text()->width(), md::masse(text()->parentWidget()->width(), 0).text);
    segment(2)->click();
    EXPECT_EQ(seite->seiten.size(), 2u);
    EXPECT_EQ(yaml_formular::zustand_wert("markdown"), "vorschau");
    EXPECT_EQ(QApplication::focusWidget(), tabelle());
    EXPECT_EQ(seiten_gemacht, 1);
}

TEST_F(MarkdownFenster, TextAnsichtMachtKeineSeite) {
    oeffnen(DREI, "text");
    EXPECT_EQ(m().ansicht(), 0);
    EXPECT_EQ(seiten_gemacht, 0);  // the engine comes with the first preview
    EXPECT_EQ(m().vorschau(), nullptr);
    EXPECT_FALSE(tabelle()->isHidden());
    // typing in the text view refreshes the outline, never a preview
    QTest::keyClicks(text(), "# Neu");
    QTest::keyClick(text(), Qt::Key_Return);
    ASSERT_TRUE(m().uhr()->isActive());
    m().uhr()->stop();
    m().spaeter();
    m().abwarten();
    EXPECT_EQ(seiten_gemacht, 0);
    EXPECT_EQ(tabelle()->model()->index(0, 0).data().toString(), "Neu");
    segment(1)->click();
    ASSERT_EQ(seiten_gemacht, 1);
    EXPECT_EQ(seite->seiten.size(), 1u);
    EXPECT_NE(seite->seiten.back().find("Neu</h1>"), std::string::npos);
}

TEST_F(MarkdownFenster, ZuGrossNurText) {
    std::string gross = "# Groß\n";
    while (gross.size() <= 400'000) gross += "Eine Zeile mit etwas Text darin, damit es viel wird.\n";
    oeffnen(gross, "vorschau");
    ASSERT_TRUE(e->gross());
    EXPECT_EQ(m().ansicht(), 0);
    EXPECT_TRUE(segment(0)->isChecked());
    EXPECT_FALSE(segment(1)->isEnabled());
    EXPECT_FALSE(segment(2)->isEnabled());
    EXPECT_EQ(seiten_gemacht, 0);
    EXPECT_EQ(m().gliederung().size(), 1u);
    // the stored choice stays for smaller files
    EXPECT_EQ(yaml_formular::zustand_wert("markdown"), "vorschau");
}

TEST_F(MarkdownFenster, TippenErneuertDieVorschauErstNachDerPause) {
    oeffnen(DREI);
    caret_auf(5);
    seite->skripte.clear();
    QTest::keyClicks(text(), "neu ");
    // during the keys nothing reaches the preview: the update waits for a pause
    EXPECT_TRUE(koerper_skripte().empty());
    ASSERT_TRUE(m().uhr()->isActive());
    EXPECT_EQ(m().uhr()->interval(), 350);
    QTest::keyClicks(text(), "x");
    EXPECT_TRUE(koerper_skripte().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m().aktuell(); }, 60'000));
    const auto neu = koerper_skripte();
    ASSERT_EQ(neu.size(), 1u);
    EXPECT_EQ(seite->koerper, betrachter::md_html(e->text_jetzt()));
    // only the changed paragraph goes to the page
    EXPECT_TRUE(neu.front().starts_with(AENDERUNG_ANFANG));
    EXPECT_NE(neu.front().find("neu xeins"), std::string::npos);
    EXPECT_EQ(neu.front().find("Zwei"), std::string::npos);
    // the body only: no second page, and the scroll position follows
    EXPECT_EQ(seite->seiten.size(), 1u);
    EXPECT_TRUE(seite->skripte.back().starts_with("(function(i,f){"));
}

// A page whose body is not the one a change was made for refuses it and then gets the whole body.
TEST_F(MarkdownFenster, FremderKoerperBekommtDasGanze) {
    oeffnen(DREI);
    caret_auf(5);
    seite->koerper += "<p>fremd</p>";
    seite->skripte.clear();
    seite->mit_antwort.clear();
    QTest::keyClicks(text(), "neu ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m().aktuell(); }, 60'000));
    const auto neu = koerper_skripte();
    ASSERT_EQ(neu.size(), 2u);
    EXPECT_TRUE(neu[0].starts_with(AENDERUNG_ANFANG));
    EXPECT_EQ(neu[1], md::inhalt_skript(betrachter::md_html(e->text_jetzt())));
    // the change's answer is asked for, the whole body's value (the body itself) is not
    for (std::size_t i = 0; i < seite->skripte.size(); ++i)
        if (seite->aendert_koerper(seite->skripte[i]))
            EXPECT_EQ(seite->mit_antwort[i], seite->skripte[i].starts_with(AENDERUNG_ANFANG)) << seite->skripte[i];
    EXPECT_EQ(seite->koerper, betrachter::md_html(e->text_jetzt()));
    // and the next change is a small one again
    QTest::keyClicks(text(), "y");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m().aktuell(); }, 60'000));
    ASSERT_EQ(koerper_skripte().size(), 3u);
    EXPECT_TRUE(koerper_skripte().back().starts_with(AENDERUNG_ANFANG));
    EXPECT_EQ(seite->koerper, betrachter::md_html(e->text_jetzt()));
}

// The outline and the body are read on the window's thread: what a key typed meanwhile made old is never
// shown, and only the newest text handed over reaches outline and preview, once.
TEST_F(MarkdownFenster, NurDasNeuesteGelesenZaehlt) {
    oeffnen(DREI);
    seite->skripte.clear();
    caret_auf(4);
    QTest::keyClicks(text(), "# Alt");
    QTest::keyClick(text(), Qt::Key_Return);
    m().spaeter();
    EXPECT_FALSE(m().aktuell());
    QTest::keyClicks(text(), "# Neu");
    QTest::keyClick(text(), Qt::Key_Return);
    m().spaeter();
    m().abwarten();
    ASSERT_TRUE(m().aktuell());
    const auto neu = koerper_skripte();
    ASSERT_EQ(neu.size(), 1u);
    EXPECT_EQ(seite->koerper, betrachter::md_html(e->text_jetzt()));
    QStringList zeilen;
    for (int r = 0; r < tabelle()->model()->rowCount(); ++r) zeilen << tabelle()->model()->index(r, 0).data().toString();
    EXPECT_EQ(zeilen, (QStringList{"Titel", "Alt", "Neu", "   Eins", "   Zwei", "   Drei"}));
    // the caret's section follows the new outline
    EXPECT_EQ(m().abschnitt(), "Eins");
    EXPECT_EQ(gewaehlte_zeile(), 3);
    // a result that comes back after the language changed is dropped
    m().spaeter();
    e->sprache_waehlen(*editor::sprache::nach_name("text"));
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_EQ(koerper_skripte().size(), 1u);
    EXPECT_TRUE(m().gliederung().empty());
}

// A key in a long Markdown text parses its own line alone; a fence opened in the middle colours the lines
// after it anew. After each, every line carries the colours of one pass over the whole text.
TEST_F(MarkdownFenster, TippenFaerbtNurSeineZeile) {
    std::string t;
    for (int k = 0; k < 300; ++k)
        t += "## Abschnitt " + std::to_string(k) + "\n\nText mit **fett** und `code` " + std::to_string(k) + ".\n\n";
    oeffnen(t, "text");
    const auto* s = dynamic_cast<const editor::sprachen::syntax::Syntax*>(&e->sprache());
    ASSERT_NE(s, nullptr);
    auto wie_ein_durchgang = [&] {
        editor::sprachen::syntax::Syntax frisch(s->grammatik(), "  ");
        const std::string jetzt = e->text_jetzt();
        const auto alle = frisch.faerben(jetzt);
        std::size_t anfang = 0;
        for (QTextBlock b = text()->document()->begin(); b.isValid(); b = b.next()) {
            const auto ende = anfang + static_cast<std::size_t>(b.length() - 1);
            std::vector<editor::sprache::Farbspanne> soll;
            for (const auto& sp : alle) {
                const std::size_t a = std::max(sp.start, anfang), z = std::min(sp.start + sp.laenge, ende);
                if (z > a) soll.push_back({a - anfang, z - a, sp.art});
            }
            ASSERT_EQ(e->zeilenfarben(b.blockNumber()), soll) << "Zeile " << b.blockNumber() + 1;
            anfang = ende + 1;
        }
    };
    wie_ein_durchgang();
    caret_auf(602);  // "Text mit …" in the middle
    QTest::keyClick(text(), Qt::Key_End);
    const std::size_t vorher = s->geparst();
    QTest::keyClicks(text(), " x");
    EXPECT_EQ(s->geparst(), vorher + 2);
    wie_ein_durchgang();
    caret_auf(601);  // the blank line after "## Abschnitt 150"
    QTest::keyClicks(text(), "```");
    QTest::keyClick(text(), Qt::Key_Return);
    EXPECT_GT(s->geparst(), vorher + 2 + 500);
    wie_ein_durchgang();
}

TEST_F(MarkdownFenster, RollenFolgtDemText) {
    std::string text_ = "Vorspann\n";
    for (int h = 0; h < 4; ++h) {
        text_ += "# H" + std::to_string(h) + "\n";
        for (int i = 0; i < 99; ++i) text_ += "Zeile\n";
    }
    oeffnen(text_);
    const auto& vg = m().vorschau_gliederung();
    ASSERT_EQ(vg.size(), 4u);
    EXPECT_EQ(vg[2].zeile, 201u);
    seite->skripte.clear();
    // the first visible line halfway between the headings 2 and 3
    text()->verticalScrollBar()->setValue(251);
    ASSERT_FALSE(seite->skripte.empty());
    EXPECT_EQ(seite->skripte.back(), md::roll_skript(2, 0.5));
    text()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(seite->skripte.back(), md::roll_skript(-1, 0));
    // in Vorschau the page keeps its own position
    segment(2)->click();
    seite->skripte.clear();
    text()->verticalScrollBar()->setValue(100);
    EXPECT_TRUE(seite->skripte.empty());
}

TEST_F(MarkdownFenster, GliederungFolgtDemCaretUndFuehrtZumText) {
    oeffnen(DREI);
    caret_auf(0);
    EXPECT_EQ(gewaehlte_zeile(), -1);
    EXPECT_FALSE(m().abschnitt());
    EXPECT_TRUE(e->stelle().starts_with("Zeile 1 von"));
    caret_auf(9);  // in "Zwei"
    EXPECT_EQ(gewaehlte_zeile(), 2);
    EXPECT_EQ(m().abschnitt(), "Zwei");
    EXPECT_TRUE(e->stelle().starts_with("Zwei · Zeile 10 von")) << e->stelle();
    // a click on an outline row puts the caret on the heading and the preview at its anchor
    seite->skripte.clear();
    const QRect r = tabelle()->visualRect(tabelle()->model()->index(3, 0));
    QTest::mouseClick(tabelle()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(text()->textCursor().blockNumber(), 10);
    EXPECT_EQ(text()->textCursor().positionInBlock(), 0);
    EXPECT_EQ(gewaehlte_zeile(), 3);
    ASSERT_FALSE(seite->skripte.empty());
    EXPECT_NE(std::find(seite->skripte.begin(), seite->skripte.end(), md::roll_skript(3, 0)), seite->skripte.end());
}

TEST_F(MarkdownFenster, AbschnittVerschiebenMitTastenUndKnoepfen) {
    oeffnen(DREI);
    caret_auf(8);  // in "Zwei"
    text()->setFocus();
    ASSERT_EQ(gewaehlte_zeile(), 2);
    auto* hoch = m().teile().knopf_hoch;
    auto* runter = m().teile().knopf_runter;
    EXPECT_TRUE(hoch->isVisible());
    EXPECT_TRUE(hoch->isEnabled());
    EXPECT_TRUE(runter->isEnabled());
    const QRect zeile = tabelle()->visualRect(tabelle()->model()->index(2, 0));
    const int rechts = std::min(zeile.right() + 1, tabelle()->viewport()->width());
    EXPECT_EQ(hoch->geometry(), QRect(rechts - 38, zeile.y() + 2, 16, 16));
    EXPECT_EQ(runter->geometry(), QRect(rechts - 20, zeile.y() + 2, 16, 16));

    const std::string vorher = e->text_jetzt();
    taste(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    const std::string nachher = "Vorwort\n\n# Titel\n\n## Eins\neins\n\n## Drei\ndrei\n\n## Zwei\nzwei\n";
    EXPECT_EQ(e->text_jetzt(), nachher);
    EXPECT_EQ(text()->textCursor().blockNumber(), 10);
    EXPECT_EQ(gewaehlte_zeile(), 3);
    EXPECT_EQ(QApplication::focusWidget(), text());
    EXPECT_FALSE(runter->isEnabled());  // now the last of its level
    // the preview shows the moved text at once
    ASSERT_FALSE(koerper_skripte().empty());
    EXPECT_EQ(seite->koerper, betrachter::md_html(nachher));
    // one undo step
    text()->undo();
    EXPECT_EQ(e->text_jetzt(), vorher);
    text()->redo();
    EXPECT_EQ(e->text_jetzt(), nachher);
    // with Shift as well, and by the buttons
    caret_auf(11);
    taste(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(e->text_jetzt(), vorher);
    caret_auf(4);  // "## Eins"
    ASSERT_EQ(gewaehlte_zeile(), 1);
    EXPECT_FALSE(hoch->isEnabled());
    runter->click();
    EXPECT_EQ(e->text_jetzt(), "Vorwort\n\n# Titel\n\n## Zwei\nzwei\n\n## Eins\neins\n\n## Drei\ndrei\n");
}

// Strg+Z of a section move puts the caret back where it was in the section, Umschalt+Strg+Z on the moved heading,
// where the text has it then; the position display names that section at once, before the outline has read the
// text again, and after.
TEST_F(MarkdownFenster, RueckgaengigZeigtDenVerschobenenAbschnitt) {
    struct Fall {
        int caret;
        Qt::Key taste;
        std::string titel;
        int nachher;  // the heading's line after the move
    };
    for (const Fall& f : {Fall{8, Qt::Key_Down, "Zwei", 10}, Fall{10, Qt::Key_Up, "Drei", 7}}) {
        SCOPED_TRACE(f.titel);
        oeffnen(DREI);
        caret_auf(f.caret);
        text()->setFocus();
        taste(f.taste, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_NE(e->text_jetzt(), DREI);
        const auto steht = [&](int zeile) {
            const QTextCursor c = text()->textCursor();
            EXPECT_EQ(c.blockNumber(), zeile);
            EXPECT_EQ(c.positionInBlock(), 0);
            EXPECT_FALSE(c.hasSelection());
            EXPECT_EQ(e->stelle(), fmt::format("{} · {}", f.titel, editor::stelle_text(zeile + 1, 13, 1, 0)));
        };
        taste(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(e->text_jetzt(), DREI);
        steht(f.caret);
        m().abwarten();
        steht(f.caret);
        taste(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_NE(e->text_jetzt(), DREI);
        steht(f.nachher);
        m().abwarten();
        steht(f.nachher);
    }
}

// The status line is one line of its font whatever it says: a notice longer than its row is cut at its end (the
// whole of it in the tooltip), so that neither a long nor a short one moves the text or the outline, whose
// selected row (the last one, with a long title in the position display) stays whole in view; a lower window
// keeps that row whole as well.
TEST_F(MarkdownFenster, StatuszeileBleibtEineZeile) {
    std::string t;
    for (int i = 0; i < 60; ++i) t += fmt::format("## Abschnitt {}\n\ntext\n\n", i + 1);
    t += "## Der letzte Abschnitt hat einen Titel, der die Stelle weit nach links reicht\n\nende\n";
    oeffnen(t);
    e->resize(860, 680);  // the window's first size
    text()->setFocus();
    taste(Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(gewaehlte_zeile(), 60);
    auto* status = e->findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    const auto lage = [&](QWidget* w) {
        const QPoint p = w->mapTo(e.get(), QPoint(0, 0));
        return fmt::format("{}×{} bei {},{}", w->width(), w->height(), p.x(), p.y());
    };
    const auto gesetzt = [] { QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
    const auto zeile_ganz = [&] {
        const QRect r = tabelle()->visualRect(tabelle()->model()->index(gewaehlte_zeile(), 0));
        return r.top() >= 0 && r.bottom() <= tabelle()->viewport()->rect().bottom();
    };
    gesetzt();
    ASSERT_TRUE(zeile_ganz());
    const std::string text_vorher = lage(text()), gliederung_vorher = lage(tabelle());
    const QString lang = QString("Eine Meldung, länger als die Zeile am unteren Rand des Fensters: ").repeated(4);
    for (const QString& meldung : {lang, QString("kurz"), QString()}) {
        e->melden_status(meldung.toStdString());
        gesetzt();
        const QString was = meldung.left(20);
        EXPECT_EQ(status->height(), QFontMetrics(status->font()).height()) << was.toStdString();
        EXPECT_EQ(lage(text()), text_vorher) << was.toStdString();
        EXPECT_EQ(lage(tabelle()), gliederung_vorher) << was.toStdString();
        EXPECT_TRUE(zeile_ganz()) << was.toStdString();
        EXPECT_EQ(status->toolTip().toStdString(), meldung.toStdString());
    }
    e->melden_status(lang.toStdString());
    e->resize(860, 500);
    gesetzt();
    EXPECT_TRUE(zeile_ganz()) << "Zeile bei " << tabelle()->visualRect(tabelle()->model()->index(60, 0)).y()
                              << ", Sicht " << tabelle()->viewport()->height() << " hoch";
    EXPECT_TRUE(m().teile().knopf_runter->isVisible());
    EXPECT_TRUE(tabelle()->viewport()->rect().contains(m().teile().knopf_runter->geometry()));
}

// An outline longer than its view gets its scroll bar once its rows are laid out, after the row's buttons were
// placed: both stay inside what is left of the view, at the row's right end.
TEST_F(MarkdownFenster, KnoepfeBleibenInDerGliederung) {
    std::string t;
    for (int i = 0; i < 400; ++i) t += fmt::format("## Abschnitt {}\n\ntext\n\n", i + 1);
    oeffnen(t);
    caret_auf(0);
    auto* hoch = m().teile().knopf_hoch;
    auto* runter = m().teile().knopf_runter;
    ASSERT_TRUE(lktest::warten_bis([&] { return tabelle()->verticalScrollBar()->isVisible() && runter->isVisible(); },
                                   std::chrono::seconds(10)));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QRect sicht = tabelle()->viewport()->rect();
    for (QWidget* k : {static_cast<QWidget*>(hoch), static_cast<QWidget*>(runter)})
        EXPECT_TRUE(sicht.contains(k->geometry()))
            << k->objectName().toStdString() << " bei x " << k->x() << " bis " << k->geometry().right() << ", sichtbar bis "
            << sicht.right();
    EXPECT_EQ(runter->geometry().right(), sicht.right() - 4);
}

TEST_F(MarkdownFenster, KeinNachbarUndGesperrt) {
    oeffnen(DREI);
    caret_auf(4);  // the first level-2 section
    const std::string vorher = e->text_jetzt();
    text()->setFocus();
    taste(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e->text_jetzt(), vorher);
    EXPECT_EQ(e->status(), "Kein Abschnitt derselben Ebene in dieser Richtung.");
    caret_auf(0);  // above the first heading
    e->melden_status("");
    taste(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e->status(), "Kein Abschnitt derselben Ebene in dieser Richtung.");
    EXPECT_TRUE(text()->document()->isUndoAvailable() == false);

    // locked: the buttons are hidden and a move only beeps
    oeffnen(DREI, {}, "gesperrt.md", true);
    caret_auf(8);
    ASSERT_EQ(gewaehlte_zeile(), 2);
    EXPECT_TRUE(m().teile().knopf_hoch->isHidden());
    e->melden_status("");
    EXPECT_TRUE(e->zeile_verschieben(false));
    EXPECT_EQ(e->text_jetzt(), DREI);
    EXPECT_EQ(e->status(), "");
    e->bearbeiten_an();
    EXPECT_FALSE(m().teile().knopf_hoch->isHidden());
}

TEST_F(MarkdownFenster, VerschiebenLiestDenNeuestenText) {
    oeffnen(DREI);
    caret_auf(0);
    // a new level-2 heading typed just now, before the outline caught up with it
    QTest::keyClicks(text(), "## Neu");
    QTest::keyClick(text(), Qt::Key_Return);
    ASSERT_TRUE(m().uhr()->isActive());
    caret_auf(0);
    text()->setFocus();
    taste(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e->status(), "Kein Abschnitt derselben Ebene in dieser Richtung.");  // "# Titel" follows
    EXPECT_EQ(m().gliederung().front().titel, "Neu");
}

// A README with CR LF line ends and no final line end: the move keeps both, also in the saved file; a
// move that would let an open fence swallow the section below is refused with a note.
TEST_F(MarkdownFenster, VerschiebenBehaeltCrLfUndGliederung) {
    const std::string readme = "# Larkspan\r\n\r\n## Fehler\r\nBitte melden (issue)\r\n\r\n## Allgemein\r\nText";
    oeffnen(readme, {}, "README.md");
    caret_auf(5);  // "## Allgemein"
    text()->setFocus();
    taste(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    const std::string erwartet = "# Larkspan\r\n\r\n## Allgemein\r\nText\r\n\r\n## Fehler\r\nBitte melden (issue)";
    EXPECT_EQ(e->text_jetzt(), erwartet);
    ASSERT_TRUE(e->sichern());
    std::ifstream ein(ordner.pfad() / "README.md", std::ios::binary);
    const std::string gesichert((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
    EXPECT_EQ(gesichert, erwartet);

    oeffnen("# A\n# B\n```\n", {}, "zaun.md");
    for (const auto& [zeile, hoch] : {std::pair{1, true}, std::pair{0, false}}) {
        caret_auf(zeile);
        e->melden_status("");
        text()->setFocus();
        taste(hoch ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(e->text_jetzt(), "# A\n# B\n```\n");
        EXPECT_EQ(e->status(), "Der Abschnitt lässt sich hier nicht verschieben: danach wäre der Text anders gegliedert.");
    }
}

// A title repeated in fenced code: C's open fence would swallow B's first lines if C moved up, and B's inner
// "# B" would become the heading. By title the outline would still read A, C, B; by lines it does not, so
// the move is refused with the note, both ways, and the text stays. A and B swap, and back.
TEST_F(MarkdownFenster, WiederholterTitelImZaunWirdNichtVerschoben) {
    const std::string t = "# A\n```\n# im Zaun\n```\n\n# B\n~~~ info\n##  im Zaun\n```\n\n# B\n~~~ info\n## auch im Zaun\n~~~\n"
                          "# C\n```\n# en bis zum Ende\n";
    oeffnen(t);
    ASSERT_EQ(m().gliederung().size(), 3u);
    for (const auto& [zeile, k] : {std::pair{14, Qt::Key_Up}, std::pair{5, Qt::Key_Down}}) {
        caret_auf(zeile);
        e->melden_status("");
        text()->setFocus();
        taste(k, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(e->text_jetzt(), t) << zeile;
        EXPECT_EQ(e->status(), "Der Abschnitt lässt sich hier nicht verschieben: danach wäre der Text anders gegliedert.");
    }
    caret_auf(5);
    taste(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e->text_jetzt(), "# B\n~~~ info\n##  im Zaun\n```\n\n# B\n~~~ info\n## auch im Zaun\n~~~\n\n# A\n```\n# im Zaun\n```\n"
                               "# C\n```\n# en bis zum Ende\n");
    EXPECT_EQ(text()->textCursor().blockNumber(), 0);
    taste(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e->text_jetzt(), t);
}

TEST_F(MarkdownFenster, AndereSpracheVerlaesstDenModus) {
    oeffnen(DREI);
    ASSERT_TRUE(m().ist_markdown());
    e->sprache_waehlen(*editor::sprache::nach_name("text"));
    EXPECT_FALSE(m().ist_markdown());
    EXPECT_TRUE(m().umschalter()->isHidden());
    EXPECT_TRUE(tabelle()->isHidden());
    EXPECT_TRUE(m().vorschau()->isHidden());
    EXPECT_TRUE(text()->isVisible());
    EXPECT_EQ(text()->geometry(), text()->parentWidget()->rect());
    EXPECT_FALSE(m().abschnitt());
    caret_auf(8);
    EXPECT_TRUE(e->stelle().starts_with("Zeile 9"));
    EXPECT_FALSE(e->zeile_verschieben(true));  // the key is not used
    // and back
    e->sprache_waehlen(*editor::sprache::nach_name("md"));
    EXPECT_TRUE(m().ist_markdown());
    EXPECT_TRUE(m().vorschau()->isVisible());
    EXPECT_EQ(seiten_gemacht, 1);
}

// Outside Markdown the text's holder goes with the text: a view in the text's place takes all the room.
TEST_F(MarkdownFenster, HalterGehtMitDemText) {
    yaml_formular::zustand_setzen("formular", "ja");
    oeffnen("{\"a\": 1}\n", {}, "daten.json");
    ASSERT_TRUE(e->formular_an());
    QWidget* mitte = text()->parentWidget();
    EXPECT_TRUE(mitte->isHidden());
    e->ansicht_setzen(false);
    EXPECT_FALSE(mitte->isHidden());
    text()->hide();
    EXPECT_TRUE(mitte->isHidden());
    text()->show();
    EXPECT_FALSE(mitte->isHidden());
    EXPECT_EQ(text()->geometry(), mitte->rect());
}

TEST_F(MarkdownFenster, SichernUnterLaedtMitDemNeuenOrdner) {
    oeffnen(DREI);
    lktest::TestOrdner anders;
    ASSERT_TRUE(e->sichern_unter((anders.pfad() / "kopie.md").string()));
    ASSERT_EQ(seite->basen.size(), 2u);
    EXPECT_EQ(seite->basen.back(), anders.pfad().string());
}

// Right after building, nothing of the mode shows.
TEST(MarkdownTeile, VerstecktNachDemBauen) {
    QWidget w;
    const auto t = md::teile_bauen(&w);
    EXPECT_TRUE(t.gliederungstabelle->isHidden());
    EXPECT_TRUE(t.knopf_hoch->isHidden());
    EXPECT_TRUE(t.knopf_runter->isHidden());
    EXPECT_EQ(t.knopf_hoch->text(), "▲");
    EXPECT_EQ(t.knopf_runter->toolTip(), "Abschnitt nach unten (Alt+Strg+↓)");
    EXPECT_EQ(t.knopf_hoch->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(t.gliederungstabelle->horizontalHeader()->isHidden());
    EXPECT_EQ(t.gliederungstabelle->verticalHeader()->defaultSectionSize(), 20);
}

}  // namespace
