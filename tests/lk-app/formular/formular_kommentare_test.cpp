// Comment rows of the form and their handlers, through the real form of an editor window: every edit must
// read back as the same data with only the comment changed, every byte outside the comment unchanged, as
// one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <cmath>
#include <functional>

#include "gemeinsam/formularfenster.h"
#include "lk-app/formular/kommentarfeld.h"
#include "lk-app/formular/yaml_formular_baum.h"

namespace {

using lktest::Formularfenster;
using lktest::pfad;
using yaml_formular::Kommentarfeld;
using yaml_formular::Zweck;

std::vector<Kommentarfeld*> kommentare(Formularfenster& w) {
    std::vector<Kommentarfeld*> v;
    yaml_formular::kommentarfelder(w.f().ansicht(), [&](QWidget* x) { v.push_back(dynamic_cast<Kommentarfeld*>(x)); });
    return v;
}

QLabel* zeichen_links_von(Formularfenster& w, QWidget* feld) {
    for (auto* l : w.alle<QLabel>())
        if (l->toolTip() == QStringLiteral("Kommentar") && l->geometry().top() == feld->geometry().top() + 3 &&
            l->geometry().right() < feld->geometry().left())
            return l;
    return nullptr;
}

// Types into a comment field and ends its editing by leaving it with Tab.
void eingeben(Formularfenster& w, Kommentarfeld* k, const QString& text) {
    k->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), k);
    k->selectAll();
    if (text.isEmpty()) QTest::keyClick(k, Qt::Key_Delete);
    else k->insertPlainText(text);
    QTest::keyClick(k, Qt::Key_Tab);
    w.warten();
}

constexpr std::string_view YAML = "# Kopf\n\na: 1   # hinter a\n# alt\n#   zwei\n# drei\nb: 2\n#\nc: 3\n";

TEST(FormularKommentare, ZeilenMasseUndFormate) {
    {
        Formularfenster w("k.yaml", YAML);
        const auto k = kommentare(w);
        ASSERT_EQ(k.size(), 3u);
        EXPECT_EQ(k[0]->text(), "Kopf");
        EXPECT_EQ(k[1]->text(), "alt\n  zwei\ndrei");
        EXPECT_EQ(k[2]->text(), "");
        // Three lines are two lines of the field's font (each line whole pixels high) taller than one (also an
        // empty comment).
        EXPECT_NEAR(k[1]->height() - k[2]->height(), 2 * std::ceil(QFontMetricsF(k[1]->font()).lineSpacing()), 1.0);
        EXPECT_EQ(k[0]->placeholderText(), "Kommentar");
        const auto* mark = zeichen_links_von(w, k[1]);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->text(), "#");
        EXPECT_EQ(mark->width(), 14);
        // One field and one "×" per comment, the field's member index in its record.
        EXPECT_EQ(w.alle<QToolButton>(Zweck::Kommentar).size(), 3u);
        EXPECT_EQ(w.f().feld_von(k[1])->glied, 2u);
        EXPECT_EQ(w.f().feld_von(k[1])->text, "alt\n  zwei\ndrei");
        EXPECT_EQ(w.alle<QPushButton>(Zweck::KommentarNeu).size(), 1u);
        // The mapping's rows have arrows, so the rows are indented by 14.
        EXPECT_EQ(mark->x(), 30);
    }
    {
        const std::string xml = "<r>\n  <!-- eins -->\n  <a>1</a>\n  <b>2</b>\n</r>\n";
        Formularfenster w("k.xml", xml, false, pfad({"r"}));
        const auto k = kommentare(w);
        ASSERT_EQ(k.size(), 1u);
        EXPECT_EQ(k[0]->text(), "eins");
        const auto* mark = zeichen_links_von(w, k[0]);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->text(), "<!--");
        EXPECT_EQ(mark->width(), 34);
        // 20 narrower than the field of a "#" comment at the same indentation.
        Formularfenster y("k.yaml", "# eins\na: 1\nb: 2\n");
        EXPECT_EQ(kommentare(y).at(0)->width() - k[0]->width(), 20);
    }
    {
        // Read-only: the text can be selected, not edited; no "×", no add button; not in the Tab ring.
        Formularfenster w("r.yaml", YAML, true);
        const auto k = kommentare(w);
        ASSERT_EQ(k.size(), 3u);
        EXPECT_TRUE(k[0]->isReadOnly());
        EXPECT_TRUE(k[0]->isEnabled());
        EXPECT_TRUE(w.alle<QToolButton>(Zweck::Kommentar).empty());
        EXPECT_TRUE(w.alle<QPushButton>(Zweck::KommentarNeu).empty());
    }
    {
        // JSON has no comments: neither rows nor the add button.
        Formularfenster w("k.json", "{\n  \"a\": 1,\n  \"b\": [1, 2]\n}\n");
        EXPECT_TRUE(kommentare(w).empty());
        EXPECT_TRUE(w.alle<QPushButton>(Zweck::KommentarNeu).empty());
    }
}

// Every comment shows whole: the field is as high as the lines its own layout wraps the text into, in the
// metrics of its font, and no line runs past its right edge (a long word breaks too).
TEST(FormularKommentare, FelderZeigenIhrenTextGanz) {
    const std::string satz = "Ein langer Kommentar, der in der Breite des Feldes mehrmals umbrechen muss, weil er so lang ist.";
    const std::string wort(160, 'x');
    // Eight sentences take many lines in any font: a height reckoned for too wide a line comes out a line short.
    std::string absatz = satz;
    for (int i = 0; i < 7; ++i) absatz += " " + satz;
    const std::string yaml = "# Kurz\na: 1\n# eins\n# zwei\n# drei\nb: 2\n#\nc: 3\n# " + absatz + "\nd: 4\n# " + wort + "\ne: 5\n";
    Formularfenster w("k.yaml", yaml);
    w.warten();
    const auto k = kommentare(w);
    ASSERT_EQ(k.size(), 5u);
    const bool umbrochen[] = {false, false, false, true, true};  // wider than the field in any font
    for (std::size_t i = 0; i < k.size(); ++i) {
        SCOPED_TRACE(i);
        QTextDocument* d = k[i]->document();
        const qreal rand = d->documentMargin();
        const qreal breite = k[i]->viewport()->width() - 2 * rand;
        // Each line of the text needs at least as many lines as its characters are wide in the field's font over
        // the field's width (blanks left out: one where a line breaks takes no room).
        const QFontMetricsF m(k[i]->font());
        std::size_t mindestens = 0;
        for (const QString& absatz : k[i]->toPlainText().split('\n'))
            mindestens += static_cast<std::size_t>(std::max(1.0, std::ceil(m.horizontalAdvance(QString(absatz).remove(' ')) / breite)));
        if (umbrochen[i]) ASSERT_GE(mindestens, 2u) << "the text fits the field's width: nothing to break";
        qreal hoehe = 0;
        std::size_t zeilen = 0;
        for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
            d->documentLayout()->blockBoundingRect(b);
            for (int z = 0; z < b.layout()->lineCount(); ++z) {
                const QTextLine l = b.layout()->lineAt(z);
                EXPECT_LE(l.naturalTextWidth(), breite + 0.5);
                hoehe += l.height();
                ++zeilen;
            }
        }
        EXPECT_GE(zeilen, mindestens);
        const qreal zeile = QFontMetricsF(k[i]->font()).lineSpacing();
        EXPECT_GE(k[i]->viewport()->height() + 0.5, hoehe + 2 * rand);
        EXPECT_LT(k[i]->viewport()->height(), hoehe + 2 * rand + zeile);
        // The next row begins below the field.
        if (i + 1 < k.size()) {
            EXPECT_GT(k[i + 1]->y(), k[i]->geometry().bottom());
        }
    }
}

// A comment field takes the width the form has, its remove button beside it at the right margin, so a
// line of the settings file shows as one line in a wide window.
TEST(FormularKommentare, FeldNimmtDieBreiteDerSeite) {
    const std::string zeile = "#rrggbb oder vorlage (aus der gewählten Vorlage). Vorlagen: macos (Farben des";
    Formularfenster w("k.yaml", "# " + zeile + "\na: 1\n");
    for (const int fensterbreite : {900, 1400}) {
        SCOPED_TRACE(fensterbreite);
        w.e.resize(fensterbreite, 700);
        w.warten();
        w.f().bauen();
        w.warten();
        const auto k = kommentare(w);
        ASSERT_EQ(k.size(), 1u);
        const auto weg = w.alle<QToolButton>(Zweck::Kommentar);
        ASSERT_EQ(weg.size(), 1u);
        const int seite = w.f().ansicht()->width();
        EXPECT_EQ(weg[0]->geometry().right() + 1, seite - 16);
        EXPECT_EQ(weg[0]->x(), k[0]->geometry().right() + 1 + 4);
        if (fensterbreite > 1000) {
            QTextDocument* d = k[0]->document();
            d->documentLayout()->blockBoundingRect(d->begin());
            EXPECT_EQ(d->begin().layout()->lineCount(), 1);
        }
    }
}

struct Fall {
    const char* name;
    const char* datei;
    std::string text;
    yaml_baum::Pfad abschnitt;
    std::function<void(Formularfenster&)> tun;
    std::string erwartet;
    std::string status;  // the status line afterwards, when it matters
};

void setzen(Formularfenster& w, std::size_t i, const char* text) {
    const auto k = kommentare(w);
    ASSERT_LT(i, k.size());
    eingeben(w, k[i], QString::fromUtf8(text));
}

void entfernen(Formularfenster& w, std::size_t i) {
    const auto x = w.alle<QToolButton>(Zweck::Kommentar);
    ASSERT_LT(i, x.size());
    x[i]->click();
    w.warten();
}

void neu(Formularfenster& w) {
    const auto k = w.alle<QPushButton>(Zweck::KommentarNeu);
    ASSERT_EQ(k.size(), 1u);
    k[0]->click();
    w.warten();
    // The keyboard goes into the new comment, the section's last one.
    const auto felder = kommentare(w);
    ASSERT_FALSE(felder.empty());
    EXPECT_EQ(QApplication::focusWidget(), felder.back());
    EXPECT_EQ(felder.back()->text(), "");
}

TEST(FormularKommentare, BearbeitenInAllenFormaten) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<r a=\"1\">\n  <!-- eins -->\n  <x>1</x>\n  <!-- zwei\n       Zeilen -->\n  <y>2</y>\n</r>\n";
    const std::string liste = "l:\n  - a   # bleibt\n  # über b\n  - b\n";
    const std::vector<Fall> faelle = {
        {"yaml setzen", "k.yaml", std::string(YAML), {}, [](auto& w) { setzen(w, 1, "neu\n  eingerückt"); },
         "# Kopf\n\na: 1   # hinter a\n# neu\n#   eingerückt\nb: 2\n#\nc: 3\n", ""},
        {"yaml leeren entfernt", "k.yaml", std::string(YAML), {}, [](auto& w) { setzen(w, 1, ""); },
         "# Kopf\n\na: 1   # hinter a\nb: 2\n#\nc: 3\n", ""},
        {"yaml ×", "k.yaml", std::string(YAML), {}, [](auto& w) { entfernen(w, 2); },
         "# Kopf\n\na: 1   # hinter a\n# alt\n#   zwei\n# drei\nb: 2\nc: 3\n", ""},
        {"yaml hinzufügen", "k.yaml", std::string(YAML), {}, neu, std::string(YAML) + "#\n", ""},
        {"yaml -- bleibt", "k.yaml", std::string(YAML), {}, [](auto& w) { setzen(w, 0, "a -- b"); },
         "# a -- b\n\na: 1   # hinter a\n# alt\n#   zwei\n# drei\nb: 2\n#\nc: 3\n", ""},
        {"yaml liste setzen", "l.yaml", liste, pfad({"l"}), [](auto& w) { setzen(w, 0, "vor b"); },
         "l:\n  - a   # bleibt\n  # vor b\n  - b\n", ""},
        {"yaml liste hinzufügen", "l.yaml", liste, pfad({"l"}), neu, liste + "  #\n", ""},
        {"xml setzen mit --", "k.xml", xml, pfad({"r"}), [](auto& w) { setzen(w, 0, "a--b"); },
         "<?xml version=\"1.0\"?>\n<r a=\"1\">\n  <!-- a- -b -->\n  <x>1</x>\n  <!-- zwei\n       Zeilen -->\n  <y>2</y>\n</r>\n",
         "„--“ ist in XML-Kommentaren nicht erlaubt; geschrieben als „- -“."},
        {"xml mehrzeilig", "k.xml", xml, pfad({"r"}), [](auto& w) { setzen(w, 1, "drei\nneue\nZeilen"); },
         "<?xml version=\"1.0\"?>\n<r a=\"1\">\n  <!-- eins -->\n  <x>1</x>\n  <!-- drei\n       neue\n       Zeilen -->\n  <y>2</y>\n</r>\n",
         ""},
        {"xml ×", "k.xml", xml, pfad({"r"}), [](auto& w) { entfernen(w, 0); },
         "<?xml version=\"1.0\"?>\n<r a=\"1\">\n  <x>1</x>\n  <!-- zwei\n       Zeilen -->\n  <y>2</y>\n</r>\n", ""},
        {"xml hinzufügen", "k.xml", xml, pfad({"r"}), neu,
         "<?xml version=\"1.0\"?>\n<r a=\"1\">\n  <!-- eins -->\n  <x>1</x>\n  <!-- zwei\n       Zeilen -->\n  <y>2</y>\n  <!--  -->\n</r>\n", ""},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Formularfenster w(fall.datei, fall.text, false, fall.abschnitt);
        w.e.melden_status("");
        fall.tun(w);
        EXPECT_EQ(w.text(), fall.erwartet);
        if (!fall.status.empty()) EXPECT_EQ(w.e.status(), fall.status);
        else EXPECT_EQ(w.e.status().find("XML-Kommentaren"), std::string::npos);
        // One undo step takes it back.
        w.rueckgaengig_ist(fall.text);
    }
}

// Ending a comment field without a change writes nothing and adds no undo step; Return ends the editing
// too, Shift+Return begins a new line.
TEST(FormularKommentare, EndeOhneAenderungUndReturn) {
    Formularfenster w("k.yaml", YAML);
    const int schritte = w.schritte();
    auto k = kommentare(w);
    k[0]->setFocus();
    QApplication::processEvents();
    QTest::keyClick(k[0], Qt::Key_Tab);
    w.warten();
    EXPECT_EQ(w.text(), YAML);
    EXPECT_EQ(w.schritte(), schritte);

    k = kommentare(w);
    k[0]->setFocus();
    k[0]->moveCursor(QTextCursor::End);
    QTest::keyClicks(k[0], "X");
    QTest::keyClick(k[0], Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(k[0], "Y");
    EXPECT_EQ(w.text(), YAML);
    QTest::keyClick(k[0], Qt::Key_Return);
    w.warten();
    EXPECT_EQ(w.text(), "# KopfX\n# Y\n\na: 1   # hinter a\n# alt\n#   zwei\n# drei\nb: 2\n#\nc: 3\n");
    // The keyboard stays in that comment's field after the rebuild.
    auto* fokus = dynamic_cast<Kommentarfeld*>(QApplication::focusWidget());
    ASSERT_NE(fokus, nullptr);
    EXPECT_EQ(w.f().feld_von(fokus)->glied, 0u);
    EXPECT_EQ(fokus->text(), "KopfX\nY");
    w.rueckgaengig_ist(std::string(YAML));
}

// A comment being typed survives a rebuild the user did not start; another action writes it first.
TEST(FormularKommentare, GetipptesUeberlebtUndWirdZuerstGeschrieben) {
    Formularfenster w("k.yaml", YAML);
    auto* k = kommentare(w)[1];
    k->setFocus();
    QApplication::processEvents();
    k->selectAll();
    QTest::keyClicks(k, "halb");
    w.f().bauen();
    auto* neu = kommentare(w)[1];
    ASSERT_NE(neu, k);
    EXPECT_EQ(neu->text(), "halb");
    EXPECT_EQ(QApplication::focusWidget(), neu);
    EXPECT_EQ(w.text(), YAML);
    // The remove button of another comment: the open one is written first, then the other goes.
    w.alle<QToolButton>(Zweck::Kommentar)[2]->click();
    w.warten();
    EXPECT_EQ(w.text(), "# Kopf\n\na: 1   # hinter a\n# halb\nb: 2\nc: 3\n");
    // Two edits, two undo steps.
    w.rueckgaengig_ist("# Kopf\n\na: 1   # hinter a\n# halb\nb: 2\n#\nc: 3\n");
    w.rueckgaengig_ist(std::string(YAML));
}

// An emptied open comment above goes first; the "×" clicked below still removes its own comment, the one
// that moved up by one member, and nothing else.
TEST(FormularKommentare, EntfernenNachGeleertemDarueber) {
    Formularfenster w("k.yaml", YAML);
    auto* k = kommentare(w)[0];
    k->setFocus();
    QApplication::processEvents();
    k->selectAll();
    QTest::keyClick(k, Qt::Key_Delete);
    auto* x = w.alle<QToolButton>(Zweck::Kommentar)[1];
    w.fensterklick(x, x->rect().center());
    EXPECT_EQ(w.text(), "\na: 1   # hinter a\nb: 2\n#\nc: 3\n");
}

}  // namespace
