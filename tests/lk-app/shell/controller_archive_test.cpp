/*
 * Drives page 0 of a controller into archives and checks what the page, the status line and the
 * progress card show. Opening an archive starts a background read whose result arrives through the
 * event loop, so the tests must pump events until lesen[0] is empty before they look at the
 * entries. The last test starts no real archive file and plays the reader itself: it sets the
 * progress, calls the tick and hands in the result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/testordner.h"
#include "lk-app/archive/archivkarte.h"
#include "lk-app/archive/archivseite.h"
#include "lk-app/shell/controller.h"
#include "lk-ops/archivbau.h"

namespace {

struct ArchivSeite : ::testing::Test {
    std::unique_ptr<LKController> c;
    lktest::TestOrdner t;

    void SetUp() override {
        c = std::make_unique<LKController>(std::make_unique<lktest::Handuhr>());
        c->ton_spieler([](std::string_view) {});
        c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
        c->fenster_bauen();
        archivseite::anbinden(*c);
        controller_setzen(c.get());
    }
    // The global pointer must be cleared here, because the controller it points to is destroyed
    // with the fixture right after.
    void TearDown() override { controller_setzen(nullptr); }
    std::size_t zeile(const std::string& name) {
        const Panel& p = c->seite(0);
        // Rows without an entry return null and are passed over, so the result is a row number of
        // the page and not an index into eintraege.
        for (std::size_t z = 0; z < p.zeilen(); ++z)
            if (const auto* e = p.eintrag(z); e && e->name == name) return z;
        ADD_FAILURE() << name << " fehlt";
        return 0;
    }
    void warten_bis_gelesen() {
        // The controller runs on a hand-driven clock, so the 10 s limit needs a real timer.
        // Without it a read that never ends would hang the test.
        QElapsedTimer uhr_echt;
        uhr_echt.start();
        while (c->lesen[0] && uhr_echt.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(c->lesen[0]);
    }
    std::vector<std::string> namen() {
        std::vector<std::string> n;
        for (const auto& e : c->seite(0).eintraege) n.push_back(e.name);
        // Sorted, so the comparison does not depend on the sort order of the page.
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(ArchivSeite, ReturnBetrittDasArchivUndSeineOrdner) {
    lktest::bauen(t / "a.zip", lktest::Bauart::Zip, {{"d/x.txt", "x"}, {"y.txt", "yy"}});
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::nullopt, 0));
    c->oeffnen(0, zeile("a.zip"));
    ASSERT_TRUE(c->lesen[0]) << "the listing is read in the background";
    warten_bis_gelesen();
    const Panel& p = c->seite(0);
    EXPECT_EQ(p.pfad, (t / "a.zip").string());
    EXPECT_EQ(p.art, OrtArt::Archiv);
    EXPECT_EQ(namen(), (std::vector<std::string>{"d", "y.txt"}));
    c->oeffnen(0, zeile("d"));
    EXPECT_FALSE(c->lesen[0]) << "a cached listing needs no second read";
    EXPECT_EQ(p.pfad, (t / "a.zip" / "d").string());
    EXPECT_EQ(namen(), std::vector<std::string>{"x.txt"});
    // Two steps up: from the folder d to the root of the archive, then out of the archive to the
    // folder that holds it.
    c->hoch(0);
    c->hoch(0);
    EXPECT_EQ(p.pfad, t.pfad().string());
    EXPECT_EQ(p.art, OrtArt::Lokal);
}

TEST_F(ArchivSeite, KaputtesArchivWirdGemeldet) {
    t.datei("kaputt.zip", "kein zip");
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::nullopt, 0));
    c->oeffnen(0, zeile("kaputt.zip"));
    warten_bis_gelesen();
    EXPECT_NE(c->statustext().find("kaputt.zip: Archiv nicht lesbar: "), std::string::npos) << c->statustext();
    EXPECT_EQ(c->seite(0).pfad, t.pfad().string());
}

TEST_F(ArchivSeite, LesekarteNachDreiZehntelnUndAbbrechen) {
    ASSERT_TRUE(c->laden(0, t.pfad().string(), std::nullopt, 0));
    const auto n = c->lesen_beginnen(0, "gross.zip", "kopf", "Archiv · wird gelesen …");
    // This reference is valid only while the read is under way. gelesen empties lesen[0], so l
    // must not be used after that call.
    auto& l = *c->lesen[0];
    // 500 of 1000 is 50 %. With the start moved back 10 s below, the first half took 10 s, so the
    // card expects another 10 s for the rest.
    l.gesamt = 1000;
    (*l.fortschritt)[0] = 500;
    (*l.fortschritt)[1] = 3;
    EXPECT_TRUE(archivseite::takt(*c, n));
    EXPECT_FALSE(archivseite::karte(n)) << "no card before 0.3 s";
    // Moving the start back makes the read look old enough for a card without any waiting.
    l.start -= std::chrono::seconds(10);
    EXPECT_TRUE(archivseite::takt(*c, n));
    auto* karte = archivseite::karte(n);
    ASSERT_TRUE(karte);
    EXPECT_EQ(karte->titel_text(), "gross.zip wird gelesen …");
    EXPECT_EQ(karte->rest_text(), "3 Einträge bisher · noch ca. 10 s");
    EXPECT_EQ(c->statustext(), "Archiv „gross.zip“ wird gelesen … 50 % (Esc bricht ab)");
    archivseite::abbrechen_knopf(*c, 0);
    EXPECT_TRUE(l.abbruch->load());
    // Pressing the button only raises the flag. The read ends when its result comes in, and here
    // the test delivers that result itself.
    archivseite::gelesen(*c, n, 0, "/x/gross.zip", "/x/gross.zip", std::nullopt, 0,
                         std::unexpected(std::string("abgebrochen")), true);
    EXPECT_FALSE(c->lesen[0]);
    EXPECT_FALSE(archivseite::karte(n)) << "the card went with the read";
    EXPECT_EQ(c->statustext(), "Lesen des Archivs abgebrochen.");
    EXPECT_FALSE(archivseite::takt(*c, n)) << "a stale tick finds nothing";
}

}  // namespace
