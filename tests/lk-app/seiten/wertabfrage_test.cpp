#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lk-app/seiten/wertabfrage.h"

namespace {

using wertabfrage::Antwort;
using wertabfrage::Frage;

// A lookup that waits at its first question until the test lets it go, so that the questions asked meanwhile
// queue up; answers are collected.
struct Ablauf {
    std::mutex m;
    std::condition_variable cv;
    bool erste_laeuft = false;
    bool los = false;
    std::vector<std::string> gefragt;
    std::vector<Antwort> antworten;

    std::string suchen(const Frage& f) {
        std::unique_lock l(m);
        gefragt.push_back(f.eintrag.name);
        if (!erste_laeuft) {
            erste_laeuft = true;
            cv.notify_all();
            cv.wait(l, [&] { return los; });
        }
        return "Wert von " + f.eintrag.name;
    }
    void annehmen(std::vector<Antwort> a) {
        std::lock_guard l(m);
        for (auto& x : a) antworten.push_back(std::move(x));
        cv.notify_all();
    }
    void warten_auf_erste() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return erste_laeuft; });
    }
    void loslassen() {
        std::lock_guard l(m);
        los = true;
        cv.notify_all();
    }
    void warten_auf_antworten(std::size_t n) {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return antworten.size() >= n; }));
    }
};

Frage frage(int seite, std::uint64_t liste, const std::string& name) {
    Frage f;
    f.seite = seite;
    f.liste = liste;
    f.spalte = Spalte::art;
    f.eintrag.name = name;
    f.pfad = "/nirgends/" + name;
    return f;
}

TEST(Wertabfrage, NeuesteFrageZuerstAlteListenFallenWeg) {
    // shared with the lookup thread, which may outlive the test's objects by a moment
    auto ablauf = std::make_shared<Ablauf>();
    Ablauf& a = *ablauf;
    wertabfrage::Wertabfrage w([ablauf](std::vector<Antwort> x) { ablauf->annehmen(std::move(x)); },
                               [ablauf](const Frage& f) { return ablauf->suchen(f); });
    w.liste_gewechselt(0, 1);
    w.liste_gewechselt(1, 5);
    w.fragen(frage(0, 1, "erste"));
    a.warten_auf_erste();
    w.fragen(frage(0, 1, "alt"));
    w.fragen(frage(1, 5, "rechts"));
    w.fragen(frage(0, 1, "mitte"));
    w.fragen(frage(0, 1, "neu"));
    // The left page shows another listing now: what it asked before is not looked up any more.
    w.liste_gewechselt(0, 2);
    w.fragen(frage(0, 2, "jetzt"));
    a.loslassen();
    a.warten_auf_antworten(3);
    std::lock_guard l(a.m);
    EXPECT_EQ(a.gefragt, (std::vector<std::string>{"erste", "jetzt", "rechts"}));
    ASSERT_EQ(a.antworten.size(), 3u);
    EXPECT_EQ(a.antworten[0].name, "erste");
    EXPECT_EQ(a.antworten[0].liste, 1u);  // answered; the page drops it by its listing number
    EXPECT_EQ(a.antworten[1].name, "jetzt");
    EXPECT_EQ(a.antworten[1].text, "Wert von jetzt");
    EXPECT_EQ(a.antworten[2].seite, 1);
    EXPECT_EQ(a.antworten[2].spalte, Spalte::art);
}

TEST(Wertabfrage, EchteWerteOhneDateiSindLeer) {
    auto ablauf = std::make_shared<Ablauf>();
    Ablauf& a = *ablauf;
    wertabfrage::Wertabfrage w([ablauf](std::vector<Antwort> x) { ablauf->annehmen(std::move(x)); });
    w.liste_gewechselt(0, 1);
    w.fragen(frage(0, 1, "gibt-es-nicht"));
    a.warten_auf_antworten(1);
    std::lock_guard l(a.m);
    EXPECT_EQ(a.antworten[0].text, "");
}

}  // namespace
