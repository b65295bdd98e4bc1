/*
 * Writes an einstellungen.yaml into a test folder, lets an LKController apply it and checks what
 * arrives: status line, log, process-wide values such as the update interval, the table and the
 * fonts. Data runs one way in most cases, from file through einstellungen_anwenden() to the
 * visible state, while the font-size steps and the end of Fehlersuche also write back into the
 * file. The appearance, log and clock hooks are shared by the whole process, so they are set
 * before the controller acts and put back afterwards.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QMenu>

#include <fstream>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "lk-app/aussehen/aussehen_stand.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/orte/beobachten.h"
#include "lk-app/einstellungen/fehlersuche.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/protokoll_naht.h"
#include "lk-app/einstellungen/update.h"
#include "lk-app/seiten/kopf.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/server/fernlesen.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/hauptfenster.h"

namespace {

// Members are destroyed in reverse order, so the controller goes before the log and config folders
// it works with.
struct Anwenden : ::testing::Test {
    lktest::KonfigOrdner k;
    lktest::TestOrdner log;
    std::unique_ptr<LKController> c;
    std::vector<std::string> meldungen;

    // The hooks come first, because the controller may already log or read the appearance while it
    // is constructed. Sound, the motion check and the shortcut source are replaced, so no result
    // depends on the machine's own settings. The window is built last, and tabelle() needs it.
    void SetUp() override {
        aussehen::naht::zuruecksetzen();
        protokoll::naht::zuruecksetzen();
        protokoll::naht::ordner_setzen(log.pfad());
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
    }
    // The controller is still alive here, since fixture members go only after TearDown. The log
    // path is emptied now because it is process-wide and would otherwise name a folder that is
    // about to disappear.
    void TearDown() override {
        protokoll::naht::zuruecksetzen();
        protokoll::naht::ordner_setzen({});
        aussehen::naht::zuruecksetzen();
    }
    // Changes only the file; the controller notices nothing until a later call makes it read the
    // settings.
    void schreiben(std::string_view text) { k.datei("einstellungen.yaml", text); }
    std::string protokoll_text() const { return lktest::lesen(log / "app.log"); }
    LKTabelle* tabelle(int s) const { return c->oberflaeche()->seiten[static_cast<std::size_t>(s)]->tabelle(); }
};

// One bad value in each of six sections: the problems are joined with "; " behind a single prefix,
// and none of them stops the later sections from being checked.
TEST_F(Anwenden, MeldungenInDerReihenfolgeDerAbschnitte) {
    schreiben("tastenbelegung:\n  f5: gibtsnicht\nupdates:\n  abstand_stunden: 200\naktualisieren:\n  netz_sekunden: 900\n"
              "packen:\n  format: rar\nprotokoll:\n  tage: 0\naussehen:\n  vorlage: bunt\n");
    c->einstellungen_anwenden();
    EXPECT_EQ(c->statustext(),
              "Einstellungen: f5: unbekannter Befehl gibtsnicht; updates: abstand_stunden 200 geht nicht, möglich sind 1 "
              "bis 168; aktualisieren: netz_sekunden 900 geht nicht, möglich sind 0 bis 600; packen: format rar gibt es "
              "nicht (zip, tar.gz, tar.xz, 7z); protokoll: tage 0 geht nicht, möglich sind 1 bis 3650; aussehen.vorlage: "
              "bunt gibt es nicht");
    // A rejected value is not pulled to the nearest limit. 200 hours leaves the interval at 24 *
    // 3600 = 86,400 seconds instead of 168 hours, and netz_sekunden 900 leaves 5 instead of 600.
    EXPECT_EQ(update::UPDATE_ABSTAND.load(), 86'400);
    EXPECT_EQ(beobachten::NETZ_ABSTAND.load(), 5u);
}

TEST_F(Anwenden, ProtokollGrenzeUndStufeKommenAn) {
    schreiben("protokoll:\n  begrenzen: tage\n  tage: 7\n  stufe: ausfuehrlich\nupdates:\n  abstand_stunden: 2\n");
    c->einstellungen_anwenden();
    EXPECT_EQ(protokoll::begrenzung(), (protokoll::Begrenzung{protokoll::Begrenzung::Art::Tage, 7}));
    EXPECT_EQ(protokoll::STUFE.load(), 1);
    // The log is read back from disk straight after applying, so the line has to be written by the
    // time the call returns.
    EXPECT_NE(protokoll_text().find("Protokoll: Stufe ausfuehrlich"), std::string::npos);
    // The file counts in hours, the running value in seconds: 2 * 3600 = 7200.
    EXPECT_EQ(update::UPDATE_ABSTAND.load(), 7200);
    EXPECT_EQ(c->statusart(), 0);  // no notice for a plain level
}

TEST_F(Anwenden, UnveraendertWirdNichtsNeuGebaut) {
    schreiben("darstellung:\n  spalten: [name, groesse]\naussehen:\n  vorlage: klassisch\n");
    c->einstellungen_anwenden();
    // The first application may build everything, so the reference values are taken only after it.
    // Comparing the address of the first action shows a rebuild even when the new menu would look
    // the same.
    QAction* erste = c->befehle_menue()->actions().value(0);
    auto* modell = tabelle(0)->model();
    int zurueckgesetzt = 0;
    QObject::connect(modell, &QAbstractItemModel::modelReset, [&] { ++zurueckgesetzt; });
    const auto* stand = aussehen::stand();
    c->einstellungen_anwenden();
    c->einstellungen_anwenden();
    EXPECT_EQ(zurueckgesetzt, 0);
    EXPECT_EQ(c->befehle_menue()->actions().value(0), erste);  // the menu was not rebuilt
    EXPECT_EQ(aussehen::stand(), stand);
}

// The toggle overrides the file only until the file's content changes. Here false is toggled to
// true and survives a second application; then the file changes to true and finally to false, and
// that last value wins over the earlier toggle.
TEST_F(Anwenden, VersteckteUmschaltungUeberlebtUnveraenderteDatei) {
    schreiben("darstellung:\n  versteckte: false\n");
    c->einstellungen_anwenden();
    c->versteckte_umschalten();
    EXPECT_TRUE(c->versteckte());
    c->einstellungen_anwenden();  // activation: the file did not change
    EXPECT_TRUE(c->versteckte());
    schreiben("darstellung:\n  versteckte: true\n");
    c->einstellungen_anwenden();
    EXPECT_TRUE(c->versteckte());
    schreiben("darstellung:\n  versteckte: false\n");
    c->einstellungen_anwenden();
    EXPECT_FALSE(c->versteckte());
}

// Text that does not parse is reported but applied in no part: the six function keys and the key
// bindings of the last good file stay in force.
TEST_F(Anwenden, UnlesbareDateiLaesstDenStandStehen) {
    schreiben("darstellung:\n  f_leiste: 6\n");
    c->einstellungen_anwenden();
    const auto tasten = c->tasten();
    schreiben("darstellung: [kaputt\n");
    c->einstellungen_anwenden();
    EXPECT_EQ(c->statusart(), 3);
    EXPECT_TRUE(c->statustext().starts_with("Einstellungen: ")) << c->statustext();
    EXPECT_EQ(c->leiste_anzahl(), 6);
    EXPECT_EQ(c->tasten(), tasten);
}

TEST_F(Anwenden, SchriftgroesseSchrittUndZurueck) {
    // The complete default file is needed first, because a size step is stored under
    // aussehen.schriften and is refused when that section is missing.
    ASSERT_TRUE(einstellungen::anlegen());
    c->einstellungen_anwenden();
    c->schrift_groesser();
    EXPECT_EQ(c->statustext(), "Schriftgröße der Listen: 14 pt");
    // The new size has to reach both the file and the running appearance; otherwise the next
    // application would undo the step.
    EXPECT_EQ(einstellungen::laden()->aussehen.schriften.liste_groesse, 14);
    EXPECT_EQ(aussehen::liste_groesse(), 14);
    EXPECT_EQ(aussehen::liste_schrift(false).pointSizeF(), 14);
    // Edits just this one value by its path and applies the file, so each step below starts from a
    // known size.
    auto setze = [&](std::string_view wert) {
        auto t = yaml_baum::Dokument::lesen(lktest::lesen(k / "einstellungen.yaml"))
                     ->setzen({yaml_baum::Teil::schluessel("aussehen"), yaml_baum::Teil::schluessel("schriften"),
                               yaml_baum::Teil::schluessel("liste_groesse")},
                              wert);
        k.datei("einstellungen.yaml", *t);
        c->einstellungen_anwenden();
    };
    // 24 is the upper end: a step up stays at 24 and does not give 25.
    setze("24");
    c->schrift_groesser();
    EXPECT_EQ(c->statustext(), "Schriftgröße der Listen: 24 pt");
    // Steps are one whole point from the current value, without rounding: 12.5 becomes 11.5. The
    // reset then goes to 13, whatever size came before.
    setze("12.5");
    c->schrift_kleiner();
    EXPECT_EQ(c->statustext(), "Schriftgröße der Listen: 11.5 pt");
    c->schrift_normal();
    EXPECT_EQ(einstellungen::laden()->aussehen.schriften.liste_groesse, 13);
}

// A row holds the list font's whole height: with rows made for the table's smaller widget font, an underscore
// fell below the row and "a_b" read as "a b".
TEST_F(Anwenden, ZeilenFassenDieListenschrift) {
    for (const char* groesse : {"13", "9", "24"}) {
        schreiben(std::string("aussehen:\n  schriften:\n    liste_groesse: ") + groesse + "\n");
        c->einstellungen_anwenden();
        // Without this check a rejected size would leave the previous row height in place, and the
        // comparison below would test the wrong font.
        ASSERT_EQ(aussehen::liste_groesse(), std::stod(groesse));
        for (bool fett : {false, true})
            EXPECT_GE(tabelle(0)->verticalHeader()->defaultSectionSize(), QFontMetrics(aussehen::liste_schrift(fett)).height())
                << groesse << (fett ? " fett" : "");
    }
}

// The refusal must leave the file untouched to the byte, so its whole text is compared instead of
// the parsed value.
TEST_F(Anwenden, SchriftgroesseOhneSchriftenAbschnitt) {
    schreiben("darstellung:\n  f_leiste: 10\n");
    const std::string vorher = lktest::lesen(k / "einstellungen.yaml");
    c->schrift_groesser();
    EXPECT_EQ(c->statustext(), "Schriftgröße nicht gespeichert: Abschnitt aussehen.schriften fehlt");
    EXPECT_EQ(lktest::lesen(k / "einstellungen.yaml"), vorher);
}

TEST_F(Anwenden, FehlersucheEndetNachVierundzwanzigStunden) {
    std::int64_t jetzt = 1'700'000'000;
    // The clock reads jetzt by reference, so raising the variable later moves the time without
    // setting the hook again.
    fehlersuche::naht::uhr_setzen([&] { return std::chrono::system_clock::time_point(std::chrono::seconds(jetzt)); });
    ASSERT_TRUE(einstellungen::anlegen());
    ASSERT_TRUE(einstellungen::einstellung_setzen("protokoll", "stufe", "fehlersuche"));
    c->fehlersuche_pruefen(true);
    EXPECT_EQ(protokoll::STUFE.load(), 2);
    EXPECT_EQ(c->statustext(), "Bereit · ⚙ Fehlersuche an · noch 24 h");
    // Exactly 24 * 3600 seconds later: the limit itself already counts as expired.
    jetzt += 86'400;
    c->fehlersuche_pruefen(false);
    EXPECT_EQ(protokoll::STUFE.load(), 0);
    EXPECT_EQ(c->statustext(), "Bereit");
    // The level is reset in the file too, so applying the settings again does not switch
    // Fehlersuche back on.
    EXPECT_EQ(einstellungen::laden()->protokoll.stufe, "normal");
    EXPECT_NE(protokoll_text().find("Fehlersuche beendet (24 Stunden um), Protokoll wieder normal"), std::string::npos);
    // The hook refers to a local variable of this test and must be gone before the test returns.
    fehlersuche::naht::uhr_setzen({});
}

TEST_F(Anwenden, FarbenUndRegelnDerTabelle) {
    lktest::TestOrdner t;
    t.datei("a.zip", "x");
    t.datei("b.txt", "x");
    // The pattern is upper case and the file is a.zip, so the match has to ignore case.
    schreiben("aussehen:\n  vorlage: kontrast\n  dateitypen:\n    - name: Z\n      muster: '*.ZIP'\n      hell: '#123456'\n");
    aussehen::naht::dunkel_setzen(false);
    c->einstellungen_anwenden();
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::nullopt, 0));
    auto* m = tabelle(0)->model();
    auto farbe = [&](int zeile) { return m->data(m->index(zeile, 0), Qt::ForegroundRole).value<QColor>().name().toStdString(); };
    const Panel& p = c->seite(0);
    // Row 0 is "..", so the two files take rows 1 and 2 in either order. 3 - zip then names the
    // other one: 1 gives 2, and 2 gives 1.
    const int zip = p.eintrag(1) && p.eintrag(1)->name == "a.zip" ? 1 : 2;
    EXPECT_EQ(farbe(zip), "#123456");
    EXPECT_EQ(farbe(3 - zip), "#000000");  // the template's text colour
    EXPECT_FALSE(tabelle(0)->alternatingRowColors());  // kontrast has a background of its own
}

// The cursor row, the stripes, the frame colour and the fonts of tabs, header, footer and function keys follow
// the appearance when it is applied.
TEST_F(Anwenden, CursorStreifenRahmenUndSchriften) {
    lktest::TestOrdner t;
    t.datei("a.txt", "x");
    t.datei("b.txt", "x");
    schreiben("aussehen:\n  farben:\n    hintergrund:\n      hell: '#101010'\n    wechsel:\n      hell: '#202020'\n"
              "    cursor:\n      hell: '#303030'\n    rahmen:\n      hell: '#404040'\n"
              "  schriften:\n    reiter_groesse: 15\n    leisten_groesse: 14\n");
    // The file sets only the hell colours, so the light variant is forced whatever the desktop
    // uses.
    aussehen::naht::dunkel_setzen(false);
    c->einstellungen_anwenden();
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::nullopt, 0));
    auto* m = tabelle(0)->model();
    auto grund = [&](int z) { return m->data(m->index(z, 0), Qt::BackgroundRole).value<QColor>().name().toStdString(); };
    EXPECT_EQ(grund(0), "#101010");  // the ".." row counts
    EXPECT_EQ(grund(1), "#202020");
    EXPECT_EQ(grund(2), "#101010");

    // Makes the delegate's initStyleOption callable from here, so the style option can be checked
    // without painting.
    struct Zeile : LKZeile {
        using LKZeile::LKZeile;
        using LKZeile::initStyleOption;
    } zeile;
    QStyleOptionViewItem o;
    o.state = QStyle::State_Selected | QStyle::State_Enabled;
    // With a cursor colour set, the selected flag is removed and the brush replaced; a style that
    // still saw the flag would draw its own highlight.
    zeile.initStyleOption(&o, m->index(1, 0));
    EXPECT_FALSE(o.state & QStyle::State_Selected);
    EXPECT_EQ(o.backgroundBrush.color().name().toStdString(), "#303030");
    EXPECT_EQ(aussehen::rahmen_farbe(QPalette()).name().toStdString(), "#404040");

    const auto* ui = c->oberflaeche();
    EXPECT_EQ(ui->knoepfe[0]->font().pointSizeF(), 14);
    EXPECT_EQ(ui->seiten[0]->info()->font().pointSizeF(), 14);
    // The header carries its size inside its rich text, so it is looked up there and not in the
    // widget's font.
    EXPECT_NE(ui->seiten[0]->kopf()->text().toStdString().find("font-size:17pt"), std::string::npos)
        << ui->seiten[0]->kopf()->text().toStdString();

    // Without a cursor colour the platform's selection stays; the bar font follows its new size.
    schreiben("aussehen:\n  schriften:\n    leisten_groesse: 12\n");
    c->einstellungen_anwenden();
    QStyleOptionViewItem o2;
    o2.state = QStyle::State_Selected | QStyle::State_Enabled;
    zeile.initStyleOption(&o2, m->index(1, 0));
    EXPECT_TRUE(o2.state & QStyle::State_Selected);
    EXPECT_EQ(ui->knoepfe[0]->font().pointSizeF(), 12);
    // The second file names no background or stripe colour, so the model must return nothing
    // instead of keeping the earlier ones.
    EXPECT_FALSE(m->data(m->index(1, 0), Qt::BackgroundRole).isValid());
}

}  // namespace
