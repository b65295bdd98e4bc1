#pragma once
// Storage that a reader hands out for the lists and texts of the tree it builds: blocks of 256 KiB
// filled front to back, without the per-allocation header and size rounding of the heap. A large
// document's tree is millions of small allocations, and every page they take is a page the kernel
// has to clear first.
//
// Every object handed out is freed on its own (Ablage::loslassen, from any thread), as a heap object
// would be; a block goes back to the heap when its last object is gone and the reader no longer fills
// it. So the objects may outlive the reader and move anywhere, like the heap's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace yaml_baum {

class Ablage {
public:
    static constexpr std::size_t BLOCK = 256 * 1024;
    // Larger objects go to the heap.
    static constexpr std::size_t GROESSTES = BLOCK / 16;

    Ablage() = default;
    Ablage(const Ablage&) = delete;
    Ablage& operator=(const Ablage&) = delete;
    ~Ablage() { abschliessen(); }

    // n bytes at 8-byte alignment, or nullptr when n is over GROESSTES.
    void* holen(std::size_t n) {
        n = (n + 7) & ~std::size_t{7};
        if (n > GROESSTES) return nullptr;
        if (static_cast<std::size_t>(ende_ - frei_) < n) neuer_block();
        void* p = frei_;
        frei_ += n;
        ++ausgegeben_;
        return p;
    }

    // Frees an object that holen() handed out.
    static void loslassen(void* p) noexcept {
        auto* k = reinterpret_cast<Kopf*>(reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t{BLOCK} - 1));
        if (k->lebend.fetch_sub(1, std::memory_order_acq_rel) == 1) freigeben(k);
    }

private:
    struct Kopf {
        std::atomic<std::uint64_t> lebend;
    };
    // While the reader fills a block, its count stands this much higher than the objects in it: it
    // cannot reach zero before the reader lets go.
    static constexpr std::uint64_t OFFEN = std::uint64_t{1} << 62;

    Kopf* block_ = nullptr;
    char* frei_ = nullptr;
    char* ende_ = nullptr;
    std::uint64_t ausgegeben_ = 0;  // objects in the block being filled

    static void freigeben(Kopf* k) noexcept {
        k->~Kopf();
        ::operator delete(static_cast<void*>(k), std::align_val_t{BLOCK});
    }
    void abschliessen() noexcept {
        if (!block_) return;
        // Now the count is what still lives in it.
        if (block_->lebend.fetch_sub(OFFEN - ausgegeben_, std::memory_order_acq_rel) == OFFEN - ausgegeben_)
            freigeben(block_);
        block_ = nullptr;
        frei_ = ende_ = nullptr;
        ausgegeben_ = 0;
    }
    void neuer_block() {
        abschliessen();
        // A little less than the alignment, so that the heap can place the next block right behind.
        constexpr std::size_t groesse = BLOCK - 64;
        void* p = ::operator new(groesse, std::align_val_t{BLOCK});
        block_ = ::new (p) Kopf{OFFEN};
        frei_ = static_cast<char*>(p) + 8 * ((sizeof(Kopf) + 7) / 8);
        ende_ = static_cast<char*>(p) + groesse;
    }
};

}  // namespace yaml_baum
