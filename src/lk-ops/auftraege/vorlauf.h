#pragma once
// Work ahead of the worker on the small files of a list, on a few helper threads, so that the round trips of
// many small server files overlap instead of waiting one after the other. The worker still takes every item
// in list order (questions, renames and counts stay where they were); it finds the work of an item done, or
// does it itself. At most `FENSTER` items past the worker's and `BYTES` bytes of them are under way or waiting.
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lk_ops::vorlauf {

inline constexpr std::size_t FENSTER = 32;
inline constexpr std::uint64_t BYTES = 8ull << 20;
inline constexpr std::size_t FAEDEN = 8;
// A file up to this size is worked on ahead; a larger one keeps its own transfer's pipe full.
inline constexpr std::uint64_t KLEIN = 256u << 10;

struct Posten {
    bool geeignet = false;
    std::uint64_t bytes = 0;
    // Nothing after it is begun before the worker has passed it (a folder the items after it go into).
    bool schranke = false;
};

// `R` is what the work of one item gives; no result means the work failed and the worker does the item itself
// (with its own retries and reconnects). Once one item failed, no further item is begun ahead: a lost
// connection is the worker's to mend.
template <class R>
class Vorlauf {
public:
    using Arbeit = std::function<std::optional<R>(std::size_t)>;
    // What becomes of a result the worker never took (the job was cancelled, or the item passed over).
    using Verwerfen = std::function<void(R&)>;

    Vorlauf(std::vector<Posten> posten, Arbeit arbeit, Verwerfen verwerfen = {}, std::size_t faeden = FAEDEN,
            std::size_t fenster = FENSTER, std::uint64_t bytes = BYTES)
        : posten_(std::move(posten)), stand_(posten_.size()), arbeit_(std::move(arbeit)),
          verwerfen_(std::move(verwerfen)), fenster_(fenster), grenze_(bytes) {
        const auto n = static_cast<std::size_t>(
            std::count_if(posten_.begin(), posten_.end(), [](const Posten& p) { return p.geeignet; }));
        for (std::size_t i = 0; i < std::min(faeden, n); ++i)
            faeden_.emplace_back([this] {
                pthread_setname_np(pthread_self(), "lk-vorlauf");
                laufen();
            });
    }
    Vorlauf(const Vorlauf&) = delete;
    Vorlauf& operator=(const Vorlauf&) = delete;

    ~Vorlauf() {
        {
            std::lock_guard l(m_);
            ende_ = true;
        }
        cv_.notify_all();
        for (auto& f : faeden_) f.join();
        if (verwerfen_)
            for (auto& s : stand_)
                if (s.ergebnis) verwerfen_(*s.ergebnis);
    }

    // The worker reaches item `i`: its result when it was worked on ahead (waiting for it while that is still
    // under way), else none. Items before `i` that the worker did not take are passed over.
    std::optional<R> nehmen(std::size_t i) {
        std::unique_lock l(m_);
        if (i >= stand_.size()) return std::nullopt;
        for (; vorne_ < i; ++vorne_) loesen(vorne_);
        vorne_ = std::max(vorne_, i + 1);
        auto& s = stand_[i];
        cv_.wait(l, [&] { return !s.begonnen || s.fertig; });
        loesen(i);
        cv_.notify_all();
        return std::exchange(s.ergebnis, std::nullopt);
    }

private:
    struct Stand {
        bool begonnen = false;
        bool fertig = false;
        bool los = false;  // the worker is past it
        std::optional<R> ergebnis;
    };

    // An item stops counting against the window's bytes once it is done and the worker is past it.
    void loesen(std::size_t i) {
        auto& s = stand_[i];
        s.los = true;
        if (s.begonnen && s.fertig) laufend_bytes_ -= std::min(laufend_bytes_, posten_[i].bytes);
    }

    // The next item a helper may begin, or none for now.
    std::optional<std::size_t> naechster() {
        const std::size_t bis = std::min(posten_.size(), vorne_ + fenster_);
        for (; suche_ < bis; ++suche_) {
            if (posten_[suche_].schranke && !stand_[suche_].los) return std::nullopt;
            if (stand_[suche_].los || !posten_[suche_].geeignet) continue;
            // A single item is always allowed, however large, so the window cannot stall.
            if (laufend_bytes_ != 0 && laufend_bytes_ + posten_[suche_].bytes > grenze_) return std::nullopt;
            return suche_++;
        }
        return std::nullopt;
    }

    void laufen() {
        std::unique_lock l(m_);
        for (;;) {
            std::optional<std::size_t> i;
            cv_.wait(l, [&] {
                return ende_ || gestoert_ || suche_ >= posten_.size() || (i = naechster()).has_value();
            });
            if (!i) return;
            auto& s = stand_[*i];
            s.begonnen = true;
            laufend_bytes_ += posten_[*i].bytes;
            l.unlock();
            std::optional<R> r = arbeit_(*i);
            l.lock();
            if (!r) gestoert_ = true;
            s.ergebnis = std::move(r);
            s.fertig = true;
            if (s.los) laufend_bytes_ -= std::min(laufend_bytes_, posten_[*i].bytes);
            cv_.notify_all();
        }
    }

    std::vector<Posten> posten_;
    std::vector<Stand> stand_;
    Arbeit arbeit_;
    Verwerfen verwerfen_;
    std::size_t fenster_;
    std::uint64_t grenze_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::thread> faeden_;
    std::size_t vorne_ = 0;  // the first item the worker has not reached
    std::size_t suche_ = 0;  // where helpers look for the next item to begin
    std::uint64_t laufend_bytes_ = 0;
    bool gestoert_ = false;
    bool ende_ = false;
};

}  // namespace lk_ops::vorlauf
