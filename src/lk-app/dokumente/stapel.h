#pragma once
// The members of the collections a reader has open, before they go into their node's list.
#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace yaml_baum {

// Members of the open collections, nested ones above the outer ones, in blocks that never move (a
// member stays in place while its own members are read). The first blocks are small and stay in the
// heap for the whole read: a long list gathered in one growing buffer would take a mapping of its own,
// given back to the system and faulted in again at every read. Beyond them the blocks are mappings of
// their own, each given back as soon as its members have gone into their list: a collection of a
// million members is then never held twice, once here and once in its list.
template <class T>
class Stapel {
public:
    Stapel() = default;
    Stapel(const Stapel&) = delete;
    Stapel& operator=(const Stapel&) = delete;
    ~Stapel() {
        for (std::size_t i = 0; i < n_; ++i) std::destroy_at(&stelle(i));
        while (!bloecke_.empty()) letzten_weg();
    }

    std::size_t size() const { return n_; }
    // The blocks held now (for tests).
    std::size_t bloecke() const { return bloecke_.size(); }
    T& neu() {
        if (n_ == platz_) block_dazu();
        T* t = ::new (static_cast<void*>(&stelle(n_))) T();
        ++n_;
        return *t;
    }
    // Moves the members from `von` on into `aus`, sized to hold just them, and takes them off the stack.
    void abgeben(std::size_t von, Reihe<T>& aus) {
        aus.reserve(n_ - von);
        hinein(von, aus);
    }
    // The same, the list in a reader's storage.
    void abgeben(std::size_t von, Reihe<T>& aus, Ablage& ablage) {
        aus.reserve(n_ - von, ablage);
        hinein(von, aus);
    }

    static constexpr std::size_t KLEIN = 256;  // members per small block
    static constexpr std::size_t KLEINE = 64;  // small blocks
    static constexpr std::size_t GROSS = (std::size_t{2} << 20) / sizeof(T);  // members per large block

private:
    static constexpr std::size_t KLEIN_ENDE = KLEIN * KLEINE;

    static std::size_t block_von(std::size_t i) { return i < KLEIN_ENDE ? i / KLEIN : KLEINE + (i - KLEIN_ENDE) / GROSS; }
    // The first member's place of a block.
    static std::size_t anfang(std::size_t b) { return b < KLEINE ? b * KLEIN : KLEIN_ENDE + (b - KLEINE) * GROSS; }
    T& stelle(std::size_t i) {
        if (i < KLEIN_ENDE) return bloecke_[i / KLEIN][i % KLEIN];
        i -= KLEIN_ENDE;
        return bloecke_[KLEINE + i / GROSS][i % GROSS];
    }
    void block_dazu() {
        const std::size_t b = bloecke_.size();
        bloecke_.reserve(b + 1);
        if (b < KLEINE) {
            bloecke_.push_back(static_cast<T*>(::operator new(KLEIN * sizeof(T))));
            platz_ += KLEIN;
            return;
        }
        void* p = ::mmap(nullptr, GROSS * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        bloecke_.push_back(static_cast<T*>(p));
        platz_ += GROSS;
    }
    void letzten_weg() noexcept {
        const std::size_t b = bloecke_.size() - 1;
        if (b < KLEINE) {
            ::operator delete(bloecke_[b]);
            platz_ -= KLEIN;
        } else {
            ::munmap(bloecke_[b], GROSS * sizeof(T));
            platz_ -= GROSS;
        }
        bloecke_.pop_back();
    }
    // Large blocks that are emptied go at once, but for one above the top (a run of long lists does not
    // map and unmap a block for each).
    void hinein(std::size_t von, Reihe<T>& aus) {
        const std::size_t bleibt = block_von(von) + 1;
        for (std::size_t i = von; i < n_; ++i) {
            T& t = stelle(i);
            aus.push_back(std::move(t));
            std::destroy_at(&t);
            const std::size_t b = block_von(i);
            if (b > bleibt && b >= KLEINE && (i + 1 == n_ || i + 1 == anfang(b + 1))) {
                ::munmap(bloecke_[b], GROSS * sizeof(T));
                bloecke_[b] = nullptr;
                platz_ -= GROSS;
            }
        }
        n_ = von;
        while (bloecke_.size() > bleibt + 1 && bloecke_.size() > KLEINE) {
            if (bloecke_.back()) letzten_weg();
            else bloecke_.pop_back();
        }
    }

    std::vector<T*> bloecke_;
    std::size_t platz_ = 0;  // members the blocks have places for
    std::size_t n_ = 0;
};

}  // namespace yaml_baum
