/*
 * Checks how the controller's search takes its folders from the active page and turns hits into a
 * tab. The fixture loads a small folder tree into that page, and the tests compare the search
 * window, page and status text after each call.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/stiller_controller.h"
#include "gemeinsam/testordner.h"
#include "lk-app/seiten/reiter.h"
#include "lk-app/shell/controller.h"
#include "lk-app/suche/suche.h"
#include "lk-app/suche/suche_fenster.h"

namespace {

struct DateisucheController : ::testing::Test {
    lktest::KonfigOrdner k;
    lktest::TestOrdner t;
    // Declared last, so the controller is destroyed before the two folder helpers above it.
    std::unique_ptr<LKController> c;
    void SetUp() override {
        t.datei("A/x.txt", "x");
        t.datei("B/y.txt", "y");
        t.datei("z.txt", "z");
        c = lktest::stiller_controller(std::make_unique<lktest::Handuhr>());
        ASSERT_TRUE(c->laden(c->aktive_seite(), t.pfad().string(), std::nullopt, 0));
    }
};

}  // namespace

TEST_F(DateisucheController, BefehlFuelltOrdnerMitMarkiertenOrdnern) {
    c->befehl_ausfuehren(Befehl::suchen);
    auto* w = c->suche_fenster();
    ASSERT_NE(w, nullptr);
    auto* feld = dynamic_cast<QLineEdit*>(w->ansicht("ordner"));
    EXPECT_EQ(feld->text().toStdString(), t.pfad().string());
    Panel& p = c->seite(c->aktive_seite());
    // Two folders and a file are marked: only the folders reach the field, joined by "; ", and
    // they replace the page's own path.
    p.markiert = {"A", "B", "z.txt"};
    c->cmd_suchen();
    EXPECT_EQ(c->suche_fenster(), w);  // one window for the process
    EXPECT_EQ(feld->text().toStdString(), (t / "A").string() + "; " + (t / "B").string());
}

TEST_F(DateisucheController, TrefferAlsReiterUndHingehen) {
    const int s = c->aktive_seite();
    const std::size_t vorher = c->seite(s).reiter.size();
    // The two relative paths become the tab's entries; the last argument counts archive hits,
    // which are only reported in the status.
    c->suche_als_reiter(t.pfad().string(), {"A/x.txt", "B/y.txt"}, "Suche: .txt", 2);
    Panel& p = c->seite(s);
    ASSERT_EQ(p.reiter.size(), vorher + 1);
    ASSERT_NE(p.suche(), nullptr);
    EXPECT_EQ(p.suche()->titel, "Suche: .txt");
    EXPECT_EQ(p.eintraege.size(), 2u);
    EXPECT_EQ(c->statustext(), "2 Treffer als Reiter; ⌫ führt zurück zum Ordner. 2 Treffer in Archiven bleiben im Suchfenster.");

    // Going to a hit opens its parent folder, here B, and ends the page's search view.
    suche::Fund f{(t / "B/y.txt").string()};
    c->suche_hingehen(f);
    EXPECT_EQ(p.pfad, (t / "B").string());
    EXPECT_EQ(p.suche(), nullptr);
}
