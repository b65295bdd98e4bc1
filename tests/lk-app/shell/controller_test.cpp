#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <expected>
#include <fstream>
#include <sstream>
#include <thread>

#include "gemeinsam/testordner.h"
#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"
#include "lk-app/shell/hauptfenster.h"
#include "lk-app/shell/kurzknopf.h"
#include "lk-app/shell/start.h"
#include "gemeinsam/handuhr.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/zustand.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/plattform/version.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"

namespace {

using namespace std::chrono_literals;

using HandZeitgeber = lktest::Handuhr;

struct Fenster : ::testing::Test {
    HandZeitgeber* uhr = nullptr;
    std::unique_ptr<LKController> c;
    std::vector<std::string> toene;
    std::vector<bool> blinken;
    bool ruhig = false;

    void SetUp() override {
        auto z = std::make_unique<HandZeitgeber>();
        uhr = z.get();
        c = std::make_unique<LKController>(std::move(z));
        c->ton_spieler([this](std::string_view t) { toene.emplace_back(t); });
        c->bewegung_pruefer([this] { return ruhig; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        c->leiste_anzahl_setzen(10);
    }
    Oberflaeche& ui() { return const_cast<Oberflaeche&>(*c->oberflaeche()); }
    QString status_knopf() const { return c->oberflaeche()->auftragsleiste->status_text(); }
};

TEST_F(Fenster, GroessenDesFensters) {
    QMainWindow* f = c->fenster();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, 60'000));
    EXPECT_EQ(f->windowTitle().toStdString(), std::string("Larkspan ") + version::nummer());
    EXPECT_EQ(ui().inhalt->size(), QSize(1100, 700));
    EXPECT_EQ(ui().inhalt->minimumSize(), QSize(600, 300));
    // Jobs bar 30 at the bottom, the key bar 34 above it, the pages above both.
    EXPECT_EQ(ui().auftragsleiste->geometry(), QRect(0, 670, 1100, 30));
    EXPECT_EQ(ui().fleiste->geometry(), QRect(0, 636, 1100, 34));
    EXPECT_EQ(ui().teiler->geometry(), QRect(0, 0, 1100, 636));
    EXPECT_EQ(ui().knoepfe[0]->geometry(), QRect(2, 3, 106, 28));
    {
        // A line of the bar's font fits the label's room in that height, whatever family the system gives it.
        const QPushButton* k = ui().knoepfe[0];
        QStyleOptionButton o;
        o.initFrom(k);
        o.rect = k->rect();
        EXPECT_LE(std::ceil(QFontMetricsF(k->font()).height()), k->style()->subElementRect(QStyle::SE_PushButtonContents, &o, k).height())
            << k->font().family().toStdString();
    }
    EXPECT_FALSE(ui().knoepfe[10]->isVisibleTo(ui().fleiste));
    // Without function keys the pages take the bar's height.
    c->leiste_anzahl_setzen(0);
    EXPECT_FALSE(ui().fleiste->isVisibleTo(ui().inhalt));
    EXPECT_EQ(ui().teiler->geometry(), QRect(0, 0, 1100, 670));
    c->leiste_anzahl_setzen(6);
    EXPECT_FALSE(ui().knoepfe[1]->isVisibleTo(ui().fleiste));
    EXPECT_EQ(ui().knoepfe[2]->geometry().x(), 2);
    EXPECT_EQ(ui().knoepfe[7]->geometry(), QRect(5 * 1100 / 6 + 2, 3, 1100 / 6 - 4, 28));
    f->hide();
}

std::vector<std::string> namen(const Panel& p) {
    std::vector<std::string> n;
    for (const auto& e : p.eintraege) n.push_back(e.name);
    return n;
}

TEST_F(Fenster, SeiteListetOrdnerNatuerlichOrdnerZuerstOhneVersteckte) {
    lktest::TestOrdner t;
    for (auto n : {"b10.txt", "B9.txt", "a.txt", ".versteckt", "z"}) t.datei(n, "x");
    for (auto n : {"ordner10", "Ordner9", ".git"}) t.ordner(n);
    const std::string pfad = t.pfad().string();
    ASSERT_TRUE(c->laden(0, pfad, std::nullopt, 0));
    EXPECT_EQ(namen(c->seite(0)), (std::vector<std::string>{"Ordner9", "ordner10", "a.txt", "B9.txt", "b10.txt", "z"}));
    // The table shows ".." first, then the entries; the cursor is on "..".
    auto* tabelle = ui().seiten[0]->tabelle();
    EXPECT_EQ(tabelle->model()->rowCount(), 7);
    EXPECT_EQ(tabelle->model()->index(0, 0).data().toString(), "..");
    EXPECT_EQ(tabelle->model()->index(1, 0).data().toString(), "Ordner9");
    EXPECT_EQ(tabelle->currentIndex().row(), 0);
    EXPECT_EQ(ui().seiten[0]->info()->text(), "4 Dateien (4 Byte), 2 Ordner");

    c->versteckte_setzen(true);
    ASSERT_TRUE(c->laden(0, pfad, std::string("z"), 0));
    EXPECT_EQ(namen(c->seite(0)).front(), ".git");
    EXPECT_EQ(c->seite(0).eintraege.size(), 8u);
    EXPECT_EQ(tabelle->currentIndex().row(), 8);  // the cursor followed the name

    auto fehler = c->laden(1, pfad + "/gibt-es-nicht", std::nullopt, 0);
    EXPECT_FALSE(fehler);
    EXPECT_EQ(c->seite(1).pfad, "/");  // a failed load leaves the page as it was
}

TEST_F(Fenster, MarkenBleibenBeimNeuLadenDesselbenOrdners) {
    lktest::TestOrdner t;
    t.datei("a");
    t.datei("b");
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::nullopt, 0));
    c->seite(0).markiert = {"a", "b"};
    std::filesystem::remove(t / "b");
    ASSERT_TRUE(c->laden(0, t.pfad().string() + "/", std::nullopt, 0));
    EXPECT_EQ(c->seite(0).markiert, (std::unordered_set<std::string>{"a"}));
    ASSERT_TRUE(c->laden(0, "/", std::nullopt, 0));
    EXPECT_TRUE(c->seite(0).markiert.empty());
}

TEST_F(Fenster, BefehleWerdenAbgewiesen) {
    int gelaufen = 0;
    c->handler_setzen(Befehl::kopieren, [&](int) { ++gelaufen; });
    c->handler_setzen(Befehl::hilfe, [&](int) { gelaufen += 100; });
    c->befehl_ausfuehren(Befehl::kopieren);
    EXPECT_EQ(gelaufen, 1);

    // While the active page is read only help and quit pass.
    c->lesen[0].emplace();
    c->befehl_ausfuehren(Befehl::kopieren);
    EXPECT_EQ(gelaufen, 1);
    EXPECT_EQ(c->statustext(), "Die Seite wird noch gelesen (Esc bricht ab).");
    EXPECT_EQ(c->statusart(), 1);
    c->befehl_ausfuehren(Befehl::hilfe);
    EXPECT_EQ(gelaufen, 101);
    c->archiv_lesen_beenden(0, true);

    // The other page shows an archive: no copying into it.
    c->seite(1).archiv = std::pair{std::string("/x.zip"), std::string("")};
    c->befehl_aktion(befehle::tag(Befehl::kopieren));
    EXPECT_EQ(gelaufen, 101);
    EXPECT_EQ(c->statustext(), "Kopieren: die andere Seite zeigt ein Archiv (nur lesen).");
    c->seite(1).archiv.reset();

    // Tags outside the menu do nothing.
    c->melden("Vorher");
    c->befehl_aktion(26);
    EXPECT_EQ(c->statustext(), "Vorher");
}

// The dispatcher itself knows the work of every command: packing and unpacking, too, reach their dialogs from
// the menu's tags with no handler set from outside.
TEST_F(Fenster, PackenUndEntpackenHabenIhreArbeit) {
    lktest::TestOrdner t;
    t.datei("a.txt", "a\n");
    std::vector<std::string> gefragt;
    dialoge::packen_frager_setzen([&](const dialoge::Packfrage& f) {
        gefragt.push_back("packen " + f.nachricht);
        return std::optional<dialoge::Packwahl>();
    });
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::string("a.txt"), 0));
    c->aktivieren(0);
    c->melden("");
    c->befehl_aktion(befehle::tag(Befehl::packen));
    EXPECT_EQ(gefragt, std::vector<std::string>{"packen „a.txt“ (Datei) aus " + t.pfad().string()});
    // A file that is no archive: the unpack command says so itself.
    c->befehl_aktion(befehle::tag(Befehl::entpacken));
    EXPECT_EQ(c->statustext(), "Kein Archiv ausgewählt (ZIP, TAR, TAR.GZ, TAR.XZ, 7Z)");
    dialoge::packen_frager_setzen(nullptr);
}

TEST_F(Fenster, FKnopfMitUmschaltUndAlt) {
    std::vector<Befehl> gelaufen;
    for (Befehl b : {Befehl::kopieren, Befehl::duplizieren, Befehl::suchen})
        c->handler_setzen(b, [&gelaufen, b](int) { gelaufen.push_back(b); });
    c->f_knopf(5, false, false);
    c->f_knopf(5, true, false);
    c->f_knopf(7, false, true);
    c->f_knopf(5, true, true);  // both together: the plain key
    c->f_knopf(11, false, false);  // free: only a beep
    EXPECT_EQ(gelaufen, (std::vector<Befehl>{Befehl::kopieren, Befehl::duplizieren, Befehl::suchen, Befehl::kopieren}));
}

TEST_F(Fenster, HinweisVerschwindetNachZehnSekunden) {
    EXPECT_EQ(c->statustext(), "Bereit");
    c->status(1, "eins");
    uhr->vorspulen(5s);
    c->status(2, "zwei");
    uhr->vorspulen(5s);  // the first notice's reset finds a newer one
    EXPECT_EQ(c->statustext(), "zwei");
    EXPECT_EQ(status_knopf(), "zwei");
    uhr->vorspulen(4999ms);
    EXPECT_EQ(c->statustext(), "zwei");
    uhr->vorspulen(1ms);
    EXPECT_EQ(c->statustext(), "Bereit");
    EXPECT_EQ(c->statusart(), 0);
    // Errors stay.
    c->status(3, "kaputt");
    uhr->vorspulen(60s);
    EXPECT_EQ(c->statustext(), "kaputt");
    c->fehlersuche_hinweis_setzen(std::string("bis 12:00"));
    c->status(1, "");
    EXPECT_EQ(c->statustext(), "Bereit · ⚙ bis 12:00");
    EXPECT_EQ(c->statusart(), 0);
}

TEST_F(Fenster, MeldenSchreibtTonProtokollUndBlinkt) {
    int wechsel = 0;
    bool zuletzt = false;
    auto zaehlen = [&] {
        for (int i = 0; i < 100; ++i) {
            uhr->vorspulen(250ms);
            if (ui().auftragsleiste->blinkt() != zuletzt) {
                zuletzt = !zuletzt;
                ++wechsel;
            }
        }
    };
    c->fehler_anzeige_quelle([] { return FehlerAnzeige{"Glass", 3}; });
    c->melden("Platte voll");
    EXPECT_EQ(c->statustext(), "Platte voll");
    EXPECT_EQ(c->statusart(), 3);
    EXPECT_EQ(toene, std::vector<std::string>{"Glass"});
    zaehlen();
    EXPECT_EQ(wechsel, 6);  // on/off three times
    EXPECT_FALSE(ui().auftragsleiste->blinkt());
    std::ifstream log(protokoll::pfad());
    std::stringstream s;
    s << log.rdbuf();
    EXPECT_NE(s.str().find("Fehler: Platte voll"), std::string::npos);

    wechsel = 0;
    c->fehler_anzeige_quelle([] { return FehlerAnzeige{"Basso", 25}; });
    c->melden("zwei");
    zaehlen();
    EXPECT_EQ(wechsel, 20);  // at most ten blinks

    wechsel = 0;
    ruhig = true;
    c->melden("drei");
    zaehlen();
    EXPECT_EQ(wechsel, 0);
    EXPECT_EQ(toene.size(), 3u);  // but it still sounds

    // A newer status ends the blinking at once.
    ruhig = false;
    wechsel = 0;
    c->melden("vier");
    uhr->vorspulen(250ms);
    EXPECT_TRUE(ui().auftragsleiste->blinkt());
    c->status(1, "neu");
    EXPECT_FALSE(ui().auftragsleiste->blinkt());
    zuletzt = false;
    zaehlen();
    EXPECT_EQ(wechsel, 0);

    // An empty report only brings back the idle text.
    c->melden("");
    EXPECT_EQ(c->statustext(), "Bereit");
    EXPECT_EQ(toene.size(), 4u);
}

TEST_F(Fenster, FunktionstastenleisteAusDerBelegung) {
    c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{{FTaste{11, 0}, "Schreibtisch anzeigen"}}; });
    Tastenkarte k{{{5, 0}, Befehl::kopieren}, {{5, 1}, Befehl::duplizieren}, {{11, 0}, Befehl::hilfe},
                  {{8, 0}, Befehl::papierkorb}, {{2, 2}, Befehl::packen}};
    c->tasten_setzen(k);
    c->leiste_anzahl_setzen(12);
    auto* f5 = ui().knoepfe[4];
    EXPECT_EQ(f5->text(), "F5 Kopieren");
    EXPECT_EQ(f5->toolTip(), "Kopieren …");
    EXPECT_TRUE(f5->isEnabled());
    EXPECT_EQ(ui().knoepfe[0]->text(), "F1");
    EXPECT_FALSE(ui().knoepfe[0]->isEnabled());
    EXPECT_TRUE(ui().knoepfe[0]->toolTip().isEmpty());
    EXPECT_EQ(ui().knoepfe[10]->text(), "F11 System");
    EXPECT_FALSE(ui().knoepfe[10]->isEnabled());

    // Inside an archive trash is refused, and the button says why.
    c->seite(0).archiv = std::pair{std::string("/a.zip"), std::string("")};
    c->leiste_setzen(0);
    EXPECT_FALSE(ui().knoepfe[7]->isEnabled());
    EXPECT_EQ(ui().knoepfe[7]->toolTip(), "In den Papierkorb – im Archiv gesperrt (nur lesen)");
    c->seite(0).archiv.reset();

    // Holding Shift in a table shows the Shift layer; Shift and Alt together the plain one.
    auto* tabelle = ui().seiten[0]->tabelle();
    auto taste = [&](QEvent::Type art, int key, Qt::KeyboardModifiers m) {
        QKeyEvent e(art, key, m);
        QApplication::sendEvent(tabelle, &e);
    };
    taste(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(c->leiste_ebene(), 1);
    EXPECT_EQ(f5->text(), "⇧F5 Duplizieren");
    taste(QEvent::KeyPress, Qt::Key_Alt, Qt::ShiftModifier);
    EXPECT_EQ(c->leiste_ebene(), 0);
    taste(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(c->leiste_ebene(), 2);
    EXPECT_EQ(ui().knoepfe[1]->text(), "Alt+F2 Packen");
    taste(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(c->leiste_ebene(), 0);
    // Alt pressed while Shift is held arrives as the Meta key on X11's usual layouts: still both together.
    taste(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    taste(QEvent::KeyPress, Qt::Key_Meta, Qt::ShiftModifier);
    EXPECT_EQ(c->leiste_ebene(), 0);
    EXPECT_EQ(f5->text(), "F5 Kopieren");
    taste(QEvent::KeyRelease, Qt::Key_Meta, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(c->leiste_ebene(), 1);
    taste(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(c->leiste_ebene(), 0);
    // The window losing the key status returns to the plain layer.
    c->leiste_setzen(2);
    QEvent aktiv(QEvent::ActivationChange);
    QApplication::sendEvent(c->fenster(), &aktiv);
    EXPECT_EQ(c->leiste_ebene(), 0);
    // A menu opened by Alt+F1 takes the release of Alt; the table getting the keys back shows the layer of the
    // keys held then. (The offscreen platform knows the held keys from the last key event.)
    auto zurueck = [&] {
        QFocusEvent e(QEvent::FocusIn, Qt::PopupFocusReason);
        QApplication::sendEvent(tabelle, &e);
    };
    c->leiste_setzen(2);
    QTest::keyRelease(tabelle, Qt::Key_A, Qt::NoModifier);
    zurueck();
    EXPECT_EQ(c->leiste_ebene(), 0);
    EXPECT_EQ(f5->text(), "F5 Kopieren");
    QTest::keyRelease(tabelle, Qt::Key_A, Qt::ShiftModifier);
    zurueck();
    EXPECT_EQ(c->leiste_ebene(), 1);
    QTest::keyRelease(tabelle, Qt::Key_A, Qt::NoModifier);
    zurueck();
    EXPECT_EQ(c->leiste_ebene(), 0);
}

TEST(Programm, VersionDerTeile) {
    // The one-time changes of the settings file are keyed against this version.
    EXPECT_STREQ(version::nummer(), "0.72.1");
}

TEST_F(Fenster, AltAlleinWecktDieMenueleisteNicht) {
    // Styles of some desktops give the menu bar to the keyboard on a lone Alt; Qt's "Windows" style is one.
    struct Stil {
        QString vorher = QApplication::style()->name();
        Stil() { QApplication::setStyle("Windows"); }
        ~Stil() { QApplication::setStyle(vorher); }
    } stil;
    c = std::make_unique<LKController>(std::make_unique<HandZeitgeber>());
    c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
    c->fenster_bauen();
    c->leiste_anzahl_setzen(10);
    lktest::TestOrdner t;
    for (auto n : {"a", "b", "c"}) t.datei(n);
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::string("a"), 0));
    QMainWindow* f = c->fenster();
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f, 60'000));
    auto* tabelle = ui().seiten[0]->tabelle();
    tabelle->setFocus();
    ASSERT_EQ(tabelle->currentIndex().row(), 1);
    QTest::keyPress(tabelle, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(c->leiste_ebene(), 2);
    QTest::keyRelease(tabelle, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(c->leiste_ebene(), 0);
    EXPECT_EQ(f->menuBar()->activeAction(), nullptr);
    EXPECT_TRUE(tabelle->hasFocus());
    // The next arrow key moves the cursor instead of opening a menu.
    QTest::keyClick(tabelle, Qt::Key_Down);
    EXPECT_EQ(tabelle->currentIndex().row(), 2);
    EXPECT_EQ(f->menuBar()->activeAction(), nullptr);
    f->hide();
    c.reset();
}

// In a window of 1,600 pixels every layer of the first bindings reads whole: a long label ("Alt+F2 Laufwerk
// rechts") is drawn a little smaller rather than cut, never below three quarters of the bar's font. Where even
// that is too wide (the largest bar font in a window a little narrower, or at 1,600 in a wide family), the key
// and the command take a line each in a higher bar.
TEST_F(Fenster, AltEbeneGanzBeiSechzehnhundert) {
    struct Fall {
        const char* name;
        std::optional<double> groesse;  // every font size of the appearance
        bool zu_schmal;                 // the window as wide as it may be for the long label not to fit one line
    };
    struct Zurueck {
        ~Zurueck() { aussehen::setzen(aussehen::Aussehen{}); }
    } zurueck;
    c->tasten_setzen(erste_tastenkarte());
    QMainWindow* f = c->fenster();
    f->resize(1600, 1000);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    const QString lang = "Alt+F2 Laufwerk rechts";
    // Whether that label fits one line of a button in a window of width `w`, at the smallest the bar draws it.
    const auto passt = [&](int w) {
        QFont klein = aussehen::leisten_schrift();
        klein.setPointSizeF(klein.pointSizeF() * 0.75);
        const auto* k = static_cast<KurzKnopf*>(ui().knoepfe[1]);
        return QFontMetricsF(klein).horizontalAdvance(lang) <= k->raum_bei(w / 10 - 4);
    };
    for (const Fall& fall : {Fall{"Standard", std::nullopt, false}, Fall{"24", 24.0, false}, Fall{"24, schmaler", 24.0, true}}) {
        SCOPED_TRACE(fall.name);
        aussehen::Aussehen a;
        a.schriften.liste_groesse = a.schriften.reiter_groesse = a.schriften.ansicht_groesse =
            a.schriften.leisten_groesse = fall.groesse;
        aussehen::setzen(a);
        int breite = 1600;
        while (fall.zu_schmal && passt(breite)) breite -= 10;
        ASSERT_GE(breite, 1000) << "the long label fits one line down to a window of " << breite;
        f->resize(breite, 1000);
        QCoreApplication::processEvents();
        ASSERT_EQ(ui().inhalt->width(), breite);
        c->leiste_anordnen();
        const bool zwei = fall.groesse && !passt(breite);
        SCOPED_TRACE(testing::Message() << breite << " px, " << (zwei ? "two lines" : "one line"));
        const QRect leiste = ui().fleiste->geometry();
        // The bar sits between the pages and the jobs bar and holds its buttons.
        EXPECT_LE(ui().teiler->geometry().bottom(), leiste.top());
        EXPECT_EQ(leiste.bottom() + 1, ui().auftragsleiste->geometry().top());
        if (!fall.groesse) EXPECT_EQ(leiste.height(), 34);
        for (int ebene : {0, 1, 2}) {
            c->leiste_setzen(ebene);
            int gezeigt = 0;
            for (auto* k : ui().knoepfe) {
                if (!k->isVisibleTo(ui().inhalt)) continue;
                ++gezeigt;
                auto* kk = static_cast<KurzKnopf*>(k);
                const QString text = kk->gezeigter_text();
                const QFont schrift = kk->gezeigte_schrift();
                EXPECT_EQ(QString(text).replace('\n', ' '), k->text()) << "Ebene " << ebene << " in " << k->width() << " px";
                EXPECT_GE(schrift.pointSizeF(), 0.75 * k->font().pointSizeF() - 0.01) << k->text().toStdString();
                EXPECT_LE(text.count('\n'), fall.groesse ? 1 : 0) << text.toStdString();
                EXPECT_LE((text.count('\n') + 1) * QFontMetrics(schrift).height(), k->height() - 4) << text.toStdString();
                EXPECT_TRUE(QRect(QPoint(0, 0), leiste.size()).contains(k->geometry())) << text.toStdString();
            }
            EXPECT_EQ(gezeigt, 10);
        }
        c->leiste_setzen(2);
        EXPECT_EQ(ui().knoepfe[1]->text(), lang);
        if (zwei) {
            EXPECT_EQ(static_cast<KurzKnopf*>(ui().knoepfe[1])->gezeigter_text(), "Alt+F2\nLaufwerk rechts");
            EXPECT_GT(leiste.height(), 34);
        }
        // Short labels keep the bar's own font.
        c->leiste_setzen(0);
        auto* f3 = static_cast<KurzKnopf*>(ui().knoepfe[2]);
        EXPECT_EQ(f3->gezeigte_schrift().pointSizeF(), f3->font().pointSizeF()) << f3->text().toStdString();
    }
    // Back at the default size the bar has its one line again.
    aussehen::setzen(aussehen::Aussehen{});
    c->leiste_setzen(0);
    EXPECT_EQ(ui().fleiste->height(), 34);
    f->hide();
}

TEST_F(Fenster, ZuLangeTitelEndenMitAuslassung) {
    Tastenkarte k{{{7, 2}, Befehl::mehrfach_umbenennen}};
    c->tasten_setzen(k);
    c->leiste_anzahl_setzen(12);
    QMainWindow* f = c->fenster();
    f->resize(700, 400);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, 60'000));
    c->leiste_setzen(2);
    auto* f7 = static_cast<KurzKnopf*>(ui().knoepfe[6]);
    EXPECT_EQ(f7->text(), "Alt+F7 Mehrfach");  // the whole title stays the button's text
    const QString gezeigt = f7->gezeigter_text();
    // Cut at the end, so the key stays readable, and narrow enough for the button; at the standard size the bar
    // keeps its one line.
    EXPECT_TRUE(gezeigt.endsWith(QChar(0x2026))) << gezeigt.toStdString();
    EXPECT_TRUE(gezeigt.startsWith("Alt+")) << gezeigt.toStdString();
    EXPECT_LT(QFontMetrics(f7->gezeigte_schrift()).horizontalAdvance(gezeigt), f7->width());
    EXPECT_EQ(ui().fleiste->height(), 34);
    // With room enough nothing is cut (the bar's own font may be wider than the default).
    f->resize(2400, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(f7->gezeigter_text(), "Alt+F7 Mehrfach");
    EXPECT_EQ(ui().fleiste->height(), 34);

    // A long error in the status line: cut in the middle, its start and its end readable.
    f->resize(700, 400);
    QCoreApplication::processEvents();
    const std::string lang = "Kopieren: /home/jemand/ein/sehr/langer/pfad/mit/vielen/ordnern/darin/" + std::string(80, 'x') +
                             "/datei.txt: keine Berechtigung (os error 13)";
    c->melden(lang);
    auto* knopf = ui().auftragsleiste->status_knopf();
    EXPECT_EQ(knopf->toolTip().toStdString(), lang);
    const QString status = knopf->gezeigter_text();
    EXPECT_TRUE(status.contains(QChar(0x2026))) << status.toStdString();
    EXPECT_TRUE(status.startsWith(QString::fromUtf8("⚠︎  Kopieren"))) << status.toStdString();
    EXPECT_TRUE(status.endsWith("(os error 13)")) << status.toStdString();
    EXPECT_LT(knopf->fontMetrics().horizontalAdvance(status), knopf->width());
    f->hide();
}

TEST_F(Fenster, MenueBefehleMitTastenDerBelegung) {
    Tastenkarte k{{{9, 0}, Befehl::kopieren}, {{5, 1}, Befehl::kopieren}, {{7, 2}, Befehl::neuer_ordner}};
    c->tasten_setzen(k);
    QMenu* m = c->befehle_menue();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->actions().size(), 26);
    QAction* kopieren = m->actions()[2];
    EXPECT_EQ(kopieren->text(), "Kopieren …");
    // The lowest key number first; every bound key answers.
    EXPECT_EQ(kopieren->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_F5), QKeySequence(Qt::Key_F9)}));
    EXPECT_EQ(m->actions()[8]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F7));
    EXPECT_TRUE(m->actions()[0]->shortcuts().isEmpty());  // "Ansicht" is bound to nothing here
    int gelaufen = 0;
    c->handler_setzen(Befehl::kopieren, [&](int) { ++gelaufen; });
    kopieren->trigger();
    EXPECT_EQ(gelaufen, 1);
}

TEST(Controller, OhneControllerPassiertNichts) {
    bool gelaufen = false;
    mit_controller([&](Controller&) { gelaufen = true; });
    EXPECT_FALSE(gelaufen);
}

TEST(Controller, ErsteBelegung) {
    const auto k = erste_tastenkarte();
    EXPECT_EQ(k.at(FTaste{5, 0}), Befehl::kopieren);
    EXPECT_EQ(k.at(FTaste{2, 1}), Befehl::entpacken);
    EXPECT_EQ(k.at(FTaste{7, 2}), Befehl::suchen);
    EXPECT_FALSE(k.contains(FTaste{3, 1}));
    EXPECT_EQ(k.size(), 19u);
}

}  // namespace

namespace {

struct MitEinstellungen : Fenster {
    void schreiben(std::string_view text) {
        std::filesystem::create_directories(konfig::ordner());
        std::ofstream(konfig::ordner() / "einstellungen.yaml") << text;
    }
    void TearDown() override { std::filesystem::remove(konfig::ordner() / "einstellungen.yaml"); }
};

TEST_F(MitEinstellungen, BelegungUndLeisteAusDerDatei) {
    schreiben("darstellung:\n  f_leiste: 7\ntastenbelegung:\n  f9: kopieren\n  shift_f5: kopieren\n  f3: gibtsnicht\n");
    c->einstellungen_anwenden();
    EXPECT_EQ(c->leiste_anzahl(), 10);
    EXPECT_EQ(c->tasten(), (Tastenkarte{{FTaste{5, 1}, Befehl::kopieren}, {FTaste{9, 0}, Befehl::kopieren}}));
    EXPECT_EQ(c->statusart(), 3);
    EXPECT_NE(c->statustext().find("f_leiste: 7 geht nicht, möglich sind 0, 6, 8, 10, 12"), std::string::npos);
    EXPECT_TRUE(c->statustext().starts_with("Einstellungen: "));
    EXPECT_EQ(ui().knoepfe[8]->text(), "F9 Kopieren");
    EXPECT_EQ(c->befehle_menue()->actions()[2]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));

    schreiben("darstellung:\n  f_leiste: 6\n  versteckte: true\n");
    c->einstellungen_anwenden();
    EXPECT_EQ(c->leiste_anzahl(), 6);
    EXPECT_TRUE(c->versteckte());
    EXPECT_TRUE(c->tasten().empty());  // an absent section binds nothing

    // Before the settings file exists, the first assignment holds.
    std::filesystem::remove(konfig::ordner() / "einstellungen.yaml");
    c->einstellungen_anwenden();
    EXPECT_EQ(c->tasten(), erste_tastenkarte());
    EXPECT_EQ(c->leiste_anzahl(), 10);
}

}  // namespace

namespace {

TEST_F(Fenster, NeuEinlesenMeldetNeueUndHebtSieZweiSekundenHervor) {
    lktest::TestOrdner t;
    t.datei("alt");
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::nullopt, 0));
    for (auto n : {"a", "b", "c", "d"}) t.datei(n);
    c->neu_einlesen(0);
    EXPECT_EQ(c->statustext(), "Links: 4 neu (a, b, c, …)");
    EXPECT_EQ(c->seite(0).neue.size(), 4u);
    auto* modell = ui().seiten[0]->tabelle()->model();
    EXPECT_TRUE(modell->index(1, 0).data(Qt::BackgroundRole).isValid());   // "a" is green
    ASSERT_EQ(modell->index(2, 0).data().toString(), "alt");
    EXPECT_FALSE(modell->index(2, 0).data(Qt::BackgroundRole).isValid());  // "alt" is not
    uhr->vorspulen(1500ms);
    t.datei("e");
    c->neu_einlesen(0);  // a second change within 2 s postpones the end
    EXPECT_EQ(c->statustext(), "Links: 1 neu (e)");
    uhr->vorspulen(1000ms);
    EXPECT_EQ(c->seite(0).neue.size(), 5u);
    uhr->vorspulen(1000ms);
    EXPECT_TRUE(c->seite(0).neue.empty());
    // A folder that vanished: the page goes to the nearest existing parent.
    ASSERT_TRUE(c->laden(1, t.ordner("unter").string(), std::nullopt, 0));
    std::filesystem::remove(t / "unter");
    c->neu_einlesen(1);
    EXPECT_EQ(c->seite(1).pfad, t.pfad().string());
}

}  // namespace

namespace {

// The tab state is on disk shortly after a page moved on, not only after a clean quit; a burst of changes
// writes it once, after the last.
TEST_F(Fenster, ReiterZustandKurzNachDerAenderungGesichert) {
    lktest::TestOrdner t;
    const auto datei = konfig::ordner() / "zustand.yaml";
    std::filesystem::remove(datei);
    c->seiten_aus_zustand = true;
    ASSERT_TRUE(c->laden(0, t.ordner("eins").string(), std::nullopt, 0));
    uhr->vorspulen(500ms);
    ASSERT_TRUE(c->laden(0, t.ordner("zwei").string(), std::nullopt, 0));
    uhr->vorspulen(900ms);
    EXPECT_FALSE(std::filesystem::exists(datei));  // the second change restarted the delay
    uhr->vorspulen(100ms);
    auto z = zustand::laden_aus(datei);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->seiten.at(0).reiter, std::vector<std::string>{(t / "zwei").string()});
    // Another active page is a change too.
    c->aktivieren(1);
    uhr->vorspulen(1000ms);
    z = zustand::laden_aus(datei);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->aktive_seite, 1u);
    std::filesystem::remove(datei);
}

}  // namespace

namespace {

constexpr const char* NAMENSRAUM = "LK_NAMENSRAUM";

// Runs tests of this program again in a mount namespace of their own: the child moves there while it is
// still single-threaded, then starts the program anew. The exit code, or why it cannot be done.
std::expected<int, std::string> im_eigenen_namensraum(const std::string& filter) {
    if (::geteuid() != 0) return std::unexpected("nicht root: Einhängen braucht root");
    const std::string selbst = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string f = "--gtest_filter=" + filter;
    std::vector<std::string> umgebung{std::string(NAMENSRAUM) + "=1"};
    for (char** e = environ; *e; ++e) umgebung.emplace_back(*e);
    std::vector<char*> zeiger;
    for (auto& u : umgebung) zeiger.push_back(u.data());
    zeiger.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("fork gescheitert");
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(90);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(91);
        ::execle(selbst.c_str(), selbst.c_str(), f.c_str(), static_cast<char*>(nullptr), zeiger.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 90 || WEXITSTATUS(status) == 91))
        return std::unexpected("kein eigener Einhänge-Namensraum möglich (unshare/mount)");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

template <class F>
bool warten_bis(F bedingung) {
    const auto ende = std::chrono::steady_clock::now() + 10s;
    while (!bedingung() && std::chrono::steady_clock::now() < ende) {
        beobachten::abholen();
        QApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return bedingung();
}

bool zeigt(const Panel& p, std::string_view name) {
    return std::any_of(p.eintraege.begin(), p.eintraege.end(), [&](const lk_vfs::Eintrag& e) { return e.name == name; });
}

TEST(Aushaengen, ImEigenenNamensraum) {
    if (std::getenv(NAMENSRAUM)) GTEST_SKIP() << "läuft schon im eigenen Namensraum";
    auto code = im_eigenen_namensraum("Fenster.AushaengenHaeltDieWacheUndDieSeiteFolgt");
    if (!code) GTEST_SKIP() << code.error();
    EXPECT_EQ(*code, 0);
}

// A shown volume that is unmounted stays watched: the page shows the folder beneath, a file made there
// appears, and when the folder goes the page moves to the nearest folder that exists.
TEST_F(Fenster, AushaengenHaeltDieWacheUndDieSeiteFolgt) {
    if (!std::getenv(NAMENSRAUM)) GTEST_SKIP() << "nur im eigenen Namensraum (Aushaengen.ImEigenenNamensraum startet ihn)";
    lktest::TestOrdner t;
    // The watch reaches the page through the controller's slot.
    controller_setzen(c.get());
    const auto punkt = t.ordner("lw");
    ASSERT_EQ(::mount("tmpfs", punkt.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    t.datei("lw/auf-dem-laufwerk");
    ASSERT_TRUE(c->laden(0, punkt.string(), std::nullopt, 0));
    ASSERT_TRUE(zeigt(c->seite(0), "auf-dem-laufwerk"));
    ASSERT_EQ(::umount2(punkt.c_str(), 0), 0) << std::strerror(errno);
    EXPECT_TRUE(warten_bis([&] { return c->seite(0).eintraege.empty(); }));
    t.datei("lw/danach");
    EXPECT_TRUE(warten_bis([&] { return zeigt(c->seite(0), "danach"); }));
    std::filesystem::remove_all(punkt);
    EXPECT_TRUE(warten_bis([&] { return c->seite(0).pfad == t.pfad().string(); })) << c->seite(0).pfad;
    controller_setzen(nullptr);
}

}  // namespace

namespace {

// The watcher's re-read lists the folder off the main thread and merges the rows in: nothing changes
// before the listing is back (a key meanwhile is taken at once), the table is never reset, and cursor and
// marks stay on their entries.
TEST_F(Fenster, NachlesenImHintergrundZeileFuerZeile) {
    lktest::TestOrdner t;
    for (auto n : {"b", "d", "f"}) t.datei(n);
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::string("d"), 0));
    c->aktivieren(0);
    c->seite(0).markiert.insert("f");
    controller_setzen(c.get());
    auto* tabelle = ui().seiten[0]->tabelle();
    auto* modell = tabelle->model();
    int zurueckgesetzt = 0, eingefuegt = 0, entfernt = 0;
    QObject::connect(modell, &QAbstractItemModel::modelReset, [&] { ++zurueckgesetzt; });
    QObject::connect(modell, &QAbstractItemModel::rowsInserted, [&] { ++eingefuegt; });
    QObject::connect(modell, &QAbstractItemModel::rowsRemoved, [&] { ++entfernt; });
    for (auto n : {"a", "c", "e"}) t.datei(n);
    std::filesystem::remove(t / "b");
    auto unter_cursor = [&] {
        const auto z = c->seite(0).ansicht->cursor();
        const auto* e = z ? c->seite(0).eintrag(*z) : nullptr;
        return e ? e->name : std::string();
    };
    c->im_hintergrund_neu_einlesen(0);
    EXPECT_EQ(c->seite(0).eintraege.size(), 3u);
    QTest::keyClick(tabelle, Qt::Key_Down);
    EXPECT_EQ(unter_cursor(), "f");
    ASSERT_TRUE(warten_bis([&] { return c->seite(0).eintraege.size() == 5; }));
    EXPECT_EQ(zurueckgesetzt, 0);
    EXPECT_EQ(entfernt, 1);   // "b"
    EXPECT_EQ(eingefuegt, 2);  // "a" and "c" together, then "e"
    EXPECT_EQ(unter_cursor(), "f");
    EXPECT_TRUE(c->seite(0).markiert.contains("f"));
    EXPECT_EQ(c->statustext(), "Links: 3 neu (a, c, e)");
    EXPECT_EQ(modell->index(1, 0).data().toString(), "a");
    controller_setzen(nullptr);
}

// Start-up tells what it found once the pages are being read: the end of their reading leaves the notice
// (or error) of start-up standing instead of "Bereit".
TEST_F(Fenster, StartMeldungenBleibenNachDemErstenLesen) {
    lktest::TestOrdner t;
    for (auto n : {"a", "b"}) t.datei(n);
    ergaenzen::Bericht umgestellt;
    umgestellt.text = "neu";
    umgestellt.neu = 2;
    umgestellt.shift_f2_umgestellt = true;
    ergaenzen::Bericht ergaenzt;
    ergaenzt.text = "neu";
    ergaenzt.neu = 3;
    struct Fall {
        start::Meldungen m;
        int art;
        std::string text;
    };
    std::vector<Fall> faelle;
    faelle.push_back({{.ergaenzt = umgestellt}, 1,
                      "⇧F2 entpackt jetzt, Neu lesen geht mit Strg+R (Tastenbelegung umgestellt, Sicherung angelegt)"});
    faelle.push_back({{.ergaenzt = ergaenzt}, 1,
                      "3 neue Einstellung(en) seit der letzten Version – Sicherung angelegt, Strg+, zeigt sie"});
    faelle.push_back({{.ergaenzt = std::unexpected(std::string("einstellungen.yaml: Zugriff verweigert"))}, 3,
                      "Einstellungen nicht ergänzt: einstellungen.yaml: Zugriff verweigert"});
    // The take-over's messages come after the completion's notice, the failed creation last.
    faelle.push_back({{.ergaenzt = umgestellt, .alte = {"larkspan.toml: Zeile 3 kaputt", "favoriten.toml: leer"}}, 3,
                      "Alte Einstellungen nicht übernommen: larkspan.toml: Zeile 3 kaputt; favoriten.toml: leer"});
    faelle.push_back({{.alte = {"x"}, .nicht_angelegt = "Kein Platz"}, 3, "Einstellungen nicht angelegt: Kein Platz"});
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        c->im_hintergrund_laden(0, t.pfad().string(), std::nullopt);
        c->im_hintergrund_laden(1, t.pfad().string(), std::nullopt);
        c->start_melden(f.m);
        ASSERT_TRUE(warten_bis([&] { return !c->lesend(0) && !c->lesend(1); }));
        ASSERT_EQ(c->seite(0).eintraege.size(), 2u);
        ASSERT_EQ(c->seite(1).eintraege.size(), 2u);
        EXPECT_EQ(status_knopf().toStdString(), f.text);
        EXPECT_EQ(c->statusart(), f.art);
        c->status(0, "");
    }
}

}  // namespace

namespace {

// Default widths follow the font in use: the default columns show a full date, size and mode in it, and a
// window as wide as the function-key bar asks for shows every label whole.
TEST_F(Fenster, BreitenAusDerSchrift) {
    c->spalten_anwenden(std::nullopt, {});
    // cells are drawn in the list font, the titles in the header's
    auto* kopf = ui().seiten[0]->tabelle()->horizontalHeader();
    const QFontMetricsF m(aussehen::liste_schrift(false));
    const QFontMetricsF mk(kopf->font());
    ASSERT_GT(m.height(), QFontMetricsF(QApplication::font()).height());  // the list font is the larger one
    const auto& spalten = c->spalten();
    const std::vector<std::pair<Spalte, QString>> faelle = {
        {Spalte::geaendert, "15.12.2026 13:16"}, {Spalte::groesse, "999,9 MB"}, {Spalte::rechte, "drwxrwxrwx"}};
    for (const auto& [s, text] : faelle) {
        const auto it = std::find(spalten.begin(), spalten.end(), s);
        ASSERT_NE(it, spalten.end());
        const int i = static_cast<int>(it - spalten.begin());
        EXPECT_GE(kopf->sectionSize(i), m.horizontalAdvance(text) + 14) << text.toStdString();
        EXPECT_GE(kopf->sectionSize(i), mk.horizontalAdvance(QString::fromUtf8(spalten::titel(s).data())) + 24);
    }
    const int noetig = c->leiste_noetig();
    ui().inhalt->resize(std::max(noetig, 600), 700);
    c->leiste_anordnen();
    // Shift and Alt show their longer labels ("⇧F6 Umbenennen", "Alt+F2 Laufwerk rechts") in the same buttons.
    for (int ebene : {0, 1, 2}) {
        c->leiste_setzen(ebene);
        int gezeigt = 0;
        for (auto* k : ui().knoepfe) {
            if (!k->isVisibleTo(ui().inhalt)) continue;
            ++gezeigt;
            EXPECT_EQ(static_cast<KurzKnopf*>(k)->gezeigter_text(), k->text()) << "Ebene " << ebene;
        }
        EXPECT_EQ(gezeigt, 10);
    }
    c->leiste_setzen(0);
}

}  // namespace
