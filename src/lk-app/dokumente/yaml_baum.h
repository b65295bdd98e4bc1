#pragma once
// The document tree over structured text. A Dokument holds the source text and a tree of nodes that
// know their character ranges; every edit returns the complete new text (or nothing when it does not
// apply) made by splicing the old text, so that comments, order, quoting and indentation elsewhere
// stay byte for byte. Positions are character indexes (Unicode scalar values); lines split at LF only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lk-app/dokumente/knotentext.h"
#include "lk-app/dokumente/yaml.h"

namespace xml_baum {
struct Element;
}

namespace yaml_baum {

enum class Format : std::uint8_t { Yaml = 0, Json = 1, Xml = 2 };

enum class Stil : std::uint8_t { Schlicht = 0, Einfach = 1, Doppelt = 2, Block = 3 };

enum class Art : std::uint8_t { Skalar, Abbildung, Liste, Null };

struct Knoten;
struct Eintrag;

// The bit a list of this element type sets in its address (see Knoten, where the entries of a mapping
// and the items of a list share one place).
template <class T>
inline constexpr std::uintptr_t reihen_marke = 0;
template <>
inline constexpr std::uintptr_t reihen_marke<Knoten> = 1;

template <class T>
class Reihe;
// Builds the entries a reader left for later (see Reihe::aufschieben) from the bytes it kept, whose first
// character has the index `basis`, and appends them. With an anchor of the source text the bytes lie in,
// texts that stand there as they read refer to it.
void nachbauen(std::string_view roh, std::uint32_t basis, Reihe<Eintrag>& ziel, Textanker* anker = nullptr);
// Builds the entries of a mapping a reader left for later whole (see Reihe::teilbaum_aufschieben) from its
// bytes in `format` (a JSON object; an XML element, start tag to end tag; a YAML block mapping from the start
// of its first line, where only spaces and the dashes of block sequences stand before its first key), whose
// first character has the index `basis`, at nesting depth `tiefe`, into the empty list. The bytes read
// without error before.
void teilbaum_bauen(Format format, std::string_view roh, std::uint32_t basis, std::uint32_t tiefe, Reihe<Eintrag>& ziel,
                    Textanker* anker = nullptr);
// The count of sections below a list left for later whole that its reader did not count.
inline constexpr std::uint32_t ABSCHNITTE_UNBEKANNT = UINT32_MAX;

// The members of a node: one allocation of exactly the size a reader reserves, and 8 bytes in the node
// (a count, a capacity and the elements behind one pointer). A large document holds millions of these;
// a std::vector in their place would cost 24 bytes each and its growth slack. Otherwise used like a vector.
//
// The elements are on the heap, or in a reader's Ablage when it reserved them there.
//
// A reader may leave the first elements of a list to be built when the list is first used (aufschieben),
// or the whole list, with everything below it (teilbaum_aufschieben): it keeps the bytes they come from,
// which are far fewer than the elements, or, given an anchor of the source text they lie in, a reference
// to them (which holds that text like a tree text's does). Any use builds them, once, also when several
// threads read the same tree.
//
// The address carries the element type's mark in its lowest bit: a list that finds the other type's
// elements in its place (the two lists of a node share it) reads as empty and leaves them alone; giving
// it elements then is a logic error (std::logic_error), as a node is a mapping or a list, not both.
template <class T>
class Reihe {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    Reihe() noexcept = default;
    Reihe(std::initializer_list<T> l) { assign(l.begin(), l.end()); }
    Reihe(const Reihe& o) { assign(o.begin(), o.end()); }
    Reihe(Reihe&& o) noexcept {
        roh(o.eigen());
        if (eigen()) o.roh(0);
    }
    // Takes the elements of a list built elsewhere (they are moved, the vector's buffer is not kept).
    Reihe(std::vector<T>&& v) { assign(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end())); }
    ~Reihe() { freigeben(); }
    Reihe& operator=(const Reihe& o) {
        if (this != &o) {
            Reihe t(o);
            swap(t);
        }
        return *this;
    }
    Reihe& operator=(Reihe&& o) {
        Reihe t(std::move(o));
        swap(t);
        return *this;
    }
    Reihe& operator=(std::vector<T>&& v) { return *this = Reihe(std::move(v)); }
    void swap(Reihe& o) {
        const std::uintptr_t a = eigen();
        const std::uintptr_t b = o.eigen();
        if ((b && fremd()) || (a && o.fremd())) fremd_fehler();
        if (!fremd()) roh(b);
        if (!o.fremd()) o.roh(a);
    }

    std::size_t size() const noexcept {
        const Kopf* k = kopf();
        return k ? k->anzahl : 0;
    }
    std::size_t capacity() const noexcept {
        const Kopf* k = kopf();
        return k ? k->platz & ~IN_ABLAGE : 0;
    }
    bool empty() const noexcept { return size() == 0; }
    T* data() noexcept {
        Kopf* k = kopf();
        return k ? elemente(k) : nullptr;
    }
    const T* data() const noexcept {
        const Kopf* k = kopf();
        return k ? elemente(k) : nullptr;
    }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size(); }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    const T* cbegin() const noexcept { return begin(); }
    const T* cend() const noexcept { return end(); }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T& at(std::size_t i) {
        if (i >= size()) throw std::out_of_range("Reihe::at");
        return data()[i];
    }
    const T& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("Reihe::at");
        return data()[i];
    }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size() - 1]; }
    const T& back() const noexcept { return data()[size() - 1]; }

    // Exactly n places: a list whose size is known takes no more than it needs.
    void reserve(std::size_t n) {
        if (n > capacity()) umziehen(n);
    }
    // The same in the reader's storage, for a list that has no places yet (else as above).
    void reserve(std::size_t n, Ablage& ablage) {
        if constexpr (alignof(T) > Ablage::AUSRICHTUNG) return reserve(n);
        if (n == 0 || kopf() || fremd() || n > GROESSTE) return reserve(n);
        void* p = ablage.holen(vorspann() + n * sizeof(T));
        if (!p) return reserve(n);
        auto* k = static_cast<Kopf*>(p);
        k->platz = static_cast<std::uint32_t>(n) | IN_ABLAGE;
        k->anzahl = 0;
        setzen(k);
    }
    void shrink_to_fit() {
        if (size() == 0) freigeben();
        else if (capacity() > size()) umziehen(size());
    }
    void clear() noexcept {
        Kopf* k = kopf();
        if (!k) return;
        std::destroy(begin(), end());
        k->anzahl = 0;
    }
    // For a reader: frees a list whose elements were all moved from, without touching them (a moved-from node
    // holds nothing to free, and the pages behind it may have been given back to the system: reading them
    // would only fault them in again).
    void verlassen() noexcept {
        static_assert(std::is_same_v<T, Knoten> || std::is_same_v<T, Eintrag>);
        if (eigen() & AUFSCHUB) return freigeben();
        Kopf* k = kopf();
        if (!k) return;
        if (k->platz & IN_ABLAGE) Ablage::loslassen(k);
        else ::operator delete(k);
        roh(0);
    }
    template <class It>
    void assign(It von, It bis) {
        clear();
        if constexpr (std::forward_iterator<It>) reserve(static_cast<std::size_t>(std::distance(von, bis)));
        for (; von != bis; ++von) emplace_back(*von);
    }
    template <class... A>
    T& emplace_back(A&&... a) {
        if (size() == capacity()) return wachsend_anhaengen(std::forward<A>(a)...);
        T* p = ::new (static_cast<void*>(end())) T(std::forward<A>(a)...);
        ++kopf()->anzahl;
        return *p;
    }
    void push_back(const T& t) { emplace_back(t); }
    void push_back(T&& t) { emplace_back(std::move(t)); }
    void pop_back() noexcept {
        std::destroy_at(end() - 1);
        --kopf()->anzahl;
    }
    void resize(std::size_t n) {
        while (size() > n) pop_back();
        reserve(n);
        while (size() < n) emplace_back();
    }
    template <class... A>
    T* emplace(const T* pos, A&&... a) {
        const std::size_t i = static_cast<std::size_t>(pos - begin());
        emplace_back(std::forward<A>(a)...);
        std::rotate(begin() + i, end() - 1, end());
        return begin() + i;
    }
    T* insert(const T* pos, const T& t) { return emplace(pos, t); }
    T* insert(const T* pos, T&& t) { return emplace(pos, std::move(t)); }
    T* erase(const T* von, const T* bis) {
        T* a = begin() + (von - begin());
        T* b = begin() + (bis - begin());
        if (a == b) return a;
        T* neu_ende = std::move(b, end(), a);
        const std::size_t weg = static_cast<std::size_t>(end() - neu_ende);
        std::destroy(neu_ende, end());
        kopf()->anzahl -= static_cast<std::uint32_t>(weg);
        return a;
    }
    T* erase(const T* pos) { return erase(pos, pos + 1); }

    friend bool operator==(const Reihe& a, const Reihe& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

    // For a reader: a list whose first `anzahl` elements are built from `roh` (nachbauen) on first use,
    // followed by places for `rest` elements, which it fills with rest_anhaengen before anything else
    // touches the list. The list must be empty. A list too large for the short header below is built at
    // once instead.
    void aufschieben(std::uint32_t anzahl, std::string_view roh_text, std::uint32_t basis, std::size_t rest,
                     Ablage& ablage, Textanker* anker = nullptr) {
        static_assert(alignof(T) <= Ablage::AUSRICHTUNG);
        if (roh() != 0) fremd_fehler();
        if (anzahl >= A_TEILBAUM || roh_text.size() > A_LAENGE_MAX || rest > A_REST_MAX) {
            reserve(std::size_t{anzahl} + rest, ablage);
            if constexpr (std::is_same_v<T, Eintrag>) nachbauen(roh_text, basis, *this, anker);
            return;
        }
        Quelle q{};
        const bool bezogen = roh_text.size() > sizeof q && anker && anker->bezug(roh_text, q.nummer, q.versatz);
        const std::size_t groesse = sizeof(Aufschub) + rest * sizeof(Platz) + (bezogen ? sizeof q : roh_text.size());
        std::uint32_t herkunft = 0;
        void* p = holen(groesse, ablage, bezogen ? q.nummer : 0, herkunft);
        const std::uint32_t zustand = herkunft | (bezogen ? A_BEZUG : 0) | (anzahl << A_ANZAHL) |
                                      (static_cast<std::uint32_t>(roh_text.size()) << A_LAENGE);
        auto* a = ::new (p) Aufschub{{zustand}, {basis, static_cast<std::uint32_t>(rest) << 16}};
        if (bezogen) std::memcpy(aufschub_roh(a), &q, sizeof q);
        else if (!roh_text.empty()) std::memcpy(aufschub_roh(a), roh_text.data(), roh_text.size());
        roh(reinterpret_cast<std::uintptr_t>(a) | AUFSCHUB | MARKE);
    }
    // For a reader: a list built on first use from the bytes of a mapping in `format` (an XML element, start
    // tag to end tag), whose first character has the index `basis`, at nesting depth `tiefe` (teilbaum_bauen).
    // `abschnitte` is the number of mappings and lists not in flow style below it (none below one that is),
    // when the reader counted them: what the form's section tree shows of it without building it. The list
    // must be empty.
    void teilbaum_aufschieben(std::string_view roh_text, std::uint32_t basis, std::uint32_t tiefe, Ablage& ablage,
                              Textanker* anker = nullptr, Format format = Format::Xml,
                              std::uint32_t abschnitte = ABSCHNITTE_UNBEKANNT) {
        static_assert(std::is_same_v<T, Eintrag>);
        if (roh() != 0) fremd_fehler();
        if (roh_text.size() > UINT32_MAX) throw std::length_error("Reihe: Teilbaum zu groß");
        Quelle q{};
        const bool bezogen = roh_text.size() > sizeof q && anker && anker->bezug(roh_text, q.nummer, q.versatz);
        const std::size_t groesse = sizeof(Aufschub) + sizeof(Teilbaum) + (bezogen ? sizeof q : roh_text.size());
        std::uint32_t herkunft = 0;
        void* p = holen(groesse, ablage, bezogen ? q.nummer : 0, herkunft);
        const std::uint32_t zustand = herkunft | (bezogen ? A_BEZUG : 0) | (A_TEILBAUM << A_ANZAHL);
        auto* a = ::new (p) Aufschub{{zustand}, {0, 0}};
        if (tiefe > T_TIEFE) throw std::length_error("Reihe: Teilbaum zu tief");
        ::new (teilbaum(a)) Teilbaum{static_cast<std::uint32_t>(roh_text.size()), basis,
                                     tiefe | (static_cast<std::uint32_t>(format) << T_FORMAT), abschnitte};
        if (bezogen) std::memcpy(teilbaum_roh(a), &q, sizeof q);
        else if (!roh_text.empty()) std::memcpy(teilbaum_roh(a), roh_text.data(), roh_text.size());
        roh(reinterpret_cast<std::uintptr_t>(a) | AUFSCHUB | MARKE);
    }
    // Fills the next of the places aufschieben left.
    void rest_anhaengen(T&& t) {
        if ((eigen() & AUFSCHUB) && !(aufschub()->zustand.load(std::memory_order_relaxed) & A_GEBAUT) && packbar(t)) {
            Aufschub* s = aufschub();
            const std::uint32_t n = rest_anzahl(s);
            if (n == rest_platz(s)) throw std::logic_error("Reihe: kein Platz mehr");
            packen(std::move(t), rest_elemente(s) + n);
            ++s->w[1];
            return;
        }
        // Built at once, or now (its places were counted in).
        if (size() == capacity()) throw std::logic_error("Reihe: kein Platz mehr");
        emplace_back(std::move(t));
    }
    // While the whole list waits to be built (teilbaum_aufschieben): the sections below it its reader
    // counted, or ABSCHNITTE_UNBEKANNT. Nothing for a list built or not left whole.
    std::optional<std::uint32_t> abschnitte_spaeter() const noexcept {
        if constexpr (std::is_same_v<T, Eintrag>) {
            if (!(eigen() & AUFSCHUB)) return std::nullopt;
            Aufschub* a = aufschub();
            const std::uint32_t z = a->zustand.load(std::memory_order_acquire);
            if ((z & A_GEBAUT) || !ganz(a)) return std::nullopt;
            return teilbaum(a)->abschnitte;
        } else {
            return std::nullopt;
        }
    }
    // Calls f(const Knoten&) with the value of each entry, building nothing that waits and keeping nothing
    // built for the call: a list left for later whole is built from its bytes for the call and dropped after
    // it; of a list whose leading entries wait (scalars), f sees the others, their kinds and lists but not
    // their texts. For counting what lies below a node.
    template <class F>
    void werte_ansehen(F&& f) const {
        static_assert(std::is_same_v<T, Eintrag>);
        using K = std::remove_reference_t<decltype(std::declval<T&>().wert)>;
        if (eigen() & AUFSCHUB) {
            Aufschub* a = aufschub();
            if (ganz(a)) {
                Reihe neu;
                bool gebaut = false;
                {
                    const std::lock_guard<std::mutex> l(teilbaum_sperre());
                    const std::uint32_t z = a->zustand.load(std::memory_order_relaxed);
                    gebaut = z & A_GEBAUT;
                    if (!gebaut) teilbaum_lesen(a, z, neu);
                }
                if (!gebaut) {
                    for (const T& e : neu) f(std::as_const(e.wert));
                    return;
                }
            } else {
                struct Bild {
                    std::uintptr_t liste;
                    std::uint32_t start, ende;
                    Art art;
                    bool fluss;
                };
                std::vector<Bild> bilder;
                bool gebaut = false;
                {
                    // The places are emptied when the list is built; the lists they hold stay where they are.
                    const std::lock_guard<std::mutex> l(sperre());
                    gebaut = a->zustand.load(std::memory_order_relaxed) & A_GEBAUT;
                    if (!gebaut) {
                        const Platz* p = rest_elemente(a);
                        bilder.reserve(rest_anzahl(a));
                        for (std::uint32_t i = 0; i < rest_anzahl(a); ++i)
                            bilder.push_back({(p[i].marken & K_LISTE) ? static_cast<std::uintptr_t>(p[i].inhalt.lesen()) : 0,
                                              p[i].start, p[i].ende, p[i].art, p[i].fluss});
                    }
                }
                if (!gebaut) {
                    for (const Bild& b : bilder) {
                        K w;
                        w.start = b.start;
                        w.ende = b.ende;
                        w.art = b.art;
                        w.fluss = b.fluss;
                        w.eintraege.roh(b.liste);
                        struct Zurueck {
                            K& w;
                            ~Zurueck() { w.eintraege.roh(0); }  // borrowed, not freed
                        } zurueck{w};
                        f(std::as_const(w));
                    }
                    return;
                }
            }
        }
        for (const T& e : *this) f(std::as_const(e.wert));
    }
    // Whether this list and `o` both wait whole (teilbaum_aufschieben) to be built from the same bytes in the
    // same format at the same depth: then they will hold the same entries, each moved by the difference of
    // their first characters' indexes. Builds nothing; false once either is built.
    bool gleich_wartend(const Reihe& o) const {
        if constexpr (std::is_same_v<T, Eintrag>) {
            if (!(eigen() & AUFSCHUB) || !(o.eigen() & AUFSCHUB)) return false;
            Aufschub* a = aufschub();
            Aufschub* b = o.aufschub();
            if (!ganz(a) || !ganz(b)) return false;
            // Unbuilt under the lock, both still hold their bytes.
            const std::lock_guard<std::mutex> l(teilbaum_sperre());
            const std::uint32_t za = a->zustand.load(std::memory_order_relaxed);
            const std::uint32_t zb = b->zustand.load(std::memory_order_relaxed);
            if ((za | zb) & A_GEBAUT) return false;
            const Teilbaum* ta = teilbaum(a);
            const Teilbaum* tb = teilbaum(b);
            return ta->tiefe == tb->tiefe && ta->laenge == tb->laenge &&
                   bytes(teilbaum_roh(a), ta->laenge, za) == bytes(teilbaum_roh(b), tb->laenge, zb);
        } else {
            return false;
        }
    }
    // Whether the list still waits for its first use (for tests).
    bool aufgeschoben() const noexcept {
        const std::uintptr_t r = eigen();
        return (r & AUFSCHUB) && !(aufschub()->zustand.load(std::memory_order_acquire) & A_GEBAUT);
    }
    // As std::erase_if for a vector (called unqualified).
    template <class P>
    friend std::size_t erase_if(Reihe& r, P p) {
        T* neu_ende = std::remove_if(r.begin(), r.end(), p);
        const auto weg = static_cast<std::size_t>(r.end() - neu_ende);
        r.erase(neu_ende, r.end());
        return weg;
    }

private:
    friend struct Knoten;
    struct Kopf {
        std::uint32_t anzahl;
        std::uint32_t platz;  // with IN_ABLAGE when the elements are in a reader's storage
    };
    static constexpr std::uint32_t IN_ABLAGE = 0x80000000u;
    static constexpr std::size_t GROESSTE = IN_ABLAGE - 1;
    static constexpr std::uintptr_t MARKE = reihen_marke<T>;
    // Set when the address is that of an Aufschub.
    static constexpr std::uintptr_t AUFSCHUB = 2;
    static constexpr std::uintptr_t MARKEN = 3;
    // A list left for later, in 12 bytes (a deeply nested text has one per element): its state, how many
    // elements its bytes hold and how many bytes, the character index of the first byte and the places
    // for the other elements (used, available). Followed by those places and the bytes. Once built, the
    // two words after the state hold the address of the whole list's header instead.
    struct Aufschub {
        std::atomic<std::uint32_t> zustand;  // A_GEBAUT, A_ABLAGE, A_BEZUG, the count from A_ANZAHL, the bytes from A_LAENGE
        std::uint32_t w[2];                  // basis; rest used | available << 16
    };
    static_assert(sizeof(Aufschub) == 12);
    static constexpr std::uint32_t A_GEBAUT = 1;
    static constexpr std::uint32_t A_ABLAGE = 2;
    // The bytes are a Quelle: they lie in a source text.
    static constexpr std::uint32_t A_BEZUG = 4;
    static constexpr int A_ANZAHL = 3;
    static constexpr std::uint32_t A_ANZAHL_MAX = 0x1FF;
    // The count that marks a list left for later whole (a Teilbaum follows the Aufschub, no places).
    static constexpr std::uint32_t A_TEILBAUM = A_ANZAHL_MAX;
    static constexpr int A_LAENGE = 12;
    static constexpr std::size_t A_LAENGE_MAX = 0xFFFFF;
    static constexpr std::size_t A_REST_MAX = 0xFFFF;
    // What a list left for later whole keeps beside its bytes.
    struct Teilbaum {
        std::uint32_t laenge;      // of the bytes
        std::uint32_t basis;       // character index of the first byte
        std::uint32_t tiefe;       // nesting depth of the mapping; the format from T_FORMAT
        std::uint32_t abschnitte;  // sections below, or ABSCHNITTE_UNBEKANNT
    };
    static constexpr int T_FORMAT = 24;
    static constexpr std::uint32_t T_TIEFE = (1u << T_FORMAT) - 1;
    static Teilbaum* teilbaum(Aufschub* a) noexcept {
        return reinterpret_cast<Teilbaum*>(reinterpret_cast<char*>(a) + sizeof(Aufschub));
    }
    static char* teilbaum_roh(Aufschub* a) noexcept { return reinterpret_cast<char*>(teilbaum(a) + 1); }
    // Whether the list waits whole (teilbaum_aufschieben). The kind never changes, so it may be read
    // without the lock.
    static bool ganz(const Aufschub* a) noexcept {
        return ((a->zustand.load(std::memory_order_relaxed) >> A_ANZAHL) & A_ANZAHL_MAX) == A_TEILBAUM;
    }
    // Builds the entries of a list that waits whole into `neu`, from its bytes (`z`: its state, read under
    // the lock, not built). The list keeps its bytes.
    static void teilbaum_lesen(Aufschub* a, std::uint32_t z, Reihe& neu) {
        const Teilbaum* t = teilbaum(a);
        std::optional<Textanker> anker;
        if (z & A_BEZUG) anker.emplace(quelle(teilbaum_roh(a)).nummer);
        teilbaum_bauen(static_cast<Format>(t->tiefe >> T_FORMAT), bytes(teilbaum_roh(a), t->laenge, z), t->basis,
                       t->tiefe & T_TIEFE, neu, anker ? &*anker : nullptr);
    }
    // In place of the bytes: where they stand in a source text, holding one reference of it.
    struct Quelle {
        std::uint32_t nummer;
        std::uint32_t versatz;
    };
    static Quelle quelle(const char* stelle) noexcept {
        Quelle q;
        std::memcpy(&q, stelle, sizeof q);
        return q;
    }
    // The bytes kept at `stelle`, copied or referred to.
    static std::string_view bytes(const char* stelle, std::size_t laenge, std::uint32_t zustand) noexcept {
        if (!(zustand & A_BEZUG)) return {stelle, laenge};
        const Quelle q = quelle(stelle);
        return {Textanker::anfang(q.nummer) + q.versatz, laenge};
    }
    // Storage for an Aufschub, in the reader's when it has room (A_ABLAGE); a reference taken for it goes
    // again when there is none.
    static void* holen(std::size_t groesse, Ablage& ablage, std::uint32_t nummer, std::uint32_t& herkunft) {
        try {
            void* p = ablage.holen(groesse);
            herkunft = p ? A_ABLAGE : 0;
            return p ? p : ::operator new(groesse);
        } catch (...) {
            if (nummer) Textanker::loslassen(nummer);
            throw;
        }
    }
    static std::uint32_t rest_anzahl(const Aufschub* a) noexcept { return a->w[1] & 0xFFFF; }
    static std::uint32_t rest_platz(const Aufschub* a) noexcept { return a->w[1] >> 16; }
    // An entry waiting in a list left for later, in 28 bytes instead of 44: its key starts where its value
    // does and ends there or after "<" and the key (an element's name), and the value is a scalar (its
    // text) or a collection (its list), not both.
    struct Kurz {
        Knotentext schluessel;
        Halbwort inhalt;  // the value's text or list
        std::uint32_t start;
        std::uint32_t ende;
        Art art;
        Stil stil;
        bool fluss;
        std::uint8_t marken;  // K_LISTE, K_NAME
    };
    static_assert(sizeof(Kurz) == 28);
    static constexpr std::uint8_t K_LISTE = 1;  // `inhalt` is the list
    static constexpr std::uint8_t K_NAME = 2;   // the key ends after "<" and the key, else where it starts
    using Platz = std::conditional_t<std::is_same_v<T, Eintrag>, Kurz, T>;
    static Platz* rest_elemente(Aufschub* a) noexcept {
        return reinterpret_cast<Platz*>(reinterpret_cast<char*>(a) + sizeof(Aufschub));
    }
    // Where a key of an element's name ends: after "<" and the name's characters.
    static std::uint32_t name_ende(std::uint32_t start, std::string_view name) noexcept {
        std::uint32_t n = 0;
        for (const char c : name) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return start + 1 + n;
    }
    static bool packbar(const T& t) noexcept {
        if constexpr (std::is_same_v<T, Eintrag>) {
            return t.schluessel_start == t.wert.start && (t.wert.text.empty() || t.wert.eintraege.roh() == 0) &&
                   (t.schluessel_ende == t.schluessel_start || t.schluessel_ende == name_ende(t.schluessel_start, t.schluessel));
        } else {
            return true;
        }
    }
    static void packen(T&& t, Platz* p) {
        if constexpr (std::is_same_v<T, Eintrag>) {
            auto& w = t.wert;
            const bool liste = w.eintraege.roh() != 0;
            const std::uint8_t marken =
                (liste ? K_LISTE : 0) | (t.schluessel_ende != t.schluessel_start ? K_NAME : 0);
            Kurz* k = ::new (static_cast<void*>(p))
                Kurz{std::move(t.schluessel), {}, w.start, w.ende, w.art, w.stil, w.fluss, marken};
            if (liste) {
                k->inhalt.schreiben(w.eintraege.roh());
                w.eintraege.roh(0);
            } else {
                Knotentext text(std::move(w.text));
                std::memcpy(static_cast<void*>(&k->inhalt), static_cast<const void*>(&text), sizeof text);
                ::new (static_cast<void*>(&text)) Knotentext();
            }
        } else {
            ::new (static_cast<void*>(p)) T(std::move(t));
        }
    }
    // The entry back from its place, which is left empty.
    static void entpacken(Platz* p, Reihe& ziel) {
        if constexpr (std::is_same_v<T, Eintrag>) {
            T& e = ziel.emplace_back();
            e.schluessel = std::move(p->schluessel);
            e.schluessel_start = p->start;
            e.schluessel_ende = (p->marken & K_NAME) ? name_ende(p->start, e.schluessel) : p->start;
            e.wert.start = p->start;
            e.wert.ende = p->ende;
            e.wert.art = p->art;
            e.wert.stil = p->stil;
            e.wert.fluss = p->fluss;
            if (p->marken & K_LISTE) e.wert.eintraege.roh(static_cast<std::uintptr_t>(p->inhalt.lesen()));
            else std::memcpy(static_cast<void*>(&e.wert.text), static_cast<const void*>(&p->inhalt), sizeof(Knotentext));
            p->inhalt.schreiben(0);
        } else {
            ziel.emplace_back(std::move(*p));
        }
    }
    // Frees what a place still holds.
    static void leeren(Platz* p) noexcept {
        if constexpr (std::is_same_v<T, Eintrag>) {
            std::remove_reference_t<decltype(std::declval<T&>().wert)> weg;
            if (p->marken & K_LISTE) weg.eintraege.roh(static_cast<std::uintptr_t>(p->inhalt.lesen()));
            else std::memcpy(static_cast<void*>(&weg.text), static_cast<const void*>(&p->inhalt), sizeof(Knotentext));
            p->inhalt.schreiben(0);
        }
        std::destroy_at(p);
    }
    static Kopf* gebauter_kopf(const Aufschub* a) noexcept {
        std::uintptr_t k;
        static_assert(sizeof k == sizeof a->w);
        std::memcpy(&k, a->w, sizeof k);
        return reinterpret_cast<Kopf*>(k);
    }
    // The header's address with the marks, or 0.
    Halbwort roh_;

    std::uintptr_t roh() const noexcept { return static_cast<std::uintptr_t>(roh_.lesen()); }
    void roh(std::uintptr_t r) noexcept { roh_.schreiben(r); }
    // The address with its marks when the place holds this list, else 0.
    std::uintptr_t eigen() const noexcept {
        const std::uintptr_t r = roh();
        return (r & 1) == MARKE ? r : 0;
    }
    // Whether the place holds the other list of a node.
    bool fremd() const noexcept { return roh() != 0 && (roh() & 1) != MARKE; }
    [[gnu::always_inline]] Kopf* kopf() const noexcept {
        const std::uintptr_t r = eigen();
        if (r & AUFSCHUB) [[unlikely]]
            return gebaut(aufschub());
        return reinterpret_cast<Kopf*>(r & ~MARKEN);
    }
    Aufschub* aufschub() const noexcept { return reinterpret_cast<Aufschub*>(eigen() & ~MARKEN); }
    static char* aufschub_roh(Aufschub* a) noexcept {
        return reinterpret_cast<char*>(rest_elemente(a) + rest_platz(a));
    }
    // One lock for every list built late: building is rare and short, and a reader holding the tree
    // meanwhile only waits for that list.
    static std::mutex& sperre() {
        static std::mutex m;
        return m;
    }
    // Subtrees have a lock of their own: building one may take longer, and may build lists of the other
    // kind meanwhile (never the reverse).
    static std::mutex& teilbaum_sperre() {
        static std::mutex m;
        return m;
    }
    [[gnu::noinline]] static Kopf* gebaut(Aufschub* a) noexcept {
        if (a->zustand.load(std::memory_order_acquire) & A_GEBAUT) [[likely]]
            return gebauter_kopf(a);
        return bauen(a);
    }
    // The elements built and the others moved behind them, in a list of the exact size.
    static Kopf* bauen(Aufschub* a) noexcept {
        if constexpr (std::is_same_v<T, Eintrag>) {
            if (ganz(a)) {
                const std::lock_guard<std::mutex> l(teilbaum_sperre());
                const std::uint32_t z = a->zustand.load(std::memory_order_relaxed);
                if (z & A_GEBAUT) return gebauter_kopf(a);
                Reihe neu;
                teilbaum_lesen(a, z, neu);
                // Built, the list needs the bytes no more (the anchor still holds the text).
                if (z & A_BEZUG) Textanker::loslassen(quelle(teilbaum_roh(a)).nummer);
                return gebaut_ablegen(a, neu);
            }
        }
        const std::lock_guard<std::mutex> l(sperre());
        const std::uint32_t z = a->zustand.load(std::memory_order_relaxed);
        if (z & A_GEBAUT) return gebauter_kopf(a);
        const std::uint32_t n = rest_anzahl(a);
        Reihe neu;
        neu.reserve(std::size_t{(z >> A_ANZAHL) & A_ANZAHL_MAX} + rest_platz(a));
        if constexpr (std::is_same_v<T, Eintrag>) {
            std::optional<Textanker> anker;
            if (z & A_BEZUG) anker.emplace(quelle(aufschub_roh(a)).nummer);
            nachbauen(bytes(aufschub_roh(a), z >> A_LAENGE, z), a->w[0], neu, anker ? &*anker : nullptr);
            // Built, the list needs the bytes no more (the anchor still holds the text); the place of
            // their reference is overwritten below.
            if (z & A_BEZUG) Textanker::loslassen(quelle(aufschub_roh(a)).nummer);
        }
        Platz* rest = rest_elemente(a);
        for (std::uint32_t i = 0; i < n; ++i) entpacken(rest + i, neu);
        for (std::uint32_t i = 0; i < n; ++i) leeren(rest + i);
        return gebaut_ablegen(a, neu);
    }
    // Hands the built list's storage to the Aufschub, which is marked built.
    static Kopf* gebaut_ablegen(Aufschub* a, Reihe& neu) noexcept {
        Kopf* k = neu.kopf();
        neu.roh(0);
        const auto adresse = reinterpret_cast<std::uintptr_t>(k);
        std::memcpy(a->w, &adresse, sizeof adresse);
        a->zustand.fetch_or(A_GEBAUT, std::memory_order_release);
        return k;
    }
    static void aufschub_loslassen(Aufschub* a) noexcept {
        const std::uint32_t z = a->zustand.load(std::memory_order_acquire);
        if (z & A_GEBAUT) {
            Kopf* k = gebauter_kopf(a);
            std::destroy(elemente(k), elemente(k) + k->anzahl);
            if (k->platz & IN_ABLAGE) Ablage::loslassen(k);
            else ::operator delete(k);
        } else {
            Platz* rest = rest_elemente(a);
            for (std::uint32_t i = 0; i < rest_anzahl(a); ++i) leeren(rest + i);
            // A built list let go of its bytes when it was built.
            if (z & A_BEZUG) {
                Textanker::loslassen(quelle(ganz(a) ? teilbaum_roh(a) : aufschub_roh(a)).nummer);
            }
        }
        a->~Aufschub();
        if (z & A_ABLAGE) Ablage::loslassen(a);
        else ::operator delete(a);
    }
    [[noreturn]] static void fremd_fehler() { throw std::logic_error("Knoten: Einträge und Listenglieder zugleich"); }
    // Places the header (nothing for none); the other list of a node stays where it is.
    void setzen(Kopf* k) {
        if (fremd()) {
            if (k) fremd_fehler();
            return;
        }
        roh(k ? reinterpret_cast<std::uintptr_t>(k) | MARKE : 0);
    }

    // The elements follow the header at their alignment (T may be incomplete where the class is named).
    static constexpr std::size_t vorspann() {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return sizeof(Kopf) > alignof(T) ? sizeof(Kopf) : alignof(T);
    }

    static T* elemente(Kopf* k) noexcept { return reinterpret_cast<T*>(reinterpret_cast<char*>(k) + vorspann()); }
    static const T* elemente(const Kopf* k) noexcept {
        return reinterpret_cast<const T*>(reinterpret_cast<const char*>(k) + vorspann());
    }
    std::size_t wachsen() const {
        const std::size_t n = capacity();
        return n < 2 ? 2 : n + n / 2;
    }
    static Kopf* anlegen(std::size_t platz) {
        if (platz > GROESSTE) throw std::length_error("Reihe: zu viele Glieder");
        auto* k = static_cast<Kopf*>(::operator new(vorspann() + platz * sizeof(T)));
        k->platz = static_cast<std::uint32_t>(platz);
        k->anzahl = 0;
        return k;
    }
    // Moves the elements to storage for `platz` (nodes move without throwing).
    void umziehen(std::size_t platz) {
        if (fremd()) fremd_fehler();
        Kopf* neu = anlegen(platz);
        if (Kopf* alt = kopf()) {
            std::uninitialized_move(begin(), end(), elemente(neu));
            neu->anzahl = alt->anzahl;
            freigeben();
        }
        setzen(neu);
    }
    // The new element is made before the old ones move: its arguments may refer to one of them.
    template <class... A>
    T& wachsend_anhaengen(A&&... a) {
        if (fremd()) fremd_fehler();
        const std::size_t n = size();
        Kopf* neu = anlegen(wachsen());
        T* p;
        try {
            p = ::new (static_cast<void*>(elemente(neu) + n)) T(std::forward<A>(a)...);
        } catch (...) {
            ::operator delete(neu);
            throw;
        }
        if (kopf()) std::uninitialized_move(begin(), end(), elemente(neu));
        neu->anzahl = static_cast<std::uint32_t>(n + 1);
        freigeben();
        setzen(neu);
        return *p;
    }
    void freigeben() noexcept {
        if (eigen() & AUFSCHUB) {
            aufschub_loslassen(aufschub());
            roh(0);
            return;
        }
        Kopf* k = kopf();
        if (!k) return;
        std::destroy(begin(), end());
        if (k->platz & IN_ABLAGE) Ablage::loslassen(k);
        else ::operator delete(k);
        roh(0);
    }
};

// 28 bytes; positions are 32-bit, which is why documents are limited to 4 GiB. A node is a mapping or a
// list, never both, so its entries and its items share one place: the list of the other kind reads as
// empty (see Reihe).
struct Knoten {
    Knotentext text;  // Skalar: decoded value
    union {
        Reihe<Eintrag> eintraege;  // Abbildung, in text order (duplicates kept)
        Reihe<Knoten> elemente;    // Liste
    };
    std::uint32_t start = 0;
    std::uint32_t ende = 0;
    Art art = Art::Null;
    Stil stil = Stil::Schlicht;  // Skalar
    bool fluss = false;

    Knoten() noexcept : eintraege() {}
    Knoten(const Knoten& o);
    Knoten(Knoten&& o) noexcept
        : text(std::move(o.text)), eintraege(), start(o.start), ende(o.ende), art(o.art), stil(o.stil), fluss(o.fluss) {
        eintraege.roh(o.eintraege.roh());
        o.eintraege.roh(0);
    }
    Knoten& operator=(const Knoten& o) {
        if (this != &o) {
            Knoten t(o);
            tauschen(t);
        }
        return *this;
    }
    Knoten& operator=(Knoten&& o) noexcept {
        Knoten t(std::move(o));
        tauschen(t);
        return *this;
    }
    ~Knoten();

    // First entry with that key (mappings only).
    const Eintrag* eintrag(std::string_view schluessel) const;
    // Plain scalar that is empty or "null", "Null", "NULL", "~".
    bool ist_null() const;

private:
    void tauschen(Knoten& o) noexcept {
        text.swap(o.text);
        const std::uintptr_t r = eintraege.roh();
        eintraege.roh(o.eintraege.roh());
        o.eintraege.roh(r);
        std::swap(start, o.start);
        std::swap(ende, o.ende);
        std::swap(art, o.art);
        std::swap(stil, o.stil);
        std::swap(fluss, o.fluss);
    }
};

struct Eintrag {
    Knotentext schluessel;  // "?" for a key that is not a scalar
    Knoten wert;
    std::uint32_t schluessel_start = 0;
    std::uint32_t schluessel_ende = 0;  // just past the key node
};
static_assert(sizeof(Knoten) == 28 && sizeof(Eintrag) == 44, "a large document holds millions of these");

// Each list copies or frees only what it holds. The copy starts from an empty node, so that a list copy that
// throws leaves a whole node, which ~Knoten frees: a cleanup of members would have to destroy one of the
// union's lists without knowing which holds the place.
inline Knoten::Knoten(const Knoten& o) : Knoten() {
    text = o.text;
    start = o.start;
    ende = o.ende;
    art = o.art;
    stil = o.stil;
    fluss = o.fluss;
    if (!o.elemente.empty()) elemente = o.elemente;
    else eintraege = o.eintraege;
}
// Only the list that holds the place frees it; neither list's destructor runs, as the other one was never
// made.
inline Knoten::~Knoten() {
    if (eintraege.roh() & reihen_marke<Knoten>) elemente.freigeben();
    else eintraege.freigeben();
}

// Texts longer than this (in bytes, so also in characters) are not read: positions are 32-bit.
inline constexpr std::size_t GROESSE_GRENZE = UINT32_MAX - 1;
inline constexpr std::string_view ZU_GROSS = "Dokument zu groß (über 4 GiB)";

// One step of a path: a key or a list position.
struct Teil {
    std::variant<std::string, std::size_t> wert;

    static Teil schluessel(std::string s) { return Teil{std::move(s)}; }
    static Teil index(std::size_t i) { return Teil{i}; }
    const std::string* als_schluessel() const { return std::get_if<std::string>(&wert); }
    const std::size_t* als_index() const { return std::get_if<std::size_t>(&wert); }
    bool operator==(const Teil&) const = default;
};
using Pfad = std::vector<Teil>;

// Members' indentation, first line and end line (exclusive) of a node.
struct Bereich {
    std::size_t einzug = 0;
    std::size_t erste = 0;
    std::size_t ende = 0;
};

// Indentation of new members and the line after which they go.
struct Einfuegestelle {
    std::size_t einzug = 0;
    std::size_t zeile = 0;
};

enum class GliedArt : std::uint8_t { Schluessel, Index, Kommentar };

// An edit of a value made where it stands: the characters [von, bis) become `neu` (UTF-8), and the node there
// then reads as `knoten` (its kind, text and style; its positions are not looked at).
struct Spleiss {
    std::size_t von = 0, bis = 0;
    std::string neu;
    Knoten knoten;
};

// Two neighbouring members of a mapping or list that trade places where they stand (`glieder_tausch`): the
// first one's characters [erst_von, erst_bis) and the second one's [zweit_von, zweit_bis). In YAML these are
// their lines (without the last line's end), which trade places with the line feed between them, and `davor`
// holds the lines of the member before them, when there is one; in JSON they are the members' own texts,
// which trade places around the comma between them. Which of these stand next to each other in the text now is
// for the caller to see (an edit made in place may have moved them).
struct Tausch {
    std::size_t erst_von = 0, erst_bis = 0, zweit_von = 0, zweit_bis = 0;
    std::optional<std::pair<std::size_t, std::size_t>> davor;
    bool zeilen = true;
};

// One member of a mapping or list: an entry, an item or a block of free comment lines.
struct Glied {
    GliedArt art = GliedArt::Schluessel;
    std::string text;       // the key, or the comment text
    std::size_t index = 0;  // the item's position
    std::size_t von = 0;
    std::size_t bis = 0;  // inclusive
    bool operator==(const Glied&) const = default;
};

// A commented-out entry ("# key: value") of a mapping.
struct Auskommentiert {
    std::string schluessel;
    std::string wert;
    std::optional<std::string> kommentar;
    std::size_t zeile = 0;
};

// The byte offset of each character index of a text, without an entry per character: per block of 64
// characters the offset of its first one and, for a block with characters beyond one byte, bit masks
// holding each character's length beyond one byte (0 to 3), so that an offset is the block's plus bit
// counts; 8 bytes per 64 characters of ASCII, 16 where the others are two-byte characters, 24
// otherwise. Texts up to 4 GiB. The table keeps no copy of the text; whoever holds the text reads
// characters through it. Immutable; shared by the copies of a document.
// The character index where a line begins; 4 bytes, as texts are limited to 4 GiB (a text of short lines
// holds millions of them).
using Zeilenstart = std::uint32_t;

class Zeichentabelle {
public:
    // With `zeilen`, also fills in the character index where each line begins.
    explicit Zeichentabelle(std::string_view text, std::vector<Zeilenstart>* zeilen = nullptr);
    std::size_t anzahl() const { return anzahl_; }
    std::size_t byte(std::size_t i) const;  // i <= anzahl(): the byte length for i == anzahl()
    // i < anzahl(), in the text the table was made for; an invalid byte reads as U+FFFD.
    char32_t zeichen(std::string_view text, std::size_t i) const;

private:
    struct Block {
        std::uint32_t byte;    // of the block's first character
        std::uint32_t masken;  // 0: every character is one byte; else 1 + the index of its first mask,
                               // with ZWEI set when a second one follows
    };
    static constexpr std::uint32_t ZWEI = 0x80000000u;
    std::size_t bytes_ = 0;
    std::size_t anzahl_ = 0;
    std::vector<Block> bloecke_;
    // Per block beyond ASCII: bit k set when the k-th character's extra bytes have bit 0 set; then,
    // when any has bit 1 set, the same for bit 1. In pieces of STUECK, which never move: a vector would
    // copy them again and again as it grows while the table is built.
    static constexpr std::size_t STUECK = 4096;
    std::vector<std::unique_ptr<std::uint64_t[]>> masken_;
    std::size_t masken_anzahl_ = 0;
    std::uint64_t maske(std::size_t i) const { return masken_[i / STUECK][i % STUECK]; }
    void maske_anhaengen(std::uint64_t m);
};

// The byte offset of every character index, plus the text's byte length (N + 1 entries).
class Versatz {
public:
    Versatz();
    explicit Versatz(std::shared_ptr<const Zeichentabelle> t) : t_(std::move(t)) {}
    std::size_t operator[](std::size_t i) const { return t_->byte(i); }
    std::size_t size() const { return t_->anzahl() + 1; }
    std::vector<std::size_t> als_liste() const;
    bool operator==(const std::vector<std::size_t>& v) const { return als_liste() == v; }
    const std::shared_ptr<const Zeichentabelle>& tabelle() const { return t_; }

private:
    std::shared_ptr<const Zeichentabelle> t_;
};

// The characters of a text, by index: a view of the text and its table, valid while both live.
class Zeichen {
public:
    Zeichen(const Zeichentabelle& t, std::string_view text) : t_(&t), text_(text) {}
    char32_t operator[](std::size_t i) const { return t_->zeichen(text_, i); }
    std::size_t size() const { return t_->anzahl(); }
    bool empty() const { return t_->anzahl() == 0; }

private:
    const Zeichentabelle* t_;
    std::string_view text_;
};

struct Raster {
    Versatz versatz;                  // byte offset of each character, plus the byte length
    std::vector<Zeilenstart> zeilen;  // character index where each line begins
};

Raster raster(std::string_view text);
// Leading U+0020 of one line.
std::size_t einzug(std::string_view zeile);
// (key, value) when the line is a commented-out entry.
std::optional<std::pair<std::string, std::string>> auskommentierter_eintrag(std::string_view zeile);
// A comment line that is neither a commented-out entry nor a marker line.
bool freier_kommentar(std::string_view zeile);
// Comment lines for a text at an indentation ("{}# {}", blank lines "{}#"), joined by LF.
std::string kommentar_zeilen(std::string_view text, std::size_t einzug);
// The scalar text to write for a value typed into a field of schema type `typ`, keeping the quoting
// of the scalar it replaces.
std::string skalar_fuer(std::string_view typ, std::string_view wert, Stil alt);

// Same content: kinds, keys, scalar texts and styles, in order; positions do not count.
bool gleich(const Knoten& a, const Knoten& b);

// Nesting of collections that reading accepts.
inline constexpr std::size_t TIEFE_GRENZE = 200;

// The source text of a document: immutable, and shared by the copies of the document and with whoever handed
// it over (a long text's store), so that a document of a large text holds no copy of it. Read like a const
// std::string.
class Quelltext {
public:
    using size_type = std::size_t;
    using const_iterator = std::string::const_iterator;
    static constexpr std::size_t npos = std::string::npos;

    Quelltext() : s_(leer()) {}
    Quelltext(std::string s) : s_(std::make_shared<std::string>(std::move(s))), eigen_(true) {}
    Quelltext(const char* s) : Quelltext(std::string(s)) {}
    // Shares the text (not copied).
    Quelltext(std::shared_ptr<const std::string> s) : s_(s ? std::move(s) : leer()) {}

    const std::string& str() const noexcept { return *s_; }
    operator const std::string&() const noexcept { return *s_; }
    operator std::string_view() const noexcept { return *s_; }
    const std::shared_ptr<const std::string>& geteilt() const noexcept { return s_; }
    // The text as a string of its own: moved out when nobody else holds it, else copied.
    std::string nehmen() &&;

    std::size_t size() const noexcept { return s_->size(); }
    std::size_t length() const noexcept { return s_->size(); }
    bool empty() const noexcept { return s_->empty(); }
    const char* data() const noexcept { return s_->data(); }
    const char* c_str() const noexcept { return s_->c_str(); }
    const_iterator begin() const noexcept { return s_->begin(); }
    const_iterator end() const noexcept { return s_->end(); }
    const_iterator cbegin() const noexcept { return s_->begin(); }
    const_iterator cend() const noexcept { return s_->end(); }
    const char& operator[](std::size_t i) const noexcept { return (*s_)[i]; }
    const char& back() const noexcept { return s_->back(); }
    const char& front() const noexcept { return s_->front(); }
    std::string substr(std::size_t pos = 0, std::size_t n = npos) const { return s_->substr(pos, n); }
    template <class... A>
    std::size_t find(A&&... a) const noexcept { return s_->find(std::forward<A>(a)...); }
    template <class... A>
    std::size_t rfind(A&&... a) const noexcept { return s_->rfind(std::forward<A>(a)...); }
    template <class... A>
    std::size_t find_first_of(A&&... a) const noexcept { return s_->find_first_of(std::forward<A>(a)...); }
    template <class... A>
    std::size_t find_first_not_of(A&&... a) const noexcept { return s_->find_first_not_of(std::forward<A>(a)...); }
    template <class... A>
    std::size_t find_last_of(A&&... a) const noexcept { return s_->find_last_of(std::forward<A>(a)...); }
    template <class... A>
    std::size_t find_last_not_of(A&&... a) const noexcept { return s_->find_last_not_of(std::forward<A>(a)...); }
    template <class... A>
    int compare(A&&... a) const { return s_->compare(std::forward<A>(a)...); }
    bool starts_with(std::string_view x) const noexcept { return std::string_view(*s_).starts_with(x); }
    bool ends_with(std::string_view x) const noexcept { return std::string_view(*s_).ends_with(x); }
    bool starts_with(char c) const noexcept { return !s_->empty() && s_->front() == c; }
    bool ends_with(char c) const noexcept { return !s_->empty() && s_->back() == c; }

    friend bool operator==(const Quelltext& a, const Quelltext& b) noexcept { return a.s_ == b.s_ || *a.s_ == *b.s_; }
    friend bool operator==(const Quelltext& a, std::string_view b) noexcept { return std::string_view(*a.s_) == b; }
    friend bool operator==(const Quelltext& a, const std::string& b) noexcept { return *a.s_ == b; }
    friend bool operator==(const Quelltext& a, const char* b) noexcept { return std::string_view(*a.s_) == b; }
    friend std::string operator+(const Quelltext& a, std::string_view b) { return a.str() + std::string(b); }
    friend std::string operator+(std::string_view a, const Quelltext& b) { return std::string(a) + b.str(); }

private:
    static const std::shared_ptr<const std::string>& leer();
    std::shared_ptr<const std::string> s_;
    bool eigen_ = false;  // made here as a string of its own (not one handed over, which may be const)
};

class Dokument {
public:
    Quelltext text;
    Versatz versatz;
    std::vector<Zeilenstart> zeilen{0};
    std::optional<Knoten> wurzel;
    bool mehrere = false;
    bool anker = false;
    Format format = Format::Yaml;

    static std::expected<Dokument, yaml::Fehler> lesen(std::string_view text);
    static std::expected<Dokument, yaml::Fehler> lesen_als(std::string_view text, Format format);
    // The same, taking the caller's text as the document's own instead of a copy: a large text read
    // for the form is not copied a second time. A text that does not read stays the caller's. With
    // `alles_bauen`, nothing is left to be built on first use (attributes, whole mappings): for a caller that goes
    // through the whole tree at once, which would keep both the lists and the bytes they were built from.
    static std::expected<Dokument, yaml::Fehler> lesen_als(std::string&& text, Format format, bool alles_bauen = false);
    // The same, sharing the text with its holder (a long text's store): the document holds no copy.
    static std::expected<Dokument, yaml::Fehler> lesen_als(std::shared_ptr<const std::string> text, Format format,
                                                           bool alles_bauen = false);
    static std::expected<Dokument, yaml::Fehler> lesen_als(const char* text, Format format) {
        return lesen_als(std::string_view(text), format);
    }

    // Lookups.
    const Knoten* knoten(const Pfad& pfad) const;
    std::size_t spalte(std::size_t pos) const;
    std::size_t zeile_von(std::size_t pos) const;
    std::string zeilen_text(std::size_t zeile) const;
    // The same, in the document's text (valid while it lives).
    std::string_view zeilen_sicht(std::size_t zeile) const;
    std::size_t letzte_zeile(const Knoten& k) const;
    std::optional<std::size_t> strich_vor(const Knoten& k) const;
    std::optional<Bereich> bereich(const Pfad& pfad) const;
    std::size_t zeichen_zahl() const { return versatz.size() - 1; }

    // Value edits. Value texts and body lines are written as if they began at column 0 (a literal
    // block's body two spaces in); the tree moves their continuation lines to the column of the key
    // or dash that receives them.
    std::string ersetzen(std::size_t von, std::size_t bis, std::string_view neu) const;
    std::optional<Einfuegestelle> einfuegestelle(const Pfad& pfad) const;
    std::optional<std::string> setzen(const Pfad& pfad, std::string_view wert) const;
    std::optional<std::string> block_setzen(const Pfad& pfad, const std::vector<std::string>& zeilen,
                                            std::string_view einzeilig) const;
    // What `setzen` does to the scalar at an existing path, as the edit of that scalar alone, when it is one
    // the text around it cannot read otherwise: in YAML a scalar on one line outside flow collections that
    // becomes one that reads as the value on its own line, in JSON a scalar, in XML an attribute's value or
    // the lone text of an element without children, comments or CDATA. Nothing for any other (`setzen`
    // makes that edit, reading the whole new text back). Reads no more than the node and its line.
    std::optional<Spleiss> wert_spleiss(const Pfad& pfad, std::string_view wert) const;

    // Order of members.
    std::optional<std::vector<Glied>> glieder(const Pfad& pfad) const;
    std::optional<std::string> liste_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;
    std::optional<std::string> glieder_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;
    // The move of entry or item `stelle` of a mapping or list past the next one, when `glieder_ordnen` makes it
    // by trading just the two: in YAML a block collection's members on lines of their own (the first one is not
    // a list item's first key on its dash line) that carry no lines above them, in JSON any two members. Reads
    // no more than the two members.
    std::optional<Tausch> glieder_tausch(const Pfad& pfad, std::size_t stelle) const;
    // Whether `vorher` (the two members as they stand now with what stands between them: in YAML their lines
    // joined by a line feed, and what follows them that a value at their end could take in, as the text has it)
    // reads on its own as entries or items `stelle` and `stelle + 1` of the node at the path, and `nachher` as
    // the two swapped.
    bool tausch_liest(const Pfad& pfad, std::size_t stelle, std::string_view vorher, std::string_view nachher) const;

    // Reading comments.
    std::optional<std::string> kommentar_ueber(std::size_t zeile) const;
    std::vector<Auskommentiert> auskommentierte(const Pfad& pfad) const;
    std::optional<std::string> kommentar_dahinter(const Knoten& k) const;
    bool mit_kommentaren(const Pfad& pfad) const;

    // Appending and removing.
    std::optional<std::string> anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;
    std::optional<std::string> entfernen(const Pfad& pfad) const;

    // Comment edits.
    std::optional<std::string> kommentar_setzen(const Pfad& pfad, std::size_t position, std::string_view text) const;
    std::optional<std::string> kommentar_anhaengen(const Pfad& pfad, std::string_view text) const;
    std::optional<std::string> kommentar_einfuegen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;

    // JSON edits (json_baum_bearbeiten.cpp).
    std::optional<std::string> wert_setzen(const Pfad& pfad, const nlohmann::ordered_json& wert) const;
    // Inserts a member into an array or object; `glied` renders it for a base indentation.
    std::optional<std::string> glied_einfuegen(const Knoten& behaelter,
                                               const std::function<std::string(std::string_view)>& glied) const;
    std::optional<std::string> json_anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;
    std::optional<std::string> json_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;

    // XML edits (xml_baum_bearbeiten.cpp). Ranges are character ranges [von, bis).
    using Strecke = std::pair<std::size_t, std::size_t>;
    std::optional<std::string> xml_setzen(const Pfad& pfad, std::string_view wert) const;
    std::string xml_text_setzen(const xml_baum::Element& e, std::string_view text) const;
    // `kind` renders the new child for the indentation it will begin at.
    std::optional<std::string> xml_kind_einfuegen(const xml_baum::Element& eltern,
                                                  const std::function<std::optional<std::string>(std::string_view)>& kind) const;
    std::string xml_weg(std::vector<Strecke> strecken) const;
    Strecke xml_zeile_um(Strecke s) const;
    std::optional<std::string> xml_umstellen(const std::vector<Strecke>& strecken, const std::vector<std::size_t>& ordnung) const;
    std::optional<std::vector<std::pair<Glied, Strecke>>> xml_glieder_mit(const Pfad& pfad) const;
    static std::string xml_kommentar(std::string_view text, std::string_view einzug);
    std::optional<std::string> xml_ordnen(const Pfad& pfad, const std::vector<std::size_t>& ordnung) const;
    std::optional<std::string> xml_anhaengen(const Pfad& pfad, const std::vector<std::string>& zeilen) const;

private:
    Zeichen zeichen() const { return Zeichen(*versatz.tabelle(), text); }
    std::size_t bom_ = 0;
    // The text holds what the line-based edits cannot place safely: line breaks other than LF and CR LF
    // (the reader breaks lines at CR, NEL, LS and PS too) or keys written with the explicit "?".
    bool gesperrt_ = false;
    // The line after the first document's last line: only the first document is in the tree.
    std::size_t dok_ende_ = 1;

    using Pruefung = std::function<bool(const Knoten* alt, const Knoten* neu)>;
    // What a value text (written for column 0) reads as; nothing when it does not read as one value.
    static std::optional<std::function<bool(const Knoten&)>> wert_pruefung(std::string_view wert);
    // The check for keys pfad[laenge..] added below the node at the path's first `laenge` steps, the last
    // of them holding a value that `ende` accepts.
    static Pruefung neue_schluessel(const Pfad& pfad, std::size_t laenge, std::function<bool(const Knoten&)> ende);
    // `mit` holds the members of `ohne` and one more at position `stelle`: a collection of the same kind.
    static bool ein_glied_mehr(const Knoten& mit, const Knoten& ohne, std::size_t stelle);
    // `b` holds the members of `a` in the order `reihe` gives (b's i-th member is a's reihe[i]-th).
    static bool umgeordnet(const Knoten* a, const Knoten* b, const std::vector<std::size_t>& reihe);
    bool bearbeitbar() const { return !anker && !gesperrt_; }
    // The new text when it reads as this document with nothing changed but the node at `ort`, which
    // `pruefe` judges (old and new node, either may be absent); else nothing. No edit hands back a text
    // that does not say what the edit meant.
    std::optional<std::string> bestaetigt(std::optional<std::string> neu, const Pfad& ort, const Pruefung& pruefe) const;
    // JSON: the node at the path (created with its missing keys, if need be) now holds `wert`.
    std::optional<std::string> json_bestaetigt(std::optional<std::string> neu, const Pfad& pfad,
                                               const nlohmann::ordered_json& wert) const;
    // XML: the tree outside `ort` (or the longest part of it that exists) is as it was. An element's
    // shape in the tree follows its whole content (a leaf until it holds more than text), so the
    // element the edit works in may change in more than the one member.
    std::optional<std::string> xml_bestaetigt(std::optional<std::string> neu, const Pfad& ort) const;
    // The longest proper prefix of the path that leads to a node (the root's empty path when none does).
    std::size_t vorhandene_laenge(const Pfad& pfad) const;
    // Like `ersetzen`; a piece that may hold a block scalar and reaches the end of a text without a final
    // line break gets one, so that the block keeps its last line break.
    std::string spleissen(std::size_t von, std::size_t bis, std::string neu) const;
    // A value for a node whose parent is indented `eltern`, placed before line `folgt`: when it is a block
    // scalar, its body goes deeper than every comment line it would otherwise swallow. Nothing when that
    // is not possible.
    std::optional<std::string> block_vor(std::string wert, std::size_t eltern, std::size_t folgt) const;

    std::size_t zeilen_start(std::size_t zeile) const;
    std::size_t zeilen_ende(std::size_t zeile) const;
    bool leer_zeile(std::size_t zeile) const;
    std::optional<std::string> setzen_yaml(const Pfad& pfad, std::string_view wert) const;
    std::optional<std::string> anhaengen_yaml(const Pfad& pfad, const std::vector<std::string>& zeilen) const;
    std::optional<std::string> nullwort_weg(const Knoten& k) const;
    bool im_fluss(const Pfad& pfad) const;
    static Dokument roh(std::string_view text, Format format);
    static Dokument roh(std::string&& text, Format format);
    static Dokument roh(Quelltext text, Format format);
    // Reads the YAML of the document's own text into it; the error when it does not read. Without
    // `alles_bauen`, block mappings below the root may be left for later whole.
    static std::optional<yaml::Fehler> yaml_lesen(Dokument& d, bool alles_bauen = true);
    // The text as the document's own.
    static std::string kopie(std::string_view text);
};

}  // namespace yaml_baum
