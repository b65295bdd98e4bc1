/*
 * Checks the controller's help side: the table of function keys, the manual and the log in viewer
 * windows, the support package, the about box, and the notice left by a run that ended badly. The
 * fixture builds the whole controller with its window but replaces the clock, the log folder and
 * the dialogs, so a question is recorded and answered at once instead of waiting for a person.
 * What the user would see is read back from the status line and from the global list of viewers,
 * and teardown empties that list before the next test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <functional>
#include <chrono>
#include <thread>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "lk-app/betrachter/betrachter_fenster.h"
#include "lk-app/einstellungen/anleitung.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/einstellungen/protokoll_naht.h"
#include "lk-app/shell/ansicht.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/dialoge.h"

namespace {

// The keys go in out of order to show that the rows are sorted by key number and then by modifier:
// {5, 0} gives F5, {5, 1} gives ⇧F5 and {7, 2} gives Alt+F7. F8 is bound to Befehl::keiner and
// gets no row. The fixed rows follow, whatever the map holds.
TEST(Tastentabelle, BelegteTastenInTastenfolgeDannDieFesten) {
    Tastenkarte karte;
    karte[{5, 1}] = Befehl::duplizieren;
    karte[{5, 0}] = Befehl::kopieren;
    karte[{1, 0}] = Befehl::hilfe;
    karte[{7, 2}] = Befehl::neuer_ordner;
    karte[{8, 0}] = Befehl::keiner;
    EXPECT_EQ(tasten_tabelle(karte),
              "| Taste | Befehl |\n|---|---|\n| F1 | Hilfe |\n| F5 | Kopieren |\n| ⇧F5 | Duplizieren |\n"
              "| Alt+F7 | Neuer Ordner |\n| Tab | Seite wechseln |\n| Return / Rückschritt | öffnen / eine Ebene hoch |\n"
              "| Leertaste, ⇧↑ ⇧↓, Strg+Klick | markieren |\n| + / − / * | nach Muster markieren / abwählen / umkehren |\n"
              "| Strg+A / Alt+Strg+A | alles markieren / abwählen |\n| Strg+T / Strg+W / Strg+Tab | Reiter neu / schließen / wechseln |\n"
              "| Strg+L / Alt+Strg+C | Pfad eingeben / kopieren |\n| Strg+D, Strg+1 … Strg+9 | Favoriten |\n"
              "| Strg+⇧. | versteckte Dateien ein/aus |\n| Strg+, | Einstellungen |");
}

// Members are destroyed in reverse order, so the controller goes before the two temporary folders
// it works with.
struct Hilfe : ::testing::Test {
    lktest::KonfigOrdner k;
    lktest::TestOrdner log;
    std::unique_ptr<LKController> c;
    std::vector<dialoge::Dialogfrage> fragen;

    void SetUp() override {
        protokoll::naht::zuruecksetzen();
        // Set before the controller exists, so that what it logs from its construction on lands in
        // the test's own folder.
        protokoll::naht::ordner_setzen(log.pfad());
        // Button 0 is the first one, so a question with a confirming first button counts as agreed
        // to.
        dialoge::fragesteller_setzen([this](const dialoge::Dialogfrage& f) {
            fragen.push_back(f);
            return dialoge::Dialogantwort{std::nullopt, 0, false};
        });
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->bewegung_pruefer([] { return true; });
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
    }
    // The order matters: the global pointer is cleared and the viewers are reset while the
    // controller still lives, and pending events run before it goes. The dialog hook captures this
    // fixture, so it must not outlive it.
    void TearDown() override {
        controller_setzen(nullptr);
        ansicht::zuruecksetzen();
        QApplication::processEvents();
        dialoge::fragesteller_setzen(nullptr);
        protokoll::naht::ordner_setzen({});
    }
    // The text of the viewer in front (the manual and the log open in the viewer).
    QString gezeigt() const {
        // The active viewer wins; if the window system has activated none yet, the first visible
        // one has to do. With no visible viewer the result is an empty string.
        for (const auto& b : ansicht::betrachter_liste())
            if (b->fenster()->isVisible() && b->fenster()->isActiveWindow()) return QString::fromStdString(b->text());
        for (const auto& b : ansicht::betrachter_liste())
            if (b->fenster()->isVisible()) return QString::fromStdString(b->text());
        return {};
    }
};

TEST_F(Hilfe, AnleitungMitAktuellenTastenDateiBleibt) {
    Tastenkarte karte;
    karte[{5, 0}] = Befehl::kopieren;
    c->tasten_setzen(karte);
    const std::string eigen = "<!-- logo -->\n\n# Meine Anleitung\n\n<!-- tasten -->\n";
    k.datei("anleitung.md", eigen);
    c->befehl_ausfuehren(Befehl::hilfe);
    const QString text = gezeigt();
    EXPECT_TRUE(text.contains(QStringLiteral("Meine Anleitung")));
    EXPECT_TRUE(text.contains(QStringLiteral("Kopieren")));
    EXPECT_TRUE(text.contains(QStringLiteral("Seite wechseln")));
    // The key table is put into the shown text alone. Were it written to the file, the marker
    // would be gone and later key changes would no longer appear in the manual.
    EXPECT_EQ(lktest::lesen(k / "anleitung.md"), eigen);
    // It is the viewer's window for the manual's path, in Markdown, and the next F1 uses it again.
    ASSERT_EQ(ansicht::betrachter_liste().size(), 1u);
    EXPECT_EQ(ansicht::betrachter_liste()[0]->pfad(), (k / "anleitung.md").string());
    EXPECT_TRUE(ansicht::betrachter_liste()[0]->ist_markdown());

    // Without the marker no table; a deleted copy comes back from the built-in manual.
    k.datei("anleitung.md", "# Ohne Tabelle\n");
    c->cmd_hilfe();
    EXPECT_FALSE(gezeigt().contains(QStringLiteral("Seite wechseln")));
    std::filesystem::remove(k / "anleitung.md");
    c->cmd_hilfe();
    EXPECT_EQ(lktest::lesen(k / "anleitung.md"), anleitung::eingebaut());
    EXPECT_TRUE(gezeigt().contains(QStringLiteral("Kopieren")));
    EXPECT_EQ(ansicht::betrachter_liste().size(), 1u);
}

// The log folder is empty at this point, so showing the log has to create app.log first. One line
// break in total proves that exactly one entry was written.
TEST_F(Hilfe, ProtokollAufFrischemSystem) {
    c->protokoll_zeigen();
    const std::string inhalt = lktest::lesen(log / "app.log");
    EXPECT_TRUE(inhalt.ends_with(" Protokoll angelegt\n")) << inhalt;
    EXPECT_EQ(std::count(inhalt.begin(), inhalt.end(), '\n'), 1);
    EXPECT_TRUE(gezeigt().endsWith(QStringLiteral("Protokoll angelegt\n")));
}

TEST_F(Hilfe, SupportPaketUndUeber) {
    std::string vorschlag;
    // Stands in for the file chooser: it keeps the suggested name for the check below and picks a
    // fixed path.
    c->speicherort_quelle([&](const std::string& v) -> std::optional<std::string> {
        vorschlag = v;
        return (log / "s.zip").string();
    });
    c->support_sichern();
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Protokoll für den Support sichern");
    EXPECT_EQ(fragen[0].knoepfe, (std::vector<std::string>{"Sichern …", "Abbrechen"}));
    // Just the ending is compared, as the front part of the suggested name is left open here.
    EXPECT_TRUE(vorschlag.ends_with("-Larkspan-Support.zip")) << vorschlag;
    EXPECT_TRUE(std::filesystem::exists(log / "s.zip"));
    EXPECT_EQ(c->statustext(), "Support-Paket gesichert: " + (log / "s.zip").string());
    EXPECT_NE(lktest::lesen(log / "app.log").find("Support-Paket: " + (log / "s.zip").string()), std::string::npos);

    // The list of questions was not cleared, so the about box is the second entry, at index 1.
    c->ueber();
    ASSERT_EQ(fragen.size(), 2u);
    EXPECT_TRUE(fragen[1].nachricht.starts_with("Version " + lange_version() + "\n"));
    EXPECT_EQ(fragen[1].knoepfe, (std::vector<std::string>{"OK"}));
}

// The notice of a run that ended unexpectedly stays in the status line when the pages, read in the
// background at start, arrive after it: their end only clears their own reading notice.
TEST_F(Hilfe, AbsturzHinweisBleibtWennDieSeitenDanachAnkommen) {
    lktest::TestOrdner t;
    t.datei("a");
    c->im_hintergrund_laden(0, t.pfad().string(), std::nullopt);
    // This can be checked without a race because the page's result is taken over while events run,
    // and none have run yet.
    EXPECT_NE(c->statustext().find("wird gelesen"), std::string::npos);
    c->absturz_melden(std::string("Letzter Lauf (Larkspan 1.0, Start 2026-01-01 10:00:00) endete unerwartet"), std::nullopt);
    // One deadline serves both waiting loops. It merely keeps a hang from blocking the run;
    // normally the loops end as soon as the entries arrive.
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (c->seite(0).eintraege.empty() && std::chrono::steady_clock::now() < ende) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(c->seite(0).eintraege.size(), 1u);
    EXPECT_EQ(c->statustext(), "Der letzte Lauf endete unerwartet; Einzelheiten im Protokoll (Menü Larkspan)");
    // The notice has kind 1; after an undisturbed reading the kind is back to 0, as checked at the
    // end.
    EXPECT_EQ(c->statusart(), 1);
    // Without a notice in between, the reading notice goes as before.
    c->im_hintergrund_laden(1, t.pfad().string(), std::nullopt);
    while (c->seite(1).eintraege.empty() && std::chrono::steady_clock::now() < ende) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(c->statusart(), 0);
    EXPECT_EQ(c->statustext().find("wird gelesen"), std::string::npos);
}

// Quit answers in the viewers showing the log and the manual too; a key of the main window alone (a new tab)
// does not, and the function keys stay the viewer's own (F3 hides the viewer in front).
TEST_F(Hilfe, ProgrammweiteTastenImBetrachter) {
    Tastenkarte karte;
    karte[{3, 0}] = Befehl::ansicht;
    c->tasten_setzen(karte);
    controller_setzen(c.get());  // the viewer reaches the program's commands through it
    int beendet = 0;
    // Replaces the quit command with a counter, so the test process keeps running after Ctrl+Q.
    c->handler_setzen(Befehl::beenden, [&](int) { ++beendet; });
    c->fenster()->show();
    const std::size_t reiter = c->seite(0).reiter.size();
    QWidget* fenster = nullptr;
    QWidget* ziel = nullptr;
    for (auto oeffnen : {std::function<void()>([this] { c->protokoll_zeigen(); }),
                         std::function<void()>([this] { c->befehl_ausfuehren(Befehl::hilfe); })}) {
        const std::size_t vorher_offen = ansicht::betrachter_liste().size();
        oeffnen();
        // The log stays open, so the manual comes in a window of its own.
        ASSERT_EQ(ansicht::betrachter_liste().size(), vorher_offen + 1);
        const auto& b = ansicht::betrachter_liste().back();
        fenster = b->fenster();
        fenster->activateWindow();
        // The window system's activation reaches the widgets a moment later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fenster->isActiveWindow(); }, 60'000));
        ziel = b->steuer().web;
        ASSERT_TRUE(ziel);
        ziel->setFocus();
        // Focus may settle on a child inside the web view. The key must go to the widget that
        // really has it, but not to one in another window.
        if (QWidget* f = QApplication::focusWidget(); f && f->window() == fenster) ziel = f;
        const int vorher = beendet;
        QTest::keyClick(ziel, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(beendet, vorher + 1);
        EXPECT_TRUE(fenster->isVisible());
        QTest::keyClick(ziel, Qt::Key_T, Qt::ControlModifier);
        EXPECT_EQ(c->seite(0).reiter.size(), reiter);
    }
    // After the loop, ziel and fenster still refer to the manual, opened last. F3 is bound to
    // Befehl::ansicht in the main window's keys, yet here it hides the manual, and the log, first
    // in the list, stays visible.
    QTest::keyClick(ziel, Qt::Key_F3);
    EXPECT_FALSE(fenster->isVisible()) << c->statustext();
    EXPECT_TRUE(ansicht::betrachter_liste().front()->fenster()->isVisible());
}

}  // namespace
