#pragma once
// The members of the collections a reader has open, before they go into their node's list.
#include <cstddef>
#include <memory>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"

namespace yaml_baum {

// Members of the open collections, nested ones above the outer ones, in blocks that never move (a
// member stays in place while its own members are read) and that are small enough to stay in the heap:
// a long list gathered in one growing buffer would take a mapping of its own, given back to the system
// and faulted in again at every read.
template <class T>
class Stapel {
public:
    std::size_t size() const { return n_; }
    T& neu() {
        if (n_ == bloecke_.size() * BLOCK) bloecke_.push_back(std::make_unique<T[]>(BLOCK));
        T& t = bloecke_[n_ / BLOCK][n_ % BLOCK];
        ++n_;
        t = T{};
        return t;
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

private:
    void hinein(std::size_t von, Reihe<T>& aus) {
        for (std::size_t i = von; i < n_; ++i) aus.push_back(std::move(bloecke_[i / BLOCK][i % BLOCK]));
        n_ = von;
    }
    static constexpr std::size_t BLOCK = 256;
    std::vector<std::unique_ptr<T[]>> bloecke_;
    std::size_t n_ = 0;
};

}  // namespace yaml_baum
