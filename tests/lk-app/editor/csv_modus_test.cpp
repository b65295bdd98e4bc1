#include "lk-app/editor/csv_modus.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "gemeinsam/testordner.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

using editor::Editor;
using editor::csv::Reihenfolge;

QAbstractItemModel* modell(const Editor& e) { return e.csv().teile().tabelle->model(); }
QString zelle(const Editor& e, int r, int c) { return modell(e)->index(r, c).data().toString(); }
QString kopf(const Editor& e, int c) { return modell(e)->headerData(c, Qt::Horizontal).toString(); }
QHeaderView* kopfzeile(const Editor& e) { return e.csv().teile().tabelle->horizontalHeader(); }

// The table mode as the last choice (the state store's default), a window opened on a CSV file.
struct Offen {
    lktest::TestOrdner o;
    Editor e;
    explicit Offen(const std::string& inhalt, bool nur_lesen = false, const char* name = "t.csv") {
        yaml_formular::zustand_setzen("formular", "ja");
        EXPECT_TRUE(e.oeffnen(o.datei(name, inhalt).string(), nur_lesen));
    }
};

TEST(CsvModus, AlleTeileVerborgenBisDerModusAngeht) {
    Offen f("eins\n", false, "t.txt");
    const auto& v = f.e.csv().teile();
    for (QWidget* w : std::initializer_list<QWidget*>{v.behaelter, v.formbereich}) EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(f.e.csv().ist_csv());
    EXPECT_EQ(v.filterfeld->placeholderText(), "Filtern");
    EXPECT_EQ(v.kopf_haken->text(), "Erste Zeile ist Kopf");
    EXPECT_EQ(v.trenner_wahl->knopf(2)->text(), "Tab");
    EXPECT_EQ(v.sortier_wahl->knopf(1)->text(), "A–Z");
    EXPECT_EQ(v.sortier_wahl->gewaehlt(), 0);
}

TEST(CsvModus, OeffnetAlsTabelleMitKopf) {
    Offen f("Name,Ort\nAnna,Köln\nBernd,\"Berlin, Mitte\"\n");
    Editor& e = f.e;
    QAbstractItemModelTester pruefer(modell(e), QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(e.csv().an());
    EXPECT_FALSE(e.csv().teile().behaelter->isHidden());
    EXPECT_TRUE(e.textfeld()->isHidden());
    EXPECT_TRUE(e.csv().kopf());
    EXPECT_TRUE(e.csv().teile().kopf_haken->isChecked());
    ASSERT_EQ(modell(e)->rowCount(), 2);
    ASSERT_EQ(modell(e)->columnCount(), 3);
    EXPECT_EQ(kopf(e, 0), "#");
    EXPECT_EQ(kopf(e, 1), "Name");
    EXPECT_EQ(zelle(e, 0, 0), "1");
    EXPECT_EQ(zelle(e, 1, 2), "Berlin, Mitte");
    EXPECT_EQ(kopfzeile(e)->sectionSize(0), 40);
    EXPECT_EQ(kopfzeile(e)->sectionSize(2), 113);  // 13 characters
    // Row 0 is selected on entry; the position names record, column and line.
    EXPECT_EQ(e.csv().gewaehlt(), std::optional<std::size_t>(1));
    EXPECT_EQ(e.stelle(), "Anna › Name · Zeile 2");
    // Without the header row, record 0 is a row numbered 1.
    e.csv().teile().kopf_haken->click();
    EXPECT_FALSE(e.csv().kopf());
    ASSERT_EQ(modell(e)->rowCount(), 3);
    EXPECT_EQ(zelle(e, 0, 0), "1");
    EXPECT_EQ(zelle(e, 0, 1), "Name");
    EXPECT_EQ(kopf(e, 1), "Spalte 1");
    // The text switch shows the text again, the table switch the table.
    e.findChild<QWidget*>("umschalter")->findChildren<QToolButton*>()[1]->click();
    EXPECT_FALSE(e.csv().an());
    EXPECT_FALSE(e.textfeld()->isHidden());
    EXPECT_EQ(yaml_formular::zustand_wert("formular"), "nein");
    e.findChild<QWidget*>("umschalter")->findChildren<QToolButton*>()[0]->click();
    EXPECT_TRUE(e.csv().an());
}

TEST(CsvModus, LeereDatei) {
    Offen f("");
    ASSERT_TRUE(f.e.csv().an());
    EXPECT_EQ(modell(f.e)->rowCount(), 0);
    ASSERT_EQ(modell(f.e)->columnCount(), 2);
    EXPECT_EQ(kopf(f.e, 1), "Spalte 1");
    EXPECT_EQ(kopfzeile(f.e)->sectionSize(1), 70);
    EXPECT_EQ(f.e.stelle(), "0 Zeilen");
}

TEST(CsvModus, BomUngleicheZeilenUndAusrichtung) {
    Offen f("\xEF\xBB\xBFk,w\n\"a\r\nb\",12,5 %\nc,abc\n");
    Editor& e = f.e;
    ASSERT_EQ(modell(e)->rowCount(), 2);
    EXPECT_EQ(kopf(e, 1), "k");  // the byte order mark is no part of the name
    EXPECT_EQ(zelle(e, 0, 1), "a\r\nb");
    EXPECT_EQ(modell(e)->columnCount(), 4);
    // The longer record is red, the others are not.
    EXPECT_TRUE(modell(e)->index(0, 3).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(modell(e)->index(1, 1).data(Qt::BackgroundRole).isValid());
    auto ausrichtung = [&](int r, int c) {
        return static_cast<Qt::Alignment>(modell(e)->index(r, c).data(Qt::TextAlignmentRole).toInt()) &
               Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(ausrichtung(0, 2), Qt::Alignment(Qt::AlignRight));  // "12"
    EXPECT_EQ(ausrichtung(1, 2), Qt::Alignment(Qt::AlignLeft));  // "abc"
    EXPECT_EQ(ausrichtung(1, 0), Qt::Alignment(Qt::AlignRight));
    EXPECT_EQ(e.text_jetzt(), "\xEF\xBB\xBFk,w\n\"a\r\nb\",12,5 %\nc,abc\n");
}

TEST(CsvModus, KopfKlicksSortierenUndFilter) {
    Offen f("k,n\na10,1\na2,2\nA1,3\n");
    Editor& e = f.e;
    auto spalte0 = [&] {
        std::vector<std::string> aus;
        for (int r = 0; r < modell(e)->rowCount(); ++r) aus.push_back(zelle(e, r, 1).toStdString());
        return aus;
    };
    using S = std::vector<std::string>;
    // The A–Z control sorts by column 0 while no header was clicked.
    e.csv().teile().sortier_wahl->knopf(1)->click();
    EXPECT_EQ(spalte0(), (S{"A1", "a2", "a10"}));
    EXPECT_TRUE(kopfzeile(e)->isSortIndicatorShown());
    e.csv().kopf_geklickt(2);
    EXPECT_EQ(e.csv().reihenfolge(), Reihenfolge::Aufsteigend);
    EXPECT_EQ(e.csv().sortierspalte(), 1u);
    e.csv().kopf_geklickt(2);
    EXPECT_EQ(e.csv().reihenfolge(), Reihenfolge::Absteigend);
    EXPECT_EQ(kopfzeile(e)->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(kopfzeile(e)->sortIndicatorSection(), 2);
    EXPECT_EQ(spalte0(), (S{"A1", "a2", "a10"}));  // by n, descending
    e.csv().kopf_geklickt(2);
    EXPECT_EQ(e.csv().reihenfolge(), Reihenfolge::Aufsteigend);
    EXPECT_EQ(e.csv().teile().sortier_wahl->gewaehlt(), 1);
    // Z–A follows the header clicked last.
    e.csv().teile().sortier_wahl->knopf(2)->click();
    EXPECT_EQ(spalte0(), (S{"A1", "a2", "a10"}));
    e.csv().kopf_geklickt(0);
    EXPECT_EQ(e.csv().reihenfolge(), Reihenfolge::Datei);
    EXPECT_EQ(e.csv().teile().sortier_wahl->gewaehlt(), 0);
    EXPECT_FALSE(kopfzeile(e)->isSortIndicatorShown());
    EXPECT_EQ(spalte0(), (S{"a10", "a2", "A1"}));
    e.csv().waehlen(std::nullopt);
    QTest::keyClicks(e.csv().teile().filterfeld, "A1");
    EXPECT_EQ(spalte0(), (S{"a10", "A1"}));  // ‹a10› holds ‹a1›
    EXPECT_EQ(e.stelle(), "2 Zeilen");
    QTest::keyClick(e.csv().teile().filterfeld, Qt::Key_0);
    EXPECT_EQ(spalte0(), (S{"a10"}));
    EXPECT_EQ(e.stelle(), "1 Zeile");
    // The file never changed.
    EXPECT_EQ(e.text_jetzt(), "k,n\na10,1\na2,2\nA1,3\n");
    EXPECT_FALSE(e.geaendert());
}

TEST(CsvModus, ZellbearbeitungIstEinSchrittUndFolgtDerSortierung) {
    Offen f("k,n\nb,1\nc,2\nd,3\n");
    Editor& e = f.e;
    e.csv().kopf_geklickt(1);  // A–Z by k
    e.csv().waehlen(3);
    // An edit through the table's model: applied once the editor has closed.
    ASSERT_TRUE(modell(e)->setData(modell(e)->index(2, 1), QString("a, neu")));
    QCoreApplication::processEvents();
    EXPECT_EQ(e.text_jetzt(), "k,n\nb,1\nc,2\n\"a, neu\",3\n");
    // The record sorts first now and stays selected.
    EXPECT_EQ(e.csv().sichtbar(), (std::vector<std::size_t>{3, 1, 2}));
    EXPECT_EQ(e.csv().gewaehlt(), std::optional<std::size_t>(3));
    EXPECT_EQ(e.csv().teile().tabelle->selectionModel()->selectedRows().front().row(), 0);
    EXPECT_EQ(e.csv().spalte(), 0u);
    // A missing cell of a short record is set like any other.
    e.csv().setzen(1, 3, "x");
    EXPECT_EQ(e.text_jetzt(), "k,n\nb,1,,x\nc,2\n\"a, neu\",3\n");
    // Undo goes back one edit at a time and the table follows.
    e.textfeld()->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(e.text_jetzt(), "k,n\nb,1\nc,2\n\"a, neu\",3\n");
    EXPECT_EQ(modell(e)->columnCount(), 3);
    e.textfeld()->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(e.text_jetzt(), "k,n\nb,1\nc,2\nd,3\n");
    EXPECT_EQ(zelle(e, 2, 1), "d");
    EXPECT_FALSE(e.textfeld()->document()->isUndoAvailable());
    // The same value changes nothing.
    e.csv().setzen(1, 0, "b");
    EXPECT_FALSE(e.textfeld()->document()->isUndoAvailable());
}

TEST(CsvModus, GesperrtNichtsBearbeitbar) {
    Offen f("k\na\n", true);
    Editor& e = f.e;
    EXPECT_FALSE(modell(e)->index(0, 1).flags() & Qt::ItemIsEditable);
    e.csv().setzen(1, 0, "b");
    EXPECT_EQ(e.text_jetzt(), "k\na\n");
    e.bearbeiten_an();
    EXPECT_TRUE(modell(e)->index(0, 1).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(modell(e)->index(0, 0).flags() & Qt::ItemIsEditable);
    e.csv().setzen(1, 0, "b");
    EXPECT_EQ(e.text_jetzt(), "k\nb\n");
}

TEST(CsvModus, TrennzeichenWechselLiestNeuUndBautSpaltenNeu) {
    Offen f("a;b;c,d\n1;2;3,4\n");
    Editor& e = f.e;
    EXPECT_EQ(e.csv().trennzeichen(), ';');
    EXPECT_EQ(e.csv().teile().trenner_wahl->gewaehlt(), 1);
    EXPECT_EQ(e.sprache().name(), "CSV");
    EXPECT_EQ(e.status(), "✓ CSV · UTF-8 · Semikolon · 2 Zeilen · 3 Spalten");
    e.csv().kopf_geklickt(1);
    kopfzeile(e)->resizeSection(1, 200);
    e.csv().teile().trenner_wahl->knopf(0)->click();
    EXPECT_EQ(e.csv().trennzeichen(), ',');
    EXPECT_EQ(e.csv().reihenfolge(), Reihenfolge::Datei);
    EXPECT_EQ(kopf(e, 1), "a;b;c");
    EXPECT_EQ(kopfzeile(e)->sectionSize(1), 70);
    EXPECT_EQ(e.status(), "✓ CSV · UTF-8 · Komma · 2 Zeilen · 2 Spalten");
    EXPECT_EQ(e.text_jetzt(), "a;b;c,d\n1;2;3,4\n");
    // A width the user dragged stays through an edit that keeps the column count.
    kopfzeile(e)->resizeSection(1, 150);
    e.csv().setzen(1, 1, "5");
    EXPECT_EQ(e.text_jetzt(), "a;b;c,d\n1;2;3,5\n");
    EXPECT_EQ(kopfzeile(e)->sectionSize(1), 150);
}

TEST(CsvModus, AndereSpracheSchaltetAb) {
    Offen f("a,b\n");
    ASSERT_TRUE(f.e.csv().an());
    f.e.sprache_waehlen({editor::sprache::Art::Text});
    EXPECT_FALSE(f.e.csv().an());
    EXPECT_FALSE(f.e.csv().ist_csv());
    EXPECT_FALSE(f.e.textfeld()->isHidden());
    EXPECT_TRUE(f.e.csv().teile().behaelter->isHidden());
}

TEST(CsvModus, ZuGrossBleibtText) {
    std::string text = "k,v\n";
    while (text.size() <= 1'000'000) text += "zeile,1234567890\n";
    Offen f(text);
    EXPECT_TRUE(f.e.csv().ist_csv());
    EXPECT_FALSE(f.e.csv().an());
    EXPECT_FALSE(f.e.textfeld()->isHidden());
    EXPECT_FALSE(f.e.findChild<QWidget*>("umschalter")->findChildren<QToolButton*>()[0]->isEnabled());
}

// Beyond the colouring limit the text is shown uncoloured and the table is not read until it is shown after
// all; the separator still comes from the text, and the header row is guessed once the table is read. A text
// brought under the limit again is coloured again.
TEST(CsvModus, ZuGrossLiestDieTabelleErstWennSieGezeigtWird) {
    std::string text = "Name;Wert\n";
    std::size_t zeilen = 0;
    for (; text.size() <= 1'000'000; ++zeilen) text += "zeile " + std::to_string(zeilen) + ";1234567890\n";
    Offen f(text);
    Editor& e = f.e;
    ASSERT_TRUE(e.gross());
    EXPECT_FALSE(e.csv().an());
    EXPECT_EQ(e.csv().trennzeichen(), ';');
    EXPECT_TRUE(e.csv().tabelle().zeilen.empty());
    EXPECT_TRUE(e.zeilenfarben(0).empty());
    EXPECT_EQ(e.text_jetzt(), text);
    EXPECT_EQ(e.text_anfang(5), "Name;");
    EXPECT_EQ(e.text_anfang(text.size() + 10), text);

    e.csv().ansicht(true);
    EXPECT_TRUE(e.csv().kopf());
    ASSERT_EQ(e.csv().sichtbar().size(), zeilen);
    EXPECT_EQ(zelle(e, 0, 1), "zeile 0");
    EXPECT_EQ(kopf(e, 2), "Wert");
    EXPECT_EQ(e.text_jetzt(), text);

    e.csv().ansicht(false);
    ASSERT_TRUE(e.ersetzen("Name;Wert\na;1\n"));
    EXPECT_FALSE(e.gross());
    EXPECT_FALSE(e.zeilenfarben(0).empty());
    EXPECT_FALSE(e.zeilenfarben(1).empty());
}

}  // namespace
