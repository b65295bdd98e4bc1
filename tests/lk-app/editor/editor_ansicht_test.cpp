// The commands that act per view of the editor window: undo and redo of the form and the table, the line
// numbers, search and replace in the table, and the position display of the form.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include "gemeinsam/formularfenster.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/csv_modus.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editorrolle.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/formular/feld.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

using editor::Editor;
using lktest::Formularfenster;
using lktest::pfad;
using Ansicht = editor::Editor::Ansicht;

QAction* punkt(Editor& e, const QString& titel) {
    for (QAction* m : e.menuBar()->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == titel) return a;
    return nullptr;
}

// The menu bar of the editor process; items are checked while their menu is open.
struct Menue {
    QAction *widerrufen = nullptr, *wiederholen = nullptr, *nummern = nullptr;
    QMenu* bearbeiten = nullptr;
    explicit Menue(Editor& e) {
        editorrolle::menue_bauen(e, tasten::Belegung{});
        widerrufen = punkt(e, "Widerrufen");
        wiederholen = punkt(e, "Wiederholen");
        nummern = punkt(e, "Zeilennummern ein/aus");
        EXPECT_TRUE(widerrufen && wiederholen && nummern);
        bearbeiten = widerrufen ? qobject_cast<QMenu*>(widerrufen->parent()) : nullptr;
    }
    // Whether undo and redo are enabled in the open menu.
    std::pair<bool, bool> frei() {
        emit bearbeiten->aboutToShow();
        const std::pair<bool, bool> r{widerrufen->isEnabled(), wiederholen->isEnabled()};
        emit bearbeiten->aboutToHide();
        return r;
    }
};

// The editor's stored choices these tests change go back to their defaults afterwards.
struct Zustand {
    ~Zustand() {
        yaml_formular::zustand_setzen("formular", "ja");
        yaml_formular::zustand_setzen("zeilennummern", "ja");
    }
};

void ans_ende_tippen(Editor& e, const QString& text) {
    QTextCursor c = e.textfeld()->textCursor();
    c.movePosition(QTextCursor::End);
    e.textfeld()->setTextCursor(c);
    QTest::keyClicks(e.textfeld(), text);
}

// --- Form history --------------------------------------------------------------------------------------

TEST(EditorAnsicht, FormularHatSeinenEigenenVerlauf) {
    Zustand zustand;
    yaml_formular::zustand_setzen("formular", "nein");
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("a.yaml", "a: 1\n").string(), false));
    Menue m(e);
    EXPECT_EQ(e.ansicht_jetzt(), Ansicht::text);
    // Typed in the text view, then the form: its history is empty, undo changes nothing.
    ans_ende_tippen(e, "b: 2");
    const std::string getippt = "a: 1\nb: 2";
    ASSERT_EQ(e.text_jetzt(), getippt);
    e.ansicht_setzen(true);
    ASSERT_EQ(e.ansicht_jetzt(), Ansicht::formular);
    EXPECT_EQ(m.frei(), (std::pair{false, false}));
    EXPECT_FALSE(e.verlauf(true));
    m.widerrufen->trigger();
    m.wiederholen->trigger();
    EXPECT_EQ(e.text_jetzt(), getippt);

    // Two changes of the form: each one step back and forth, the menu following the stacks.
    ASSERT_TRUE(e.anwenden(std::string("a: 1\nb: 3\n")));
    ASSERT_TRUE(e.anwenden(std::string("a: 4\nb: 3\n")));
    EXPECT_TRUE(e.anwenden(std::string("a: 4\nb: 3\n")));  // the same text is no step
    EXPECT_EQ(m.frei(), (std::pair{true, false}));
    m.widerrufen->trigger();
    EXPECT_EQ(e.text_jetzt(), "a: 1\nb: 3\n");
    EXPECT_EQ(m.frei(), (std::pair{true, true}));
    m.widerrufen->trigger();
    EXPECT_EQ(e.text_jetzt(), getippt);
    EXPECT_EQ(m.frei(), (std::pair{false, true}));
    m.widerrufen->trigger();  // nothing left: a beep
    EXPECT_EQ(e.text_jetzt(), getippt);
    m.wiederholen->trigger();
    EXPECT_TRUE(e.verlauf(false));
    EXPECT_EQ(e.text_jetzt(), "a: 4\nb: 3\n");
    EXPECT_FALSE(e.verlauf(false));
    EXPECT_EQ(e.text_jetzt(), "a: 4\nb: 3\n");
    // The form follows the text it was given back.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_TRUE(e.formular_an());

    // A change of the form after an undo starts a new line of history.
    ASSERT_TRUE(e.verlauf(true));
    ASSERT_TRUE(e.anwenden(std::string("a: 5\nb: 3\n")));
    EXPECT_FALSE(e.verlauf_moeglich(false));
    EXPECT_TRUE(e.verlauf_moeglich(true));

    // Typing in the text view empties both stacks.
    e.ansicht_setzen(false);
    ASSERT_TRUE(e.verlauf_moeglich(true));
    ans_ende_tippen(e, "c: 6");
    EXPECT_FALSE(e.verlauf_moeglich(true));
    EXPECT_FALSE(e.verlauf_moeglich(false));
}

TEST(EditorAnsicht, VerlaufGehtMitDemText) {
    Zustand zustand;
    yaml_formular::zustand_setzen("formular", "ja");
    Formularfenster w("a.yaml", "a: 1\n");
    ASSERT_TRUE(w.e.anwenden(std::string("a: 2\n")));
    ASSERT_TRUE(w.e.verlauf(true));
    ASSERT_TRUE(w.e.verlauf_moeglich(false));
    // Another text opened in the window brings no history of its own.
    ASSERT_TRUE(w.e.oeffnen(w.o.datei("b.yaml", "b: 1\n").string(), false));
    EXPECT_FALSE(w.e.verlauf_moeglich(true));
    EXPECT_FALSE(w.e.verlauf_moeglich(false));
    EXPECT_FALSE(w.e.verlauf(true));
    EXPECT_EQ(w.text(), "b: 1\n");
}

// The table's edits are undone through the text's own undo; the form's history stays out of it.
TEST(EditorAnsicht, TabelleWiderruftImText) {
    Zustand zustand;
    yaml_formular::zustand_setzen("formular", "ja");
    lktest::TestOrdner o;
    Editor e;
    ASSERT_TRUE(e.oeffnen(o.datei("t.csv", "Name,Ort\nAnna,Köln\n").string(), false));
    Menue m(e);
    ASSERT_EQ(e.ansicht_jetzt(), Ansicht::tabelle);
    EXPECT_EQ(m.frei(), (std::pair{false, false}));
    e.csv().setzen(1, 1, "Bonn");
    ASSERT_EQ(e.text_jetzt(), "Name,Ort\nAnna,Bonn\n");
    EXPECT_FALSE(e.verlauf_moeglich(true));
    EXPECT_EQ(m.frei(), (std::pair{true, false}));
    m.widerrufen->trigger();
    EXPECT_EQ(e.text_jetzt(), "Name,Ort\nAnna,Köln\n");
    EXPECT_EQ(m.frei(), (std::pair{false, true}));
    m.widerrufen->trigger();  // nothing left: a beep
    EXPECT_EQ(e.text_jetzt(), "Name,Ort\nAnna,Köln\n");
    m.wiederholen->trigger();
    EXPECT_EQ(e.text_jetzt(), "Name,Ort\nAnna,Bonn\n");
}

// The value field of a path on the form's page.
QLineEdit* wertfeld(Formularfenster& w, const yaml_baum::Pfad& pfad) {
    for (QLineEdit* l : w.alle<QLineEdit>(yaml_formular::Zweck::Wert))
        if (w.f().feld_von(l)->pfad == pfad) return l;
    return nullptr;
}

// Strg+Z and Umschalt+Strg+Z typed into a field of the form: typing not applied yet goes back in the field
// first; an applied change is undone and redone in the text, with the focus still in that field.
TEST(EditorAnsicht, TastenImFormularfeldWiderrufenDieAenderung) {
    Zustand zustand;
    yaml_formular::zustand_setzen("formular", "ja");
    using yaml_baum::Teil;
    const yaml_baum::Pfad a{Teil::schluessel("a")};
    Formularfenster w("a.yaml", "a: eins\nb: zwei\n");
    Menue m(w.e);
    QLineEdit* feld = wertfeld(w, a);
    ASSERT_NE(feld, nullptr);
    feld->setFocus();
    feld->selectAll();
    QTest::keyClicks(feld, "drei");
    QTest::keyClick(feld, Qt::Key_Return);
    w.warten();
    ASSERT_EQ(w.text(), "a: drei\nb: zwei\n");
    feld = wertfeld(w, a);
    ASSERT_NE(feld, nullptr);
    ASSERT_TRUE(feld->hasFocus());
    QTest::keyClick(feld, Qt::Key_Z, Qt::ControlModifier);
    w.warten();
    EXPECT_EQ(w.text(), "a: eins\nb: zwei\n");
    feld = wertfeld(w, a);
    ASSERT_NE(feld, nullptr);
    EXPECT_EQ(feld->text(), "eins");
    EXPECT_TRUE(feld->hasFocus());
    QTest::keyClick(feld, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    w.warten();
    EXPECT_EQ(w.text(), "a: drei\nb: zwei\n");
    feld = wertfeld(w, a);
    ASSERT_NE(feld, nullptr);
    EXPECT_EQ(feld->text(), "drei");

    // Typing not applied: the first Strg+Z takes it back in the field, the text stays; the next one undoes
    // the applied change.
    QTest::keyClick(feld, Qt::Key_End);
    QTest::keyClicks(feld, "x");
    ASSERT_EQ(feld->text(), "dreix");
    QTest::keyClick(feld, Qt::Key_Z, Qt::ControlModifier);
    w.warten();
    EXPECT_EQ(feld->text(), "drei");
    EXPECT_EQ(w.text(), "a: drei\nb: zwei\n");
    QTest::keyClick(feld, Qt::Key_Z, Qt::ControlModifier);
    w.warten();
    EXPECT_EQ(w.text(), "a: eins\nb: zwei\n");
}

// The same keys in a field of the table's row form undo and redo the table's change in the text, and the
// focused field shows the value the text holds then; typing not applied goes back in the field first.
TEST(EditorAnsicht, TastenImZeilenformfeldWiderrufenImText) {
    Zustand zustand;
    yaml_formular::zustand_setzen("formular", "ja");
    yaml_formular::zustand_setzen("csv_zeilenformular", "ja");
    lktest::TestOrdner o;
    Editor e;
    const std::string alt = "name,zahl\nAlpha,1\nBeta,2\n", neu = "name,zahl\nDelta,1\nBeta,2\n";
    ASSERT_TRUE(e.oeffnen(o.datei("t.csv", alt).string(), false));
    Menue m(e);
    e.resize(900, 600);
    e.show();
    QApplication::setActiveWindow(&e);
    ASSERT_EQ(e.ansicht_jetzt(), Ansicht::tabelle);
    QTableView* tabelle = e.csv().teile().tabelle;
    QTest::mouseClick(tabelle->viewport(), Qt::LeftButton, {}, tabelle->visualRect(tabelle->model()->index(0, 1)).center());
    ASSERT_TRUE(lktest::warten_bis([&] { return e.csv().formfelder().size() == 2; })) << e.csv().formfelder().size();
    auto* feld = qobject_cast<QLineEdit*>(e.csv().formfelder()[0]);
    ASSERT_NE(feld, nullptr);
    ASSERT_EQ(feld->text(), "Alpha");
    QTest::mouseClick(feld, Qt::LeftButton, {}, feld->rect().center());
    ASSERT_TRUE(feld->hasFocus());
    QTest::keyClick(feld, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(feld, "Delta");
    QTest::keyClick(feld, Qt::Key_Return);
    ASSERT_TRUE(lktest::warten_bis([&] { return e.text_jetzt() == neu; })) << e.text_jetzt();
    ASSERT_TRUE(feld->hasFocus());
    // Each step in the text shows in the field that has the focus.
    auto schritt = [&](Qt::KeyboardModifiers mods, const std::string& text, const QString& wert) {
        QTest::keyClick(e.focusWidget(), Qt::Key_Z, mods);
        ASSERT_TRUE(lktest::warten_bis([&] { return e.text_jetzt() == text; })) << e.text_jetzt();
        // The table follows the text once the key is handled, and the form with it.
        ASSERT_TRUE(lktest::warten_bis([&] {
            const auto& z = e.csv().tabelle().zeilen;
            return z.size() > 1 && !z[1].zellen.empty() && z[1].zellen[0].text == wert.toStdString();
        }));
        EXPECT_EQ(feld->text(), wert);
        ASSERT_EQ(e.csv().formfelder().size(), 2u);
        EXPECT_EQ(e.csv().formfelder()[0], feld);  // refreshed, not rebuilt
        EXPECT_TRUE(feld->hasFocus());
    };
    schritt(Qt::ControlModifier, alt, "Alpha");
    // Return applies nothing now: the field holds the text's value.
    QTest::keyClick(feld, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(e.text_jetzt(), alt);
    EXPECT_EQ(m.frei(), (std::pair{false, true}));
    schritt(Qt::ControlModifier | Qt::ShiftModifier, neu, "Delta");
    // Tab leaves the field with the text's value and writes nothing.
    QTest::keyClick(feld, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(e.text_jetzt(), neu);
    EXPECT_EQ(feld->text(), "Delta");
    // Typing not applied: the first Strg+Z takes it back in the field, the next one undoes the applied change.
    QTest::mouseClick(feld, Qt::LeftButton, {}, feld->rect().center());
    QTest::keyClick(feld, Qt::Key_End);
    QTest::keyClicks(feld, "x");
    QTest::keyClick(feld, Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(feld->text(), "Delta");
    EXPECT_EQ(e.text_jetzt(), neu);
    schritt(Qt::ControlModifier, alt, "Alpha");
}

// --- Line numbers ---------------------------------------------------------------------------------------

TEST(EditorAnsicht, ZeilennummernNurInDerTextansicht) {
    Zustand zustand;
    struct Fall {
        const char* name;
        const char* text;
        Ansicht ansicht;
    };
    for (const Fall& f : {Fall{"a.yaml", "a: 1\n", Ansicht::formular}, Fall{"t.csv", "a,b\n1,2\n", Ansicht::tabelle}}) {
        SCOPED_TRACE(f.name);
        yaml_formular::zustand_setzen("formular", "ja");
        yaml_formular::zustand_setzen("zeilennummern", "ja");
        lktest::TestOrdner o;
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei(f.name, f.text).string(), false));
        Menue m(e);
        auto* knopf = e.findChild<QToolButton*>("nummern");
        ASSERT_NE(knopf, nullptr);
        ASSERT_EQ(e.ansicht_jetzt(), f.ansicht);
        const int rand = e.textfeld()->viewport()->x();
        m.nummern->trigger();
        e.nummern_umschalten();
        EXPECT_TRUE(knopf->isChecked());
        EXPECT_EQ(e.textfeld()->viewport()->x(), rand);
        EXPECT_EQ(yaml_formular::zustand_wert("zeilennummern"), std::optional<std::string>("ja"));
        // In the text view the same item toggles them and stores the choice.
        if (f.ansicht == Ansicht::tabelle) e.csv().ansicht(false);
        else e.ansicht_setzen(false);
        ASSERT_EQ(e.ansicht_jetzt(), Ansicht::text);
        m.nummern->trigger();
        EXPECT_FALSE(knopf->isChecked());
        EXPECT_LT(e.textfeld()->viewport()->x(), rand);
        EXPECT_EQ(yaml_formular::zustand_wert("zeilennummern"), std::optional<std::string>("nein"));
    }
}

// --- Search and replace in the table --------------------------------------------------------------------

struct Tabelle {
    lktest::TestOrdner o;
    Editor e;
    explicit Tabelle(const std::string& inhalt) {
        yaml_formular::zustand_setzen("formular", "ja");
        EXPECT_TRUE(e.oeffnen(o.datei("t.csv", inhalt).string(), false));
        EXPECT_EQ(e.ansicht_jetzt(), Ansicht::tabelle);
    }
    // The selected row's record and the current table column.
    std::pair<std::optional<std::size_t>, int> wo() const {
        return {e.csv().gewaehlt(), e.csv().teile().tabelle->currentIndex().column()};
    }
};

TEST(EditorAnsicht, SucheInDerTabelleGehtVonZelleZuZelle) {
    Zustand zustand;
    Tabelle t("Name,Ort\nAnna,Köln\nBernd,Berlin\nköln,KÖLNER Dom\n");
    Editor& e = t.e;
    const int caret = e.textfeld()->textCursor().position();
    ASSERT_EQ(t.wo().first, std::optional<std::size_t>(1));
    // Case does not count, whatever the toggles say.
    e.optionen_setzen(true, true, false);
    e.suche_setzen("KÖLN");
    e.suchen(0);
    EXPECT_EQ(e.treffer_text(), "1 von 3");
    EXPECT_EQ(t.wo(), (std::pair{std::optional<std::size_t>(1), 2}));
    EXPECT_EQ(e.csv().spalte(), 1u);
    EXPECT_EQ(e.stelle(), "Anna › Ort · Zeile 2");
    e.suchen(1);
    EXPECT_EQ(e.treffer_text(), "2 von 3");
    EXPECT_EQ(t.wo(), (std::pair{std::optional<std::size_t>(3), 1}));
    EXPECT_EQ(e.csv().spalte(), 0u);
    EXPECT_EQ(e.stelle(), "köln › Name · Zeile 4");
    e.suchen(1);
    EXPECT_EQ(e.treffer_text(), "3 von 3");
    EXPECT_EQ(t.wo(), (std::pair{std::optional<std::size_t>(3), 2}));
    e.suchen(1);  // around to the first
    EXPECT_EQ(e.treffer_text(), "1 von 3");
    EXPECT_EQ(t.wo(), (std::pair{std::optional<std::size_t>(1), 2}));
    e.suchen(-1);  // and back to the last
    EXPECT_EQ(e.treffer_text(), "3 von 3");
    EXPECT_EQ(t.wo(), (std::pair{std::optional<std::size_t>(3), 2}));
    // The hidden text's caret stays where it was.
    EXPECT_EQ(e.textfeld()->textCursor().position(), caret);

    // Rows the filter hides are passed over; a step starts from the selection the user made.
    e.csv().teile().filterfeld->setText("anna");
    e.suche_setzen("berlin");
    e.suchen(0);
    EXPECT_EQ(e.treffer_text(), "keine Treffer");
    e.csv().teile().filterfeld->clear();
    e.csv().waehlen(2);
    e.suche_setzen("e");
    e.suchen(0);
    EXPECT_EQ(t.wo(), (std::pair{std::optional<std::size_t>(2), 2}));  // Bernd's Berlin: from the current column
    EXPECT_EQ(e.treffer_text(), "2 von 3");
    e.suche_setzen("");
    e.suchen(0);
    EXPECT_EQ(e.treffer_text(), "");

    // Switching to the text searches there anew, with the options.
    e.optionen_setzen(false, false, false);
    e.suche_setzen("KÖLN");
    e.suchen(0);
    ASSERT_EQ(e.treffer_text(), "2 von 3");
    e.csv().ansicht(false);
    EXPECT_EQ(e.textfeld()->textCursor().selectedText(), "Köln");
    EXPECT_EQ(e.treffer_text(), "1 von 3");
    e.suchen(1);
    EXPECT_EQ(e.textfeld()->textCursor().selectedText(), "köln");
}

TEST(EditorAnsicht, ErsetzenNurInDerTextansicht) {
    Zustand zustand;
    Tabelle t("Name,Ort\nAnna,Köln\n");
    Editor& e = t.e;
    auto* alle = [&] {
        for (auto* k : e.findChildren<QPushButton*>())
            if (k->text() == "Alle ersetzen") return k;
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_NE(alle, nullptr);
    EXPECT_FALSE(alle->isEnabled());
    e.suche_setzen("Köln");
    e.ersatz_setzen("Bonn");
    EXPECT_EQ(e.alle_ersetzen(), 0u);
    EXPECT_EQ(e.status(), "Ersetzen geht in der Text-Ansicht");
    e.melden_status("");
    EXPECT_FALSE(e.ersetzen_einen());
    EXPECT_EQ(e.status(), "Ersetzen geht in der Text-Ansicht");
    EXPECT_EQ(e.text_jetzt(), "Name,Ort\nAnna,Köln\n");
    // The text view replaces.
    e.csv().ansicht(false);
    EXPECT_TRUE(alle->isEnabled());
    e.ansicht_setzen(false);
    EXPECT_TRUE(alle->isEnabled());
}

// --- Position display of the form -----------------------------------------------------------------------

TEST(EditorAnsicht, FormularZeigtSeinenAbschnitt) {
    Zustand zustand;
    yaml_formular::zustand_setzen("formular", "ja");
    Formularfenster w("n.yaml", "server:\n  host: a\n  port: 2\nliste:\n  - x\n");
    // Entering the form: the file's own section.
    EXPECT_EQ(w.e.stelle(), "n.yaml");
    auto zeile = [&](const yaml_baum::Pfad& p) {
        const auto& z = w.f().zeilen();
        for (std::size_t i = 0; i < z.size(); ++i)
            if (z[i].pfad == p) return static_cast<int>(i);
        return -1;
    };
    const int server = zeile(pfad({"server"})), liste = zeile(pfad({"liste"}));
    ASSERT_GE(server, 0);
    ASSERT_GE(liste, 0);
    w.f().baum()->setCurrentIndex(w.f().baum()->model()->index(server, 0));
    w.warten();
    EXPECT_EQ(w.e.stelle(), "server · Zeile 1");
    w.f().baum()->setCurrentIndex(w.f().baum()->model()->index(liste, 0));
    w.warten();
    EXPECT_EQ(w.e.stelle(), "liste · Zeile 4");
    // A search step that opens a section shows it too.
    w.e.suche_setzen("port");
    w.e.suchen(0);
    w.e.suchen(1);
    w.warten();
    EXPECT_EQ(w.e.stelle(), "server · Zeile 1");
    // Back in the text view, the caret's place.
    w.e.ansicht_setzen(false);
    EXPECT_NE(w.e.stelle().find("Spalte"), std::string::npos) << w.e.stelle();
}

// The position display has the symbol of its view just left of its text: the form's in the form, the table's in
// the CSV table, the caret's in the text; with no position to show it is hidden.
TEST(EditorAnsicht, StelleHatDasSymbolIhrerAnsicht) {
    Zustand zustand;
    yaml_formular::zustand_setzen("formular", "ja");
    struct Fall {
        const char* name;
        const char* text;
        Ansicht ansicht;
        const char* symbol;
    };
    const Fall faelle[] = {{"a.yaml", "a: 1\n", Ansicht::formular, "list.bullet.rectangle"},
                           {"t.csv", "a,b\n1,2\n", Ansicht::tabelle, "tablecells"},
                           {"t.txt", "abc\n", Ansicht::text, "character.cursor.ibeam"}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        lktest::TestOrdner o;
        Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei(f.name, f.text).string(), false));
        e.show();
        QApplication::processEvents();
        ASSERT_EQ(e.ansicht_jetzt(), f.ansicht);
        EXPECT_EQ(e.stelle_symbol(), f.symbol) << e.stelle();
        auto* bild = e.findChild<QLabel*>("stelle_bild");
        auto* stelle = e.findChild<QLabel*>("stelle");
        ASSERT_TRUE(bild && stelle);
        EXPECT_TRUE(bild->isVisible());
        EXPECT_FALSE(bild->pixmap().isNull());
        EXPECT_EQ(bild->size(), QSize(16, 16));
        // Just left of the right-aligned text, on its line.
        const QRect b = bild->geometry(), s = stelle->geometry();
        const int text_links = s.right() + 1 - stelle->fontMetrics().horizontalAdvance(stelle->text());
        EXPECT_LE(b.right(), text_links);
        EXPECT_GE(b.right(), text_links - 10);
        EXPECT_LE(std::abs(b.center().y() - s.center().y()), 3);
        if (f.ansicht == Ansicht::tabelle) e.csv().ansicht(false);
        else e.ansicht_setzen(false);
        EXPECT_EQ(e.stelle_symbol(), "character.cursor.ibeam");
        EXPECT_TRUE(bild->isVisible());
    }
    // A window without a file shows no place in its form, and no symbol.
    Editor e;
    e.show();
    e.ansicht_setzen(true);
    ASSERT_TRUE(e.formular_an());
    EXPECT_EQ(e.stelle(), "");
    EXPECT_EQ(e.stelle_symbol(), "");
    EXPECT_FALSE(e.findChild<QLabel*>("stelle_bild")->isVisible());
}

}  // namespace
