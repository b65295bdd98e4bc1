// The viewer window offscreen, its web page replaced by a fake that records the pages and scripts and
// answers scripts from a list.
#include "lk-app/betrachter/betrachter_fenster.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include "gemeinsam/konfigordner.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/plattform/webseite.h"

namespace {

// Renders nothing and keeps loads and scripts in call order, so a test can compare the latest one
// or check that none was sent.
struct FalscheSeite : webseite::Seite {
    QWidget* w;
    std::vector<std::string> seiten;
    std::vector<std::string> basen;
    std::vector<std::string> skripte;
    // The one answer given to each script until a test changes it; without a value it stands for a
    // script that failed.
    std::optional<std::string> antwort;
    // The widget is created as a child of eltern, so Qt deletes it with its parent and this class
    // must not.
    explicit FalscheSeite(QWidget* eltern) : w(new QWidget(eltern)) {}
    QWidget* widget() override { return w; }
    // The list in the third argument is not recorded; tests see the page and its base folder only.
    void laden(const std::string& html, const std::string& basis, std::vector<std::string>) override {
        seiten.push_back(html);
        basen.push_back(basis);
    }
    // Calls back before it returns, so a label filled from the answer can be checked right after
    // the key or click, without running the event loop.
    void ausfuehren(const std::string& s, std::function<void(std::optional<std::string>)> fertig) override {
        skripte.push_back(s);
        if (fertig) fertig(antwort);
    }
};

// Gives each test a viewer built on the fake page. seite is a borrowed pointer to the fake made
// last: each further Betrachter::neu() overwrites it, so a test with two viewers has to save the
// first pointer beforehand.
struct BetrachterFenster : ::testing::Test {
    lktest::KonfigOrdner konfig;
    std::shared_ptr<betrachter::Betrachter> b;
    FalscheSeite* seite = nullptr;

    void SetUp() override {
        // Must be set before neu(), which already asks the factory for its page.
        webseite::fabrik_setzen([this](QWidget* eltern) {
            auto s = std::make_unique<FalscheSeite>(eltern);
            seite = s.get();
            return s;
        });
        b = betrachter::Betrachter::neu();
    }
    void TearDown() override {
        // The factory lambda holds this fixture, and a test's edit handler may hold its locals.
        // Both are static settings, so they are cleared here; left in place, a later viewer would
        // call into objects that are gone.
        b.reset();
        webseite::fabrik_setzen({});
        betrachter::Betrachter::bearbeiten_setzen({});
    }
    const betrachter::Betrachter::Steuer& s() const { return b->steuer(); }
    std::string letztes() const { return seite->skripte.empty() ? std::string() : seite->skripte.back(); }
    // Sends the key to the page widget rather than the window, so the tests also show that the
    // window's keys work while the page has the input.
    void taste(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(s().web, static_cast<Qt::Key>(k), m);
    }
};

TEST_F(BetrachterFenster, TextDokumentModusGesperrtNummernUmschalten) {
    b->zeigen_text("/ordner/a.txt", "eins\nzwei\n", false, std::nullopt);
    ASSERT_EQ(seite->seiten.size(), 1u);
    EXPECT_EQ(seite->basen.back(), "/ordner");
    EXPECT_TRUE(b->fenster()->isVisible());
    EXPECT_FALSE(s().text->isEnabled());
    EXPECT_TRUE(s().text->isChecked());
    EXPECT_FALSE(s().gliederung->isEnabled());
    // "m" and "g" are taken but change nothing on a text document
    taste(Qt::Key_M);
    taste(Qt::Key_G);
    // The mode flag stays on Markdown while the buttons show Text, because this document has no
    // Markdown view.
    EXPECT_TRUE(b->markdown_modus());
    EXPECT_TRUE(seite->skripte.empty());
    EXPECT_FALSE(yaml_formular::zustand_wert("f3_gliederung"));
    taste(Qt::Key_N);
    EXPECT_TRUE(b->nummern());
    EXPECT_TRUE(s().nummern->isChecked());
    // The first argument stands for the Markdown view, the second for the line numbers.
    EXPECT_EQ(letztes(), betrachter::klassen_skript(false, true));
    taste(Qt::Key_N);
    EXPECT_FALSE(s().nummern->isChecked());
    EXPECT_EQ(letztes(), betrachter::klassen_skript(false, false));
    // Two words of four bytes plus two line feeds make 10 bytes; the last line feed opens no third
    // line.
    EXPECT_EQ(b->untertitel(), "2 Zeilen, 10 Byte  –  /ordner/a.txt");
}

TEST_F(BetrachterFenster, MarkdownModusUndGliederungMitTasten) {
    b->zeigen_text("/d/l.md", "# Eins\n\ntext\n\n## Zwei\n", true, std::nullopt);
    EXPECT_TRUE(s().markdown->isEnabled());
    EXPECT_TRUE(s().markdown->isChecked());
    EXPECT_NE(seite->seiten.back().find("<body class=\"md\">"), std::string::npos);
    ASSERT_EQ(s().liste->count(), 2);
    EXPECT_EQ(s().liste->item(1)->text(), "   Zwei");
    EXPECT_TRUE(s().liste->isVisibleTo(b->fenster()));
    // The page starts to the right of the outline and moves to 0 once the outline is hidden.
    EXPECT_EQ(s().web->x(), 191);
    taste(Qt::Key_M);
    EXPECT_FALSE(b->markdown_modus());
    EXPECT_TRUE(s().text->isChecked());
    EXPECT_EQ(letztes(), betrachter::klassen_skript(false, false));
    // Shift+G toggles the outline like g and remembers it
    taste(Qt::Key_G, Qt::ShiftModifier);
    EXPECT_FALSE(b->gliederung_an());
    EXPECT_EQ(yaml_formular::zustand_wert("f3_gliederung"), "nein");
    EXPECT_FALSE(s().liste->isVisibleTo(b->fenster()));
    EXPECT_EQ(s().web->x(), 0);
    taste(Qt::Key_G);
    EXPECT_EQ(yaml_formular::zustand_wert("f3_gliederung"), "ja");
    // a viewer built now starts with the stored choice
    yaml_formular::zustand_setzen("f3_gliederung", "nein");
    auto zweiter = betrachter::Betrachter::neu();
    EXPECT_FALSE(zweiter->gliederung_an());
}

// A control of a second viewer window acts on that window's viewer, whichever window is active.
TEST_F(BetrachterFenster, SteuerungWirktAufDasEigeneFenster) {
    b->zeigen_text("/d/a.txt", "a\n", false, std::nullopt);
    FalscheSeite* erste = seite;
    auto zweiter = betrachter::Betrachter::neu();
    FalscheSeite* zweite = seite;
    zweiter->zeigen_text("/d/b.txt", "b\n", false, std::nullopt);
    // Makes the first window the active one, so a control that went by the active window would
    // switch the wrong viewer and fail below.
    b->fenster()->activateWindow();
    QApplication::processEvents();
    const std::size_t vorher = erste->skripte.size();
    QTest::mouseClick(zweiter->steuer().nummern, Qt::LeftButton);
    EXPECT_TRUE(zweiter->nummern());
    EXPECT_FALSE(b->nummern());
    EXPECT_EQ(erste->skripte.size(), vorher);
    ASSERT_FALSE(zweite->skripte.empty());
    EXPECT_EQ(zweite->skripte.back(), betrachter::klassen_skript(false, true));
}

TEST_F(BetrachterFenster, VerbergenUndF4) {
    int bearbeitet = 0;
    // The handler is shared by all viewers and is handed the one whose window got the key.
    betrachter::Betrachter::bearbeiten_setzen([&](betrachter::Betrachter& x) {
        EXPECT_EQ(&x, b.get());
        ++bearbeitet;
    });
    b->zeigen_text("/d/a.txt", "x", false, std::nullopt);
    taste(Qt::Key_F4);
    EXPECT_EQ(bearbeitet, 1);
    // Ctrl+Q is not the plain q and must leave the window open.
    taste(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(b->fenster()->isVisible());
    taste(Qt::Key_Q);
    EXPECT_FALSE(b->fenster()->isVisible());
    // q has hidden the window; it has to be shown again, or the check after Escape would hold
    // without the key doing anything.
    b->zeigen_text("/d/a.txt", "x", false, std::nullopt);
    taste(Qt::Key_Escape);
    EXPECT_FALSE(b->fenster()->isVisible());
}

TEST_F(BetrachterFenster, SuchenSchritteUndEtikett) {
    b->zeigen_text("/d/a.txt", "aaa\nAb\n", false, std::nullopt);
    seite->antwort = "1 von 2";
    s().suche->setFocus();
    QTest::keyClicks(s().suche, "a");
    // The number is the step: 0 searches afresh, 1 goes to the next hit, -1 to the previous one.
    // The third argument follows nur_treffer. The last is true after typing and after a view
    // change, and false for steps and for the nur_treffer switch.
    EXPECT_EQ(letztes(), betrachter::such_aufruf("a", 0, false, true));
    EXPECT_EQ(s().ergebnis->text(), "1 von 2");
    // letters typed into the field are text, not keys of the window
    EXPECT_FALSE(b->nummern());
    QTest::keyClick(s().suche, Qt::Key_Return);
    EXPECT_EQ(letztes(), betrachter::such_aufruf("a", 1, false, false));
    QTest::keyClick(s().suche, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(letztes(), betrachter::such_aufruf("a", -1, false, false));
    s().nur_treffer->click();
    EXPECT_EQ(letztes(), betrachter::such_aufruf("a", 0, true, false));
    s().zurueck->click();
    EXPECT_EQ(letztes(), betrachter::such_aufruf("a", -1, true, false));
    // a failed script empties the label
    seite->antwort.reset();
    s().weiter->click();
    EXPECT_EQ(s().ergebnis->text(), "");
    // a mode change searches again in the view now shown
    seite->antwort = "1 von 1";
    // The key goes to the page, not to the search field, so it switches the numbers. The search
    // has to be sent after the class script, since letztes() sees only the last script.
    taste(Qt::Key_N);
    EXPECT_EQ(letztes(), betrachter::such_aufruf("a", 0, true, true));
    // a new file forgets the query
    b->zeigen_text("/d/b.txt", "y", false, std::nullopt);
    EXPECT_EQ(s().suche->text(), "");
    EXPECT_EQ(s().ergebnis->text(), "");
    EXPECT_FALSE(b->letzte_suche());
}

TEST_F(BetrachterFenster, ZuGrossFuerFaerbung) {
    // A million blanks and two brackets are 1,000,002 bytes, too much for colouring; the language
    // is still recognised and shown.
    b->zeigen_text("/d/gross.json", "[" + std::string(1'000'000, ' ') + "]", false, std::nullopt);
    EXPECT_TRUE(b->untertitel().ends_with("  –  ohne Färbung (zu groß)")) << b->untertitel();
    EXPECT_EQ(s().sprache->text(), "JSON ▾");
}

TEST_F(BetrachterFenster, GliederungFolgtUndSpringt) {
    b->zeigen_text("/d/l.md", "# Eins\n\ntext\n\n## Zwei\n", true, std::nullopt);
    const std::string info = b->untertitel();
    seite->skripte.clear();
    // The report names heading 1 at scroll offset 40.
    b->gliederung_folgen("m1@40");
    EXPECT_EQ(s().liste->currentRow(), 1);
    EXPECT_EQ(b->untertitel(), info + "  –  § Zwei");
    EXPECT_TRUE(seite->skripte.empty());  // the viewer's own selection is no click
    // A row set from outside counts as the user's click and scrolls the page, unlike the row
    // gliederung_folgen sets itself.
    s().liste->setCurrentRow(0);
    EXPECT_EQ(letztes(), betrachter::sprung_anker(0));
    EXPECT_EQ(b->untertitel(), info + "  –  § Eins");
    // the click holds until the offset changes
    b->gliederung_folgen("m1@40");
    EXPECT_EQ(s().liste->currentRow(), 0);
    b->gliederung_folgen("m1@40");
    EXPECT_EQ(s().liste->currentRow(), 0);
    b->gliederung_folgen("m-1@0");
    EXPECT_EQ(s().liste->currentRow(), -1);
    EXPECT_EQ(b->untertitel(), info);
    // in text mode a click scrolls to the heading's line
    taste(Qt::Key_M);
    s().liste->setCurrentRow(1);
    EXPECT_EQ(letztes(), betrachter::sprung_zeile(4));
    // the poll asks only while there is something to follow
    seite->skripte.clear();
    b->gliederung_abfragen();
    EXPECT_EQ(letztes(), std::string(betrachter::POSITIONS_SKRIPT));
    b->zeigen_text("/d/k.md", "ohne Überschrift\n", true, std::nullopt);
    seite->skripte.clear();
    // Without headings there is nothing to follow, so no script is sent; the outline list is
    // hidden, but its button stays usable because the file is Markdown.
    b->gliederung_abfragen();
    EXPECT_TRUE(seite->skripte.empty());
    EXPECT_FALSE(s().liste->isVisibleTo(b->fenster()));
    EXPECT_TRUE(s().gliederung->isEnabled());
}

TEST_F(BetrachterFenster, ZeigenLiestDieDateiOderMeldet) {
    lktest::TestOrdner o;
    // The byte FF cannot occur in UTF-8 and is shown as U+FFFD. The literal is split because
    // "\xFFb" would read b as a further hex digit.
    const auto p = o.datei("x.txt", std::string("a\xFF" "b"));
    ASSERT_TRUE(b->zeigen(p, false));
    EXPECT_EQ(b->text(), "a\xEF\xBF\xBD" "b");
    const auto fehlt = (o / "fehlt.txt").string();
    auto r = b->zeigen(fehlt, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(fehlt + ": ")) << r.error();
    EXPECT_EQ(b->pfad(), p.string());  // the window is left as it was
}

}  // namespace

// The first viewer alive keeps the remembered frame: it stores it when hidden or closed and a later first
// viewer opens there; a second viewer open at the same time neither takes nor overwrites it.
TEST_F(BetrachterFenster, RahmenGemerktFuerDenErstenBetrachter) {
    // b was already built in SetUp; what is stored from here on lands in this test's folder, as
    // the last check shows.
    lktest::XdgOrdner zustand("XDG_STATE_HOME");

    ASSERT_TRUE(b->haelt_rahmen());
    b->zeigen_text("/x/a.txt", "a", false, std::nullopt);
    b->fenster()->setGeometry(30, 40, 640, 480);
    b->verbergen();
    auto zweiter = betrachter::Betrachter::neu();
    EXPECT_FALSE(zweiter->haelt_rahmen());
    // The first viewer's frame is already stored, yet the second opens at the default size because
    // it does not hold the frame.
    EXPECT_EQ(zweiter->fenster()->size(), QSize(900, 720));
    zweiter->zeigen_text("/x/b.txt", "b", false, std::nullopt);
    zweiter->fenster()->setGeometry(10, 10, 500, 300);
    zweiter->verbergen();

    // Destroying the holder frees the role. The next viewer built takes it although zweiter is
    // still alive, and finds the first viewer's frame, not the one zweiter had when it was hidden
    // later.
    b.reset();
    auto dritter = betrachter::Betrachter::neu();
    EXPECT_TRUE(dritter->haelt_rahmen());
    EXPECT_EQ(dritter->fenster()->geometry(), QRect(30, 40, 640, 480));
    // closing by the window's own button stores the frame as well
    dritter->zeigen_text("/x/c.txt", "c", false, std::nullopt);
    dritter->fenster()->setGeometry(50, 60, 600, 400);
    dritter->fenster()->close();
    EXPECT_FALSE(dritter->fenster()->isVisible());
    // The holder has to go before the next viewer is built, or vierter would open at the default
    // size.
    dritter.reset();
    zweiter.reset();
    auto vierter = betrachter::Betrachter::neu();
    EXPECT_EQ(vierter->fenster()->geometry(), QRect(50, 60, 600, 400));
    EXPECT_TRUE(std::filesystem::exists(zustand.ordner() / "larkspan/fenster.ini"));
}
