#pragma once
// Letting go of something large away from the window's thread.
#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

namespace plattform {

// Lets go of `weg` on a thread of its own, named `name`, and then runs `danach` there. The last reference to a
// long text or a long document's tree frees hundreds of megabytes, which holds the thread that frees them for
// tens of milliseconds, and far longer on a busy machine. Without a thread to be had it goes here, with the call
// (and `danach` does not run).
template <class T, class Danach>
void anderswo_freigeben(T weg, const char* name, Danach danach) {
    try {
        std::thread([w = std::move(weg), name, danach = std::move(danach)]() mutable {
            pthread_setname_np(pthread_self(), name);
            { [[maybe_unused]] const T los = std::move(w); }
            danach();
        }).detach();
    } catch (const std::system_error&) {
    }
}

template <class T>
void anderswo_freigeben(T weg, const char* name) {
    anderswo_freigeben(std::move(weg), name, [] {});
}

}  // namespace plattform
