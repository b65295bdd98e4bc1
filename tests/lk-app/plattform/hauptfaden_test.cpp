/*
 * Checks how work gets from a worker thread to the main thread. The test body itself runs on the
 * main thread, so queued work waits until Schleife spins an event loop; the last piece posted ends
 * that loop. Each test with a worker runs the loop first and joins afterwards, because a worker
 * inside ausfuehren_und_warten can't go on before the main thread has run its function.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "lk-app/plattform/hauptfaden.h"

namespace {

// Runs the main loop until `fertig` is posted, with a generous guard so that a fault fails instead of hanging.
class Schleife {
public:
    Schleife() {
        QObject::connect(&waechter_, &QTimer::timeout, &loop_, [this] {
            abgelaufen_ = true;
            loop_.quit();
        });
        waechter_.setSingleShot(true);
    }
    // Has to be called from inside the running loop, which is why the tests post it: exec()
    // forgets a quit that came before it.
    void fertig() { loop_.quit(); }
    bool laufen() {
        waechter_.start(30'000);
        loop_.exec();
        return !abgelaufen_;
    }

private:
    QEventLoop loop_;
    QTimer waechter_;
    bool abgelaufen_ = false;
};

}  // namespace

TEST(Hauptfaden, ErkenntDenHauptfaden) {
    EXPECT_TRUE(hauptfaden::ist_hauptfaden());
    // Starts as the wrong answer, so the check passes only if the thread really wrote false.
    bool im_faden = true;
    std::thread([&] { im_faden = hauptfaden::ist_hauptfaden(); }).join();
    EXPECT_FALSE(im_faden);
}

TEST(Hauptfaden, PostenAusEinemFadenLaeuftDortInReihenfolge) {
    Schleife schleife;
    QThread* haupt = QCoreApplication::instance()->thread();
    std::vector<int> reihe;  // touched only on the main thread
    bool immer_haupt = true;
    std::thread arbeiter([&] {
        for (int i = 0; i < 500; ++i)
            hauptfaden::posten([&, i] {
                immer_haupt = immer_haupt && QThread::currentThread() == haupt;
                reihe.push_back(i);
            });
        hauptfaden::posten([&] { schleife.fertig(); });
    });
    // The result is kept and asserted only after the join: a failing ASSERT returns at once, and
    // destroying a thread that is still joinable terminates the program.
    bool ok = schleife.laufen();
    arbeiter.join();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(immer_haupt);
    ASSERT_EQ(reihe.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(reihe[i], i);
}

TEST(Hauptfaden, PostenAufDemHauptfadenKehrtSofortZurueck) {
    Schleife schleife;
    bool gelaufen = false;
    hauptfaden::posten([&] {
        gelaufen = true;
        schleife.fertig();
    });
    EXPECT_FALSE(gelaufen);  // queued, not run inside the call
    ASSERT_TRUE(schleife.laufen());
    EXPECT_TRUE(gelaufen);
}

TEST(Hauptfaden, AusfuehrenUndWartenKommtMitErgebnisZurueck) {
    Schleife schleife;
    QThread* haupt = QCoreApplication::instance()->thread();
    std::atomic<bool> auf_haupt{false};
    int wert = 0;
    bool gesehen = false;
    std::thread arbeiter([&] {
        hauptfaden::ausfuehren_und_warten([&] {
            auf_haupt = QThread::currentThread() == haupt;
            wert = 42;
        });
        gesehen = wert == 42;  // written on the main thread, complete when the call returns
        hauptfaden::posten([&] { schleife.fertig(); });
    });
    bool ok = schleife.laufen();
    arbeiter.join();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(auf_haupt);
    EXPECT_TRUE(gesehen);
}

TEST(HauptfadenDeathTest, AusfuehrenUndWartenAufDemHauptfadenBrichtAb) {
    // In this style the child runs the test binary afresh instead of going on from a bare fork,
    // which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(hauptfaden::ausfuehren_und_warten([] {}), "auf dem Hauptfaden aufgerufen");
}
