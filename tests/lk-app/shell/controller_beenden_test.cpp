#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>

#include "gemeinsam/handuhr.h"
#include "gemeinsam/stiller_controller.h"
#include "lk-app/shell/controller.h"

// Closing the window is a quit request: with nothing running the program is told to end, and the window
// itself stays until then (its frame is saved at the end).
TEST(Beenden, FensterSchliessenFragtDasBeendenAn) {
    auto k = lktest::stiller_controller(std::make_unique<lktest::Handuhr>());
    LKController& c = *k;
    int beendet = 0;
    c.programm_beender([&] { ++beendet; });
    c.fenster()->show();
    QCloseEvent e;
    QCoreApplication::sendEvent(c.fenster(), &e);
    EXPECT_FALSE(e.isAccepted());
    EXPECT_TRUE(c.fenster()->isVisible());
    EXPECT_EQ(beendet, 1);
    c.befehl_ausfuehren(Befehl::beenden);
    EXPECT_EQ(beendet, 2);
    EXPECT_FALSE(c.beenden_laeuft());
    c.fenster()->hide();
}
