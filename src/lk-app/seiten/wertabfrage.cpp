/*
 * Answers questions about column values one after another on a detached thread and hands the texts
 * on in batches. fragen puts a question at the back of the queue and starts the thread with the
 * first one; arbeiten takes from the back, looks the value up and gathers the answers until a
 * batch is due. The queue, the listing numbers and the flags are shared under one mutex. abnehmer
 * and sucher are set before the thread exists and are called with the mutex free.
 */
#include "lk-app/seiten/wertabfrage.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace wertabfrage {

struct Wertabfrage::Zustand {
    std::mutex mutex;
    std::condition_variable wecker;
    std::deque<Frage> fragen;
    // Current listing number of each side. Both start at 0, so liste_gewechselt must have named a
    // listing before questions about it get an answer.
    std::array<std::uint64_t, 2> listen{0, 0};
    bool ende = false;
    bool laeuft = false;
    Abnehmer abnehmer;
    Sucher sucher;
};

namespace {

// Answers go out in batches: when nothing more waits, or after this many, or after this long.
constexpr std::size_t STAPEL = 64;
constexpr auto STAPEL_ZEIT = std::chrono::milliseconds(50);

}  // namespace

Wertabfrage::Wertabfrage(Abnehmer abnehmer, Sucher sucher) : z_(std::make_shared<Zustand>()) {
    z_->abnehmer = std::move(abnehmer);
    z_->sucher = sucher ? std::move(sucher)
                        : Sucher([](const Frage& f) { return spalten::langsamer_wert(f.spalte, f.pfad, f.eintrag); });
}

// Does not wait for the thread, which sees `ende` when it next holds the mutex. A batch already
// being handed over can still be inside abnehmer after this returns, so abnehmer must not rely on
// this object.
Wertabfrage::~Wertabfrage() {
    std::lock_guard sperre(z_->mutex);
    z_->ende = true;
    z_->fragen.clear();
    z_->wecker.notify_all();
}

void Wertabfrage::fragen(Frage f) {
    std::lock_guard sperre(z_->mutex);
    z_->fragen.push_back(std::move(f));
    // Never reset, so there is at most one thread per object.
    if (!z_->laeuft) {
        z_->laeuft = true;
        // The thread holds the state itself, so that it may outlive this object while a lookup ends.
        std::thread([z = z_] { arbeiten(z); }).detach();
    }
    z_->wecker.notify_one();
}

void Wertabfrage::liste_gewechselt(int seite, std::uint64_t liste) {
    std::lock_guard sperre(z_->mutex);
    z_->listen[static_cast<std::size_t>(seite & 1)] = liste;
    std::erase_if(z_->fragen, [&](const Frage& f) { return (f.seite & 1) == (seite & 1) && f.liste != liste; });
}

void Wertabfrage::arbeiten(const std::shared_ptr<Zustand>& z) {
    pthread_setname_np(pthread_self(), "lk-spaltenwerte");
    std::vector<Antwort> stapel;
    auto seit = std::chrono::steady_clock::now();
    std::unique_lock sperre(z->mutex);
    for (;;) {
        if (z->ende) return;
        if (z->fragen.empty()) {
            if (!stapel.empty()) {
                auto raus = std::move(stapel);
                stapel.clear();
                sperre.unlock();
                z->abnehmer(std::move(raus));
                sperre.lock();
                // Questions may have come in while the mutex was free, and their wake-up reached
                // nobody; look at the queue again before waiting.
                continue;
            }
            z->wecker.wait(sperre, [&] { return z->ende || !z->fragen.empty(); });
            continue;
        }
        // The newest question first: it is about what the page shows now.
        Frage f = std::move(z->fragen.back());
        z->fragen.pop_back();
        // Catches a question that was asked with an old listing number after liste_gewechselt had
        // already cleared the queue.
        if (f.liste != z->listen[static_cast<std::size_t>(f.seite & 1)]) continue;
        if (stapel.empty()) seit = std::chrono::steady_clock::now();
        sperre.unlock();
        std::string text = z->sucher(f);
        sperre.lock();
        stapel.push_back(Antwort{f.seite, f.liste, f.spalte, std::move(f.eintrag.name), std::move(text)});
        // The age is checked only after a lookup, so one slow lookup can stretch a batch beyond 50
        // ms.
        if (stapel.size() >= STAPEL || std::chrono::steady_clock::now() - seit >= STAPEL_ZEIT) {
            if (z->ende) return;
            auto raus = std::move(stapel);
            stapel.clear();
            sperre.unlock();
            z->abnehmer(std::move(raus));
            sperre.lock();
        }
    }
}

}  // namespace wertabfrage
