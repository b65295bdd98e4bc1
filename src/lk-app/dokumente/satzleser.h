#pragma once
// The strict reader for the program's YAML record files (settings, appearance, profiles, tab state).
//
// A text is parsed once into a small node tree (libyaml stays inside satzleser.cpp); the records then
// describe their keys in tables of `Feld`s and `lies_satz` walks such a table. Scalars are typed by the
// YAML 1.2 core schema: "yes", "on" and plain "inf" stay texts, ".inf" and ".nan" are numbers.
// The first error ends a read; nothing partly read is handed out.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lk-app/dokumente/satzfehler.h"

namespace satzleser {

// Where a node starts; both counted from 0 as the parser counts them.
struct Ort {
    std::uint32_t zeile = 0;
    std::uint32_t spalte = 0;
    std::uint32_t laenge = 0;  // characters the node spans on its line, where the source tells (TOML)
    bool am_anfang() const { return zeile == 0 && spalte == 0; }
};

struct Knoten {
    enum class Art : std::uint8_t { Skalar, Folge, Abbildung, Alias };
    Art art = Art::Skalar;
    Ort ort;
    std::string text;            // scalar text
    bool schlicht = false;       // plain scalar (neither quoted nor a block)
    std::string tag;             // as the parser resolved it, empty without a tag
    std::vector<const Knoten*> glieder;                          // sequence
    std::vector<std::pair<const Knoten*, const Knoten*>> paare;  // mapping
    const Knoten* ziel = nullptr;                                // alias
};

// The tag of a string that must stay a string (a quoted YAML scalar, a TOML string).
inline constexpr std::string_view STR_TAG = "tag:yaml.org,2002:str";
// Nesting deeper than this is refused ("recursion limit exceeded").
inline constexpr std::size_t TIEFE_GRENZE = 128;
// Nodes read per parse event before a read gives up ("repetition limit exceeded"): aliases may
// repeat parts of a text, but not without bound.
inline constexpr std::size_t WIEDERHOLUNG_JE_EREIGNIS = 100;
// … and never more than this many repeated reads in all, so that a large text cannot stall a read.
inline constexpr std::size_t WIEDERHOLUNG_GRENZE = 1'000'000;

// A failure of an older TOML file: the bare message and where it arose.
struct TomlFehler {
    std::string meldung;
    Ort ort;
};
// The five lines that show a TOML failure: the head with line and column, the line of the document,
// carets under the key or value at fault, and the message.
std::string toml_fehlertext(std::string_view dokument, const TomlFehler& f);

// One parsed text. Holds at most one document.
class Dokument {
public:
    static std::expected<Dokument, Fehler> lesen(std::string_view text);
    // An older TOML file as the same node tree: tables become mappings with their keys in byte order,
    // strings are quoted texts, numbers and booleans plain scalars, a date-time a mapping with the one key
    // `$__toml_private_datetime`. Integers the TOML parser cannot hold (beyond 64 bits) keep their value.
    static std::expected<Dokument, TomlFehler> lesen_toml(std::string_view text);
    // nullptr when the text holds no document at all (empty, or only comments).
    const Knoten* wurzel() const { return wurzel_; }
    std::size_t ereignisse() const { return ereignisse_; }

private:
    std::deque<Knoten> knoten_;
    const Knoten* wurzel_ = nullptr;
    std::size_t ereignisse_ = 0;
    friend class Aufbau;
    friend class TomlAufbau;
};

// What a scalar reads as under the core schema. Integers span 128 bits (-2^127 to 2^128 - 1), as the
// scalar writer assumes; a longer digit run is a float while its value stays finite.
struct Skalar {
    enum class Art : std::uint8_t { Null, Flag, Ganz, Komma, Text };
    Art art = Art::Text;
    bool flag = false;
    bool negativ = false;              // Ganz: sign
    unsigned __int128 betrag = 0;      // Ganz: magnitude
    double zahl = 0;                   // Komma (and Ganz as a number)
};
// An integer's decimal form, as messages show it.
std::string ganz_anzeige(bool negativ, unsigned __int128 betrag);
Skalar deuten(const Knoten& k);

// The reading state: path for messages, the first error, the alias budget.
class Kontext {
public:
    explicit Kontext(std::size_t ereignisse)
        : budget_(ereignisse + 1000 + std::min(ereignisse * (WIEDERHOLUNG_JE_EREIGNIS - 1), WIEDERHOLUNG_GRENZE)) {}

    // Follows aliases; nullptr (and an error) when the budget is spent.
    const Knoten* aufloesen(const Knoten* k);

    // The key must outlive the read (a node's text or a table's key).
    void schluessel_rein(std::string_view s) { pfad_.push_back({s, 0, false}); }
    void index_rein(std::size_t i) { pfad_.push_back({{}, i, true}); }
    void raus() { pfad_.pop_back(); }
    std::string pfad() const;

    // Records the first error: path, ": ", text and the position of `ort`.
    bool fehler(std::string text, Ort ort);
    bool fehler_ohne_ort(std::string text);
    bool typfehler(const Knoten& gefunden, std::string_view erwartet);
    const std::optional<Fehler>& ergebnis() const { return fehler_; }

    // Reading an older TOML file: an array stands for a record, texts and numbers never stand in for each
    // other, integers beyond 64 bits and negative values for unsigned kinds are worded apart, and an error
    // keeps its bare message and place (no key path in front).
    void toml_setzen() { toml_ = true; }
    bool toml() const { return toml_; }
    TomlFehler toml_fehler() const { return {fehler_ ? fehler_->meldung : std::string(), fehler_ort_}; }

private:
    struct Glied {
        std::string_view schluessel;
        std::size_t index;
        bool ist_index;
    };
    std::vector<Glied> pfad_;
    std::optional<Fehler> fehler_;
    Ort fehler_ort_;
    std::size_t budget_;
    bool toml_ = false;
};

// What was found, for "invalid type" messages: "unit value", "integer `5`", "string \"x\"", "map" …
std::string gefunden(const Knoten& k);
bool ist_null(const Knoten& k);  // plain empty/~/null/Null/NULL (a wrong "!!null" is not null here)
std::string zahl_anzeige(double d);

// ---- value kinds: each reads a resolved node into `aus`, false on error ----
bool lies_text(Kontext& kx, const Knoten& k, std::string& aus);
bool lies_flag(Kontext& kx, const Knoten& k, bool& aus);
bool lies_u8(Kontext& kx, const Knoten& k, std::uint8_t& aus);
bool lies_u16(Kontext& kx, const Knoten& k, std::uint16_t& aus);
bool lies_u32(Kontext& kx, const Knoten& k, std::uint32_t& aus);
bool lies_u64(Kontext& kx, const Knoten& k, std::uint64_t& aus);
bool lies_index(Kontext& kx, const Knoten& k, std::uint64_t& aus);
bool lies_i64(Kontext& kx, const Knoten& k, std::int64_t& aus);
bool lies_f64(Kontext& kx, const Knoten& k, double& aus);
// Checks a "!!null" tag: null tag on a non-null text is an error.
bool null_tag_pruefen(Kontext& kx, const Knoten& k);

template <class T>
using Leser = bool (*)(Kontext&, const Knoten&, T&);

template <class T, Leser<T> L>
bool lies_liste(Kontext& kx, const Knoten& k, std::vector<T>& aus) {
    if (k.art == Knoten::Art::Skalar && k.schlicht && k.text.empty()) return true;
    if (k.art != Knoten::Art::Folge) return kx.typfehler(k, "a sequence");
    aus.reserve(aus.size() + k.glieder.size());
    std::size_t i = 0;
    for (const Knoten* g : k.glieder) {
        const Knoten* e = kx.aufloesen(g);
        if (!e) return false;
        kx.index_rein(i++);
        T wert{};
        if (!L(kx, *e, wert)) return false;
        aus.push_back(std::move(wert));
        kx.raus();
    }
    return true;
}

template <class T, Leser<T> L>
bool lies_karte(Kontext& kx, const Knoten& k, std::map<std::string, T>& aus) {
    if (k.art == Knoten::Art::Skalar && k.schlicht && k.text.empty()) return true;
    if (k.art != Knoten::Art::Abbildung) return kx.typfehler(k, "a map");
    for (const auto& [sk, wk] : k.paare) {
        const Knoten* s = kx.aufloesen(sk);
        if (!s) return false;
        std::string name;
        if (!lies_text(kx, *s, name)) return false;
        const Knoten* w = kx.aufloesen(wk);
        if (!w) return false;
        kx.schluessel_rein(s->text);
        T wert{};
        if (!L(kx, *w, wert)) return false;
        aus.insert_or_assign(std::move(name), std::move(wert));  // the later of two equal keys wins
        kx.raus();
    }
    return true;
}

// ---- records ----
enum class Regel : std::uint8_t {
    Direkt,         // the kind's rules at once; absent keeps the member's default
    Optional,       // std::optional member: absent or null stays unset
    NullStandard,   // null counts as absent: the member keeps its default
    Pflicht,        // like Direkt, but absent is "missing field"
};

template <class R>
struct Feld {
    std::string_view schluessel;
    Regel regel;
    bool (*lesen)(Kontext&, const Knoten&, R&);
};

template <class R>
struct Satz {
    std::string_view name;  // for "struct {}"
    std::span<const Feld<R>> felder;
    bool fremde_ueberspringen = false;
    // In the array form (TOML): how many leading keys the array must reach besides the required ones.
    std::uint8_t folge_pflicht = 0;
};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string schluessel_liste(std::span<const std::string_view> namen);

template <class R>
std::string schluessel_liste_von(const Satz<R>& s) {
    std::vector<std::string_view> namen;
    for (const auto& f : s.felder) namen.push_back(f.schluessel);
    return schluessel_liste(namen);
}

// The array form: the elements are the values of the keys in declared order; later elements are not read.
template <class R>
bool lies_satz_folge(Kontext& kx, const Knoten& k, R& aus, const Satz<R>& satz) {
    const std::size_t n = std::min(k.glieder.size(), satz.felder.size());
    for (std::size_t nr = 0; nr < n; ++nr) {
        const Knoten* w = kx.aufloesen(k.glieder[nr]);
        if (!w || !satz.felder[nr].lesen(kx, *w, aus)) return false;
    }
    for (std::size_t nr = n; nr < satz.felder.size(); ++nr) {
        if (satz.felder[nr].regel == Regel::Pflicht || nr < satz.folge_pflicht)
            return kx.fehler("invalid length " + std::to_string(nr) + ", expected struct " + std::string(satz.name) +
                                 " with " + std::to_string(satz.felder.size()) + " elements",
                             k.ort);
    }
    return true;
}

template <class R>
bool lies_satz_mit(Kontext& kx, const Knoten& k, R& aus, const Satz<R>& satz) {
    if (k.art == Knoten::Art::Folge && kx.toml()) return lies_satz_folge(kx, k, aus, satz);
    const bool leer = k.art == Knoten::Art::Skalar && k.schlicht && k.text.empty();
    if (!leer && k.art != Knoten::Art::Abbildung) return kx.typfehler(k, "struct " + std::string(satz.name));
    std::uint64_t gesehen = 0;
    for (const auto& [sk, wk] : k.paare) {
        const Knoten* s = kx.aufloesen(sk);
        if (!s) return false;
        if (s->art == Knoten::Art::Folge) return kx.fehler("invalid type: sequence, expected field identifier", s->ort);
        if (s->art == Knoten::Art::Abbildung) return kx.fehler("invalid type: map, expected field identifier", s->ort);
        std::size_t nr = 0;
        while (nr < satz.felder.size() && satz.felder[nr].schluessel != s->text) ++nr;
        if (nr == satz.felder.size()) {
            if (satz.fremde_ueberspringen) continue;
            return kx.fehler("unknown field `" + s->text + "`, expected " + schluessel_liste_von(satz), s->ort);
        }
        if (gesehen & (std::uint64_t{1} << nr)) return kx.fehler("duplicate field `" + s->text + "`", k.ort);
        gesehen |= std::uint64_t{1} << nr;
        const Knoten* w = kx.aufloesen(wk);
        if (!w) return false;
        const Feld<R>& feld = satz.felder[nr];
        kx.schluessel_rein(feld.schluessel);
        if (feld.regel == Regel::Optional || feld.regel == Regel::NullStandard) {
            if (!null_tag_pruefen(kx, *w)) return false;
            if (ist_null(*w)) {
                kx.raus();
                continue;
            }
        }
        if (!feld.lesen(kx, *w, aus)) return false;
        kx.raus();
    }
    for (std::size_t nr = 0; nr < satz.felder.size(); ++nr) {
        if (satz.felder[nr].regel == Regel::Pflicht && !(gesehen & (std::uint64_t{1} << nr)))
            return kx.fehler("missing field `" + std::string(satz.felder[nr].schluessel) + "`", k.ort);
    }
    return true;
}

// Builds a field from a member pointer and a kind reader. For Regel::Optional the member is a
// std::optional<T> and the reader reads a T.
template <class R, class T, Leser<T> L>
struct Mitglied {
    template <T R::*M>
    static bool direkt(Kontext& kx, const Knoten& k, R& r) {
        return L(kx, k, r.*M);
    }
    template <std::optional<T> R::*M>
    static bool optional(Kontext& kx, const Knoten& k, R& r) {
        T wert{};
        if (!L(kx, k, wert)) return false;
        r.*M = std::move(wert);
        return true;
    }
};

// Reads a whole text as one record. `null_erlaubt`: a null root gives no value instead of an error.
template <class R>
std::expected<std::optional<R>, Fehler> lies_dokument(std::string_view text, const Satz<R>& satz,
                                                      bool null_erlaubt) {
    auto dok = Dokument::lesen(text);
    if (!dok) return std::unexpected(dok.error());
    if (!dok->wurzel()) return std::unexpected(Fehler{std::nullopt, "EOF while parsing a value"});
    Kontext kx(dok->ereignisse());
    const Knoten* w = kx.aufloesen(dok->wurzel());
    if (w) {
        if (null_erlaubt && ist_null(*w)) return std::optional<R>{};
        R r{};
        if (lies_satz_mit(kx, *w, r, satz)) return std::optional<R>{std::move(r)};
    }
    return std::unexpected(*kx.ergebnis());
}

// Reads a whole older TOML text as one record; an error comes back as its five-line text.
template <class R>
std::expected<R, std::string> lies_toml(std::string_view text, const Satz<R>& satz) {
    auto dok = Dokument::lesen_toml(text);
    if (!dok) return std::unexpected(toml_fehlertext(text, dok.error()));
    Kontext kx(dok->ereignisse());
    kx.toml_setzen();
    R r{};
    const Knoten* w = kx.aufloesen(dok->wurzel());
    if (w && lies_satz_mit(kx, *w, r, satz)) return r;
    return std::unexpected(toml_fehlertext(text, kx.toml_fehler()));
}

// A whole YAML text as a generic value: mappings become objects in text order (a later equal key
// replaces the earlier), plain scalars are typed by the core schema, an empty text is null.
std::expected<nlohmann::ordered_json, Fehler> als_json(std::string_view text);

}  // namespace satzleser
