#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

#include "lk-app/seiten/reiterleiste.h"

using namespace reiterleiste;

TEST(Reiterleiste, Geometrie) {
    // one tab: no close box and no room for it, at least 56 wide
    auto f = felder({30.4}, 24);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].rahmen, (Rechteck{6, 2, 56, 22}));
    EXPECT_FALSE(f[0].schliessen);
    f = felder({50.2}, 24);
    EXPECT_EQ(f[0].rahmen.w, 67);  // ceil(50.2 + 16)
    // two tabs: close boxes and 14 more points each
    f = felder({50.2, 10}, 24);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].rahmen, (Rechteck{6, 2, 81, 22}));
    EXPECT_EQ(f[0].schliessen, (Rechteck{6 + 81 - 18, 5, 14, 14}));
    EXPECT_EQ(f[1].rahmen, (Rechteck{90, 2, 56, 22}));
    EXPECT_EQ(plus_feld(f, 24), (Rechteck{149, 4, 24, 19}));
    EXPECT_EQ(plus_feld({}, 24).x, 2);

    // edges: left and top inclusive, right and bottom exclusive
    EXPECT_EQ(treffer(f, 6, 2)->index, 0u);
    EXPECT_EQ(treffer(f, 86.9, 10)->index, 0u);
    EXPECT_FALSE(treffer(f, 87, 10));  // the gap
    EXPECT_FALSE(treffer(f, 10, 24));
    EXPECT_TRUE(treffer(f, 75, 10)->auf_schliessen);
    EXPECT_TRUE(treffer(f, 69, 5)->auf_schliessen);
    EXPECT_FALSE(treffer(f, 68.9, 10)->auf_schliessen);

    // drag target: tabs whose middle lies left of x
    const auto drei = felder({40, 40, 40}, 24);
    EXPECT_EQ(ziel_position(drei, 1, 0), 0u);
    EXPECT_EQ(ziel_position(drei, 0, 1000), 2u);
    EXPECT_EQ(ziel_position(drei, 0, drei[1].rahmen.x + drei[1].rahmen.w / 2 + 1), 1u);
}

namespace {

struct Aufruf {
    std::string was;
    std::size_t a = 0, b = 0;
    bool operator==(const Aufruf&) const = default;
};

struct Leiste {
    LKReiterleiste w{1};
    std::vector<Aufruf> aufrufe;
    Leiste() {
        w.resize(400, LKReiterleiste::HOEHE);
        Handler h;
        h.neu = [this](int s) { aufrufe.push_back({"neu", static_cast<std::size_t>(s)}); };
        h.wechseln = [this](int, std::size_t i) { aufrufe.push_back({"wechseln", i}); };
        h.schliessen = [this](int, std::size_t i) { aufrufe.push_back({"schliessen", i}); };
        h.verschieben = [this](int, std::size_t v, std::size_t n) {
            aufrufe.push_back({"verschieben", v, n});
            // the controller moves the tab and hands the titles back
            auto t = w.titel();
            auto x = t[v];
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(v));
            t.insert(t.begin() + static_cast<std::ptrdiff_t>(n), x);
            w.setzen(t, w.aktueller(), true);
        };
        h.fokus = [this](int s) { aufrufe.push_back({"fokus", static_cast<std::size_t>(s)}); };
        w.handler_setzen(h);
        w.setzen({"eins", "zwei", "drei"}, 0, true);
    }
    QPoint mitte(std::size_t i) const {
        const auto r = w.felder()[i].rahmen;
        return QPoint(static_cast<int>(r.x + 10), 12);
    }
    QPoint kreuz(std::size_t i) const {
        const auto s = *w.felder()[i].schliessen;
        return QPoint(static_cast<int>(s.x + 7), static_cast<int>(s.y + 7));
    }
};

void ziehen(QWidget* w, QPoint p, Qt::MouseButtons knoepfe = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, knoepfe, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(Reiterleiste, KlickWechseltUndSchliessenBrauchtBeideEnden) {
    Leiste l;
    QTest::mouseClick(&l.w, Qt::LeftButton, {}, l.mitte(1));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"wechseln", 1}, {"fokus", 1}}));

    l.aufrufe.clear();
    QTest::mouseClick(&l.w, Qt::LeftButton, {}, l.kreuz(2));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"schliessen", 2}}));

    // press on the close box, release on the body: nothing
    l.aufrufe.clear();
    QTest::mousePress(&l.w, Qt::LeftButton, {}, l.kreuz(2));
    QTest::mouseRelease(&l.w, Qt::LeftButton, {}, l.mitte(2));
    EXPECT_TRUE(l.aufrufe.empty());

    // press on the body, release on the close box: switch
    QTest::mousePress(&l.w, Qt::LeftButton, {}, l.mitte(2));
    QTest::mouseRelease(&l.w, Qt::LeftButton, {}, l.kreuz(2));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"wechseln", 2}, {"fokus", 1}}));

    // press on one tab, release on another: nothing
    l.aufrufe.clear();
    QTest::mousePress(&l.w, Qt::LeftButton, {}, l.mitte(0));
    QTest::mouseRelease(&l.w, Qt::LeftButton, {}, l.mitte(1));
    EXPECT_TRUE(l.aufrufe.empty());

    // the "+" button
    const auto plus = plus_feld(l.w.felder(), l.w.height());
    QTest::mouseClick(&l.w, Qt::LeftButton, {}, QPoint(static_cast<int>(plus.x + 12), 12));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"neu", 1}, {"fokus", 1}}));
}

TEST(Reiterleiste, ZiehenAbVierPunkten) {
    Leiste l;
    const auto start = l.mitte(0);
    QTest::mousePress(&l.w, Qt::LeftButton, {}, start);
    ziehen(&l.w, start + QPoint(3, 0));  // below the threshold: still a click
    QTest::mouseRelease(&l.w, Qt::LeftButton, {}, start + QPoint(3, 0));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"wechseln", 0}, {"fokus", 1}}));

    l.aufrufe.clear();
    QTest::mousePress(&l.w, Qt::LeftButton, {}, start);
    ziehen(&l.w, QPoint(399, 12));  // to the far right: the last position
    QTest::mouseRelease(&l.w, Qt::LeftButton, {}, QPoint(399, 12));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"verschieben", 0, 2}, {"fokus", 1}}));
    EXPECT_EQ(l.w.titel(), (std::vector<std::string>{"zwei", "drei", "eins"}));

    // a press on a close box never drags
    l.aufrufe.clear();
    QTest::mousePress(&l.w, Qt::LeftButton, {}, l.kreuz(2));
    ziehen(&l.w, QPoint(1, 12));
    QTest::mouseRelease(&l.w, Qt::LeftButton, {}, QPoint(1, 12));
    EXPECT_TRUE(l.aufrufe.empty());
}

TEST(Reiterleiste, SchwebenUndEinzelnerReiter) {
    Leiste l;
    ziehen(&l.w, l.mitte(1), Qt::NoButton);
    EXPECT_EQ(l.w.schwebend(), 1u);
    ziehen(&l.w, QPoint(399, 12), Qt::NoButton);
    EXPECT_FALSE(l.w.schwebend());
    ziehen(&l.w, l.mitte(2), Qt::NoButton);
    EXPECT_EQ(l.w.schwebend(), 2u);
    QEvent weg(QEvent::Leave);
    QApplication::sendEvent(&l.w, &weg);
    EXPECT_FALSE(l.w.schwebend());
    l.w.setzen({"allein"}, 0, false);
    EXPECT_FALSE(l.w.felder()[0].schliessen);
    l.w.grab();  // drawing must not trip over anything
}

// Tabs that do not fit become narrower, down to their least width; more than that scroll, with "+" and the
// arrows kept at the right end and the current tab always whole in view.
TEST(Reiterleiste, VieleReiterBleibenErreichbar) {
    const double breite = 797;
    // fits as it is: the laid-out bar is the plain one
    auto l = anordnen({40, 40, 40}, 24, breite, 2, 0, true, 100);
    EXPECT_EQ(l.felder[2].rahmen, felder({40, 40, 40}, 24)[2].rahmen);
    EXPECT_FALSE(l.links);
    EXPECT_FALSE(l.gekuerzt);

    // six long titles: narrower tabs, all in view, "+" behind the last one and inside the bar
    l = anordnen(std::vector<double>(6, 150), 24, breite, 5, 0, true, 100);
    EXPECT_TRUE(l.gekuerzt);
    EXPECT_FALSE(l.links);
    for (const auto& f : l.felder) {
        EXPECT_GE(f.rahmen.w, 100) << "narrowed no further than readable";
        EXPECT_EQ(f.rahmen.w, std::floor(f.rahmen.w));
        EXPECT_LE(f.rahmen.rechts(), l.plus.x);
    }
    EXPECT_LE(l.plus.rechts(), breite);
    EXPECT_EQ(l.felder[5].schliessen->x, l.felder[5].rahmen.rechts() - 18);
    EXPECT_EQ(l.felder[0].rahmen.x, 6);

    // fifteen and thirty tabs: the strip scrolls to the current tab, wherever it is
    for (std::size_t n : {15u, 30u}) {
        std::vector<double> t(n, 120);
        for (std::size_t aktuell : {std::size_t{0}, n / 2, n - 1}) {
            SCOPED_TRACE(n * 100 + aktuell);
            l = anordnen(t, 24, breite, aktuell, 0, true, 100);
            ASSERT_TRUE(l.links && l.rechts);
            EXPECT_LE(l.plus.rechts(), breite);
            EXPECT_LE(l.links->rechts(), l.rechts->x);
            EXPECT_LE(l.rechts->rechts(), l.plus.x);
            const auto& a = l.felder[aktuell].rahmen;
            EXPECT_EQ(a.w, 100);
            EXPECT_GE(a.x, 0);
            EXPECT_LE(a.rechts(), l.sicht_ende);
            EXPECT_EQ(treffer(l, a.x + a.w / 2, 12)->index, aktuell);
            EXPECT_FALSE(treffer(l, l.sicht_ende + 1, 12)) << "no tab behind the arrows";
        }
        // scrolling stays within the strip
        EXPECT_EQ(anordnen(t, 24, breite, 0, -500, false, 100).versatz, 0);
        const auto ganz = anordnen(t, 24, breite, 0, 1e9, false, 100);
        EXPECT_EQ(ganz.versatz, ganz.hoechstens);
        EXPECT_LE(ganz.felder.back().rahmen.rechts(), ganz.sicht_ende);
    }
}

TEST(Reiterleiste, FuenfzehnReiterImFenster) {
    Leiste l;
    l.w.resize(797, LKReiterleiste::HOEHE);
    std::vector<std::string> titel;
    for (int i = 1; i <= 15; ++i) titel.push_back("Ordner Nummer " + std::to_string(i));
    l.w.setzen(titel, 14, true);
    l.aufrufe.clear();
    // the current (last) tab is in view and answers a click
    QTest::mouseClick(&l.w, Qt::LeftButton, {}, l.mitte(14));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"wechseln", 14}, {"fokus", 1}}));
    // "+" too
    l.aufrufe.clear();
    const auto lage = l.w.lage();
    ASSERT_LE(lage.plus.rechts(), 797);
    QTest::mouseClick(&l.w, Qt::LeftButton, {}, QPoint(static_cast<int>(lage.plus.x + 12), 12));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"neu", 1}, {"fokus", 1}}));
    // the left arrow scrolls back to the first tab
    l.aufrufe.clear();
    const double vorher = l.w.versatz();
    ASSERT_GT(vorher, 0);
    for (int i = 0; i < 40 && l.w.versatz() > 0; ++i)
        QTest::mouseClick(&l.w, Qt::LeftButton, {}, QPoint(static_cast<int>(lage.links->x + 8), 12));
    EXPECT_EQ(l.w.versatz(), 0);
    EXPECT_TRUE(l.aufrufe.empty()) << "the arrows only scroll";
    QTest::mouseClick(&l.w, Qt::LeftButton, {}, l.mitte(0));
    EXPECT_EQ(l.aufrufe, (std::vector<Aufruf>{{"wechseln", 0}, {"fokus", 1}}));
    l.w.grab();
}
