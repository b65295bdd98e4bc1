#include <gtest/gtest.h>

#include <QTest>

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
