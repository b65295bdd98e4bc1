#pragma once
// A controller for widget tests: its window built, no sound, no animation, no desktop shortcuts taken.
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "lk-app/shell/controller.h"

namespace lktest {

inline std::unique_ptr<LKController> stiller_controller(std::unique_ptr<Zeitgeber> zeitgeber) {
    auto c = std::make_unique<LKController>(std::move(zeitgeber));
    c->ton_spieler([](std::string_view) {});
    c->bewegung_pruefer([] { return true; });
    c->kuerzel_quelle([] { return std::vector<std::pair<FTaste, std::string>>{}; });
    c->fenster_bauen();
    return c;
}

}  // namespace lktest
