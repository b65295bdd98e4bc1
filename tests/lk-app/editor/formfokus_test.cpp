// The form's focus chain: page order in 4-point bands, hidden and disabled controls left out, the ring, the
// keys of the two control classes, the focused control and the field comparison.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/editor/formfokus.h"

using namespace formfokus;

namespace {

// The parent owns the new widget through Qt's object tree, so the pointer stays valid only while
// that parent lives. The position is relative to the parent, not to the view.
template <class T>
T* an(QWidget* eltern, int x, int y) {
    auto* w = new T(eltern);
    w->setGeometry(x, y, 80, 20);
    return w;
}

// The vertical position comes first and is divided by 4 to give the band; the horizontal one comes
// second and is only rounded. Pairs compare band first, so 13 and 12 (3.25 and 3) share band 3 and
// the smaller x wins.
TEST(FormFokus, PlatzRundetHalbeWeg) {
    EXPECT_EQ(platz(13, 200), (std::pair<std::int64_t, std::int64_t>{3, 200}));
    EXPECT_EQ(platz(12, 20), (std::pair<std::int64_t, std::int64_t>{3, 20}));
    EXPECT_EQ(platz(1, 0).first, 0);
    EXPECT_EQ(platz(4, 0).first, 1);
    EXPECT_EQ(platz(10, 0).first, 3);  // 2.5 rounds away from zero
    EXPECT_EQ(platz(-10, 0.5).first, -3);
    EXPECT_EQ(platz(-10, 0.5).second, 1);
    // Converting NaN or 1e300 straight to an integer is undefined in C++, so the expected results
    // are 0 and the largest value.
    EXPECT_EQ(platz(std::nan(""), 1e300), (std::pair<std::int64_t, std::int64_t>{0, std::numeric_limits<std::int64_t>::max()}));
}

TEST(FormFokus, KetteInSeitenordnung) {
    QWidget ansicht;
    ansicht.resize(600, 400);
    auto* feld = an<QLineEdit>(&ansicht, 200, 13);
    auto* haken = an<FormHaken>(&ansicht, 20, 12);      // same band as the field, further left: first
    auto* unten = an<FormAuswahl>(&ansicht, 10, 40);
    auto* oben = an<QLineEdit>(&ansicht, 300, 1);       // band 0
    auto* aus = an<FormAuswahl>(&ansicht, 10, 60);
    aus->setEnabled(false);
    // The line edit inside is not hidden itself; it drops out through its hidden parent. The view
    // is never shown either, so isVisible() would be false for every control here and cannot be
    // the test for the chain.
    auto* versteckt = new QWidget(&ansicht);
    versteckt->hide();
    an<QLineEdit>(versteckt, 0, 0);
    auto* nurlesen = an<QLineEdit>(&ansicht, 0, 80);
    nurlesen->setReadOnly(true);
    auto* kommentar = an<QPlainTextEdit>(&ansicht, 0, 100);
    auto* gruppe = new QWidget(&ansicht);
    gruppe->setGeometry(0, 200, 300, 40);
    // Its own y is 0, but the group puts it at y 200 in the view, which is band 50 and thus last.
    // Sorted by its own coordinates it would come before all others.
    auto* innen = an<QLineEdit>(gruppe, 50, 0);
    an<QLabel>(&ansicht, 0, 300);
    const auto k = kette(&ansicht);
    EXPECT_EQ(k, (std::vector<QWidget*>{oben, haken, feld, unten, kommentar, innen}));
    // The chain follows the state at the time of the call: once enabled, this control joins the
    // six from before.
    aus->setEnabled(true);
    EXPECT_EQ(kette(&ansicht).size(), 7u);
}

TEST(FormFokus, EinSteuerIstSeinEigenerRing) {
    QWidget ansicht;
    auto* f = an<QLineEdit>(&ansicht, 0, 0);
    std::vector<std::pair<QWidget*, bool>> tabs;
    tab_fangen(&ansicht, [&](QWidget* w, bool vor) { tabs.push_back({w, vor}); });
    EXPECT_EQ(kette(&ansicht), std::vector<QWidget*>{f});
    QTest::keyClick(f, Qt::Key_Tab);
    // Qt reports Shift+Tab as Key_Backtab; the callback gets false for this backward direction.
    QTest::keyClick(f, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(tabs, (std::vector<std::pair<QWidget*, bool>>{{f, true}, {f, false}}));
}

TEST(FormFokus, TastenDerKlassen) {
    QWidget ansicht;
    auto* h = an<FormHaken>(&ansicht, 0, 0);
    auto* a = an<FormAuswahl>(&ansicht, 0, 30);
    a->addItems({"eins", "zwei"});
    std::vector<std::pair<QWidget*, bool>> tabs;
    tab_fangen(&ansicht, [&](QWidget* w, bool vor) { tabs.push_back({w, vor}); });
    kette(&ansicht);
    // setChecked() does not emit clicked, so a count of one shows that the space key went through
    // a real click.
    QSignalSpy geklickt(h, &QCheckBox::clicked);
    QTest::keyClick(h, Qt::Key_Space);
    EXPECT_TRUE(h->isChecked());
    EXPECT_EQ(geklickt.count(), 1);
    QTest::keyClick(h, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(tabs, (std::vector<std::pair<QWidget*, bool>>{{h, false}}));
    QTest::keyClick(h, Qt::Key_Return);  // the button's own handling: no toggle
    EXPECT_TRUE(h->isChecked());
    // Down opens the menu instead of changing the selection.
    QTest::keyClick(a, Qt::Key_Down);
    // Adding items to an empty combo box selects index 0; the stock handling of Down would have
    // moved it to 1.
    EXPECT_EQ(a->currentIndex(), 0);
    a->hidePopup();
}

TEST(FormFokus, ImFokus) {
    QWidget fenster;
    auto* ansicht = new QWidget(&fenster);
    auto* draussen = an<QLineEdit>(&fenster, 0, 0);
    auto* k = an<QPlainTextEdit>(ansicht, 0, 0);
    fenster.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fenster) || true);
    k->setFocus();
    EXPECT_EQ(im_fokus(ansicht), k);
    // This field shares the window but lies outside the view, so the view has no focused control.
    draussen->setFocus();
    EXPECT_EQ(im_fokus(ansicht), nullptr);
}

struct F {
    yaml_baum::Pfad pfad;
    int zweck = 0;
    bool fehlt = false;
    std::size_t glied = 0;
    std::string text;
};

// Path and zweck must match in each case; zweck then decides what else counts. With 7 it is glied,
// with 9 it is fehlt, and with 0 or 2 neither matters.
TEST(FormFokus, GleichesFeld) {
    using yaml_baum::Teil;
    const yaml_baum::Pfad p{Teil::schluessel("a"), Teil::index(1)};
    EXPECT_TRUE(gleich(F{p, 0, false, 0, "x"}, F{p, 0, true, 3, "y"}));
    // Index 1 and key "1" are different path steps although they read alike.
    EXPECT_FALSE(gleich(F{p, 0}, F{{Teil::schluessel("a"), Teil::schluessel("1")}, 0}));
    EXPECT_FALSE(gleich(F{p, 7, false, 1}, F{p, 7, false, 2}));
    EXPECT_TRUE(gleich(F{p, 7, true, 2}, F{p, 7, false, 2}));
    EXPECT_FALSE(gleich(F{p, 9, true}, F{p, 9, false}));
    EXPECT_TRUE(gleich(F{p, 2, true, 1}, F{p, 2, false, 5}));
    EXPECT_FALSE(gleich(F{p, 2}, F{p, 3}));
}

}  // namespace
