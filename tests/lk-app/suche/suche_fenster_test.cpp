#include "lk-app/suche/suche_fenster.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "gemeinsam/gezeichnet.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "gemeinsam/zeitfaktor.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/formular/yaml_formular.h"
#include "lk-app/orte/pfadwahl.h"
#include "lk-app/seiten/anzeige.h"
#include "lk-ops/archivbau.h"

namespace fs = std::filesystem;
using suche_fenster::LKSucheFenster;

namespace {

class DateisucheFenster : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove(konfig::zustands_ordner() / "fenster.ini", ec);
    }

    struct Aufrufe {
        std::vector<suche::Fund> hingehen, ansehen;
        std::vector<std::tuple<std::string, std::vector<std::string>, std::string, std::size_t>> reiter;
    };

    std::unique_ptr<LKSucheFenster> fenster(Aufrufe& a) {
        return std::unique_ptr<LKSucheFenster>(suche_fenster::neu(suche_fenster::Uebergaben{
            [&a](const suche::Fund& f) { a.hingehen.push_back(f); },
            [&a](const suche::Fund& f) { a.ansehen.push_back(f); },
            [&a](const std::string& w, const std::vector<std::string>& n, const std::string& t, std::size_t z) {
                a.reiter.emplace_back(w, n, t, z);
            }}));
    }

    template <class T>
    static T* an(LKSucheFenster& w, const char* name) {
        QWidget* v = w.ansicht(name);
        if (!v) v = w.teil(name);
        return dynamic_cast<T*>(v);
    }

    // Shows the window on `ordner` and starts a search for every name there with Return in the name field.
    static void alles_suchen(LKSucheFenster& w, const std::string& ordner) {
        w.show();
        w.zeigen({ordner});
        an<QLineEdit>(w, "muster")->setText("*");
        QTest::keyClick(an<QLineEdit>(w, "muster"), Qt::Key_Return);
    }

    // Waits for the run's thread to return (not for any time) without turning the loop: no beat comes meanwhile.
    static bool durchgang_zu_ende(LKSucheFenster& w) {
        const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(60 * lktest::zeitfaktor());
        while (!w.lauf_fertig() && std::chrono::steady_clock::now() < bis)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return w.lauf_fertig();
    }
    // Then ticks by hand.
    static void zu_ende(LKSucheFenster& w) {
        durchgang_zu_ende(w);
        w.takt();
    }

    // Holds every walk the window starts until it is let go: the run is sure to be running when the test acts.
    class Schranke {
    public:
        Schranke() { suche_fenster::naht::vor_dem_durchgang([f = tor_.get_future().share()] { f.wait(); }); }
        ~Schranke() {
            oeffnen();
            suche_fenster::naht::vor_dem_durchgang({});
        }
        void oeffnen() {
            if (offen_) return;
            tor_.set_value();
            offen_ = true;
        }

    private:
        std::promise<void> tor_;
        bool offen_ = false;
    };

    lktest::KonfigOrdner konfig_;
};

}  // namespace

TEST_F(DateisucheFenster, Grundzustand) {
    Aufrufe a;
    auto w = fenster(a);
    EXPECT_EQ(w->windowTitle(), "Dateien suchen");
    EXPECT_EQ(w->size(), QSize(760, 640));
    EXPECT_TRUE(an<QCheckBox>(*w, "einb0")->isChecked());
    for (const char* n : {"einb1", "einb2", "einb3", "inhalt"}) EXPECT_FALSE(an<QCheckBox>(*w, n)->isChecked()) << n;
    for (const char* n : {"gross_klein", "wort", "ausdruck", "info1", "info2"})
        EXPECT_FALSE(an<QToolButton>(*w, n)->isChecked()) << n;
    EXPECT_EQ(an<QComboBox>(*w, "einheit0")->currentText(), "KB");
    EXPECT_EQ(an<QComboBox>(*w, "einheit1")->currentText(), "MB");
    EXPECT_EQ(an<QPushButton>(*w, "abbrechen")->text(), "Schließen");
    EXPECT_EQ(w->statustext(), "Suchen mit ↩, Esc schließt.");
    EXPECT_FALSE(w->status_fehler());
    EXPECT_TRUE(an<QTableView>(*w, "tabelle")->isColumnHidden(4));
    EXPECT_EQ(an<QTableView>(*w, "tabelle")->model()->headerData(0, Qt::Horizontal).toString(), "Name");
}

TEST_F(DateisucheFenster, GemerkteSchalterUndEinheiten) {
    struct Fall {
        std::string schalter, einheiten;
        std::array<bool, 4> einb;
        bool inhalt;
        std::string einheit0, einheit1;
    };
    const std::vector<Fall> faelle = {
        {"\"\"", "\"3\"", {true, false, false, false}, false, "GB", "MB"},
        {"\"f\"", "\"x9y0\"", {false, false, false, false}, false, "GB", "Byte"},
        {"\"f7\"", "12", {false, false, false, false}, false, "KB", "MB"},
        {"\"iuf1\"", "\"01\"", {true, false, false, false}, true, "Byte", "KB"},
        {"\"vap\"", "\"33\"", {false, true, true, true}, false, "GB", "GB"},
    };
    for (const auto& f : faelle) {
        yaml_formular::zustand_setzen("suche_schalter", f.schalter);
        yaml_formular::zustand_setzen("suche_einheiten", f.einheiten);
        Aufrufe a;
        auto w = fenster(a);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(an<QCheckBox>(*w, ("einb" + std::to_string(i)).c_str())->isChecked(), f.einb[i]) << f.schalter;
        EXPECT_EQ(an<QCheckBox>(*w, "inhalt")->isChecked(), f.inhalt) << f.schalter;
        EXPECT_EQ(an<QComboBox>(*w, "einheit0")->currentText().toStdString(), f.einheit0) << f.einheiten;
        EXPECT_EQ(an<QComboBox>(*w, "einheit1")->currentText().toStdString(), f.einheit1) << f.einheiten;
    }
    // "f7" selects "nur Ordner"; the remembered kind comes back in the written switch text.
    yaml_formular::zustand_setzen("suche_schalter", "\"f7\"");
    yaml_formular::zustand_setzen("suche_info", "Ja");
    yaml_formular::zustand_setzen("suche_info_inhalt", "ja");
    yaml_formular::zustand_setzen("suche_muster", "\"*.rs\"");
    Aufrufe a;
    auto w = fenster(a);
    EXPECT_FALSE(an<QToolButton>(*w, "info1")->isChecked());
    EXPECT_TRUE(an<QToolButton>(*w, "info2")->isChecked());
    EXPECT_EQ(an<QLineEdit>(*w, "muster")->text(), "*.rs");
    an<QCheckBox>(*w, "inhalt")->setChecked(true);
    an<QToolButton>(*w, "wort")->setChecked(true);
    an<QComboBox>(*w, "einheit1")->setCurrentIndex(0);
    w->merken();
    EXPECT_EQ(yaml_formular::zustand_wert("suche_schalter"), "\"iwf2\"");
    EXPECT_EQ(yaml_formular::zustand_wert("suche_einheiten"), "\"30\"");  // lower unit from the last "33"
    EXPECT_EQ(yaml_formular::zustand_wert("suche_muster"), "\"*.rs\"");
}

TEST_F(DateisucheFenster, HilfeUndInhaltAendernDieHoehe) {
    Aufrufe a;
    auto w = fenster(a);
    w->show();
    const int h = w->height();
    an<QToolButton>(*w, "info2")->click();  // content help while the content row is hidden: stored only
    EXPECT_EQ(w->height(), h);
    EXPECT_EQ(yaml_formular::zustand_wert("suche_info_inhalt"), "ja");
    an<QCheckBox>(*w, "inhalt")->click();
    EXPECT_EQ(w->height(), h + 136);
    EXPECT_TRUE(w->ansicht("tafel2")->isVisibleTo(w.get()));
    EXPECT_FALSE(an<QTableView>(*w, "tabelle")->isColumnHidden(4));
    an<QToolButton>(*w, "info1")->click();
    EXPECT_EQ(w->height(), h + 136 + 98);
    EXPECT_TRUE(w->ansicht("tafel1")->isVisibleTo(w.get()));
    w->close();
}

TEST_F(DateisucheFenster, FeldfehlerHaltenLaufAnUndBehaltenZeilen) {
    lktest::TestOrdner t;
    t.datei("a.txt");
    t.datei("b.txt");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    w->suchen_knopf();
    EXPECT_TRUE(w->zeilen().empty());  // cleared at once, before any tick
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 2u);
    EXPECT_TRUE(w->statustext().starts_with("2 Treffer · 2 Einträge durchsucht · ")) << w->statustext();
    EXPECT_TRUE(w->statustext().ends_with(" s"));
    EXPECT_EQ(w->gewaehlt()->name(), "a.txt");  // the first hit in an empty list is selected

    an<QLineEdit>(*w, "datum0")->setText("32.1.2024");
    an<QLineEdit>(*w, "groesse0")->setText("abc");
    w->suchen_knopf();
    EXPECT_EQ(w->statustext(), "Datum „32.1.2024“ nicht lesbar (TT.MM.JJJJ)");
    EXPECT_TRUE(w->status_fehler());
    EXPECT_EQ(w->zeilen().size(), 2u);
    an<QLineEdit>(*w, "datum0")->clear();
    w->suchen_knopf();
    EXPECT_EQ(w->statustext(), "Größe „abc“ ist keine Zahl");
    an<QLineEdit>(*w, "groesse0")->clear();
    an<QLineEdit>(*w, "ordner")->clear();
    w->suchen_knopf();
    EXPECT_EQ(w->statustext(), "Kein Ordner zum Suchen angegeben");
    EXPECT_FALSE(w->laeuft());
}

TEST_F(DateisucheFenster, EscBrichtAbSchliessenHaeltAn) {
    lktest::TestOrdner t;
    for (int i = 0; i < 50; ++i) t.datei("d" + std::to_string(i) + "/x.txt", "inhalt\n");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    {
        Schranke halt;
        w->suchen_knopf();
        ASSERT_TRUE(w->laeuft());
        EXPECT_EQ(an<QPushButton>(*w, "abbrechen")->text(), "Anhalten");
        w->abbrechen();  // Esc during a run: cancels, the window stays
        EXPECT_TRUE(w->isVisible());
        halt.oeffnen();
        zu_ende(*w);
        EXPECT_FALSE(w->laeuft());
        EXPECT_TRUE(w->statustext().starts_with("Abgebrochen · ")) << w->statustext();
        EXPECT_EQ(an<QPushButton>(*w, "abbrechen")->text(), "Schließen");
    }

    // Closing during a run stops it; shown again, no run and the rows kept.
    {
        Schranke halt;
        w->suchen_knopf();
        ASSERT_TRUE(w->laeuft());
        w->close();
        EXPECT_FALSE(w->laeuft());
        EXPECT_FALSE(w->isVisible());
    }
    w->zeigen({t.pfad().string()});
    EXPECT_EQ(an<QPushButton>(*w, "abbrechen")->text(), "Schließen");
    w->abbrechen();  // Esc without a run closes
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(yaml_formular::zustand_wert("suche_schalter").has_value());
}

TEST_F(DateisucheFenster, FensterWegWaehrendDerSuche) {
    lktest::TestOrdner t;
    for (int i = 0; i < 200; ++i) t.datei("d" + std::to_string(i) + "/x.txt", "inhalt\n");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    w->suchen_knopf();
    w.reset();  // the thread holds nothing of the window: it ends on its own
    SUCCEED();
}

// Package folders mean nothing here: no box offers them, and a folder named like one is searched as any other.
TEST_F(DateisucheFenster, KeinePaketeAufDiesemSystem) {
    lktest::TestOrdner t;
    t.datei("Programm.app/Contents/drin.txt", "x");
    t.datei("Daten.photoslibrary/bild.txt", "x");
    t.datei("lose.txt", "x");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    for (auto* c : w->findChildren<QCheckBox*>())
        EXPECT_FALSE(c->isVisible() && c->text().contains(".app")) << c->text().toStdString();
    EXPECT_FALSE(an<QCheckBox>(*w, "einb3")->isVisible());
    EXPECT_TRUE(an<QCheckBox>(*w, "einb2")->isVisible());
    an<QLineEdit>(*w, "muster")->setText(".txt");
    w->suchen_knopf();
    zu_ende(*w);
    std::vector<std::string> namen;
    for (const auto& z : w->zeilen()) namen.push_back(z.name());
    std::sort(namen.begin(), namen.end());
    EXPECT_EQ(namen, (std::vector<std::string>{"bild.txt", "drin.txt", "lose.txt"}));
    w->hide();
}

TEST_F(DateisucheFenster, TrefferAktionenUndAlsReiter) {
    lktest::TestOrdner t;
    t.datei("A/x.txt", "foo\nfoo\n");
    t.datei("B/y.txt", "bar foo\n");
    lktest::bauen(t / "A/arch.zip", lktest::Bauart::Zip, {{"in.txt", "foo"}});
    Aufrufe a;
    auto w = fenster(a);
    w->ansehen();
    w->hingehen();
    EXPECT_TRUE(a.ansehen.empty() && a.hingehen.empty());  // no selection: only a beep

    w->zeigen({(t / "A").string(), (t / "B").string()});
    an<QLineEdit>(*w, "muster")->setText(".txt");
    an<QCheckBox>(*w, "einb2")->setChecked(true);
    w->suchen_knopf();
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 3u);
    w->hingehen();
    ASSERT_EQ(a.hingehen.size(), 1u);
    w->f3();
    ASSERT_EQ(a.ansehen.size(), 1u);

    // Only archive hits: beep and the error, the window stays.
    an<QTableView>(*w, "tabelle")->selectRow(0);
    {
        an<QLineEdit>(*w, "muster")->setText("in.txt");
        w->suchen_knopf();
        zu_ende(*w);
        ASSERT_EQ(w->zeilen().size(), 1u);
        EXPECT_TRUE(w->zeilen()[0].im_archiv);
        w->show();
        w->als_reiter();
        EXPECT_EQ(w->statustext(), "Keine Treffer auf dem Rechner für einen Reiter (Treffer in Archiven bleiben hier).");
        EXPECT_TRUE(w->status_fehler());
        EXPECT_TRUE(a.reiter.empty());
        EXPECT_TRUE(w->isVisible());
    }
    an<QLineEdit>(*w, "muster")->setText(".txt");
    w->suchen_knopf();
    zu_ende(*w);
    w->als_reiter();
    ASSERT_EQ(a.reiter.size(), 1u);
    const auto& [wurzel, namen, titel, zahl] = a.reiter[0];
    EXPECT_EQ(wurzel, t.pfad().string());
    EXPECT_EQ(namen, (std::vector<std::string>{"A/x.txt", "B/y.txt"}));
    EXPECT_EQ(titel, "Suche: .txt");
    EXPECT_EQ(zahl, 1u);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(DateisucheFenster, InhaltssucheZeigtDieErsteZeile) {
    lktest::TestOrdner t;
    t.datei("a.rs", "x\n  let x = 1;  \nlet y;\n");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    an<QCheckBox>(*w, "inhalt")->setChecked(true);
    an<QLineEdit>(*w, "text")->setText("let");
    w->suchen_knopf();
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 1u);
    EXPECT_EQ(an<QLabel>(*w, "zeile")->text(), "Zeile 2:  let x = 1;");
    auto* m = an<QTableView>(*w, "tabelle")->model();
    EXPECT_EQ(m->data(m->index(0, 4)).toString(), "2");
    EXPECT_EQ(m->data(m->index(0, 1)).toString().toStdString(), suche_fenster::kurz_pfad(t.pfad().string()));
    EXPECT_EQ(suche_fenster::reiter_titel(*w->letzte_kriterien()), "„let“");
}

// An expression typed into the window that gives up on one line of a file (too much backtracking) still finds
// the matching lines before and after it.
TEST_F(DateisucheFenster, AufgegebeneZeileBeendetDieDateiNicht) {
    lktest::TestOrdner t;
    t.datei("a.txt", "aaa\n" + std::string(40, 'a') + "!\naaaa\n");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    // Into the box, where the style draws it.
    auto* inhalt = an<QCheckBox>(*w, "inhalt");
    QStyleOptionButton o;
    o.initFrom(inhalt);
    o.text = inhalt->text();
    QTest::mouseClick(inhalt, Qt::LeftButton, {}, inhalt->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, inhalt).center());
    ASSERT_TRUE(inhalt->isChecked());
    QTest::mouseClick(an<QToolButton>(*w, "ausdruck"), Qt::LeftButton);
    ASSERT_TRUE(an<QToolButton>(*w, "ausdruck")->isChecked());
    auto* text = an<QLineEdit>(*w, "text");
    QTest::keyClicks(text, "^(a+)+$");
    QTest::keyClick(text, Qt::Key_Return);
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 1u);
    auto* m = an<QTableView>(*w, "tabelle")->model();
    EXPECT_EQ(m->data(m->index(0, 4)).toString(), "2");
    EXPECT_EQ(an<QLabel>(*w, "zeile")->text(), "Zeile 1:  aaa");
}

// Once the hits need the vertical scroll bar, the columns share the narrower room: the count of matching lines
// stays in view.
TEST_F(DateisucheFenster, TrefferSpalteBleibtNebenDerBildlaufleiste) {
    lktest::TestOrdner t;
    for (int i = 1; i <= 60; ++i) t.datei("datei_" + std::to_string(i) + ".txt", "let x\nlet y\n");
    Aufrufe a;
    auto w = fenster(a);
    w->show();
    w->zeigen({t.pfad().string()});
    an<QCheckBox>(*w, "inhalt")->setChecked(true);
    an<QLineEdit>(*w, "text")->setText("let");
    auto* tabelle = an<QTableView>(*w, "tabelle");
    QCoreApplication::processEvents();
    ASSERT_FALSE(tabelle->verticalScrollBar()->isVisible()) << "no hits yet, no scroll bar";
    w->suchen_knopf();
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 60u);
    QCoreApplication::processEvents();
    ASSERT_TRUE(tabelle->verticalScrollBar()->isVisible());
    auto* kopf = tabelle->horizontalHeader();
    const int rechts = kopf->sectionViewportPosition(4) + kopf->sectionSize(4);
    EXPECT_LE(rechts, tabelle->viewport()->width());
    EXPECT_GE(kopf->sectionSize(4), tabelle->fontMetrics().horizontalAdvance("Treffer"));
    EXPECT_EQ(tabelle->model()->data(tabelle->model()->index(0, 4)).toString(), "2");
    w->close();
}

// The name and folder columns share their room by what their texts need.
TEST(DateisucheTexte, NamenspalteNachBedarf) {
    struct Fall {
        int frei;
        double name, ordner;
        int breite;
    };
    const std::vector<Fall> faelle = {
        {700, 0, 0, 291},       // no hits yet: the usual share
        {700, 200, 100, 291},   // short names keep the usual share
        {700, 400, 100, 432},   // long names whole, the folder takes the rest
        {700, 300, 400, 312},   // not both whole: split by need
        {300, 1000, 10, 180},   // the folder keeps 120
        {300, 10, 1000, 120},   // and so does the name
    };
    for (const auto& f : faelle)
        EXPECT_EQ(suche_fenster::name_spalte(f.frei, f.name, f.ordner, 32), f.breite) << f.frei << " " << f.name << " " << f.ordner;
}

// Names that differ only behind their common start are drawn whole in the window's usual size.
TEST_F(DateisucheFenster, TrefferNamenGanz) {
    lktest::TestOrdner t;
    std::vector<QString> namen;
    for (int i = 1; i <= 12; ++i) {
        const std::string n = "Bericht Quartal " + std::to_string(i) + " – Entwurf.txt";
        t.datei("Dokumente/" + n, "x");
        namen.push_back(QString::fromStdString(n));
    }
    Aufrufe a;
    auto w = fenster(a);
    w->show();
    w->zeigen({t.pfad().string()});
    an<QLineEdit>(*w, "muster")->setText("Bericht");
    w->suchen_knopf();
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 12u);
    QCoreApplication::processEvents();
    auto* tabelle = an<QTableView>(*w, "tabelle");
    int gefunden = 0;
    for (const auto& text : lktest::gezeichnete_texte(*tabelle->viewport())) {
        if (!text.text.startsWith("Bericht")) continue;
        ++gefunden;
        EXPECT_TRUE(std::find(namen.begin(), namen.end(), text.text) != namen.end()) << text.text.toStdString();
    }
    EXPECT_GE(gefunden, 8);
    // The stretched last column gives its room back when the window narrows again: the folder column
    // keeps what its texts need.
    auto* kopf = tabelle->horizontalHeader();
    w->resize(1400, 640);
    QCoreApplication::processEvents();
    w->resize(760, 640);
    QCoreApplication::processEvents();
    const QString ordner = QString::fromStdString(suche_fenster::kurz_pfad((t / "Dokumente").string()));
    EXPECT_GE(kopf->sectionSize(1), tabelle->fontMetrics().horizontalAdvance(ordner));
    EXPECT_LE(kopf->sectionSize(3), 118 + 40);
    w->close();
}

TEST_F(DateisucheFenster, KalenderSchreibtDasDatum) {
    Aufrufe a;
    auto w = fenster(a);
    w->show();
    auto* wahl = an<QCalendarWidget>(*w, "datumwahl");
    w->kalender(0);
    EXPECT_EQ(wahl->selectedDate(), QDate::currentDate());
    w->datum_gewaehlt(QDate(2025, 3, 5));
    EXPECT_EQ(an<QLineEdit>(*w, "datum0")->text(), "05.03.2025");
    EXPECT_FALSE(w->teil("kalender_tafel")->isVisible());
    an<QLineEdit>(*w, "datum1")->setText("1.2.1965");
    w->kalender(1);
    EXPECT_EQ(wahl->selectedDate(), QDate(1965, 2, 1));
    w->kalender(0);  // a second click while open only closes
    EXPECT_FALSE(w->teil("kalender_tafel")->isVisible());
    w->kalender(1);
    QTest::keyClick(wahl, Qt::Key_Escape);
    EXPECT_EQ(an<QLineEdit>(*w, "datum1")->text(), "1.2.1965");
    w->kalender(1);
    QTest::keyClick(wahl, Qt::Key_Return);
    EXPECT_EQ(an<QLineEdit>(*w, "datum1")->text(), "01.02.1965");
}

// Under the C locale (no LANG) the calendar still names months and weekdays in German, as the rest of the window.
TEST_F(DateisucheFenster, KalenderSprichtDeutschAuchUnterC) {
    const QLocale vorher;
    QLocale::setDefault(QLocale::c());
    Aufrufe a;
    auto w = fenster(a);
    w->show();
    auto* wahl = an<QCalendarWidget>(*w, "datumwahl");
    ASSERT_NE(wahl, nullptr);
    w->kalender(0);
    wahl->setCurrentPage(2026, 12);
    QApplication::processEvents();
    EXPECT_EQ(wahl->locale().language(), QLocale::German);
    auto* monat = wahl->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(monat, nullptr);
    EXPECT_EQ(monat->text().toStdString(), "Dezember");
    auto* tage = wahl->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(tage, nullptr);
    // The week begins on Monday; its heading is the German short name ("Mo" or "Mo."), not "Mon".
    const QString kopf = tage->model()->data(tage->model()->index(0, 0)).toString();
    EXPECT_TRUE(kopf == "Mo" || kopf == "Mo.") << kopf.toStdString();
    w->kalender_zu();
    QLocale::setDefault(vorher);
}

TEST(DateisucheTexte, PfadeZeitenStatusUndWurzel) {
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(suche_fenster::kurz_pfad(home + "/Projekte"), "~/Projekte");
    EXPECT_EQ(suche_fenster::kurz_pfad(home), "~");
    EXPECT_EQ(suche_fenster::kurz_pfad(home + "x/a"), home + "x/a");
    suche::Fund f{home + "/x.zip", "docs/a.txt"};
    EXPECT_EQ(suche_fenster::ordner_text(f), "~/x.zip › docs");
    f.im_archiv = "a.txt";
    EXPECT_EQ(suche_fenster::ordner_text(f), "~/x.zip");

    const std::int64_t t = 1741180020;  // 05.03.2025 14:07 in Berlin
    EXPECT_EQ(suche_fenster::zeit_text({t, 0}, 2025), "05.03. 14:07");
    EXPECT_EQ(suche_fenster::zeit_text({t, 0}, 2026), "05.03.2025");

    EXPECT_EQ(suche_fenster::status_text(true, false, 1234, 56789, 12.34), "1.234 Treffer · 56.789 Einträge durchsucht · 12,3 s");
    EXPECT_EQ(suche_fenster::status_text(false, false, 0, 0, 0),
              "Suche läuft … 0 Treffer · 0 Einträge durchsucht (Esc hält an)");
    EXPECT_EQ(suche_fenster::status_text(true, true, 2, 3, 0.04), "Abgebrochen · 2 Treffer · 3 Einträge durchsucht · 0,0 s");

    EXPECT_EQ(suche_fenster::wurzel({"/Users/nutzer/A", "/Users/nutzer/B"}), "/Users/nutzer");
    EXPECT_EQ(suche_fenster::wurzel({"/Users/nutzer", "/Volumes/Daten"}), "/");
    EXPECT_EQ(suche_fenster::wurzel({"/a/b"}), "/a/b");
    EXPECT_EQ(suche_fenster::wurzel({"/Daten", "/Datenbank"}), "/");
    EXPECT_EQ(suche_fenster::wurzel({}), "/");

    suche::Kriterien k;
    k.muster = "*.rs";
    k.inhalt = suche::Inhalt{"fn main"};
    EXPECT_EQ(suche_fenster::reiter_titel(k), "*.rs mit „fn main“");
    k.muster = " ";
    EXPECT_EQ(suche_fenster::reiter_titel(k), "„fn main“");
    k.inhalt.reset();
    EXPECT_EQ(suche_fenster::reiter_titel(k), "alles");
}

// The list reads a hit's size and time when it shows the hit: what it shows is the entry's as it is then; a hit
// gone by then shows neither, a folder "Ordner" and its time.
TEST_F(DateisucheFenster, GroesseUndZeitWennDieZeileGezeigtWird) {
    lktest::TestOrdner t;
    const auto setzen = [&](const std::string& name, std::size_t groesse, std::int64_t sekunden) {
        const auto p = t.datei(name, std::string(groesse, 'x'));
        const struct timespec z[2] = {{sekunden, 0}, {sekunden, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), z, 0), 0) << name;
    };
    setzen("a.txt", 1, 1'600'000'000);
    setzen("b.txt", 2, 1'600'000'000);
    setzen("c.txt", 3, 1'600'000'000);
    t.ordner("d");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    QTest::keyClick(an<QLineEdit>(*w, "muster"), Qt::Key_Return);
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 4u);
    // Changed and gone after the walk, before the rows are shown.
    setzen("b.txt", 2048, 1'700'000'000);
    fs::remove(t / "c.txt");
    w->show();
    auto* tabelle = an<QTableView>(*w, "tabelle");
    tabelle->viewport()->repaint();
    const auto* m = tabelle->model();
    const auto zelle = [&](int zeile, int spalte) { return m->data(m->index(zeile, spalte)).toString().toStdString(); };
    const std::int32_t jahr = suche::lokales_datum(std::time(nullptr)).jahr;
    const auto zeit = [&](std::int64_t s) { return suche_fenster::zeit_text({s, 0}, jahr); };
    EXPECT_EQ(zelle(0, 0), "a.txt");
    EXPECT_EQ(zelle(0, 2), anzeige::menge_als(1, anzeige::GROESSE_ART.load()));
    EXPECT_EQ(zelle(0, 3), zeit(1'600'000'000));
    EXPECT_EQ(zelle(1, 0), "b.txt");
    EXPECT_EQ(zelle(1, 2), anzeige::menge_als(2048, anzeige::GROESSE_ART.load()));
    EXPECT_EQ(zelle(1, 3), zeit(1'700'000'000));
    EXPECT_EQ(zelle(2, 0), "c.txt");
    EXPECT_EQ(zelle(2, 2), "");
    EXPECT_EQ(zelle(2, 3), "");
    struct stat st {};
    ASSERT_EQ(::stat((t / "d").c_str(), &st), 0);
    EXPECT_EQ(zelle(3, 0), "d");
    EXPECT_EQ(zelle(3, 2), "Ordner");
    EXPECT_EQ(zelle(3, 3), zeit(st.st_mtim.tv_sec));
    // Once shown, a row keeps what it showed.
    setzen("a.txt", 5, 1'650'000'000);
    EXPECT_EQ(zelle(0, 2), anzeige::menge_als(1, anzeige::GROESSE_ART.load()));
}

TEST_F(DateisucheFenster, TastenReturnEscUndF3) {
    lktest::TestOrdner t;
    t.datei("a.txt");
    Aufrufe a;
    auto w = fenster(a);
    w->zeigen({t.pfad().string()});
    // Return in a text field starts the search.
    QTest::keyClick(an<QLineEdit>(*w, "muster"), Qt::Key_Return);
    EXPECT_TRUE(w->laeuft());
    zu_ende(*w);
    ASSERT_EQ(w->zeilen().size(), 1u);
    // Return and F3 in the hit table go to and view the selected hit.
    auto* tabelle = an<QTableView>(*w, "tabelle");
    tabelle->setFocus();
    QTest::keyClick(tabelle, Qt::Key_Return);
    QTest::keyClick(tabelle, Qt::Key_F3);
    EXPECT_EQ(a.hingehen.size(), 1u);
    EXPECT_EQ(a.ansehen.size(), 1u);
    EXPECT_FALSE(w->laeuft());
    // Esc without a run closes the window.
    QTest::keyClick(an<QLineEdit>(*w, "muster"), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

// Every button of the window does through its accessible action (what assistive technology offers) what a click
// on it does, also with the focus in the hit list and a hit selected.
TEST_F(DateisucheFenster, KnopfAktionTutWasDerKlickTut) {
    lktest::TestOrdner t;
    t.datei("a.txt", "x\n");
    t.datei("b.txt", "x\n");
    // "Wählen …" chooses this folder.
    pfadwahl::naht::dialog_setzen([ziel = t.ordner("gewaehlt").string()](const pfadwahl::naht::Wunsch&) { return ziel; });
    struct Zurueck {
        ~Zurueck() { pfadwahl::naht::dialog_setzen(nullptr); }
    } zurueck;
    // With the content search on, its row and toggles are shown too.
    yaml_formular::zustand_setzen("suche_schalter", "\"iuf0\"");
    yaml_formular::zustand_setzen("suche_text", "\"x\"");
    const auto store = konfig::ordner() / "editor-zustand.yaml";

    // A window as the user leaves it after a search: the first hit selected.
    const auto bereit = [&](Aufrufe& a) {
        auto w = fenster(a);
        alles_suchen(*w, t.pfad().string());
        zu_ende(*w);
        an<QTableView>(*w, "tabelle")->selectRow(0);
        return w;
    };
    // The window in front, the focus in its hit list.
    const auto vorne = [](LKSucheFenster& w) {
        w.activateWindow();
        ASSERT_TRUE(lktest::warten_bis([&] { return w.isActiveWindow(); }));
        auto* tabelle = an<QTableView>(w, "tabelle");
        tabelle->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), tabelle);
    };
    // The buttons the user sees, in the window's order.
    const auto knoepfe = [](LKSucheFenster& w) {
        QList<QAbstractButton*> b = w.findChildren<QAbstractButton*>();
        b.removeIf([](QAbstractButton* k) { return !k->isVisible(); });
        return b;
    };
    const auto name = [](const QAbstractButton* k) {
        return fmt::format("{} „{}“", k->objectName().toStdString(),
                           (k->text().isEmpty() ? k->accessibleName() : k->text()).toStdString());
    };
    // What the window shows and what it handed over, once a run the button started has ended.
    const auto zustand = [&](LKSucheFenster& w, const Aufrufe& a) {
        EXPECT_TRUE(lktest::warten_bis([&] { return !w.laeuft() && w.zeilen_wartend() == 0; })) << w.statustext();
        std::string status = w.statustext();
        if (status.ends_with(" s")) status.erase(status.rfind(" · "));  // the seconds of each run are its own
        std::string z = fmt::format("status „{}“{}, {} Zeilen, sichtbar {}, Größe {}×{}, Ordner „{}“, Kalender {}, "
                                    "hingehen {}, ansehen {}, Reiter {}, gemerkt:\n{}\n",
                                    status, w.status_fehler() ? " (Fehler)" : "", w.zeilen().size(), w.isVisible(),
                                    w.width(), w.height(), an<QLineEdit>(w, "ordner")->text().toStdString(),
                                    w.teil("kalender_tafel")->isVisible(), a.hingehen.size(), a.ansehen.size(),
                                    a.reiter.size(), lktest::lesen(store));
        z += "verborgen:";
        for (QWidget* v : w.findChildren<QWidget*>())
            if (!v->objectName().isEmpty() && !v->objectName().startsWith("qt_") && !v->isVisible())
                z += " " + v->objectName().toStdString();
        z += "\nan:";
        for (QAbstractButton* k : w.findChildren<QAbstractButton*>())
            if (k->isChecked()) z += " " + name(k);
        return z;
    };

    Aufrufe a0;
    const auto probe = bereit(a0);
    const std::string gemerkt = lktest::lesen(store);  // as the search left it
    ASSERT_FALSE(gemerkt.empty()) << store;
    const QList<QAbstractButton*> alle = knoepfe(*probe);
    ASSERT_GE(alle.size(), 20) << "the buttons of the window";
    for (qsizetype i = 0; i < alle.size(); ++i) {
        QAccessibleInterface* zugang = QAccessible::queryAccessibleInterface(alle[i]);
        ASSERT_TRUE(zugang && zugang->actionInterface()) << alle[i]->objectName().toStdString();
        for (const QString& aktion : zugang->actionInterface()->actionNames()) {
            if (aktion == QAccessibleActionInterface::setFocusAction()) continue;
            SCOPED_TRACE(name(alle[i]) + " " + aktion.toStdString());
            ASSERT_TRUE(konfig::ersetzen(store, gemerkt));  // each side starts from the same memory
            Aufrufe ak, aa;
            auto geklickt = bereit(ak);
            auto bedient = bereit(aa);
            QAbstractButton* k = knoepfe(*geklickt).value(i);
            QAbstractButton* b = knoepfe(*bedient).value(i);
            ASSERT_TRUE(k && b && k->objectName() == b->objectName());

            QPoint wo = k->rect().center();
            if (auto* c = qobject_cast<QCheckBox*>(k)) {  // into the box, where the style draws it
                QStyleOptionButton o;
                o.initFrom(c);
                o.text = c->text();
                wo = c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, c).center();
            }
            ASSERT_NO_FATAL_FAILURE(vorne(*geklickt));
            QTest::mouseClick(k, Qt::LeftButton, {}, wo);
            const std::string nach_klick = zustand(*geklickt, ak);
            geklickt.reset();  // and with it a calendar it opened

            ASSERT_TRUE(konfig::ersetzen(store, gemerkt));
            ASSERT_NO_FATAL_FAILURE(vorne(*bedient));
            QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(aktion);
            ASSERT_TRUE(lktest::warten_bis([&] { return !b->isDown(); }));  // a pressed button clicks a moment later
            EXPECT_EQ(zustand(*bedient, aa), nach_klick);
            bedient->close();
        }
    }
}

namespace {

// The longest time the main thread worked without its loop turning: the most processor time it spent between two
// turns of a 10 ms timer. Time the machine gave to others meanwhile does not count, so that a loaded machine does
// not make a busy window of an idle one.
class Stockmesser {
public:
    Stockmesser() {
        uhr_.setInterval(10);
        QObject::connect(&uhr_, &QTimer::timeout, [this] { stempeln(); });
    }
    void starten() {
        zuletzt_ = cpu_ms();
        uhr_.start();
    }
    void anhalten() {
        stempeln();
        uhr_.stop();
    }
    double laengste_ms() const { return laengste_; }

private:
    static double cpu_ms() {
        timespec z{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &z);
        return static_cast<double>(z.tv_sec) * 1e3 + static_cast<double>(z.tv_nsec) / 1e6;
    }
    void stempeln() {
        const double jetzt = cpu_ms();
        laengste_ = std::max(laengste_, jetzt - zuletzt_);
        zuletzt_ = jetzt;
    }
    QTimer uhr_;
    double zuletzt_ = 0, laengste_ = 0;
};

}  // namespace

// Hundreds of thousands of hits: the list holds every one in the order the walk found them, the status line
// counts them all, the name column is as wide as the widest name needs, and taking them in never keeps the
// window from answering for long, not even when all of them wait for the same tick.
TEST_F(DateisucheFenster, VieleTrefferOhneStocken) {
    lktest::TestOrdner t;
    constexpr int ORDNER = 300, DATEIEN = 1000;
    std::vector<std::string> erwartet;
    const auto anlegen = [&](const fs::path& p) {
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << p;
        ::close(fd);
        erwartet.push_back(p.string());
    };
    for (int o = 0; o < ORDNER; ++o) {
        const fs::path ordner = t / fmt::format("ordner-{:02}", o);
        fs::create_directory(ordner);
        erwartet.push_back(ordner.string());
        for (int d = 0; d < DATEIEN; ++d) anlegen(ordner / fmt::format("datei-{:04}-lang-lang-lang.txt", d));
    }
    // Fewer bytes than the other names, but wider drawn; it arrives after many of them.
    const std::string breit = "WMWMWMWMWMWMÄÖÜWMWMWMWM.h";
    anlegen(t / "ordner-17" / breit);

    Aufrufe a;
    auto w = fenster(a);
    w->resize(1400, 640);
    alles_suchen(*w, t.pfad().string());
    ASSERT_TRUE(w->laeuft());
    // The walk delivers everything before the window takes any hit: the first tick has them all at once.
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(60 * lktest::zeitfaktor());
    while (!w->lauf_fertig() && std::chrono::steady_clock::now() < bis)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(w->lauf_fertig());
    Stockmesser messer;
    messer.starten();
    ASSERT_TRUE(lktest::warten_bis([&] { return !w->laeuft() && w->zeilen_wartend() == 0; })) << w->statustext();
    messer.anhalten();
    EXPECT_LT(messer.laengste_ms(), 100.0 * lktest::zeitfaktor())
        << "the window's loop stood still for " << messer.laengste_ms() << " ms of work while taking "
        << w->zeilen().size() << " hits";

    // Every hit once, in the walk's order.
    suche::Kriterien k;
    k.ordner = {t.pfad().string()};
    k.muster = "*";
    const auto v = suche::vorbereiten(k);
    ASSERT_TRUE(v);
    std::atomic<bool> abbruch{false};
    suche::Zaehler z;
    std::vector<std::string> gefunden, gezeigt;
    suche::suchen(k, *v, abbruch, z, [&](suche::Fund f) { gefunden.push_back(std::move(f.pfad)); });
    for (const auto& f : w->zeilen()) gezeigt.push_back(f.pfad);
    EXPECT_TRUE(gezeigt == gefunden) << gezeigt.size() << " rows, " << gefunden.size() << " hits of the walk";
    std::sort(gezeigt.begin(), gezeigt.end());
    std::sort(erwartet.begin(), erwartet.end());
    EXPECT_TRUE(gezeigt == erwartet) << gezeigt.size() << " rows for " << erwartet.size() << " entries";
    const std::string ende = fmt::format("{} Treffer · {} Einträge durchsucht · ", anzeige::tausender(erwartet.size()),
                                         anzeige::tausender(z.eintraege.load()));
    EXPECT_TRUE(w->statustext().starts_with(ende) && w->statustext().ends_with(" s")) << w->statustext();
    auto* tabelle = an<QTableView>(*w, "tabelle");
    EXPECT_EQ(tabelle->model()->rowCount(), static_cast<int>(erwartet.size()));
    ASSERT_TRUE(w->gewaehlt());
    EXPECT_EQ(w->gewaehlt()->pfad, w->zeilen().front().pfad);

    // The widest name is drawn whole.
    const auto zeile = std::find_if(w->zeilen().begin(), w->zeilen().end(), [&](const suche::Fund& f) { return f.name() == breit; });
    ASSERT_NE(zeile, w->zeilen().end());
    // The view lays out new rows in a later turn of the loop: scroll until the row is in view.
    const QModelIndex breite_zeile = tabelle->model()->index(static_cast<int>(zeile - w->zeilen().begin()), 0);
    ASSERT_TRUE(lktest::warten_bis([&] {
        tabelle->scrollTo(breite_zeile);
        return tabelle->viewport()->rect().contains(tabelle->visualRect(breite_zeile));
    })) << "row " << breite_zeile.row() << " not in view, scroll bar at " << tabelle->verticalScrollBar()->value()
        << " of " << tabelle->verticalScrollBar()->maximum();
    std::vector<QString> namen;
    for (const auto& text : lktest::gezeichnete_texte(*tabelle->viewport()))
        if (text.text.startsWith("WM")) namen.push_back(text.text);
    EXPECT_EQ(namen, std::vector<QString>{QString::fromStdString(breit)});
    w->close();
}

// Hits that keep arriving while the walk runs: the window takes them in beat by beat, and a row once in the list
// stays where it lies (no beat copies the rows taken before, however many), each beat a short piece of work.
TEST_F(DateisucheFenster, TrefferKommenUeberVieleTakte) {
    lktest::TestOrdner t;
    constexpr int ORDNER = 100, DATEIEN = 1000;
    for (int o = 0; o < ORDNER; ++o) {
        const fs::path ordner = t / fmt::format("ordner-{:02}", o);
        fs::create_directory(ordner);
        for (int d = 0; d < DATEIEN; ++d) {
            const int fd = ::open((ordner / fmt::format("datei-{:04}.txt", d)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    Aufrufe a;
    auto w = fenster(a);
    alles_suchen(*w, t.pfad().string());
    ASSERT_TRUE(w->laeuft());
    // The beats come as fast as the window takes them, far more often than its clock would: the walk hands its
    // hits over in many beats.
    const auto cpu_ms = [] {
        timespec z{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &z);
        return static_cast<double>(z.tv_sec) * 1e3 + static_cast<double>(z.tv_nsec) / 1e6;
    };
    const void* erste = nullptr;
    std::size_t takte_mit_zeilen = 0, versetzt = 0;
    double laengster = 0;
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(60 * lktest::zeitfaktor());
    while ((w->laeuft() || w->zeilen_wartend() > 0) && std::chrono::steady_clock::now() < bis) {
        const std::size_t vorher = w->zeilen().size();
        const double start = cpu_ms();
        w->takt();
        laengster = std::max(laengster, cpu_ms() - start);
        if (w->zeilen().empty()) continue;
        if (w->zeilen().size() > vorher) ++takte_mit_zeilen;
        if (!erste) erste = w->zeilen().ort(0);
        else if (erste != w->zeilen().ort(0)) ++versetzt, erste = w->zeilen().ort(0);
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(w->laeuft()) << w->statustext();
    EXPECT_EQ(w->zeilen().size(), static_cast<std::size_t>(ORDNER * (DATEIEN + 1)));
    EXPECT_GT(takte_mit_zeilen, 2u) << "the hits came in too few beats to tell";
    EXPECT_EQ(versetzt, 0u) << "the rows taken in moved " << versetzt << " times in " << takte_mit_zeilen << " beats";
    EXPECT_LT(laengster, 100.0 * lktest::zeitfaktor()) << "one beat took " << laengster << " ms of the window's time";
    w->close();
}

// The moment between the walk's end and the list's last row: closing the window, Esc and "Als Reiter" find every hit
// the walk found and the finished status, whether the beat that sees the end has come or not.
TEST_F(DateisucheFenster, NachDemLaufKeinTrefferVerloren) {
    lktest::TestOrdner t;
    constexpr int ORDNER = 4, DATEIEN = 100;
    for (int o = 0; o < ORDNER; ++o)
        for (int d = 0; d < DATEIEN; ++d) t.datei(fmt::format("ordner-{}/datei-{:03}.txt", o, d));
    constexpr std::size_t ALLE = ORDNER * (DATEIEN + 1);
    const std::string fertig = fmt::format("{0} Treffer · {0} Einträge durchsucht · ", anzeige::tausender(ALLE));

    enum Tat { Schliessen, Esc, AlsReiter };
    struct Fall {
        const char* name;
        bool takt;  // the beat that sees the walk's end came before the user acts
        Tat tat;
        bool bleibt_offen;
    };
    const Fall faelle[] = {
        {"closed, the end not seen yet", false, Schliessen, false},
        {"closed, rows waiting", true, Schliessen, false},
        {"Esc, the end not seen yet: the run ends, the window stays", false, Esc, true},
        {"Esc, rows waiting: no run, the window closes", true, Esc, false},
        {"Als Reiter, the end not seen yet", false, AlsReiter, false},
        {"Als Reiter, rows waiting", true, AlsReiter, false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Aufrufe a;
        auto w = fenster(a);
        // One block of hits a beat: the list takes the walk's hits in over several beats.
        w->takt_begrenzen(1, std::chrono::milliseconds(0));
        alles_suchen(*w, t.pfad().string());
        ASSERT_TRUE(w->laeuft());
        ASSERT_TRUE(durchgang_zu_ende(*w));
        if (f.takt) {
            w->takt();
            ASSERT_GT(w->zeilen_wartend(), 0u) << w->zeilen().size() << " rows shown";
            ASSERT_LT(w->zeilen().size(), ALLE);
        }
        switch (f.tat) {
        case Schliessen: w->close(); break;
        case Esc: QTest::keyClick(an<QLineEdit>(*w, "muster"), Qt::Key_Escape); break;
        case AlsReiter: QTest::mouseClick(an<QPushButton>(*w, "als_reiter"), Qt::LeftButton); break;
        }
        EXPECT_EQ(w->isVisible(), f.bleibt_offen);
        EXPECT_FALSE(w->laeuft());
        EXPECT_EQ(an<QPushButton>(*w, "abbrechen")->text().toStdString(), "Schließen");
        EXPECT_TRUE(w->statustext().starts_with(fertig) && w->statustext().ends_with(" s")) << w->statustext();
        if (f.tat == AlsReiter) {
            EXPECT_EQ(a.reiter.size(), 1u) << w->statustext();
            if (!a.reiter.empty()) {
                EXPECT_EQ(std::get<1>(a.reiter[0]).size(), ALLE) << "names handed over";
            }
        }
        // Shown again, the list has every hit, and the status stays the finished one.
        const std::string status = w->statustext();
        if (!f.bleibt_offen) w->zeigen({t.pfad().string()});
        EXPECT_TRUE(lktest::warten_bis([&] { return w->zeilen_wartend() == 0; })) << w->zeilen_wartend() << " rows waiting";
        EXPECT_EQ(w->zeilen().size(), ALLE);
        EXPECT_EQ(w->statustext(), status);
        EXPECT_FALSE(w->laeuft());
        w->close();
    }
}
