#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "gemeinsam/testordner.h"
#include "lk-app/editor/csv_modus.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/shell/dialoge.h"

namespace {

using editor::Editor;

// The table and the row form as the last choices, written before a window reads them.
struct Zuletzt {
    Zuletzt() {
        yaml_formular::zustand_setzen("formular", "ja");
        yaml_formular::zustand_setzen("csv_zeilenformular", "ja");
    }
};

// A window on a CSV file in table mode with the row form shown.
struct Form {
    Zuletzt zuletzt;
    lktest::TestOrdner o;
    Editor e;
    explicit Form(const std::string& inhalt, bool nur_lesen = false) {
        EXPECT_TRUE(e.oeffnen(o.datei("t.csv", inhalt).string(), nur_lesen));
        e.resize(900, 600);
        e.show();
        e.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&e, 60'000));
    }
    editor::CsvModus& m() { return e.csv(); }
    // Selects the row of a record as a click does (the form follows).
    void waehle(std::optional<std::size_t> k) {
        m().waehlen(k);
        m().form_bauen();
    }
    QPushButton* knopf(const QString& titel) {
        for (auto* k : m().teile().formbereich->findChildren<QPushButton*>())
            if (k->text() == titel) return k;
        return nullptr;
    }
    std::vector<std::string> feldtexte() {
        std::vector<std::string> aus;
        for (QWidget* w : m().formfelder()) {
            if (auto* l = qobject_cast<QLineEdit*>(w)) aus.push_back(l->text().toStdString());
            else aus.push_back(static_cast<QPlainTextEdit*>(w)->toPlainText().toStdString());
        }
        return aus;
    }
};

// Name questions answered with a given text (or cancelled), each recorded.
struct Namen {
    std::vector<dialoge::Dialogfrage> gestellt;
    std::vector<std::optional<std::string>> antworten;
    Namen() {
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            gestellt.push_back(f);
            dialoge::Dialogantwort a;
            auto t = antworten.empty() ? std::nullopt : antworten.front();
            if (!antworten.empty()) antworten.erase(antworten.begin());
            a.knopf = t ? 0 : 1;
            a.text = t;
            return a;
        });
    }
    ~Namen() { dialoge::fragesteller_setzen(nullptr); }
};

TEST(CsvZeilenform, KnoepfeUndFelderFolgenDerZeile) {
    Form f("Name,Notiz\nAnna,\"a\nb\nc\nd\"\nBernd,\"1\n2\n3\n4\n5\n6\n7\n8\"\n");
    ASSERT_TRUE(f.m().an());
    EXPECT_FALSE(f.m().teile().formbereich->isHidden());
    EXPECT_TRUE(f.m().teile().form_knopf->isChecked());
    f.waehle(1);
    f.m().form_bauen();
    ASSERT_EQ(f.m().formfelder().size(), 2u);
    EXPECT_EQ(f.feldtexte(), (std::vector<std::string>{"Anna", "a\nb\nc\nd"}));
    EXPECT_EQ(f.m().formfelder()[0]->height(), 22);
    EXPECT_EQ(f.m().formfelder()[1]->height(), 70);  // four lines
    EXPECT_FALSE(f.knopf("▲")->isEnabled());  // the first data record
    EXPECT_TRUE(f.knopf("▼")->isEnabled());
    EXPECT_EQ(f.knopf("▲")->toolTip(), "Zeile nach oben (Alt+Strg+↑)");
    // Ctrl+Alt+Up on the first data record beeps and changes nothing; the header record never moves.
    QTest::keyClick(f.m().teile().tabelle, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(f.e.text_jetzt(), "Name,Notiz\nAnna,\"a\nb\nc\nd\"\nBernd,\"1\n2\n3\n4\n5\n6\n7\n8\"\n");
    f.waehle(2);
    EXPECT_EQ(f.m().formfelder()[1]->height(), 102);  // at most six lines
    EXPECT_FALSE(f.knopf("▼")->isEnabled());
    EXPECT_TRUE(f.knopf("▲")->isEnabled());
    QTest::keyClick(f.m().teile().tabelle, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(f.e.text_jetzt(), "Name,Notiz\nBernd,\"1\n2\n3\n4\n5\n6\n7\n8\"\nAnna,\"a\nb\nc\nd\"\n");
    EXPECT_EQ(f.m().gewaehlt(), std::optional<std::size_t>(1));
    // No selection: the hint.
    f.waehle(std::nullopt);
    EXPECT_TRUE(f.m().formfelder().empty());
    EXPECT_NE(f.m().teile().formbereich->widget()->findChild<QLabel*>(), nullptr);
    // The switch hides the form and remembers it.
    f.m().teile().form_knopf->click();
    EXPECT_TRUE(f.m().teile().formbereich->isHidden());
    EXPECT_EQ(yaml_formular::zustand_wert("csv_zeilenformular"), "nein");
}

TEST(CsvZeilenform, SortiertOderGefiltertNichtVerschiebbar) {
    Form f("k\nb\na\nc\n");
    f.m().kopf_geklickt(1);
    f.waehle(1);
    EXPECT_FALSE(f.knopf("▲")->isEnabled());
    EXPECT_FALSE(f.knopf("▼")->isEnabled());
    EXPECT_TRUE(f.m().verschieben(false));
    EXPECT_EQ(f.e.status(), "Verschieben geht in der Reihenfolge der Datei ohne Filter.");
    EXPECT_EQ(f.e.text_jetzt(), "k\nb\na\nc\n");
    f.m().kopf_geklickt(0);
    f.m().teile().filterfeld->setText("b");
    EXPECT_TRUE(f.m().verschieben(false));
    EXPECT_EQ(f.e.text_jetzt(), "k\nb\na\nc\n");
    f.m().teile().filterfeld->clear();
    f.waehle(1);
    EXPECT_TRUE(f.knopf("▼")->isEnabled());
    EXPECT_TRUE(f.m().verschieben(false));
    EXPECT_EQ(f.e.text_jetzt(), "k\na\nb\nc\n");
    EXPECT_EQ(f.m().gewaehlt(), std::optional<std::size_t>(2));
    // Text mode: the key is not the table's.
    f.m().ansicht(false);
    EXPECT_FALSE(f.m().verschieben(true));
}

TEST(CsvZeilenform, ZeileHinzufuegenRaeumtAnsichtAuf) {
    Form f("k,v\nb,1,x\na,2\n");
    f.m().kopf_geklickt(1);
    f.m().teile().filterfeld->setText("b");
    f.knopf("+ Zeile hinzufügen")->click();
    EXPECT_EQ(f.e.text_jetzt(), "k,v\nb,1,x\na,2\n,,\n");
    EXPECT_TRUE(f.m().teile().filterfeld->text().isEmpty());
    EXPECT_EQ(f.m().reihenfolge(), editor::csv::Reihenfolge::Datei);
    EXPECT_EQ(f.m().teile().sortier_wahl->gewaehlt(), 0);
    EXPECT_EQ(f.m().gewaehlt(), std::optional<std::size_t>(3));
    ASSERT_FALSE(f.m().formfelder().empty());
    EXPECT_TRUE(f.m().formfelder().front()->hasFocus());
    // In an empty file: one empty field.
    Form leer("");
    leer.m().zeile_neu(std::nullopt);
    EXPECT_EQ(leer.e.text_jetzt(), "\n");
}

TEST(CsvZeilenform, EinfuegenUndEntfernenWaehlenDieRichtigeZeile) {
    Form f("k\na\nb\nc");
    // "Zeile darunter einfügen" over the last record appends, over a middle one inserts right after it.
    f.m().geklickt_setzen(2, 1);
    f.m().zeile_darunter();
    EXPECT_EQ(f.e.text_jetzt(), "k\na\nb\nc\n\"\"");
    f.m().geklickt_setzen(-1, -1);
    f.e.textfeld()->undo();
    QCoreApplication::processEvents();
    f.m().kopf_geklickt(1);
    f.m().kopf_geklickt(1);  // Z–A: c, b, a
    f.m().geklickt_setzen(2, 1);  // the row showing a
    f.m().zeile_darunter();
    f.m().geklickt_setzen(-1, -1);
    EXPECT_EQ(f.e.text_jetzt(), "k\na\n\nb\nc");
    EXPECT_EQ(f.m().gewaehlt(), std::optional<std::size_t>(2));
    f.m().zeile_darueber();
    EXPECT_EQ(f.e.text_jetzt(), "k\na\n\n\nb\nc");
    f.e.textfeld()->undo();
    f.e.textfeld()->undo();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.e.text_jetzt(), "k\na\nb\nc");
    // Removing the last record selects the one before it, any other the one that followed.
    f.waehle(3);
    f.knopf("×")->click();
    EXPECT_EQ(f.e.text_jetzt(), "k\na\nb");
    EXPECT_EQ(f.m().gewaehlt(), std::optional<std::size_t>(2));
    EXPECT_EQ(f.e.status(), "Zeile entfernt (Strg+Z nimmt das zurück)");
    f.waehle(1);
    f.m().zeile_weg();
    EXPECT_EQ(f.e.text_jetzt(), "k\nb");
    EXPECT_EQ(f.m().gewaehlt(), std::optional<std::size_t>(1));
    f.e.textfeld()->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.e.text_jetzt(), "k\na\nb");
    // No row: a beep, nothing else.
    f.waehle(std::nullopt);
    f.m().zeile_weg();
    EXPECT_EQ(f.e.text_jetzt(), "k\na\nb");
}

TEST(CsvZeilenform, SpaltenBefehle) {
    Form f("a,b,c\n1,2,3\n");
    Namen namen;
    // Left of the clicked data column 2 (table column 2): the new column is column 1.
    namen.antworten = {std::string("Neu")};
    f.m().geklickt_setzen(-1, 2);
    f.m().spalte_links();
    f.m().geklickt_setzen(-1, -1);
    EXPECT_EQ(f.e.text_jetzt(), "a,Neu,b,c\n1,,2,3\n");
    ASSERT_EQ(namen.gestellt.size(), 1u);
    EXPECT_EQ(namen.gestellt[0].titel, "Neue Spalte");
    EXPECT_EQ(namen.gestellt[0].nachricht, "Name der neuen Spalte:");
    EXPECT_EQ(namen.gestellt[0].vorgabe, "Spalte 4");
    EXPECT_EQ(namen.gestellt[0].knoepfe.front(), "Hinzufügen");
    EXPECT_EQ(f.m().spalte(), 1u);
    // Without a clicked column: at the current column; cancelled, nothing.
    f.m().spalte_links();
    EXPECT_EQ(f.e.text_jetzt(), "a,Neu,b,c\n1,,2,3\n");
    // Rename with the current name preset.
    namen.antworten = {std::string("  Alt  ")};
    f.m().spalte_umbenennen();
    EXPECT_EQ(namen.gestellt.back().vorgabe, "Neu");
    EXPECT_EQ(f.e.text_jetzt(), "a,Alt,b,c\n1,,2,3\n");
    // Move right and back left, remove.
    f.m().spalte_schieben(false);
    EXPECT_EQ(f.e.text_jetzt(), "a,b,Alt,c\n1,2,,3\n");
    EXPECT_EQ(f.m().spalte(), 2u);
    f.m().geklickt_setzen(-1, 4);
    f.m().spalte_schieben(false);  // no neighbour on the right
    f.m().geklickt_setzen(-1, -1);
    EXPECT_EQ(f.e.text_jetzt(), "a,b,Alt,c\n1,2,,3\n");
    f.m().spalte_weg();
    EXPECT_EQ(f.e.text_jetzt(), "a,b,c\n1,2,3\n");
    EXPECT_EQ(f.e.status(), "Spalte „Alt“ entfernt (Strg+Z nimmt das zurück)");
    EXPECT_EQ(f.m().spalte(), 1u);
    f.m().geklickt_setzen(-1, 9);
    f.m().spalte_weg();
    f.m().geklickt_setzen(-1, -1);
    EXPECT_EQ(f.e.text_jetzt(), "a,b,c\n1,2,3\n");
    // Without a header row: no name is asked, renaming beeps with its message.
    f.m().kopf_aktion(false);
    const auto gefragt = namen.gestellt.size();
    f.knopf("+ Spalte hinzufügen")->click();
    EXPECT_EQ(f.e.text_jetzt(), "a,b,c,\n1,2,3,\n");
    EXPECT_EQ(namen.gestellt.size(), gefragt);
    f.m().spalte_umbenennen();
    EXPECT_EQ(f.e.status(), "Umbenennen geht mit „Erste Zeile ist Kopf“.");
    EXPECT_EQ(namen.gestellt.size(), gefragt);
}

TEST(CsvZeilenform, FeldUndTabSchreibenEinenSchritt) {
    Form f("k,v,w\na,1,x\n");
    f.waehle(1);
    ASSERT_EQ(f.m().formfelder().size(), 3u);
    const auto vorher = f.m().formfelder();
    auto* feld = qobject_cast<QLineEdit*>(vorher[1]);
    ASSERT_NE(feld, nullptr);
    feld->setFocus();
    feld->selectAll();
    QTest::keyClicks(feld, "2, neu");
    QTest::keyClick(feld, Qt::Key_Tab);
    EXPECT_EQ(f.e.text_jetzt(), "k,v,w\na,\"2, neu\",x\n");
    EXPECT_EQ(f.m().formfelder(), vorher);  // refreshed, not rebuilt
    EXPECT_TRUE(vorher[2]->hasFocus());
    EXPECT_EQ(f.m().spalte(), 1u);
    f.e.textfeld()->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.e.text_jetzt(), "k,v,w\na,1,x\n");
    EXPECT_EQ(f.feldtexte()[1], "1");
    // A missing field left empty changes nothing.
    Form kurz("k,v\na\n");
    kurz.waehle(1);
    kurz.m().feld_aktion(1);
    EXPECT_EQ(kurz.e.text_jetzt(), "k,v\na\n");
}

TEST(CsvZeilenform, GesperrtVerweigert) {
    Form f("k\na\nb\n", true);
    f.waehle(1);
    EXPECT_FALSE(f.knopf("×")->isEnabled());
    EXPECT_FALSE(f.knopf("+ Zeile hinzufügen")->isEnabled());
    for (auto befehl : {&editor::CsvModus::zeile_weg, &editor::CsvModus::spalte_weg, &editor::CsvModus::spalte_umbenennen,
                        &editor::CsvModus::zeile_darunter}) {
        f.e.melden_status("");
        (f.m().*befehl)();
        EXPECT_EQ(f.e.status(), "Erst zum Bearbeiten freigeben (F4)");
    }
    EXPECT_TRUE(f.m().verschieben(false));
    EXPECT_EQ(f.e.text_jetzt(), "k\na\nb\n");
    // Unlocking rebuilds the form with its buttons enabled.
    f.e.bearbeiten_an();
    EXPECT_TRUE(f.knopf("×")->isEnabled());
}

TEST(CsvZeilenform, Kontextmenue) {
    Form f("k\na\n");
    std::vector<std::string> titel;
    for (QAction* a : f.m().teile().menue->actions()) titel.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(titel, (std::vector<std::string>{"Zeile darüber einfügen", "Zeile darunter einfügen", "Zeile entfernen", "-",
                                               "Spalte umbenennen …", "Spalte links einfügen …", "Spalte rechts einfügen …",
                                               "Spalte nach links", "Spalte nach rechts", "Spalte entfernen"}));
}

}  // namespace
