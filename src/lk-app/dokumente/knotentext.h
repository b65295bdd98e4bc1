#pragma once
// The text of a tree node (a scalar's value or an entry's key) in 8 bytes: up to seven bytes stand in
// the object itself, a longer text in a shared, immutable block with a reference count, so that a copy
// costs no allocation and a reader can hand the same block to every entry of the same key. A large
// document holds millions of these; std::string would cost 32 bytes each. Read like a std::string
// (converts to std::string_view and std::string); an assignment replaces the whole text. A reader may
// place the blocks in its Ablage. The object is aligned to 4 bytes, so that a node packs without a gap.
//
// A text a reader takes from a large document as it stands in the source text refers to those bytes
// instead (see Textanker): no block at all, and the source text lives as long as any such reference.
#include <algorithm>
#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "lk-app/dokumente/ablage.h"
#include "lk-app/dokumente/textanker.h"

namespace yaml_baum {

class Knotentext {
public:
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr std::size_t npos = std::string_view::npos;
    // Texts up to this long need no block.
    static constexpr std::size_t KURZ = 7;

    Knotentext() noexcept = default;
    Knotentext(std::string_view s) { setzen(s); }
    Knotentext(const std::string& s) { setzen(s); }
    Knotentext(const char* s) { setzen(std::string_view(s)); }
    // A text whose block (if it needs one) comes from the reader's storage.
    Knotentext(std::string_view s, Ablage& ablage) { setzen(s, &ablage); }
    // A reader's text: a view into the text the anchor holds refers to it, any other is copied (into
    // the storage, when one is given).
    Knotentext(std::string_view s, Textanker* anker, Ablage* ablage = nullptr) {
        if (!anker || s.size() <= KURZ || s.size() > BEZUG_LAENGE || !beziehen(s, *anker)) setzen(s, ablage);
    }
    Knotentext(const Knotentext& o) noexcept {
        wort(o.wort());
        if (bezug()) Textanker::halten(bezug_nummer());
        else if (Block* b = block()) b->anzahl.fetch_add(1, std::memory_order_relaxed);
    }
    Knotentext(Knotentext&& o) noexcept {
        wort(o.wort());
        o.wort(0);
    }
    ~Knotentext() { loslassen(); }

    Knotentext& operator=(const Knotentext& o) noexcept {
        Knotentext t(o);
        swap(t);
        return *this;
    }
    Knotentext& operator=(Knotentext&& o) noexcept {
        Knotentext t(std::move(o));
        swap(t);
        return *this;
    }
    Knotentext& operator=(std::string_view s) { return *this = Knotentext(s); }
    Knotentext& operator=(const std::string& s) { return *this = Knotentext(s); }
    Knotentext& operator=(const char* s) { return *this = Knotentext(s); }
    Knotentext& assign(std::string_view s) { return *this = Knotentext(s); }
    Knotentext& operator+=(std::string_view s) {
        std::string t(view());
        t += s;
        return *this = Knotentext(t);
    }
    Knotentext& operator+=(char c) { return *this += std::string_view(&c, 1); }
    void clear() noexcept { Knotentext().swap(*this); }
    void swap(Knotentext& o) noexcept {
        const std::uint64_t w = wort();
        wort(o.wort());
        o.wort(w);
    }

    std::size_t size() const noexcept {
        if (kurz()) return static_cast<std::size_t>(wort() >> 56) & 0x7F;
        if (bezug()) [[unlikely]]
            return static_cast<std::size_t>(wort() >> 32) & BEZUG_LAENGE;
        const Block* b = block();
        return b ? b->laenge : 0;
    }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept {
        if (kurz()) return w_.bytes();
        if (bezug()) [[unlikely]]
            return Textanker::anfang(bezug_nummer()) + static_cast<std::uint32_t>(wort());
        const Block* b = block();
        return b ? b->zeichen() : "";
    }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    const char* cbegin() const noexcept { return begin(); }
    const char* cend() const noexcept { return end(); }
    char operator[](std::size_t i) const noexcept { return data()[i]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }

    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    std::string substr(std::size_t pos = 0, std::size_t n = npos) const { return std::string(view().substr(pos, n)); }
    std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept { return view().find(s, pos); }
    std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
    std::size_t rfind(std::string_view s, std::size_t pos = npos) const noexcept { return view().rfind(s, pos); }
    std::size_t rfind(char c, std::size_t pos = npos) const noexcept { return view().rfind(c, pos); }
    std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_of(s, pos);
    }
    std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_not_of(s, pos);
    }
    std::size_t find_last_of(std::string_view s, std::size_t pos = npos) const noexcept {
        return view().find_last_of(s, pos);
    }
    std::size_t find_last_not_of(std::string_view s, std::size_t pos = npos) const noexcept {
        return view().find_last_not_of(s, pos);
    }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    bool contains(std::string_view s) const noexcept { return view().find(s) != npos; }
    bool contains(char c) const noexcept { return view().find(c) != npos; }
    int compare(std::string_view s) const noexcept { return view().compare(s); }

    // Whether two texts share one block (a key handed out by the same reader) or the same bytes of a source.
    bool teilt_mit(const Knotentext& o) const noexcept { return !kurz() && wort() != 0 && wort() == o.wort(); }
    // Whether the text refers to the bytes of a source text (for tests).
    bool bezogen() const noexcept { return bezug(); }

    friend bool operator==(const Knotentext& a, const Knotentext& b) noexcept {
        return a.wort() == b.wort() || a.view() == b.view();
    }
    friend bool operator==(const Knotentext& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Knotentext& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const Knotentext& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const Knotentext& a, const Knotentext& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const Knotentext& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const Knotentext& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const Knotentext& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const Knotentext& a, std::string_view b) {
        std::string s(a.view());
        s += b;
        return s;
    }
    friend std::string operator+(std::string_view a, const Knotentext& b) {
        std::string s(a);
        s += b.view();
        return s;
    }
    friend std::string operator+(const Knotentext& a, const std::string& b) { return a + std::string_view(b); }
    friend std::string operator+(const std::string& a, const Knotentext& b) { return std::string_view(a) + b; }
    friend std::string operator+(const Knotentext& a, const char* b) { return a + std::string_view(b); }
    friend std::string operator+(const char* a, const Knotentext& b) { return std::string_view(a) + b; }
    friend std::string operator+(const Knotentext& a, char b) { return a + std::string_view(&b, 1); }
    friend std::string operator+(char a, const Knotentext& b) { return std::string_view(&a, 1) + b; }
    friend std::string operator+(std::string&& a, const Knotentext& b) {
        a += b.view();
        return std::move(a);
    }
    friend std::string& operator+=(std::string& a, const Knotentext& b) { return a += b.view(); }
    template <class Strom>
    friend auto operator<<(Strom& o, const Knotentext& t) -> decltype(o << std::string_view()) {
        return o << t.view();
    }

private:
    static_assert(std::endian::native == std::endian::little);
    // A block: the reference count (with IN_ABLAGE when it lives in a reader's storage), the length, the
    // bytes and a NUL.
    struct Block {
        std::atomic<std::uint32_t> anzahl;
        std::uint32_t laenge;
        char* zeichen() noexcept { return reinterpret_cast<char*>(this + 1); }
        const char* zeichen() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    };
    static constexpr std::uint32_t IN_ABLAGE = 0x80000000u;
    static constexpr std::uint32_t ZAEHLER = 0x7FFFFFFFu;
    // A short text: its bytes, and in the top byte the flag 0x80 with the length. Otherwise the block's
    // address (0 for the empty text).
    // A reference: bit 62 (never set in an address), the place number from bit 50, the length from
    // bit 32 and the byte offset.
    Halbwort w_;
    static constexpr std::uint64_t BEZUG = std::uint64_t{1} << 62;
    static constexpr std::size_t BEZUG_LAENGE = (std::size_t{1} << 18) - 1;
    static_assert(Textanker::PLAETZE <= 4096);

    std::uint64_t wort() const noexcept { return w_.lesen(); }
    void wort(std::uint64_t w) noexcept { w_.schreiben(w); }
    bool kurz() const noexcept { return (wort() >> 63) != 0; }
    bool bezug() const noexcept { return (wort() >> 62) == 1; }
    std::uint32_t bezug_nummer() const noexcept { return static_cast<std::uint32_t>(wort() >> 50) & 0xFFF; }
    Block* block() const noexcept {
        return (wort() >> 62) != 0 ? nullptr : reinterpret_cast<Block*>(static_cast<std::uintptr_t>(wort()));
    }
    bool beziehen(std::string_view s, Textanker& anker) noexcept {
        std::uint32_t nummer = 0, versatz = 0;
        if (!anker.bezug(s, nummer, versatz)) return false;
        wort(BEZUG | (std::uint64_t{nummer} << 50) | (std::uint64_t{s.size()} << 32) | versatz);
        return true;
    }

    void setzen(std::string_view s, Ablage* ablage = nullptr) {
        if (s.size() <= KURZ) {
            // Byte by byte: a copy of a length not known here is a call of memcpy, which costs more than the text.
            std::uint64_t w = 0;
            for (std::size_t i = 0; i < s.size(); ++i) w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
            wort(w | ((0x80ULL | s.size()) << 56));
            return;
        }
        lang_setzen(s, ablage);
    }
    void lang_setzen(std::string_view s, Ablage* ablage) {
        if (s.size() > UINT32_MAX - sizeof(Block) - 1) throw std::length_error("Knotentext: zu lang");
        const std::size_t groesse = sizeof(Block) + s.size() + 1;
        void* p = ablage ? ablage->holen(groesse) : nullptr;
        const std::uint32_t herkunft = p ? IN_ABLAGE : 0;
        if (!p) p = ::operator new(groesse);
        auto* b = static_cast<Block*>(p);
        ::new (&b->anzahl) std::atomic<std::uint32_t>(herkunft | 1);
        b->laenge = static_cast<std::uint32_t>(s.size());
        std::memcpy(b->zeichen(), s.data(), s.size());
        b->zeichen()[s.size()] = '\0';
        wort(reinterpret_cast<std::uintptr_t>(b));
    }
    void loslassen() noexcept {
        if (bezug()) [[unlikely]] {
            Textanker::loslassen(bezug_nummer());
            wort(0);
            return;
        }
        Block* b = block();
        if (!b) return;
        // The only holder frees without a locked operation: nobody else can take a copy meanwhile.
        const std::uint32_t jetzt = b->anzahl.load(std::memory_order_acquire);
        if ((jetzt & ZAEHLER) == 1 || (b->anzahl.fetch_sub(1, std::memory_order_acq_rel) & ZAEHLER) == 1) {
            b->anzahl.~atomic();
            if (jetzt & IN_ABLAGE) Ablage::loslassen(b);
            else ::operator delete(b);
        }
        wort(0);
    }
};

}  // namespace yaml_baum

template <>
struct std::hash<yaml_baum::Knotentext> {
    std::size_t operator()(const yaml_baum::Knotentext& t) const noexcept { return std::hash<std::string_view>{}(t.view()); }
};

template <>
struct fmt::formatter<yaml_baum::Knotentext> : fmt::formatter<fmt::string_view> {
    template <class Kontext>
    auto format(const yaml_baum::Knotentext& t, Kontext& k) const {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(t.data(), t.size()), k);
    }
};
