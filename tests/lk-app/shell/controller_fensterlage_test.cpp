/*
 * Checks that the main window's frame is saved once it has come to rest, and that a saved frame is
 * applied again for the same set of screens. A hand-driven clock replaces waiting: window events
 * schedule a save, and moving the clock forward makes it due. Writes are counted through the log,
 * while the stored frame is read from einstellungen.yaml.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/konfigordner.h"
#include "gemeinsam/stiller_controller.h"
#include "lk-app/einstellungen/einstellungen.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-app/shell/controller.h"
#include "lk-app/shell/fenster.h"

namespace {

using namespace std::chrono_literals;

// A file that does not exist gives an empty string, so counting in a log not yet written yields 0.
std::string lesen(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t vorkommen(const std::string& text, std::string_view was) {
    std::size_t n = 0;
    for (auto i = text.find(was); i != std::string::npos; i = text.find(was, i + 1)) ++n;
    return n;
}

struct Hauptfensterlage : ::testing::Test {
    lktest::KonfigOrdner k;
    lktest::Handuhr* uhr = nullptr;
    std::unique_ptr<LKController> c;
    QMainWindow* f = nullptr;
    void SetUp() override {
        auto z = std::make_unique<lktest::Handuhr>();
        // The controller takes over the clock; this pointer is only borrowed and has to be taken
        // before the move empties z.
        uhr = z.get();
        c = lktest::stiller_controller(std::move(z));
        f = c->fenster();
    }
    void TearDown() override { f->hide(); }
    // Window-system events (moves, resizes) are delivered, then every save they scheduled is due.
    void ruhe() {
        // Events go first, because only their delivery schedules a save. The three seconds then
        // exceed the two-second delay.
        QCoreApplication::processEvents();
        uhr->vorspulen(3s);
    }
    std::size_t geschrieben() const { return vorkommen(lesen(protokoll::pfad()), "Fensterlage "); }
    // Builds the expected text from the window's present geometry through the same conversion to
    // the file's coordinates, relative to the full primary screen and not just its available area.
    std::string gespeichert() const {
        const QRect g = f->geometry();
        const QRect p = QGuiApplication::primaryScreen()->geometry();
        return fenster::text(fenster::aus_qt({double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                                             {double(p.x()), double(p.y()), double(p.width()), double(p.height())}));
    }
};

TEST_F(Hauptfensterlage, FuenfBewegungenEinSchreiben) {
    f->show();
    // Showing the window can schedule a save of its own, which must be done before the baseline is
    // counted.
    ruhe();
    const auto vorher = geschrieben();
    // The moves are 100 ms apart, well inside the delay, so each one starts the wait anew. The
    // last goes to (45, 35), and the loop ends 100 ms after it.
    for (int i = 1; i <= 5; ++i) {
        f->move(10 + i * 7, 20 + i * 3);
        QCoreApplication::processEvents();
        uhr->vorspulen(100ms);
    }
    uhr->vorspulen(1899ms);  // 1.999 s after the last move
    EXPECT_EQ(geschrieben(), vorher);
    uhr->vorspulen(1ms);
    EXPECT_EQ(geschrieben(), vorher + 1);
    const std::string satz = fenster::monitorsatz();
    auto e = einstellungen::laden();
    ASSERT_TRUE(e);
    EXPECT_EQ(fenster::fuer(e->fenster, satz).has_value(), true);
    // A single entry shows that the five moves left no intermediate frames behind.
    ASSERT_EQ(e->fenster.size(), 1u);
    EXPECT_EQ(e->fenster[0].bildschirme, satz);
    EXPECT_EQ(e->fenster[0].rahmen, gespeichert());
    // The default text was created around it: function keys are still bound.
    EXPECT_NE(lesen(k / "einstellungen.yaml").find("tastenbelegung:"), std::string::npos);
    // Saving the same frame again writes nothing.
    c->fenster_sichern();
    EXPECT_EQ(geschrieben(), vorher + 1);
}

TEST_F(Hauptfensterlage, VerstecktOderMinimiertWirdNichtGesichert) {
    c->fenster_sichern();  // never shown
    f->showMinimized();
    QCoreApplication::processEvents();
    c->fenster_sichern();
    EXPECT_FALSE(std::filesystem::exists(k / "einstellungen.yaml"));
}

TEST_F(Hauptfensterlage, GespeicherterRahmenWirdAngewendet) {
    const std::string satz = fenster::monitorsatz();
    // The frame below ends at 20 + 740 = 760 across and 30 + 480 = 510 down, so it must fit into
    // the available area; otherwise a correction of the position could change the result.
    const QRect p = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(p.width(), 760);
    ASSERT_GE(p.height(), 520);
    // The entry for another set of screens comes first and has a different size, so taking simply
    // the first entry would fail the width check.
    auto text = fenster::eintragen("# Test\n", "anderswo", "0 0 900 700");
    ASSERT_TRUE(text && *text);
    text = fenster::eintragen(**text, satz, "20 30 740 480");
    ASSERT_TRUE(text && *text);
    k.datei("einstellungen.yaml", **text);
    c->fenster_lage_setzen();
    const QRect g = f->geometry();
    EXPECT_EQ(g.width(), 740);
    EXPECT_EQ(g.height(), 480);
    f->show();
    ruhe();
    EXPECT_EQ(gespeichert(), "20 30 740 480");
    // The placement itself is no reason to write.
    EXPECT_EQ(vorkommen(lesen(k / "einstellungen.yaml"), "rahmen:"), 2u);

    // A frame the screens cannot reach leaves the window where it is.
    text = fenster::eintragen("# Test\n", satz, "30000 30 740 480");
    ASSERT_TRUE(text && *text);
    k.datei("einstellungen.yaml", **text);
    const QRect vorher = f->geometry();
    c->fenster_lage_setzen();
    EXPECT_EQ(f->geometry(), vorher);
}

}  // namespace
