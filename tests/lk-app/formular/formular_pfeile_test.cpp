// The row arrows of the form, through the real form of an editor window: which arrows a body's rows get,
// what a click moves in the text (one undo step, every other byte unchanged), hover and pass-through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include "gemeinsam/formularfenster.h"
#include "lk-app/formular/bau.h"
#include "lk-app/formular/kommentarfeld.h"
#include "lk-app/formular/pfeile.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;
using yaml_formular::Pfeile;

std::vector<Pfeile*> pfeile(Formularfenster& w) { return w.alle<Pfeile>(); }

std::vector<std::pair<bool, bool>> freigaben(Formularfenster& w) {
    std::vector<std::pair<bool, bool>> v;
    for (auto* p : pfeile(w)) v.emplace_back(p->zustand().auf, p->zustand().ab);
    return v;
}

int blitze(Formularfenster& w) {
    int n = 0;
    for (auto* f : w.alle<QFrame>()) n += f->objectName() == QLatin1String(yaml_formular::VERSCHOBEN_NAME);
    return n;
}

void fensterzeiger(Formularfenster& w, QWidget* ort, QPoint p) {
    QWindow* fenster = w.e.windowHandle();
    QTest::mouseMove(fenster, fenster->mapFromGlobal(ort->mapToGlobal(p)));
    QApplication::processEvents();
}

TEST(FormularPfeile, WelcheZeilenWelchePfeile) {
    using F = std::vector<std::pair<bool, bool>>;
    struct Fall {
        const char* name;
        const char* datei;
        std::string text;
        yaml_baum::Pfad abschnitt;
        F erwartet;
        bool nur_lesen = false;
    };
    const std::vector<Fall> faelle = {
        // Two attributes and three elements: no move across the boundary.
        {"xml attribute", "e.xml", "<r>\n  <e a=\"1\" b=\"2\">\n    <c>1</c>\n    <d>2</d>\n    <f>3</f>\n  </e>\n</r>\n",
         pfad({"r", "e"}), F{{false, true}, {true, false}, {false, true}, {true, true}, {true, false}}},
        // A list item written with its first key on the dash line and a comment as second member.
        {"listeneintrag", "l.yaml", "l:\n  - name: a\n    # k\n    host: h\n    port: 1\n", pfad({"l", std::size_t{0}}),
         F{{false, false}, {false, true}, {true, true}, {true, false}}},
        {"objekttabelle", "t.yaml", "l:\n  - n: a\n  - n: b\n  - n: c\n", pfad({"l"}), F{{false, true}, {true, true}, {true, false}}},
        {"json", "j.json", "{\"a\": 1, \"b\": 2}\n", {}, F{{false, true}, {true, false}}},
        {"eine zeile", "e.yaml", "a: 1\n", {}, F{}},
        {"nur lesen", "r.yaml", "a: 1\nb: 2\n", {}, F{}, true},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Formularfenster w(f.datei, f.text, f.nur_lesen, f.abschnitt);
        EXPECT_EQ(freigaben(w), f.erwartet);
        for (auto* p : pfeile(w)) EXPECT_EQ(p->toolTip(), "Nach oben / nach unten verschieben (Alt+Strg+↑ / Alt+Strg+↓)");
    }
    {
        // The object table's arrows stand at x 10, the others at 2.
        Formularfenster t("t.yaml", "l:\n  - n: a\n  - n: b\n", false, pfad({"l"}));
        EXPECT_EQ(pfeile(t).at(0)->x(), 10);
        Formularfenster m("m.yaml", "a: 1\nb: 2\n");
        EXPECT_EQ(pfeile(m).at(0)->x(), 2);
    }
}

TEST(FormularPfeile, KlickVerschiebtInDerDatei) {
    struct Fall {
        const char* name;
        const char* datei;
        std::string text;
        yaml_baum::Pfad abschnitt;
        std::size_t zeile;
        int y;  // 5: the upper arrow, 10 and 15: the lower one
        std::string erwartet;
    };
    const std::string liste = "# vorn\nl:\n  - a\n  - b   # hinter b\n  - c\nz: 1\n";
    const std::vector<Fall> faelle = {
        {"yaml glied mit kommentar", "m.yaml", "a: 1\n# k\nb: 2\n", {}, 0, 15, "# k\na: 1\nb: 2\n"},
        {"yaml liste auf", "l.yaml", liste, pfad({"l"}), 2, 5, "# vorn\nl:\n  - a\n  - c\n  - b   # hinter b\nz: 1\n"},
        {"y 10 ist der untere", "l.yaml", liste, pfad({"l"}), 0, 10, "# vorn\nl:\n  - b   # hinter b\n  - a\n  - c\nz: 1\n"},
        {"json", "j.json", "{\n  \"a\": 1,\n  \"b\": [2, 3]\n}\n", {}, 0, 15, "{\n  \"b\": [2, 3],\n  \"a\": 1\n}\n"},
        {"xml", "x.xml", "<r>\n  <a>1</a>\n  <!-- b -->\n  <b>2</b>\n</r>\n", pfad({"r"}), 2, 5,
         "<r>\n  <a>1</a>\n  <b>2</b>\n  <!-- b -->\n</r>\n"},
        {"objekttabelle", "t.yaml", "l:\n  - n: a\n    m: 1\n  - n: b\n", pfad({"l"}), 1, 5, "l:\n  - n: b\n  - n: a\n    m: 1\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Formularfenster w(f.datei, f.text, false, f.abschnitt);
        ASSERT_LT(f.zeile, pfeile(w).size());
        EXPECT_EQ(blitze(w), 0);
        QTest::mouseClick(pfeile(w)[f.zeile], Qt::LeftButton, {}, QPoint(6, f.y));
        w.warten();
        EXPECT_EQ(w.text(), f.erwartet);
        // The moved row flashes once, at its new place; a rebuild for another reason does not flash it again.
        EXPECT_EQ(blitze(w), 1);
        w.f().bauen();
        EXPECT_EQ(blitze(w), 0);
        // One undo step takes it back.
        w.rueckgaengig_ist(f.text);
    }
}

TEST(FormularPfeile, GesperrteUndDanebenTunNichts) {
    const std::string text = "a: 1\nb: 2\n";
    Formularfenster w("m.yaml", text);
    const int schritte = w.schritte();
    auto p = pfeile(w);
    ASSERT_EQ(p.size(), 2u);
    // Row 0 up, the last row down: not drawn, not acting; beside the arrows (x 20, y 22): nothing.
    QTest::mouseClick(p[0], Qt::LeftButton, {}, QPoint(6, 5));
    QTest::mouseClick(p[1], Qt::LeftButton, {}, QPoint(6, 15));
    QTest::mouseClick(p[0], Qt::LeftButton, {}, QPoint(20, 15));
    QTest::mouseClick(p[0], Qt::LeftButton, {}, QPoint(6, 22));
    w.warten();
    EXPECT_EQ(w.text(), text);
    EXPECT_EQ(w.schritte(), schritte);
    // A disabled arrow leaves its place empty; an enabled one is drawn.
    const QImage bild = p[0]->grab().toImage();
    const QColor leer = bild.pixelColor(13, 19);
    EXPECT_EQ(bild.pixelColor(6, 7), leer);
    EXPECT_NE(bild.pixelColor(6, 13), leer);
}

// A press beside the arrows, though inside the arrows view's row, reaches the control underneath; on the
// arrow it moves the row.
TEST(FormularPfeile, DurchgriffZurZeile) {
    const std::string text = "a: x\nb: y\n";
    Formularfenster w("m.yaml", text);
    auto* feld = w.alle<QLineEdit>().at(0);
    auto* p = pfeile(w).at(0);
    ASSERT_TRUE(p->geometry().contains(feld->geometry().center()));
    w.fensterklick(feld, feld->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), feld);
    EXPECT_EQ(w.text(), text);
    w.fensterklick(p, QPoint(6, 14));
    EXPECT_EQ(w.text(), "b: y\na: x\n");
}

// Hover: faint arrows, clearer over the row, the accent colour on the arrow under the pointer; one redraw
// per change of zone.
TEST(FormularPfeile, ZeigerUeberDerZeile) {
    Formularfenster w("l.yaml", "l:\n  - a\n  - b\n  - c\n", false, pfad({"l"}));
    auto* p = pfeile(w).at(1);
    const QColor tertiaer = yaml_formular::ton(yaml_formular::Ton::Tertiaer);
    const QColor sekundaer = yaml_formular::ton(yaml_formular::Ton::Sekundaer);
    const QColor akzent = QApplication::palette().color(QPalette::Highlight);
    EXPECT_EQ(p->farbe(1), tertiaer);
    EXPECT_EQ(p->farbe(2), tertiaer);

    fensterzeiger(w, p, QPoint(100, 8));  // over the row, beside the arrows
    EXPECT_TRUE(p->zustand().schwebt);
    EXPECT_EQ(p->zustand().zone, 0);
    EXPECT_EQ(p->farbe(1), sekundaer);
    const int n = p->neu_gezeichnet();

    fensterzeiger(w, p, QPoint(6, 5));
    fensterzeiger(w, p, QPoint(7, 6));
    EXPECT_EQ(p->zustand().zone, 1);
    EXPECT_EQ(p->farbe(1), akzent);
    EXPECT_EQ(p->farbe(2), sekundaer);
    EXPECT_EQ(p->neu_gezeichnet(), n + 1);

    fensterzeiger(w, p, QPoint(6, 12));
    fensterzeiger(w, p, QPoint(5, 13));
    EXPECT_EQ(p->zustand().zone, 2);
    EXPECT_EQ(p->farbe(2), akzent);
    EXPECT_EQ(p->neu_gezeichnet(), n + 2);

    // Over the next row: this one is faint again, that one hovered.
    auto* q = pfeile(w).at(2);
    fensterzeiger(w, q, QPoint(100, 8));
    EXPECT_FALSE(p->zustand().schwebt);
    EXPECT_EQ(p->farbe(1), tertiaer);
    EXPECT_TRUE(q->zustand().schwebt);
}

}  // namespace

namespace {

// A value being typed is written before the move, into its own item; a move whose members changed by that
// write (an emptied comment above) is stale and moves nothing.
TEST(FormularPfeile, OffenesFeldZuerst) {
    {
        Formularfenster w("l.yaml", "l:\n  - a\n  - b\n", false, pfad({"l"}));
        auto* feld = w.alle<QLineEdit>().at(0);
        feld->setFocus();
        QApplication::processEvents();
        feld->setText("x");
        feld->setModified(true);
        QTest::mouseClick(pfeile(w).at(0), Qt::LeftButton, {}, QPoint(6, 15));
        w.warten();
        EXPECT_EQ(w.text(), "l:\n  - b\n  - x\n");
    }
    {
        Formularfenster w("m.yaml", "# weg\na: 1\nb: 2\nc: 3\n");
        auto* k = w.alle<yaml_formular::Kommentarfeld>().at(0);
        k->setFocus();
        QApplication::processEvents();
        k->selectAll();
        QTest::keyClick(k, Qt::Key_Delete);
        // The lower arrow of "a": the press ends the comment field first, which removes the block.
        w.fensterklick(pfeile(w).at(1), QPoint(6, 15));
        EXPECT_EQ(w.text(), "a: 1\nb: 2\nc: 3\n");
    }
}

}  // namespace
