#pragma once
// A timer driven by hand for the controller's delayed work: nothing runs until the test moves time on.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "lk-app/shell/controller.h"

namespace lktest {

class Handuhr : public Zeitgeber {
public:
    void einmal(std::chrono::milliseconds nach, std::function<void()> arbeit) override {
        warte.push_back({jetzt + nach, std::move(arbeit)});
    }
    // Runs everything due within `d`, in time order, and leaves the clock at its end.
    void vorspulen(std::chrono::milliseconds d) {
        const auto ziel = jetzt + d;
        for (;;) {
            auto it = std::min_element(warte.begin(), warte.end(), [](auto& a, auto& b) { return a.wann < b.wann; });
            if (it == warte.end() || it->wann > ziel) break;
            jetzt = it->wann;
            auto f = std::move(it->arbeit);
            warte.erase(it);
            f();
        }
        jetzt = ziel;
    }
    struct Auftrag {
        std::chrono::milliseconds wann;
        std::function<void()> arbeit;
    };
    std::chrono::milliseconds jetzt{0};
    std::vector<Auftrag> warte;
};

}  // namespace lktest
