#pragma once
// Storage that a reader hands out for the lists and texts of the tree it builds: blocks from the heap
// filled front to back, without the heap's per-allocation header and size rounding. A large document's
// tree is millions of small allocations, and every page they take is a page the kernel has to clear
// first.
//
// Every object handed out is freed on its own (Ablage::loslassen, from any thread), as a heap object
// would be; a block goes back to the heap when its last object is gone and the reader no longer fills
// it. So the objects may outlive the reader and move anywhere, like the heap's. Each object is preceded
// by its distance from the block's start (4 bytes), which is how it finds the block again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace yaml_baum {

// A 64-bit word kept as two 32-bit halves, so that the object holding it needs 4-byte alignment only and a
// tree node packs without a gap.
class Halbwort {
public:
    std::uint64_t lesen() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, h_, sizeof w);
        return w;
    }
    void schreiben(std::uint64_t w) noexcept { std::memcpy(h_, &w, sizeof w); }
    // The word's bytes as they lie in memory.
    const char* bytes() const noexcept { return reinterpret_cast<const char*>(h_); }

private:
    std::uint32_t h_[2] = {0, 0};
};

class Ablage {
public:
    // Below the heap's usual threshold for a mapping of its own.
    static constexpr std::size_t BLOCK = 120 * 1024;
    // Larger objects go to the heap.
    static constexpr std::size_t GROESSTES = BLOCK / 16;
    // Objects are aligned to this much.
    static constexpr std::size_t AUSRICHTUNG = 4;

    Ablage() = default;
    // For a reader that expects to hand out about this many bytes (a small part of a document built late):
    // its blocks start at that size and double up to BLOCK, so that a few hundred bytes do not hold a whole
    // block for as long as they live.
    explicit Ablage(std::size_t erwartet) : naechster_(erwartet < BLOCK ? (erwartet < 256 ? 256 : erwartet) : BLOCK) {}
    Ablage(const Ablage&) = delete;
    Ablage& operator=(const Ablage&) = delete;
    ~Ablage() { abschliessen(); }

    // n bytes at 4-byte alignment, or nullptr when n is over GROESSTES.
    void* holen(std::size_t n) {
        if (n > GROESSTES) return nullptr;
        const std::size_t platz = sizeof(std::uint32_t) + ((n + 3) & ~std::size_t{3});
        if (static_cast<std::size_t>(ende_ - frei_) < platz) neuer_block(platz);
        char* p = frei_;
        frei_ += platz;
        ++ausgegeben_;
        const auto abstand = static_cast<std::uint32_t>(p + sizeof(std::uint32_t) - reinterpret_cast<char*>(block_));
        std::memcpy(p, &abstand, sizeof abstand);
        return p + sizeof(std::uint32_t);
    }

    // Frees an object that holen() handed out.
    static void loslassen(void* objekt) noexcept {
        std::uint32_t abstand;
        std::memcpy(&abstand, static_cast<char*>(objekt) - sizeof abstand, sizeof abstand);
        auto* k = reinterpret_cast<Kopf*>(static_cast<char*>(objekt) - abstand);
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
    std::size_t naechster_ = BLOCK;  // the size of the next block

    static void freigeben(Kopf* k) noexcept {
        k->~Kopf();
        ::operator delete(static_cast<void*>(k));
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
    // A block with room for `platz` bytes at least.
    void neuer_block(std::size_t platz) {
        abschliessen();
        std::size_t groesse = naechster_;
        while (groesse < sizeof(Kopf) + platz) groesse *= 2;
        naechster_ = groesse * 2 < BLOCK ? groesse * 2 : BLOCK;
        void* p = ::operator new(groesse);
        block_ = ::new (p) Kopf{OFFEN};
        frei_ = static_cast<char*>(p) + sizeof(Kopf);
        ende_ = static_cast<char*>(p) + groesse;
    }
};

}  // namespace yaml_baum
