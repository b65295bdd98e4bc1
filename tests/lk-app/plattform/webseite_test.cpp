// The viewer's page in the real engine: our scripts run although page scripts are off, the in-page search
// on the DOM of a real page, a script in the page never runs, and links navigate nowhere. The engine needs a
// display: the test runs itself again under Xvfb (xvfb-run) and skips, saying why, where there is none.
#include "lk-app/plattform/webseite.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/xvfb_kind.h"
#include "gemeinsam/testordner.h"
#include "lk-app/betrachter/betrachter.h"
#include "lk-app/shell/ansicht.h"
#include "lk-app/shell/controller.h"

namespace {

constexpr const char* KIND = "LK_ENGINE_KIND";

bool im_kind() { return lktest::im_kind(KIND); }

std::optional<int> unter_xvfb(const std::string& filter, bool mit_schalter = true) {
    return lktest::unter_xvfb(KIND, filter, mit_schalter);
}

// Waits for a script's answer, the event loop running. The answer lands in state the callback shares: when
// the wait gives up, a late answer must not write into this function's finished frame.
std::optional<std::string> frage(webseite::Seite& s, const std::string& skript) {
    struct Antwort {
        bool da = false;
        std::optional<std::string> wert;
    };
    auto antwort = std::make_shared<Antwort>();
    s.ausfuehren(skript, [antwort](std::optional<std::string> a) {
        antwort->wert = std::move(a);
        antwort->da = true;
    });
    QElapsedTimer uhr;
    uhr.start();
    while (!antwort->da && uhr.elapsed() < 60'000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return antwort->wert;
}

bool geladen(webseite::Seite& s, const std::string& merkmal) {
    QElapsedTimer uhr;
    uhr.start();
    while (uhr.elapsed() < 120'000) {
        if (frage(s, "document.readyState === 'complete' && !!document.getElementById('" + merkmal + "') ? 'ja' : 'nein'") == "ja")
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

std::string seite_fuer(std::string_view text, const std::vector<editor::sprache::Farbspanne>& spannen, bool md,
                       std::string_view quelle = {}) {
    betrachter::SeitenDaten d;
    d.text = text;
    d.spannen = &spannen;
    d.ist_markdown = md;
    if (!quelle.empty()) d.md_quelle = quelle;
    d.schrift = "13px monospace";
    return betrachter::seite(d);
}

// Whether the engine's library is mapped into this process.
bool motor_geladen() {
    std::ifstream karte("/proc/self/maps");
    std::string zeile;
    while (std::getline(karte, zeile))
        if (zeile.find("libQt6WebEngineCore") != std::string::npos) return true;
    return false;
}

// The engine comes with the first real page, not with the program: starting pays nothing for it.
TEST(BetrachterEngine, ErstMitDerErstenSeite) {
    if (im_kind()) GTEST_SKIP() << "läuft schon unter Xvfb";
    EXPECT_FALSE(motor_geladen());
}

// The engine takes a page handed over directly only while its percent-encoded data address stays below
// 2 MiB: what counts is the encoded length, not the bytes.
TEST(BetrachterEngine, DatenAdresseNachKodierterLaenge) {
    constexpr std::size_t MIB2 = 2 * 1024 * 1024;
    const std::size_t kopf = std::string_view("data:text/html;charset=UTF-8,").size();
    struct Fall {
        std::string html;
        bool direkt;
    };
    const std::vector<Fall> faelle{
        {"", true},
        {std::string(MIB2 - kopf - 1, 'a'), true},
        {std::string(MIB2 - kopf, 'a'), false},
        {std::string((MIB2 - kopf - 1) / 3, '<'), true},
        {std::string((MIB2 - kopf - 1) / 3 + 1, '<'), false},
        // 1.2 MB of markup with umlauts: below 2 MB in bytes, above it encoded
        {[] {
             std::string h;
             while (h.size() < 1'200'000) h += "<span class=\"f3\">\"Grüße\"</span>, ";
             return h;
         }(),
         false},
    };
    for (const auto& f : faelle) EXPECT_EQ(webseite::als_daten_moeglich(f.html), f.direkt) << f.html.size();
}

TEST(BetrachterEngine, UnterXvfb) {
    if (im_kind()) GTEST_SKIP() << "läuft schon unter Xvfb";
    auto code = unter_xvfb("BetrachterEngineSeite.*");
    if (!code) GTEST_SKIP() << "xvfb-run fehlt: die Tests der echten Seite brauchen eine Anzeige";
    EXPECT_EQ(*code, 0);
}

// F3 on a text file as root, started without the tests' sandbox switch: the viewer shows the file and the
// program lives on (the engine used to end the whole process).
TEST(BetrachterEngine, AlsRootOhneSandboxSchalter) {
    if (im_kind()) GTEST_SKIP() << "läuft schon unter Xvfb";
    if (::geteuid() != 0) GTEST_SKIP() << "nicht root: der Fall betrifft nur root";
    auto code = unter_xvfb("BetrachterEngineRoot.*", false);
    if (!code) GTEST_SKIP() << "xvfb-run fehlt: die Tests der echten Seite brauchen eine Anzeige";
    EXPECT_EQ(*code, 0);
}

TEST(BetrachterEngineRoot, F3ZeigtDieDateiUndDasProgrammLebt) {
    if (!im_kind()) GTEST_SKIP() << "nur unter Xvfb (BetrachterEngine.AlsRootOhneSandboxSchalter startet ihn)";
    lktest::KonfigOrdner konfig;
    lktest::TestOrdner t;
    t.datei("notiz.txt", "erste Zeile\nzweite Zeile\n");
    LKController c(std::make_unique<lktest::Handuhr>());
    c.ton_spieler([](std::string_view) {});
    c.kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
    c.fenster_bauen();
    controller_setzen(&c);
    ASSERT_TRUE(c.laden(0, t.pfad().string(), std::string("notiz.txt"), 0));
    c.aktivieren(0);
    c.befehl_ausfuehren(Befehl::ansicht);
    ASSERT_EQ(ansicht::betrachter_liste().size(), 1u);
    EXPECT_TRUE(motor_geladen());
    // The engine of this process shows a page and runs our scripts: it started and stays.
    QWidget fenster;
    auto seite = webseite::neu(&fenster);
    seite->laden("<!doctype html><html><body><div id=\"da\">x</div></body></html>", "/");
    EXPECT_TRUE(geladen(*seite, "da"));
    const char* schalter = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    EXPECT_EQ(std::string(schalter ? schalter : ""), "1");
    seite.reset();
    ansicht::zuruecksetzen();
    controller_setzen(nullptr);
}

struct BetrachterEngineSeite : ::testing::Test {
    std::unique_ptr<QWidget> fenster;
    std::unique_ptr<webseite::Seite> seite;
    void SetUp() override {
        if (!im_kind()) GTEST_SKIP() << "nur unter Xvfb (BetrachterEngine.UnterXvfb startet sie)";
        fenster = std::make_unique<QWidget>();
        fenster->resize(800, 600);
        seite = webseite::neu(fenster.get());
        ASSERT_TRUE(motor_geladen());
        seite->widget()->resize(800, 600);
        fenster->show();
    }
    void TearDown() override {
        seite.reset();
        fenster.reset();
    }
    std::optional<std::string> suche(std::string_view q, int schritt = 0, bool nur = false, bool neu = true) {
        return frage(*seite, betrachter::such_aufruf(q, schritt, nur, neu));
    }
};

TEST_F(BetrachterEngineSeite, SucheImText) {
    // "bb" crosses a colour run; the line numbers 1 … 3 must never match "1".
    const std::string text = "aaa 1\nxAbBy\nAAAA\n";
    seite->laden(seite_fuer(text, {{7, 2, 2}, {9, 1, 4}}, false), "/");
    ASSERT_TRUE(geladen(*seite, "text"));
    EXPECT_EQ(suche("aa"), "1 von 3");  // "aaa" holds one, "AAAA" two: no overlaps, case ignored
    EXPECT_EQ(suche("aa", 1, false, false), "2 von 3");
    EXPECT_EQ(suche("aa", -1, false, false), "1 von 3");
    EXPECT_EQ(suche("aa", -1, false, false), "3 von 3");
    EXPECT_EQ(suche("bb"), "1 von 1");
    EXPECT_EQ(frage(*seite, "String(document.querySelectorAll('mark.lk').length)"), "2");
    EXPECT_EQ(suche("1"), "1 von 1");
    EXPECT_EQ(suche("zz", 0, true), "keine Treffer");
    EXPECT_EQ(frage(*seite, "document.body.classList.contains('nurtreffer') ? 'ja' : 'nein'"), "ja");
    EXPECT_EQ(frage(*seite, "String([].filter.call(document.querySelectorAll('.z'), function(z){return "
                            "getComputedStyle(z).display !== 'none';}).length)"),
              "0");
    EXPECT_EQ(suche(""), "");
    EXPECT_EQ(frage(*seite, "String(document.querySelectorAll('mark').length) + (document.body.classList.contains('nurtreffer') ? 'n' : '')"),
              "0");
    // the text is whole again after the marks are gone
    EXPECT_EQ(frage(*seite, "document.querySelectorAll('.t')[1].textContent"), "xAbBy");
}

TEST_F(BetrachterEngineSeite, MarkdownKeineSeitenskripteKeineNavigation) {
    const std::string md = "# Titel\n\n**fe**tt und [weg](https://example.org/) <script>document.title='x'</script>\n\n"
                           "<img src=x onerror=\"document.title='y'\">\n";
    seite->laden(seite_fuer(md, {}, true), "/");
    ASSERT_TRUE(geladen(*seite, "lkg0"));
    EXPECT_EQ(frage(*seite, "document.title"), "");
    // bold and plain text are two pieces in the rendered view
    EXPECT_EQ(suche("fett"), "keine Treffer");
    EXPECT_EQ(suche("titel"), "1 von 1");
    // switching to the text view shows its matches, counted anew
    frage(*seite, betrachter::klassen_skript(false, false));
    EXPECT_EQ(suche("**fe**tt"), "1 von 1");
    // a link click goes nowhere
    frage(*seite, betrachter::klassen_skript(true, false));
    frage(*seite, "document.querySelector('#md a').click(); 'x'");
    QElapsedTimer uhr;
    uhr.start();
    while (uhr.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(frage(*seite, "document.getElementById('lkg0') ? 'da' : 'weg'"), "da");
    EXPECT_EQ(frage(*seite, betrachter::POSITIONS_SKRIPT.data()).value_or("").substr(0, 2), "m0");
}

TEST_F(BetrachterEngineSeite, SeitenskripteSindAus) {
    // Even without the security element a script of the page does not run; ours do.
    seite->laden("<!doctype html><html><head><title></title></head><body><div id=\"text\">t</div>"
                 "<script>document.title = 'lief';</script></body></html>",
                 "/");
    ASSERT_TRUE(geladen(*seite, "text"));
    EXPECT_EQ(frage(*seite, "document.title"), "");
    EXPECT_EQ(frage(*seite, "String(6 * 7)"), "42");
}

TEST_F(BetrachterEngineSeite, GrosseSeiteUndBilderNebenDerDatei) {
    lktest::TestOrdner o;
    // above the engine's limit for pages handed over directly; long lines rather than many, which cost the
    // engine's layout far more than their bytes
    std::string text;
    const std::string fuellung(500, '.');
    for (int i = 0; i < 4'000; ++i) text += "Zeile mit etwas Text " + std::to_string(i) + " " + fuellung + "\n";
    const std::string html = seite_fuer(text, {}, false);
    ASSERT_GT(html.size(), 2'000'000u);
    seite->laden(html, o.pfad().string());
    ASSERT_TRUE(geladen(*seite, "text"));
    EXPECT_EQ(frage(*seite, "String(document.querySelectorAll('.z').length)"), "4000");
    EXPECT_EQ(suche("Text 3999 "), "1 von 1");
    // an anchor of the page scrolls inside it
    EXPECT_EQ(frage(*seite, "document.baseURI"), "file://" + o.pfad().string() + "/");
}

// A page asked for while the one before is still coming in (its first screen loading, or its pieces being
// appended) is the one that shows, whole, with nothing of the page before: the first screen handed over
// directly and through a file.
TEST_F(BetrachterEngineSeite, NeueSeiteWaehrendDieAlteNochKommt) {
    lktest::TestOrdner o;
    auto text_aus = [](const std::string& wort, int zeilen, int breite) {
        std::string t;
        for (int i = 0; i < zeilen; ++i) t += wort + " " + std::to_string(i) + " " + std::string(breite, '.') + "\n";
        return t;
    };
    const auto neu = betrachter::in_teilen(seite_fuer(text_aus("neu", 6'000, 10), {}, false), 2'000, 16 * 1024);
    ASSERT_GT(neu.nachladen.size(), 3u);
    struct Fall {
        int breite;        // of the old page's lines: wide ones make its first screen go through a file
        bool erst_laden;   // the old page's first screen is there before the new page is asked for
    };
    for (const Fall f : {Fall{10, false}, Fall{10, true}, Fall{1'200, false}, Fall{1'200, true}}) {
        auto alt = betrachter::in_teilen(seite_fuer(text_aus("alt", 40'000, f.breite), {}, false), 2'000, 64 * 1024);
        ASSERT_GT(alt.nachladen.size(), 3u);
        ASSERT_EQ(webseite::als_daten_moeglich(alt.seite), f.breite == 10);
        seite->laden(alt.seite, o.pfad().string(), alt.nachladen);
        if (f.erst_laden) {
            QElapsedTimer uhr;
            uhr.start();
            while (uhr.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        seite->laden(neu.seite, o.pfad().string(), neu.nachladen);
        ASSERT_TRUE(geladen(*seite, "text")) << f.breite << " " << f.erst_laden;
        EXPECT_EQ(frage(*seite, "String(document.querySelectorAll('.z').length)"), "6000") << f.breite << " " << f.erst_laden;
        EXPECT_EQ(frage(*seite, "String(document.body.textContent.indexOf('alt '))"), "-1") << f.breite << " " << f.erst_laden;
    }
}

// A page of little more than a megabyte whose text is mostly markup characters: handed over directly, its
// data address would pass the engine's limit and the page would never show.
TEST_F(BetrachterEngineSeite, SeiteVollerZeichenDieKodiertWachsen) {
    lktest::TestOrdner o;
    std::string text;
    for (int i = 0; i < 3'000; ++i) text += "<\"" + std::string(80, '<') + "\"> " + std::to_string(i) + "\n";
    const std::string html = seite_fuer(text, {}, false);
    ASSERT_LT(html.size(), 1'500'000u);
    ASSERT_FALSE(webseite::als_daten_moeglich(html));
    seite->laden(html, o.pfad().string());
    ASSERT_TRUE(geladen(*seite, "text"));
    EXPECT_EQ(frage(*seite, "String(document.querySelectorAll('.z').length)"), "3000");
    EXPECT_EQ(suche("> 2999"), "1 von 1");
}

}  // namespace
