#pragma once
// The source text of a large document, held for the tree texts that refer to it. Most keys and values
// stand in the text exactly as they read (no escape, no entity, no folding); a copy of each would cost a
// block beside the text that is already there. Such a text instead refers to its bytes: a place number
// here, an offset and a length.
//
// A place holds its text (a shared pointer) for as long as anything refers to it: every reference counts,
// every copy of one counts again, and the last one to go lets the text go. So a node copied out of a
// document and kept after the document is gone still reads its texts; nothing can refer to a text that
// is gone. The count of a place is one atomic word; a reader counts what it hands out in a plain counter
// and adds it up when it is done (while it reads, the place stands OFFEN higher, so that a reference
// dropped meanwhile cannot free it).
//
// There are PLAETZE - 1 places; a text that finds none free (or that is small) is simply copied, as before.
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace yaml_baum {

class Textanker {
public:
    // Place numbers have 12 bits; 0 is none.
    static constexpr std::uint32_t PLAETZE = 4096;
    // Smaller source texts are not held: their copies are cheap, and a place kept alive by a stray copy
    // of a key should not be that of a settings file.
    static constexpr std::size_t AB = 64 * 1024;

    // The anchor of a reader for the text it reads. Takes a place on the first reference only.
    explicit Textanker(std::shared_ptr<const std::string> text) noexcept : text_(std::move(text)) {
        if (text_ && text_->size() >= AB && text_->size() <= UINT32_MAX) {
            anfang_ = text_->data();
            groesse_ = text_->size();
        }
    }
    // Another anchor of a place that the caller holds a reference of (a list left for later, built now).
    explicit Textanker(std::uint32_t nummer) noexcept : nummer_(nummer) {
        assert(nummer > 0 && nummer < PLAETZE);
        Platz& p = platz(nummer);
        assert((p.anzahl.load(std::memory_order_relaxed) & ~OFFEN) > 0);
        p.anzahl.fetch_add(OFFEN, std::memory_order_relaxed);
        anfang_ = p.anfang.load(std::memory_order_relaxed);
        groesse_ = p.groesse;
    }
    Textanker(const Textanker&) = delete;
    Textanker& operator=(const Textanker&) = delete;
    ~Textanker() {
        if (nummer_ == 0) return;
        const std::uint64_t weg = OFFEN - gezaehlt_;
        if (platz(nummer_).anzahl.fetch_sub(weg, std::memory_order_acq_rel) == weg) freigeben(nummer_);
    }

    // Where `s` stands in the text, as a new reference the caller keeps (and lets go with loslassen):
    // false when it does not lie wholly in the text, or no place is free.
    bool bezug(std::string_view s, std::uint32_t& nummer, std::uint32_t& versatz) noexcept {
        const auto a = reinterpret_cast<std::uintptr_t>(anfang_);
        const auto p = reinterpret_cast<std::uintptr_t>(s.data());
        if (anfang_ == nullptr || p < a || p - a > groesse_ || s.size() > groesse_ - (p - a)) return false;
        if (nummer_ == 0 && !nehmen()) return false;
        ++gezaehlt_;
        nummer = nummer_;
        versatz = static_cast<std::uint32_t>(p - a);
        return true;
    }

    // The first byte of the text at a place someone holds a reference of.
    static const char* anfang(std::uint32_t nummer) noexcept {
        assert(nummer > 0 && nummer < PLAETZE && platz(nummer).anzahl.load(std::memory_order_relaxed) != 0);
        return platz(nummer).anfang.load(std::memory_order_relaxed);
    }
    // One more reference of a place (the caller holds one).
    static void halten(std::uint32_t nummer) noexcept {
        platz(nummer).anzahl.fetch_add(1, std::memory_order_relaxed);
    }
    static void loslassen(std::uint32_t nummer) noexcept {
        if (platz(nummer).anzahl.fetch_sub(1, std::memory_order_acq_rel) == 1) freigeben(nummer);
    }
    // How many places hold a text (for tests).
    static std::size_t belegt() {
        const std::lock_guard<std::mutex> l(sperre());
        std::size_t n = 0;
        for (std::uint32_t i = 1; i < PLAETZE; ++i) n += platz(i).halter != nullptr;
        return n;
    }

private:
    // Far above any real count, and room for many anchors of one place at once.
    static constexpr std::uint64_t OFFEN = std::uint64_t{1} << 48;
    struct Platz {
        std::atomic<std::uint64_t> anzahl{0};
        std::atomic<const char*> anfang{nullptr};
        std::size_t groesse = 0;
        // Under the lock; set while the place is taken.
        std::shared_ptr<const std::string>* halter = nullptr;
    };
    // Never destroyed: references in objects destroyed at exit still find their place.
    static Platz& platz(std::uint32_t nummer) noexcept {
        static Platz* const plaetze = new Platz[PLAETZE];
        return plaetze[nummer];
    }
    static std::mutex& sperre() {
        static std::mutex* const m = new std::mutex;
        return *m;
    }
    static void freigeben(std::uint32_t nummer) noexcept {
        std::shared_ptr<const std::string>* h;
        {
            const std::lock_guard<std::mutex> l(sperre());
            Platz& p = platz(nummer);
            h = p.halter;
            p.halter = nullptr;
            p.anfang.store(nullptr, std::memory_order_relaxed);
            p.groesse = 0;
        }
        delete h;
    }
    bool nehmen() noexcept {
        static std::uint32_t naechster = 1;
        try {
            auto* h = new std::shared_ptr<const std::string>(text_);
            const std::lock_guard<std::mutex> l(sperre());
            for (std::uint32_t k = 0; k + 1 < PLAETZE; ++k) {
                const std::uint32_t i = 1 + (naechster - 1 + k) % (PLAETZE - 1);
                Platz& p = platz(i);
                if (p.halter) continue;
                p.halter = h;
                p.anfang.store(anfang_, std::memory_order_relaxed);
                p.groesse = groesse_;
                p.anzahl.store(OFFEN, std::memory_order_relaxed);
                naechster = i % (PLAETZE - 1) + 1;
                nummer_ = i;
                return true;
            }
            delete h;
        } catch (...) {
        }
        anfang_ = nullptr;  // copied from now on
        return false;
    }

    std::shared_ptr<const std::string> text_;
    const char* anfang_ = nullptr;
    std::size_t groesse_ = 0;
    std::uint32_t nummer_ = 0;
    std::uint64_t gezaehlt_ = 0;
};

}  // namespace yaml_baum
