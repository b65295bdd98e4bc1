#pragma once
// Handing work to the main (GUI) thread.
#include <functional>

namespace hauptfaden {

// Queues a closure to run on the main thread; returns at once. Callable from any thread.
void posten(std::function<void()> arbeit);

// Runs a closure on the main thread and waits for it. Must never be called on the main thread
// (it would dead-lock): doing so aborts with a message.
void ausfuehren_und_warten(std::function<void()> arbeit);

bool ist_hauptfaden();

}  // namespace hauptfaden
