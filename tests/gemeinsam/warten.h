#pragma once
// Waiting in a test for what it waits for: the event loop turns (and other threads get the processor) until the
// condition holds or the limit is reached, which the run's time factor stretches. The limit is no figure the
// test measures, only how long a stuck run waits before it fails.
#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "gemeinsam/zeitfaktor.h"

namespace lktest {

template <class F>
bool warten_bis(F&& bedingung, std::chrono::seconds grenze = std::chrono::seconds(60)) {
    const auto ende = std::chrono::steady_clock::now() + grenze * zeitfaktor();
    while (!bedingung()) {
        if (std::chrono::steady_clock::now() > ende) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!bedingung()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace lktest
