// The editor's Markdown preview in the real web engine: the body is replaced in place and keeps the page's
// scroll position, the page follows the text's scroll position, and the page never leaves itself: no link,
// no refresh element and no image reaches a server. The engine needs a display: the test runs itself
// again under Xvfb (xvfb-run) and skips, saying why, where there is none.
#include <gtest/gtest.h>

#include "gemeinsam/zeitfaktor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "gemeinsam/konfigordner.h"
#include "gemeinsam/xvfb_kind.h"
#include "gemeinsam/testordner.h"
#include "lk-app/betrachter/betrachter.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/editor/markdown.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/webseite.h"

namespace {

constexpr const char* KIND = "LK_MD_ENGINE_KIND";

bool im_kind() { return lktest::im_kind(KIND); }

std::optional<int> unter_xvfb(const std::string& filter, bool mit_schalter = true) {
    return lktest::unter_xvfb(KIND, filter, mit_schalter);
}

TEST(MarkdownEngine, UnterXvfb) {
    if (im_kind()) GTEST_SKIP() << "läuft schon unter Xvfb";
    auto code = unter_xvfb("MarkdownEngineSeite.*");
    if (!code) GTEST_SKIP() << "xvfb-run fehlt: die Tests der echten Seite brauchen eine Anzeige";
    EXPECT_EQ(*code, 0);
}

void warten(int ms) {
    QElapsedTimer uhr;
    uhr.start();
    while (uhr.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A script's answer, the event loop running (on a loaded machine the engine can take long). The answer lives in shared memory of its own: one that comes
// after the wait gave up writes there, never into this frame.
std::optional<std::string> frage(webseite::Seite& s, const std::string& skript) {
    auto antwort = std::make_shared<std::optional<std::optional<std::string>>>();
    s.ausfuehren(skript, [antwort](std::optional<std::string> a) { *antwort = std::move(a); });
    QElapsedTimer uhr;
    uhr.start();
    while (!antwort->has_value() && uhr.elapsed() < 60'000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return antwort->has_value() ? **antwort : std::nullopt;
}

bool bis(webseite::Seite& s, const std::string& skript, const std::string& soll) {
    QElapsedTimer uhr;
    uhr.start();
    while (uhr.elapsed() < 120'000) {
        if (frage(s, skript) == soll) return true;
        warten(50);
    }
    return false;
}

// A listening socket on the loopback address that only counts who connected: connections wait in its
// queue and are taken (and closed) when asked.
class Horcher {
public:
    Horcher() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Horcher() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    int verbindungen() {
        for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(c);
            ++gezaehlt_;
        }
        return gezaehlt_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int gezaehlt_ = 0;
};

struct MarkdownEngineSeite : ::testing::Test {
    lktest::KonfigOrdner konfig;
    lktest::TestOrdner ordner;
    std::unique_ptr<editor::Editor> e;

    void SetUp() override {
        if (!im_kind()) GTEST_SKIP() << "nur unter Xvfb (MarkdownEngine.UnterXvfb startet sie)";
    }
    void TearDown() override { e.reset(); }
    void oeffnen(const std::string& text, std::string_view ansicht) {
        yaml_formular::zustand_setzen("markdown", ansicht);
        e = std::make_unique<editor::Editor>();
        e->resize(1100, 700);
        ASSERT_TRUE(e->oeffnen(ordner.datei("seite.md", text).string(), false));
        e->show();
        ASSERT_NE(e->md().seite(), nullptr);
        ASSERT_TRUE(bis(seite(), "document.readyState === 'complete' && !!document.getElementById('lkg0') ? 'ja' : 'nein'", "ja"));
    }
    webseite::Seite& seite() { return *e->md().seite(); }
    std::optional<std::string> js(const std::string& s) { return frage(seite(), s); }
    // The update after the pause in typing.
    void nachgefuehrt() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return e->md().aktuell(); }, 60'000 * lktest::zeitfaktor()));
    }
};

std::string langer_text(int ueberschriften, int absaetze) {
    std::string t;
    for (int h = 0; h < ueberschriften; ++h) {
        t += "# Kapitel " + std::to_string(h) + "\n\n";
        for (int i = 0; i < absaetze; ++i) t += "Absatz " + std::to_string(i) + " mit etwas Text.\n\n";
    }
    return t;
}

TEST_F(MarkdownEngineSeite, NeuerInhaltBehaeltSeiteUndRollposition) {
    oeffnen(langer_text(3, 80), "vorschau");
    ASSERT_EQ(js("window.lkMarke = 7; window.scrollTo(0, 1500); String(Math.round(window.scrollY))"), "1500");
    QTextCursor c(e->textfeld()->document()->findBlockByNumber(0));
    c.movePosition(QTextCursor::EndOfBlock);
    e->textfeld()->setTextCursor(c);
    QTest::keyClicks(e->textfeld(), " neu");
    nachgefuehrt();
    ASSERT_TRUE(bis(seite(), "document.getElementById('lkg0').textContent", "Kapitel 0 neu"));
    // the same page (our world's marks are still there), at the same place
    EXPECT_EQ(js("String(window.lkMarke)"), "7");
    EXPECT_EQ(js("String(Math.round(window.scrollY))"), "1500");
    EXPECT_EQ(js("document.baseURI"), "file://" + ordner.pfad().string() + "/");
}

TEST_F(MarkdownEngineSeite, VorschauFolgtDemTextAbschnittsweise) {
    oeffnen("Vorspann\n\n" + langer_text(6, 40), "beides");
    // halfway through chapter 2's 82 lines: the point halfway between the anchors 2 and 3, 10 pixels below
    // the page's top
    const int zeile = 2 + 2 * 82 + 41;
    e->textfeld()->verticalScrollBar()->setValue(zeile);
    ASSERT_EQ(e->textfeld()->cursorForPosition(QPoint(0, 0)).blockNumber(), zeile);
    const auto z = editor::markdown::rollziel(zeile, static_cast<std::size_t>(e->textfeld()->document()->blockCount()),
                                              e->md().vorschau_gliederung());
    ASSERT_EQ(z.index, 2);
    const std::string soll = "(function(){var o=function(n){return document.getElementById('lkg'+n).getBoundingClientRect().top"
                             "+window.scrollY;};return String(Math.abs(Math.round(o(2)+(o(3)-o(2))*" +
                             std::to_string(z.anteil) + "-10-window.scrollY)) <= 1);})()";
    EXPECT_EQ(js(soll), "true");
    EXPECT_NE(js("String(Math.round(window.scrollY))"), "0");
    // above the first heading: the page top
    e->textfeld()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(js("String(Math.round(window.scrollY))"), "0");
}

// A long text in the light view, cut below the colouring limit and shown "Beides": the page follows the light
// view's first line in view, section by section, as Bild ab and Strg+Ende scroll it.
TEST_F(MarkdownEngineSeite, VorschauFolgtDerLichtansicht) {
    yaml_formular::zustand_setzen("markdown", "text");
    std::string text;  // chapters of 100 lines
    for (int k = 0; text.size() < 4'400'000; ++k) {
        text += "# Kapitel " + std::to_string(k) + "\n\n";
        for (int j = 0; j < 49; ++j) text += "Absatz " + std::to_string(j) + " mit etwas Text.\n\n";
    }
    e = std::make_unique<editor::Editor>();
    e->resize(1100, 700);
    e->show();
    bool fertig = false;
    e->oeffnen_lang(ordner.datei("lang.md", text).string(), false, std::make_shared<const std::string>(text), std::nullopt,
                    [&] { fertig = true; }, editor::zeilen_index(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fertig; }, 60'000 * lktest::zeitfaktor()));
    editor::Grossansicht* g = e->lagerfeld();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(e->gross());
    // Cut behind chapter 7: 800 lines stay, and the empty one after the last line feed.
    std::size_t ende = 0;
    for (int i = 0; i < 800; ++i) ende = text.find('\n', ende) + 1;
    g->setFocus();
    g->cursor_setzen(ende);
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(g, Qt::Key_Delete);
    ASSERT_FALSE(e->gross());
    QAbstractButton* beides = e->md().umschalter()->findChildren<QAbstractButton*>().at(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return beides->isEnabled(); }, 60'000 * lktest::zeitfaktor()));
    QTest::mouseClick(beides, Qt::LeftButton);
    ASSERT_NE(e->md().seite(), nullptr);
    ASSERT_TRUE(bis(seite(), "document.readyState === 'complete' && !!document.getElementById('lkg7') ? 'ja' : 'nein'", "ja"));
    nachgefuehrt();

    // The page stands where the light view's first line says: as far on from the heading above it towards the
    // next one (or the page's end) as the line is, 10 pixels below the top, as far as the page scrolls.
    const auto folgt = [&] {
        const std::size_t oben = g->erste();
        const std::size_t i = std::min<std::size_t>(oben / 100, 7);
        const double f = static_cast<double>(oben - 100 * i) / static_cast<double>((i < 7 ? 100 * (i + 1) : 801) - 100 * i);
        return bis(seite(),
                   "(function(i,f){var g=function(n){return document.getElementById('lkg'+n);};var o=function(e){return "
                   "e.getBoundingClientRect().top+window.scrollY;};var a=o(g(i)),n=g(i+1),b=n?o(n):document.body.scrollHeight;"
                   "var z=Math.max(0,Math.min(a+(b-a)*f-10,document.documentElement.scrollHeight-window.innerHeight));"
                   "return String(Math.abs(z-window.scrollY)<=1);})(" +
                       std::to_string(i) + "," + std::to_string(f) + ")",
                   "true");
    };
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i) QTest::keyClick(g, Qt::Key_PageDown);
    ASSERT_GT(g->erste(), 100u);
    ASSERT_LT(g->erste(), 700u);
    EXPECT_TRUE(folgt()) << "first line " << g->erste() << ", the page at " << js("String(window.scrollY)").value_or("?");
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    ASSERT_GT(g->erste(), 700u);
    EXPECT_TRUE(folgt()) << "first line " << g->erste() << ", the page at " << js("String(window.scrollY)").value_or("?");
    yaml_formular::zustand_setzen("markdown", "beides");
}

// An update changes only the nodes of the body that differ, and the page's body is then the one a whole new
// rendering gives: for a typed word, a heading added in front (the anchors after it count on), a block
// removed, footnotes added at the end, and a body changed behind the editor's back (which gets it whole).
TEST_F(MarkdownEngineSeite, AenderungenErgebenDenGanzenKoerper) {
    const std::string anfang = "Vorn *eins*.\n\n" + langer_text(4, 3) +
                               "| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] erledigt\n- offen\n\n> Zitat\n\n<div>roh</div>\n\n```\ncode\n```\n";
    oeffnen(anfang, "beides");
    const auto gleich_neu = [&] {
        const std::string soll = betrachter::md_html(e->text_jetzt());
        return "(function(){var d=document.createElement('div');d.id='md';d.innerHTML=" + betrachter::js_text(soll) +
               ";var m=document.getElementById('md');return String(d.isEqualNode(m)&&m.childNodes.length===" +
               std::to_string(editor::markdown::koerper(soll).zahl()) + ");})()";
    };
    ASSERT_EQ(js(gleich_neu()), "true");
    ASSERT_EQ(js("document.getElementById('lkg3').lkAlt = 1; 'x'"), "x");
    const auto tippen = [&](int zeile, const QString& was) {
        QTextCursor c(e->textfeld()->document()->findBlockByNumber(zeile));
        c.movePosition(QTextCursor::EndOfBlock);
        e->textfeld()->setTextCursor(c);
        QTest::keyClicks(e->textfeld(), was);
        nachgefuehrt();
    };
    // a word in the first paragraph: the later heading is still the same node
    tippen(0, " zwei");
    EXPECT_TRUE(bis(seite(), gleich_neu(), "true"));
    EXPECT_EQ(js("String(document.getElementById('lkg3').lkAlt)"), "1");
    EXPECT_EQ(js("document.querySelector('#md p').textContent"), "Vorn eins. zwei");
    // a heading in front: every anchor after it counts on
    QTextCursor c(e->textfeld()->document());
    c.insertText("# Neu\n\n");
    nachgefuehrt();
    EXPECT_TRUE(bis(seite(), gleich_neu(), "true"));
    EXPECT_EQ(js("document.getElementById('lkg0').textContent"), "Neu");
    // a block removed
    c = QTextCursor(e->textfeld()->document()->findBlockByNumber(2));
    c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 2);
    c.removeSelectedText();
    nachgefuehrt();
    EXPECT_TRUE(bis(seite(), gleich_neu(), "true"));
    // footnotes at the end
    c = QTextCursor(e->textfeld()->document());
    c.movePosition(QTextCursor::End);
    c.insertText("\nFuß[^1]\n\n[^1]: Notiz\n");
    nachgefuehrt();
    EXPECT_TRUE(bis(seite(), gleich_neu(), "true"));
    EXPECT_EQ(js("String(document.querySelectorAll('#md section.footnotes li').length)"), "1");
    // a node the editor knows nothing of: the next change is refused and the whole body follows
    ASSERT_EQ(js("document.getElementById('md').appendChild(document.createElement('hr')); 'x'"), "x");
    tippen(0, "!");
    EXPECT_TRUE(bis(seite(), gleich_neu(), "true"));
}

// The preview is drawn like any widget: its window stays a plain raster surface (a GL one would compose and
// swap the whole window for every key typed beside the preview), and the page's text shows in it.
TEST_F(MarkdownEngineSeite, VorschauZeichnetOhneGlFenster) {
    oeffnen("# Dunkel\n\n" + std::string(400, 'W') + "\n", "beides");
    QWidget* v = e->md().vorschau();
    ASSERT_NE(v, nullptr);
    const auto dunkle_punkte = [&] {
        const QImage bild = v->grab().toImage();
        int n = 0;
        for (int y = 0; y < bild.height(); y += 2)
            for (int x = 0; x < bild.width(); x += 2)
                if (qGray(bild.pixel(x, y)) < 90) ++n;
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return dunkle_punkte() > 200; }, 60'000 * lktest::zeitfaktor()));
    ASSERT_NE(e->windowHandle(), nullptr);
    EXPECT_EQ(e->windowHandle()->surfaceType(), QSurface::RasterSurface);
    QTest::keyClicks(e->textfeld(), "x");
    nachgefuehrt();
    EXPECT_EQ(e->windowHandle()->surfaceType(), QSurface::RasterSurface);
}

// Safety: the preview is our page and stays it. A link click, a refresh element (even one put into the
// page after the renderer, which leaves raw HTML out) and images from elsewhere never load anything: the
// loopback server below sees no connection, and the page keeps its marks.
TEST_F(MarkdownEngineSeite, VorschauVerlaesstIhreSeiteNie) {
    Horcher server;
    ASSERT_NE(server.port(), 0);
    {
        // the counter counts: one connection of our own
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(c);
        ASSERT_EQ(server.verbindungen(), 1);
    }
    const std::string ziel = "http://127.0.0.1:" + std::to_string(server.port());
    ordner.datei("andere.md", "# Andere\n");
    const std::string text = "# Sicher\n\n<meta http-equiv=\"refresh\" content=\"0; url=" + ziel + "/meta\">\n\n[Verweis](" + ziel +
                             "/link) und <" + ziel + "/auto>\n\n![Bild](" + ziel + "/bild.png)\n\n<img src=\"" + ziel +
                             "/roh.png\">\n\n[Datei](andere.md) und [oben](#lkg0)\n";
    oeffnen(text, "vorschau");
    EXPECT_EQ(js("String(document.querySelectorAll('meta[http-equiv=\"refresh\"]').length)"), "0");
    EXPECT_EQ(js("window.lkMarke = 'da'; String(document.querySelectorAll('#md a').length)"), "4");
    js("(function(){var a=document.querySelectorAll('#md a');for(var i=0;i<a.length;i++)a[i].click();return 'x';})()");
    js("document.getElementById('md').insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" content=\"0; url=" + ziel +
       "/spaeter\">'); 'x'");
    warten(1500);
    EXPECT_EQ(server.verbindungen(), 1);
    EXPECT_EQ(js("String(window.lkMarke)"), "da");
    EXPECT_EQ(js("document.getElementById('lkg0').textContent"), "Sicher");
    // and it still takes its updates
    QTextCursor c(e->textfeld()->document()->findBlockByNumber(0));
    c.movePosition(QTextCursor::EndOfBlock);
    e->textfeld()->setTextCursor(c);
    QTest::keyClicks(e->textfeld(), "!");
    nachgefuehrt();
    EXPECT_TRUE(bis(seite(), "document.getElementById('lkg0').textContent", "Sicher!"));
    EXPECT_EQ(js("String(window.lkMarke)"), "da");
    EXPECT_EQ(server.verbindungen(), 1);
}

}  // namespace
