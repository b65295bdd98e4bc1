#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lk-ops/auftraege/vorlauf.h"

using lk_ops::vorlauf::Posten;
using lk_ops::vorlauf::Vorlauf;

namespace {

// Work that records which items were begun and holds each until the test lets it go.
struct Tor {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::size_t> begonnen;
    std::set<std::size_t> offen;  // items allowed to finish
    bool alle = false;

    std::optional<int> arbeit(std::size_t i) {
        std::unique_lock l(m);
        begonnen.push_back(i);
        cv.notify_all();
        cv.wait(l, [&] { return alle || offen.contains(i); });
        return static_cast<int>(i) * 10;
    }
    void freigeben(std::size_t i) {
        std::lock_guard l(m);
        offen.insert(i);
        cv.notify_all();
    }
    void alle_freigeben() {
        std::lock_guard l(m);
        alle = true;
        cv.notify_all();
    }
    // Waits (bounded) until `n` items were begun; what was begun then.
    std::vector<std::size_t> warten_auf(std::size_t n) {
        std::unique_lock l(m);
        cv.wait_for(l, std::chrono::seconds(60), [&] { return begonnen.size() >= n; });
        return begonnen;
    }
    // Lets the helpers try to begin more than they may: a wrong window shows up as more items begun.
    std::size_t nach_einer_weile() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard l(m);
        return begonnen.size();
    }
};

std::vector<Posten> klein(std::size_t n, std::uint64_t bytes = 1) { return std::vector<Posten>(n, Posten{true, bytes}); }

}  // namespace

TEST(Vorlauf, ErgebnisseInListenfolgeUndJedesHoechstensEinmal) {
    std::atomic<int> arbeiten{0};
    std::vector<Posten> posten = klein(40);
    posten[3].geeignet = false;  // a large file: the worker's own
    Vorlauf<int> v(posten, [&](std::size_t i) -> std::optional<int> {
        ++arbeiten;
        return static_cast<int>(i);
    });
    int genommen = 0;
    for (std::size_t i = 0; i < posten.size(); ++i) {
        auto r = v.nehmen(i);
        if (i == 3) {
            EXPECT_FALSE(r);
        }
        if (r) {
            EXPECT_EQ(*r, static_cast<int>(i));
            ++genommen;
        }
    }
    EXPECT_EQ(v.nehmen(99), std::nullopt);
    // Whatever was begun ahead was waited for and handed over; nothing was done twice.
    EXPECT_EQ(genommen, arbeiten.load());
}

TEST(Vorlauf, HoechstensDasFensterVorausUndDerArbeiterWartetAufSeinenPosten) {
    Tor tor;
    Vorlauf<int> v(klein(10), [&](std::size_t i) { return tor.arbeit(i); }, {}, 8, 4);
    auto begonnen = tor.warten_auf(4);
    EXPECT_EQ(begonnen.size(), 4u);
    EXPECT_EQ(tor.nach_einer_weile(), 4u);
    std::sort(begonnen.begin(), begonnen.end());
    EXPECT_EQ(begonnen, (std::vector<std::size_t>{0, 1, 2, 3}));
    // Taking item 0 moves the window by one.
    tor.freigeben(0);
    EXPECT_EQ(v.nehmen(0), 0);
    EXPECT_EQ(tor.warten_auf(5).back(), 4u);
    EXPECT_EQ(tor.nach_einer_weile(), 5u);
    tor.alle_freigeben();
}

TEST(Vorlauf, BytegrenzeLaesstEinenGrossenAllein) {
    Tor tor;
    Vorlauf<int> v(klein(6, 6), [&](std::size_t i) { return tor.arbeit(i); }, {}, 8, 32, 10);
    EXPECT_EQ(tor.warten_auf(1).size(), 1u);
    EXPECT_EQ(tor.nach_einer_weile(), 1u);
    tor.freigeben(0);
    EXPECT_EQ(v.nehmen(0), 0);
    EXPECT_EQ(tor.warten_auf(2).size(), 2u);
    EXPECT_EQ(tor.nach_einer_weile(), 2u);
    tor.alle_freigeben();
}

TEST(Vorlauf, NichtsHinterEinerSchrankeBevorDerArbeiterSieHinterSichHat) {
    Tor tor;
    std::vector<Posten> posten = klein(4);
    posten[1] = Posten{false, 0, true};  // a folder the worker makes first
    Vorlauf<int> v(posten, [&](std::size_t i) { return tor.arbeit(i); }, {}, 4);
    EXPECT_EQ(tor.warten_auf(1), (std::vector<std::size_t>{0}));
    EXPECT_EQ(tor.nach_einer_weile(), 1u);
    tor.freigeben(0);
    EXPECT_EQ(v.nehmen(0), 0);
    EXPECT_EQ(tor.nach_einer_weile(), 1u);
    EXPECT_EQ(v.nehmen(1), std::nullopt);
    auto begonnen = tor.warten_auf(3);
    std::sort(begonnen.begin(), begonnen.end());
    EXPECT_EQ(begonnen, (std::vector<std::size_t>{0, 2, 3}));
    tor.alle_freigeben();
}

TEST(Vorlauf, NachEinemFehlschlagBeginntNichtsMehr) {
    Tor tor;
    tor.alle_freigeben();
    Vorlauf<int> v(klein(5), [&](std::size_t i) -> std::optional<int> {
        auto r = tor.arbeit(i);
        if (i == 1) return std::nullopt;
        return r;
    }, {}, 1);
    EXPECT_EQ(tor.warten_auf(2).size(), 2u);
    EXPECT_EQ(tor.nach_einer_weile(), 2u);
    EXPECT_EQ(v.nehmen(0), 0);
    EXPECT_EQ(v.nehmen(1), std::nullopt);
    EXPECT_EQ(v.nehmen(2), std::nullopt);
    EXPECT_EQ(tor.nach_einer_weile(), 2u);
}

TEST(Vorlauf, WasDerArbeiterNichtNahmGehtAnVerwerfen) {
    Tor tor;
    std::vector<int> verworfen;
    {
        Vorlauf<int> v(klein(6), [&](std::size_t i) { return tor.arbeit(i); },
                       [&](int& r) { verworfen.push_back(r); }, 3, 3);
        tor.warten_auf(3);
        tor.alle_freigeben();
        EXPECT_EQ(v.nehmen(1), 10);  // item 0 is passed over; the job ends after item 1
    }
    std::sort(verworfen.begin(), verworfen.end());
    // Item 0 and whatever had begun behind item 1, never item 1 itself.
    ASSERT_FALSE(verworfen.empty());
    EXPECT_EQ(verworfen.front(), 0);
    EXPECT_EQ(std::count(verworfen.begin(), verworfen.end(), 10), 0);
}
