// Return on a page's table where there is nothing to open: the system beep, and nothing else happens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <sys/stat.h>

#include <thread>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/server_eins.h"
#include "gemeinsam/stiller_controller.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/warten.h"
#include "lk-app/archive/archivseite.h"
#include "lk-app/seiten/panel.h"
#include "lk-app/seiten/seitenansicht.h"
#include "lk-app/seiten/tabelle.h"
#include "lk-app/server/entfernt.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/hauptfenster.h"

namespace {

using lktest::warten_bis;

struct Oeffnen : ::testing::Test {
    std::unique_ptr<LKController> c;
    lktest::TestOrdner t;
    int piepser = 0;
    std::vector<std::string> geoeffnet, editor;

    void SetUp() override {
        c = lktest::controller_mit_eins();
        archivseite::anbinden(*c);
        c->piepser([this] { ++piepser; });
        c->oeffner([this](const std::string& p) { geoeffnet.push_back(p); });
        c->editor_oeffner([this](const std::string& p) { editor.push_back(p); });
        c->fenster()->show();
        c->fenster()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c->fenster(), 60'000));
    }
    void TearDown() override {
        controller_setzen(nullptr);
        c.reset();
        entfernt::alle_trennen();
        entfernt::oeffner_setzen({});
        entfernt::quelle_setzen({});
    }
    QWidget* tabelle() const { return c->oberflaeche()->seiten[0]->tabelle(); }
    // Return into the left page's table; the page must stay as it was, with one beep and nothing opened.
    void return_piept(const std::string& pfad, const std::vector<std::string>& namen) {
        c->aktivieren(0);
        tabelle()->setFocus();
        piepser = 0;
        const std::string status = c->statustext();
        QTest::keyClick(tabelle(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(piepser, 1);
        const Panel& p = c->seite(0);
        EXPECT_EQ(p.pfad, pfad);
        EXPECT_FALSE(c->lesend(0)) << "a read of " << p.pfad << " started";
        std::vector<std::string> jetzt;
        for (const auto& e : p.eintraege) jetzt.push_back(e.name);
        EXPECT_EQ(jetzt, namen);
        EXPECT_EQ(c->statustext(), status);
        EXPECT_TRUE(geoeffnet.empty() && editor.empty()) << (geoeffnet.empty() ? "" : geoeffnet[0]);
    }
};

// A page without rows (an empty folder at a server's root) has no selected row; a row the table still shows
// after the page's list lost its entry has no entry.
TEST_F(Oeffnen, ReturnOhneEintragPiept) {
    Panel& p = c->seite(0);
    const std::string wurzel = entfernt::pfad("eins", "/");
    p.pfad = wurzel;
    p.art = OrtArt::Server;
    p.server_wurzel = true;
    p.eintraege.clear();
    c->aktivieren(0);
    p.ansicht->zeilen_neu(p.zeilen(), std::nullopt);
    ASSERT_FALSE(p.ansicht->cursor());
    return_piept(wurzel, {});

    t.datei("d/a.txt", "a\n");
    t.datei("d/b.txt", "b\n");
    const std::string ordner = (t / "d").string();
    ASSERT_TRUE(c->laden(0, ordner, "b.txt", 0));
    ASSERT_EQ(p.ansicht->cursor(), std::optional<std::size_t>(2));
    p.eintraege.pop_back();
    return_piept(ordner, {"a.txt"});
}

// An entry that is neither folder nor file beeps whatever its name, also one named like an archive on a server
// page (no archive is fetched or entered).
TEST_F(Oeffnen, SonstigesMitArchivnamenPiept) {
    const auto ordner = t.ordner("srv");
    t.datei("srv/a.txt", "a\n");
    ASSERT_EQ(::mkfifo((ordner / "rohr.zip").c_str(), 0600), 0);
    for (const std::string seite : {ordner.string(), entfernt::pfad("eins", ordner.string())}) {
        SCOPED_TRACE(seite);
        ASSERT_TRUE(c->laden(0, seite, "rohr.zip", 0));
        ASSERT_TRUE(warten_bis([&] { return !c->lesend(0) && c->seite(0).pfad == seite; }));
        const Panel& p = c->seite(0);
        const auto zeile = p.ansicht->cursor();
        ASSERT_TRUE(zeile);
        ASSERT_NE(p.eintrag(*zeile), nullptr);
        ASSERT_EQ(p.eintrag(*zeile)->name, "rohr.zip");
        ASSERT_EQ(p.eintrag(*zeile)->art, lk_vfs::EintragArt::Sonstiges);
        return_piept(seite, {"a.txt", "rohr.zip"});
    }
}

}  // namespace
