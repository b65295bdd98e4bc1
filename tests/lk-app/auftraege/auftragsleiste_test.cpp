#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

#include "lk-app/auftraege/auftragsfenster.h"
#include "lk-app/shell/auftragsleiste.h"
#include "lk-app/shell/kurzknopf.h"

using auftragsleiste::Zustand;

TEST(Auftragsleiste, StatusknopfBreite) {
    EXPECT_EQ(auftragsleiste::anordnung(500, {}, 0).status_breite, 160);
    EXPECT_EQ(auftragsleiste::anordnung(1200, {}, 0).status_breite, 340);
    EXPECT_EQ(auftragsleiste::anordnung(800, {}, 0).status_breite, 256);
}

// A status text longer than the button widens it into the room the job buttons leave; the jobs keep theirs.
TEST(Auftragsleiste, LangerStatusNimmtDenFreienPlatz) {
    struct Fall {
        double W;
        std::vector<double> knoepfe;
        double wunsch;
        double breite;
    };
    const std::vector<Fall> faelle = {
        {1600, {}, 300, 340},         // fits the usual width
        {1600, {}, 700, 700},         // an empty lane gives way
        {1600, {400, 400}, 900, 771}, // 1600 − 19 − 810
        {800, {135, 135, 135, 135}, 700, 256},  // the jobs do not fit anyway: the usual width
        {500, {}, 2000, 461},         // never beyond the bar and a lane of 20
    };
    for (const auto& f : faelle) {
        const auto a = auftragsleiste::anordnung(f.W, f.knoepfe, 0, f.wunsch);
        EXPECT_EQ(a.status_breite, f.breite) << f.W << " " << f.wunsch;
        if (!a.ueberlauf)
            for (bool s : a.sichtbar) EXPECT_TRUE(s);
    }
}

// The update notices (the longest the status line shows in the normal course) read whole in a wide window.
TEST(Auftragsleiste, UpdateHinweiseGanz) {
    Auftragsleiste l;
    l.resize(1600, 30);
    for (const QString& t : {QString::fromUtf8("Update-Server nicht erreichbar – Versuch 2 von 4 in 30 s …"),
                            QString::fromUtf8("Suche nach Updates (Versuch 3 von 4) …"),
                            QString::fromUtf8("Update-Suche nach 4 Versuchen fehlgeschlagen: Update-Server nicht "
                                              "erreichbar (curl: (7) Failed to connect to 127.0.0.1 port 9: Connection refused)")}) {
        for (int stufe : {1, 3}) {
            l.status_setzen(stufe, t);
            EXPECT_EQ(l.status_knopf()->gezeigter_text(), l.status_knopf()->text()) << t.toStdString();
            EXPECT_GE(l.status_knopf()->width(), l.status_knopf()->fontMetrics().horizontalAdvance(l.status_knopf()->text()));
        }
    }
    // A short text leaves the button at its usual width.
    l.status_setzen(0, "Bereit");
    EXPECT_EQ(l.status_knopf()->width(), 340);
}

TEST(Auftragsleiste, UeberlaufPfeileUndZaehler) {
    // Lane of 800: A = 256 + 13 = 269; overflow lane x = 315, width 800 − 52 − 315 = 433; 8 buttons of 135 (+5)
    // fit three at a time.
    const std::vector<double> acht(8, 135);
    auto a = auftragsleiste::anordnung(800, acht, 0);
    EXPECT_TRUE(a.ueberlauf);
    EXPECT_EQ(a.bahn_breite, 433);
    EXPECT_EQ(a.links_versteckt, 0u);
    EXPECT_EQ(a.rechts_versteckt, 5u);
    const auto erster = auftragsleiste::geblaettert(a.bahn_breite, acht, a.erster, 1);
    auto b = auftragsleiste::anordnung(800, acht, erster);
    EXPECT_EQ(b.links_versteckt, 1u);
    EXPECT_EQ(b.rechts_versteckt, 4u);
    // With buttons that fit, the first visible index goes back to 0.
    auto c = auftragsleiste::anordnung(800, {100, 100}, 5);
    EXPECT_FALSE(c.ueberlauf);
    EXPECT_EQ(c.erster, 0u);
}

TEST(Auftragsleiste, KnoepfeUndZustaende) {
    Auftragsleiste l;
    l.resize(1100, 30);
    l.auftrag(1, "Kopieren · a", Zustand::Wartet, 0);
    EXPECT_EQ(l.knopf(1)->text(), "  Kopieren · a · wartet");
    EXPECT_EQ(l.knopf(1)->toolTip(), "Wartet; × nimmt ihn aus der Schlange");
    EXPECT_FALSE(l.weg_knopf(1)->isHidden());
    EXPECT_TRUE(l.balken(1)->isHidden());
    l.auftrag(1, "Kopieren · a · 40 %", Zustand::Laeuft, 0.4);
    EXPECT_FALSE(l.balken(1)->isHidden());
    EXPECT_EQ(l.balken(1)->value(), 400);
    l.auftrag(1, "Kopieren · a", Zustand::Abgebrochen, 0.4);
    const int abgebrochen = l.knopf(1)->width();
    l.auftrag(2, "Kopieren · a", Zustand::Fertig, 1);
    EXPECT_EQ(l.knopf(2)->text(), "  ✓ Kopieren · a");
    EXPECT_TRUE(l.weg_knopf(2)->isHidden());
    l.auftrag(3, "Kopieren · a", Zustand::Probleme, 1);
    EXPECT_EQ(l.knopf(3)->text(), "  ⚠︎ Kopieren · a");
    EXPECT_FALSE(l.weg_knopf(3)->isHidden());
    (void)abgebrochen;
    l.entfernen(2);
    EXPECT_EQ(l.ids(), (std::vector<std::uint64_t>{1, 3}));
}

TEST(Auftragsleiste, ErledigtIstSechzehnSchmaler) {
    Auftragsleiste l;
    l.resize(1100, 30);
    // The same title text in both states: the done state has no × (16 points less).
    l.auftrag(1, "x", Zustand::Fertig, 1);
    l.auftrag(2, "x", Zustand::Wartet, 0);
    const double mit_kreuz = l.knopf(2)->width();
    EXPECT_LT(l.knopf(1)->width(), mit_kreuz);
}

TEST(Auftragsleiste, RadBlaettertGanzeKnoepfe) {
    Auftragsleiste l;
    l.resize(800, 30);
    for (std::uint64_t i = 1; i <= 12; ++i) l.auftrag(i, "Ein recht langer Auftrag", Zustand::Wartet, 0);
    ASSERT_FALSE(l.pfeil_rechts()->isHidden());
    QWidget* bahn = l.knopf(1)->parentWidget()->parentWidget();
    auto rad = [&](QPoint pixel, QPoint winkel) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), pixel, winkel, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bahn, &e);
    };
    rad(QPoint(), QPoint(0, -120));  // one notch of a wheel: one button
    EXPECT_EQ(l.erster_sichtbarer(), 1u);
    rad(QPoint(0, -20), QPoint(0, -20));  // a trackpad needs 30 points
    EXPECT_EQ(l.erster_sichtbarer(), 1u);
    rad(QPoint(0, 15), QPoint(0, 15));  // back and forth cancels out
    rad(QPoint(0, -20), QPoint(0, -20));
    EXPECT_EQ(l.erster_sichtbarer(), 1u);
    rad(QPoint(0, -30), QPoint(0, -30));
    EXPECT_EQ(l.erster_sichtbarer(), 2u);
    EXPECT_EQ(l.links_zaehler()->text(), "2+");
    l.entfernen(1);  // left of the first visible one: the same buttons stay in view
    EXPECT_EQ(l.erster_sichtbarer(), 1u);
}

// ---------------------------------------------------------------------------------------------------------------
// Job details window

using auftragsfenster::Ansicht;
using auftragsfenster::texte;

TEST(Auftragsfenster, Wartend) {
    Ansicht a;
    a.titel = "Kopieren · 3 Einträge";
    a.von = "/x";
    a.nach = "/y";
    a.wartet = true;
    auto t = texte(a);
    EXPECT_EQ(t.gesamt_prozent, "0 %");
    EXPECT_EQ(t.weg, "Von: /x\nNach: /y");
    EXPECT_EQ(t.info, "Wartet auf den Auftrag davor.");
    EXPECT_TRUE(t.abbrechen_sichtbar);
    EXPECT_EQ(t.abbrechen_titel, "Aus der Warteschlange nehmen");
    EXPECT_FALSE(t.datei_sichtbar);
}

TEST(Auftragsfenster, LaufendUndFertig) {
    Ansicht a;
    a.laeuft = true;
    lk_ops::Fortschritt f;
    f.dateien = 1;
    f.dateien_gesamt = 3;
    f.bytes = 500;
    f.bytes_gesamt = 1000;
    f.aktuell = "/x/zwei.bin";
    f.datei_groesse = 400;
    f.datei_bytes = 100;
    a.fortschritt = f;
    a.dauer = std::chrono::duration<double>(65);
    auto t = texte(a);
    EXPECT_EQ(t.summen, "500 Byte von 1,0 KB · 2 von 3 Dateien");
    EXPECT_EQ(t.aktuell, "Gerade: zwei.bin");
    EXPECT_EQ(t.datei_prozent, "25 %");
    EXPECT_EQ(t.datei_bytes, "100 Byte von 400 Byte");
    EXPECT_EQ(t.gesamt_prozent, "50 %");
    EXPECT_TRUE(t.info.starts_with("Dauer 1:05 · ")) << t.info;

    a.laeuft = false;
    a.ergebnis = "Kopieren: fertig";
    EXPECT_EQ(texte(a).gesamt_prozent, "100 %");
    a.ergebnis = "Kopieren abgebrochen";
    a.abgebrochen = true;
    EXPECT_EQ(texte(a).gesamt_prozent, "50 %");
    // Taken out before it ran: never shown as whole, whatever its text says.
    Ansicht heraus;
    heraus.ergebnis = "Kopieren aus der Warteschlange genommen";
    heraus.abgebrochen = true;
    EXPECT_EQ(texte(heraus).gesamt_prozent, "0 %");
}

TEST(Auftragsfenster, Dauern) {
    EXPECT_EQ(auftragsfenster::dauer_text(3599), "59:59");
    EXPECT_EQ(auftragsfenster::dauer_text(3600), "1:00:00");
    EXPECT_EQ(auftragsfenster::dauer_text(65), "1:05");
}

TEST(Auftragsfenster, Wiederverbinden) {
    Ansicht a;
    a.laeuft = true;
    lk_ops::Fortschritt f;
    f.verbindung = lk_ops::Verbindungsstand{12, "srv", "weg", 2, 3};
    a.fortschritt = f;
    auto t = texte(a);
    EXPECT_EQ(t.info, "⚠︎ Verbindung unterbrochen · verbinde neu in 12 s (Versuch 2 von 3)");
    EXPECT_TRUE(t.info_orange);
    EXPECT_TRUE(t.jetzt_sichtbar);
    f.verbindung->warten.reset();
    f.verbindung->versuche = 1;
    a.fortschritt = f;
    t = texte(a);
    EXPECT_EQ(t.info, "⚠︎ Verbindung unterbrochen · verbinde neu …");
    EXPECT_FALSE(t.jetzt_sichtbar);
}

TEST(Auftragsfenster, FenstertexteImFenster) {
    auftragsfenster::AuftragsFenster w(4);
    Ansicht a;
    a.titel = "Löschen · 1 Eintrag";
    a.von = "/tmp/quelle";
    a.nach = "/tmp/ziel";
    a.ergebnis = "Löschen: 1 Einträge übersprungen";
    a.unvollstaendig = 1;
    w.setzen(a);
    EXPECT_EQ(w.windowTitle(), "Auftrag");
    EXPECT_GE(w.width(), 460);
    // Every line has the height its font needs (the route two lines), no row runs into the next, and the
    // buttons show their titles whole, the cancel button also the waiting job's longer one.
    std::vector<QWidget*> teile;
    for (QWidget* k : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) teile.push_back(k);
    for (QWidget* k : teile) {
        EXPECT_LE(k->geometry().bottom(), w.height()) << k->metaObject()->className();
        EXPECT_LE(k->geometry().right(), w.width()) << k->metaObject()->className();
        if (auto* l = qobject_cast<QLabel*>(k))
            EXPECT_GE(l->height(), QFontMetrics(l->font()).height() * (l->text().count('\n') + 1)) << l->text().toStdString();
        if (auto* b = qobject_cast<QPushButton*>(k)) {
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->text().toStdString();
            if (b->text() == "Auftrag abbrechen") {
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance("Aus der Warteschlange nehmen") + 8);
            }
        }
        for (QWidget* n : teile)
            if (n != k && n->y() > k->y() && n->geometry().intersects(k->geometry()))
                ADD_FAILURE() << k->metaObject()->className() << " at " << k->y() << " runs into " << n->y();
    }
    EXPECT_EQ(w.gezeigt().info, "Löschen: 1 Einträge übersprungen · 1 übersprungen oder unvollständig (Protokoll)");
    EXPECT_FALSE(w.gezeigt().abbrechen_sichtbar);
}

// A button whose title is wider than the lane (a long file name) is cut down to the lane and its title
// shortened in the middle: it can be brought into view, and its × stays inside it.
TEST(Auftragsleiste, BreiterTitelWirdGekuerzt) {
    struct Fall {
        std::vector<double> knoepfe;
        std::size_t erster;
        std::size_t sichtbar;  // this button must lie in the lane
    };
    const double bahn = 1100 - 52 - (340 + 13 + 46);
    for (const Fall& f : {Fall{{3000}, 0, 0}, Fall{{120, 3000}, 1, 1}, Fall{{120, 3000}, 0, 0}, Fall{{3000, 120}, 0, 0},
                          Fall{{120, 3000, 120}, 1, 1}}) {
        const auto a = auftragsleiste::anordnung(1100, f.knoepfe, f.erster);
        for (double b : a.breite) EXPECT_LE(b, bahn);
        EXPECT_TRUE(a.sichtbar[f.sichtbar]) << f.knoepfe.size() << " ab " << f.erster;
    }
    EXPECT_EQ(auftragsleiste::gedeckelt(1100, {120, 3000}), (std::vector<double>{120, std::floor(bahn)}));

    Auftragsleiste l;
    l.resize(1100, 30);
    l.auftrag(1, QString::fromUtf8("Verschieben 2"), Zustand::Probleme, 0);
    const QString name = QString::fromUtf8("Kopieren · ") + QString(251, QChar('M')) + QString::fromUtf8(".txt · 5 %");
    l.auftrag(2, name, Zustand::Laeuft, 0.05);
    for (std::uint64_t id : {2u, 1u, 2u}) {
        l.zeigen(id);
        QPushButton* k = l.knopf(id);
        EXPECT_FALSE(k->isHidden()) << id;
        EXPECT_GE(k->geometry().left() + k->parentWidget()->geometry().left(), 0);
        EXPECT_LE(k->width(), bahn);
    }
    QPushButton* k = l.knopf(2);
    EXPECT_TRUE(k->text().startsWith(QString::fromUtf8("  Kopieren · MMM"))) << k->text().toStdString();
    EXPECT_TRUE(k->text().endsWith(QString::fromUtf8(".txt · 5 %"))) << k->text().toStdString();
    EXPECT_TRUE(k->text().contains(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(k->font()).horizontalAdvance(k->text()) + 16 + 46 + 16, k->width());
    EXPECT_LE(l.weg_knopf(2)->geometry().right(), k->width());
    EXPECT_LE(l.balken(2)->geometry().right(), l.weg_knopf(2)->geometry().left());
    // Done, the same button gets its whole title back once it fits.
    l.auftrag(2, QString::fromUtf8("Kopieren · kurz"), Zustand::Fertig, 1);
    EXPECT_EQ(l.knopf(2)->text(), QString::fromUtf8("  ✓ Kopieren · kurz"));
}

// Every button of the bar shows the bar's font, also when the font is set after the buttons were made and
// their state (and with it their colours) changes afterwards.
TEST(Auftragsleiste, SchriftDerLeisteAufAllenKnoepfen) {
    Auftragsleiste l;
    l.resize(1600, 30);
    l.auftrag(1, QString::fromUtf8("Kopieren · a.txt"), Zustand::Wartet, 0);
    l.auftrag(2, QString::fromUtf8("Kopieren · b.txt"), Zustand::Wartet, 0);
    QFont gross = QApplication::font();
    gross.setPointSizeF(gross.pointSizeF() + 3);
    l.setFont(gross);
    l.auftrag(1, QString::fromUtf8("Kopieren · a.txt · 10 %"), Zustand::Laeuft, 0.1);
    l.auftrag(3, QString::fromUtf8("Kopieren · c.txt"), Zustand::Fertig, 1);
    l.bearbeitung(9, "x.txt", "", 0);
    for (int stufe : {0, 1, 2, 3}) {
        l.status_setzen(stufe, QString::fromUtf8("Hinweis"));
        EXPECT_EQ(QFontInfo(l.status_knopf()->font()).pointSizeF(), QFontInfo(gross).pointSizeF()) << stufe;
    }
    l.fehler_blinken(true);
    EXPECT_EQ(QFontInfo(l.status_knopf()->font()).pointSizeF(), QFontInfo(gross).pointSizeF());
    for (std::uint64_t id : {1u, 2u, 3u, 9u}) {
        QPushButton* k = l.knopf(id);
        EXPECT_EQ(QFontInfo(k->font()).pointSizeF(), QFontInfo(gross).pointSizeF()) << id;
        EXPECT_LE(QFontMetrics(k->font()).horizontalAdvance(k->text()) + 16, k->width()) << id;
    }
}
