#include "lk-app/dokumente/yaml.h"

#include <fmt/format.h>

#include <cerrno>
#include <clocale>
#include <limits>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <memory>
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "lk-app/dokumente/yaml_intern.h"

namespace yaml {

namespace {

using zeichen::anhaengen;

using zeichen::speziell;
using zeichen::umbruch;

bool leer_zeichen(char32_t c) { return c == ' ' || c == '\t' || umbruch(c); }

// Integer of the core schema (decimal, 0x, 0o, 0b) that fits 128 bits.
bool ganzzahl(std::string_view s) {
    std::size_t i = 0;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    unsigned basis = 10;
    if (s.substr(i).starts_with("0x")) {
        basis = 16, i += 2;
    } else if (s.substr(i).starts_with("0o")) {
        basis = 8, i += 2;
    } else if (s.substr(i).starts_with("0b")) {
        basis = 2, i += 2;
    }
    if (i >= s.size()) return false;
    using U = unsigned __int128;
    const U hoechst = ~U{0};
    U v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned d = 99;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        if (d >= basis) return false;
        if (v > (hoechst - d) / basis) return false;
        v = v * basis + d;
    }
    if (minus) return v <= (U{1} << 127);
    return true;
}

// Decimal float (digits with optional fraction, or a fraction alone, optional exponent) whose value
// is finite.
bool gleitzahl(std::string_view s) {
    const auto v = kernzahl(s);
    return v && std::isfinite(*v);
}

bool fuehrende_null(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (s.size() < 2 || s[0] != '0') return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool liest_anders(std::string_view s) {
    static const std::set<std::string_view> woerter{
        "",      "~",     "null",  "Null",  "NULL",  "true",   "True",   "TRUE",   "false", "False", "FALSE",
        ".inf",  ".Inf",  ".INF",  "+.inf", "+.Inf", "+.INF",  "-.inf",  "-.Inf",  "-.INF", ".nan",  ".NaN",
        ".NAN"};
    return woerter.contains(s) || ganzzahl(s) || gleitzahl(s) || fuehrende_null(s);
}

enum class Form { Schlicht, Einfach, Doppelt, Literal };

Form form_waehlen(std::u32string_view t, std::string_view roh, bool einzeilig) {
    enum { Literal, Einfach, Offen } gewuenscht = Offen;
    if (t.find(U'\n') != std::u32string_view::npos) gewuenscht = Literal;
    else if (liest_anders(roh)) gewuenscht = Einfach;

    bool sonder = false, bruch = false, indikator = false;
    bool raum_nach_bruch = false, raum_vor_bruch = false;
    const bool raum_vorn = !t.empty() && t.front() == ' ';
    const bool raum_hinten = !t.empty() && t.back() == ' ';
    bool andere_brueche = false;
    if (roh.starts_with("---") || roh.starts_with("...")) indikator = true;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char32_t c = t[i];
        const bool folgt_leer = i + 1 >= t.size() || leer_zeichen(t[i + 1]);
        if (i == 0) {
            if (std::u32string_view(U"#,[]{}&*!|>'%@\"`").find(c) != std::u32string_view::npos) indikator = true;
            if ((c == '?' || c == ':' || c == '-') && folgt_leer) indikator = true;
        } else {
            if (c == ':' && folgt_leer) indikator = true;
            if (c == '#' && leer_zeichen(t[i - 1])) indikator = true;
        }
        if (speziell(c)) sonder = true;
        if (umbruch(c)) {
            bruch = true;
            if (c != '\n') andere_brueche = true;
            if (i + 1 < t.size() && t[i + 1] == ' ') raum_nach_bruch = true;
            if (i > 0 && t[i - 1] == ' ') raum_vor_bruch = true;
        }
    }
    const bool schlicht_ok = !t.empty() && !sonder && !bruch && !indikator && !raum_vorn && !raum_hinten;
    bool einfach_ok = !sonder && !raum_nach_bruch && !raum_vor_bruch;
    bool literal_ok = !sonder && !raum_vor_bruch && !raum_hinten;
    // Trailing empty lines of a literal block would need keep chomping, which the one-line form
    // cannot carry safely; such texts go into double quotes.
    std::size_t brueche_am_ende = 0;
    for (auto k = t.size(); k > 0 && umbruch(t[k - 1]); --k) ++brueche_am_ende;
    if (brueche_am_ende >= 2 || (t.size() == 1 && brueche_am_ende == 1)) literal_ok = false;
    // A reader folds LS and PS inside single quotes together with the following line break and
    // stumbles over them in a literal block, so such texts only read back from double quotes.
    if (andere_brueche) einfach_ok = literal_ok = false;
    if (einzeilig) literal_ok = false;
    switch (gewuenscht) {
    case Literal: return literal_ok ? Form::Literal : Form::Doppelt;
    case Einfach: return einfach_ok ? Form::Einfach : Form::Doppelt;
    case Offen: break;
    }
    if (schlicht_ok) return Form::Schlicht;
    return einfach_ok ? Form::Einfach : Form::Doppelt;
}

std::string doppelt(std::u32string_view t) {
    std::string aus = "\"";
    for (char32_t c : t) {
        switch (c) {
        case 0x00: aus += "\\0"; continue;
        case 0x07: aus += "\\a"; continue;
        case 0x08: aus += "\\b"; continue;
        case '\t': aus += "\\t"; continue;
        case '\n': aus += "\\n"; continue;
        case 0x0B: aus += "\\v"; continue;
        case 0x0C: aus += "\\f"; continue;
        case '\r': aus += "\\r"; continue;
        case 0x1B: aus += "\\e"; continue;
        case '"': aus += "\\\""; continue;
        case '\\': aus += "\\\\"; continue;
        case 0x85: aus += "\\N"; continue;
        case 0x2028: aus += "\\L"; continue;
        case 0x2029: aus += "\\P"; continue;
        default: break;
        }
        if (speziell(c)) {
            aus += c <= 0xFF ? fmt::format("\\x{:02X}", static_cast<unsigned>(c))
                             : fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
            anhaengen(aus, c);
        }
    }
    aus += '"';
    return aus;
}

std::string schreiben(std::string_view text, std::size_t einzug, bool einzeilig) {
    const std::u32string t = zeichen::dekodieren(text);
    const std::string fort(einzug + 2, ' ');
    switch (form_waehlen(t, text, einzeilig)) {
    case Form::Schlicht: return std::string(text);
    case Form::Doppelt: return doppelt(t);
    case Form::Einfach: {
        std::string aus = "'";
        for (char32_t c : t) {
            if (c == '\'') {
                aus += "''";
                continue;
            }
            anhaengen(aus, c);
        }
        aus += '\'';
        return aus;
    }
    case Form::Literal: break;
    }
    std::string aus = "|";
    if (!t.empty() && (t.front() == ' ' || umbruch(t.front()))) aus += '2';
    if (t.back() != '\n') aus += '-';
    // Lines of the body; the final line feed (clip chomping) is the reader's, not content.
    std::u32string_view rest = t;
    if (rest.back() == '\n') rest.remove_suffix(1);
    std::size_t a = 0;
    for (;;) {
        const auto b = rest.find(U'\n', a);
        const auto zeile = rest.substr(a, b == std::u32string_view::npos ? std::u32string_view::npos : b - a);
        aus += '\n';
        if (!zeile.empty()) aus += fort + zeichen::kodieren(zeile);
        if (b == std::u32string_view::npos) break;
        a = b + 1;
    }
    return aus;
}

}  // namespace

std::optional<double> kernzahl(std::string_view t) {
    if (t == ".nan" || t == ".NaN" || t == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    std::string_view rest = t;
    bool negativ = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negativ = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest == ".inf" || rest == ".Inf" || rest == ".INF")
        return negativ ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    auto ziffer = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, vor = 0, nach = 0;
    while (i < rest.size() && ziffer(rest[i])) ++i, ++vor;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && ziffer(rest[i])) ++i, ++nach;
    }
    if (vor == 0 && nach == 0) return std::nullopt;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < rest.size() && ziffer(rest[i])) ++i, ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    if (i != rest.size()) return std::nullopt;
    static const locale_t c_ort = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string kopie(t);
    errno = 0;
    const double d = strtod_l(kopie.c_str(), nullptr, c_ort);
    if (errno == ERANGE && std::isinf(d)) return std::nullopt;  // beyond the range of a double
    return d;
}

bool ganzzahl64(std::string_view s) {
    std::size_t i = 0;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    if (i >= s.size()) return false;
    unsigned long long v = 0;
    const unsigned long long grenze = minus ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        const unsigned d = static_cast<unsigned>(s[i] - '0');
        if (v > (grenze - d) / 10) return false;
        v = v * 10 + d;
    }
    return true;
}

std::string skalar(std::string_view text, std::size_t einzug) { return schreiben(text, einzug, false); }

std::string skalar_einzeilig(std::string_view text) { return schreiben(text, 0, true); }

bool leer(std::string_view text) {
    std::size_t a = 0;
    while (a < text.size()) {
        auto b = text.find('\n', a);
        const bool letzte = b == std::string_view::npos;
        auto zeile = text.substr(a, letzte ? std::string_view::npos : b - a);
        if (!letzte && zeile.ends_with('\r')) zeile.remove_suffix(1);
        std::u32string z = zeichen::dekodieren(zeile);
        std::size_t v = 0, h = z.size();
        while (v < h && zeichen::leerraum(z[v])) ++v;
        while (h > v && zeichen::leerraum(z[h - 1])) --h;
        const std::u32string_view k(z.data() + v, h - v);
        if (!k.empty() && k.front() != '#' && k != U"---") return false;
        if (letzte) break;
        a = b + 1;
    }
    return true;
}

std::pair<std::size_t, std::size_t> zeile_bereich(std::string_view text, std::size_t zeile) {
    std::size_t start = 0, a = 0, nummer = 1;
    for (;;) {
        const auto b = text.find('\n', a);
        const auto teil = text.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
        std::size_t laenge = 0;
        for (char32_t c : zeichen::dekodieren(teil)) laenge += c > 0xFFFF ? 2 : 1;
        if (nummer >= zeile || b == std::string_view::npos) return {start, laenge};
        start += laenge + 1;
        a = b + 1;
        ++nummer;
    }
}

// ---- syntax check ---------------------------------------------------------------------------------

namespace {

using intern::Ereignis;
using intern::Typ;

constexpr std::size_t TIEFE_GRENZE = 128;

std::string stelle(const Ereignis& e) {
    if (e.zeile == 0 && e.spalte == 0) return {};
    return fmt::format(" at line {} column {}", e.zeile + 1, e.spalte + 1);
}

// The value a key stands for, so that "a" and 'a' collide while 1 and "1" do not.
std::string schluessel_wert(const Ereignis& e) {
    if (!e.implizit) return "s:" + e.text;
    const std::string& t = e.text;
    if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") return "n:";
    if (t == "true" || t == "True" || t == "TRUE") return "b:1";
    if (t == "false" || t == "False" || t == "FALSE") return "b:0";
    if (ganzzahl(t)) {
        // Normalise the number through its value where it fits 64 bits.
        char* ende = nullptr;
        const std::string ohne_plus = t[0] == '+' ? t.substr(1) : t;
        errno = 0;
        const long long v = std::strtoll(ohne_plus.c_str(), &ende, 0);
        if (errno == 0 && ende && *ende == 0 && ohne_plus.find_first_of("xob") == std::string::npos)
            return fmt::format("i:{}", v);
        return "i:" + t;
    }
    if (gleitzahl(t)) return fmt::format("f:{}", *kernzahl(t));
    return "s:" + t;
}

struct Anker {
    std::size_t tiefe = 0;       // nesting the node brings along, itself included
    std::uint64_t aufloesungen = 0;  // alias resolutions its expansion makes
};

// The hashes of a mapping's keys. A long mapping's go into blocks of a fixed size, which are put together only
// when it ends, each given back as soon as it is copied: a vector grown by doubling would hold three times the
// hashes while it moves them.
class Streuwerte {
public:
    void dazu(std::uint64_t h) {
        if (anfang_.size() < ANFANG) {
            anfang_.push_back(h);
            return;
        }
        if (bloecke_.empty() || frei_ == BLOCK) {
            bloecke_.push_back(std::make_unique<std::uint64_t[]>(BLOCK));
            frei_ = 0;
        }
        bloecke_.back()[frei_++] = h;
    }
    // Whether a hash came twice; empties the list.
    bool doppelt() {
        std::vector<std::uint64_t> alle = std::move(anfang_);
        if (!bloecke_.empty()) {
            alle.reserve(alle.size() + (bloecke_.size() - 1) * BLOCK + frei_);
            for (std::size_t b = 0; b < bloecke_.size(); ++b) {
                const std::size_t n = b + 1 == bloecke_.size() ? frei_ : BLOCK;
                alle.insert(alle.end(), bloecke_[b].get(), bloecke_[b].get() + n);
                bloecke_[b].reset();
            }
        }
        *this = Streuwerte();
        std::sort(alle.begin(), alle.end());
        return std::adjacent_find(alle.begin(), alle.end()) != alle.end();
    }
    bool empty() const { return anfang_.empty(); }

private:
    static constexpr std::size_t ANFANG = 4096;
    static constexpr std::size_t BLOCK = 65536;
    std::vector<std::uint64_t> anfang_;
    std::vector<std::unique_ptr<std::uint64_t[]>> bloecke_;
    std::size_t frei_ = 0;
};

struct Rahmen {
    bool abbildung = false;
    std::string anker;
    std::string pfad;
    std::size_t tiefe = 1;
    std::uint64_t aufloesungen = 0;
    std::set<std::string> schluessel;  // the exact check's
    Streuwerte streuwerte;  // the quick check's: 8 bytes a key instead of a string and a tree node
    bool schluessel_erwartet = true;
    std::string letzter_schluessel;
    std::size_t index = 0;
};

// The check of one document, fed its events one after the other (a large text's events all at once would
// take many times its size). The repetition limit is a hundred resolutions per event of the document, known at
// its end: an alias that may pass it is noted with its place until then.
//
// Quick, it keeps a hash of each key of the open mappings and looks for a repeated one when a mapping ends
// (`verdacht`): a mapping of a million keys held as strings in a tree would take twice the text's size. A
// repeated hash is a repeated key or, very rarely, two keys that share one: the exact check, which keeps the
// keys themselves, then decides.
class Dokumentpruefung {
public:
    explicit Dokumentpruefung(bool genau) : genau_(genau) {}
    bool verdacht() const { return verdacht_; }
    void schritt(const Ereignis& e) {
        ++anzahl_;
        if (!fehler_) fehler_ = pruefen(e);
    }
    // The first finding, in the order of the events.
    std::optional<Fehler> ende() const {
        const std::uint64_t grenze = 100 * anzahl_;
        for (const Wiederholung& w : wiederholungen_)
            if (w.gesamt > grenze)
                return Fehler{w.zeile + 1, fmt::format("repetition limit exceeded{}", w.stelle)};
        return fehler_;
    }

private:
    struct Wiederholung {
        std::uint64_t gesamt;
        std::size_t zeile;
        std::string stelle;
    };
    bool genau_;
    bool verdacht_ = false;
    std::uint64_t anzahl_ = 0;
    std::optional<Fehler> fehler_;
    std::vector<Wiederholung> wiederholungen_;
    std::uint64_t gesamt = 0;
    std::map<std::string, Anker> anker;
    std::vector<Rahmen> stapel;

    std::string kind_pfad() const {
        if (stapel.empty()) return {};
        const Rahmen& r = stapel.back();
        if (r.abbildung) return r.pfad.empty() ? r.letzter_schluessel : r.pfad + "." + r.letzter_schluessel;
        return fmt::format("{}[{}]", r.pfad, r.index);
    }
    // A finished child node of the top frame (or of the document).
    std::optional<Fehler> fertig(const Ereignis& e, std::size_t tiefe, std::uint64_t aufl, bool skalar_schluessel) {
        if (stapel.empty()) return std::nullopt;
        Rahmen& r = stapel.back();
        r.tiefe = std::max(r.tiefe, tiefe + 1);
        r.aufloesungen += aufl;
        if (!r.abbildung) {
            ++r.index;
            return std::nullopt;
        }
        if (r.schluessel_erwartet) {
            r.schluessel_erwartet = false;
            r.letzter_schluessel = skalar_schluessel ? e.text : std::string("?");
            if (skalar_schluessel && !genau_) {
                r.streuwerte.dazu(std::hash<std::string>{}(schluessel_wert(e)));
            } else if (skalar_schluessel && !r.schluessel.insert(schluessel_wert(e)).second) {
                const std::string vorn = r.pfad.empty() ? std::string{} : r.pfad + ": ";
                return Fehler{e.zeile + 1,
                              fmt::format("{}duplicate entry with key \"{}\"{}", vorn, e.text, stelle(e))};
            }
        } else {
            r.schluessel_erwartet = true;
        }
        return std::nullopt;
    }

    std::optional<Fehler> pruefen(const Ereignis& e) {
        switch (e.typ) {
        case Typ::Skalar: {
            if (!e.anker.empty()) anker[e.anker] = Anker{0, 0};
            if (auto f = fertig(e, 0, 0, true)) return f;
            break;
        }
        case Typ::Alias: {
            auto it = anker.find(e.anker);
            if (it == anker.end()) return Fehler{e.zeile + 1, fmt::format("unknown anchor{}", stelle(e))};
            gesamt += 1 + it->second.aufloesungen;
            // Within the limit however many events follow.
            if (gesamt > 100 * anzahl_) wiederholungen_.push_back({gesamt, e.zeile, stelle(e)});
            if (stapel.size() + it->second.tiefe > TIEFE_GRENZE)
                return Fehler{e.zeile + 1, fmt::format("recursion limit exceeded{}", stelle(e))};
            Ereignis als_schluessel = e;
            if (auto f = fertig(als_schluessel, it->second.tiefe, 1 + it->second.aufloesungen, false)) return f;
            break;
        }
        case Typ::ListeStart:
        case Typ::AbbStart: {
            if (stapel.size() + 1 > TIEFE_GRENZE)
                return Fehler{e.zeile + 1, fmt::format("recursion limit exceeded{}", stelle(e))};
            Rahmen r;
            r.abbildung = e.typ == Typ::AbbStart;
            r.anker = e.anker;
            r.pfad = kind_pfad();
            stapel.push_back(std::move(r));
            break;
        }
        case Typ::ListeEnde:
        case Typ::AbbEnde: {
            Rahmen r = std::move(stapel.back());
            stapel.pop_back();
            if (!r.streuwerte.empty() && r.streuwerte.doppelt()) verdacht_ = true;
            if (!r.anker.empty()) anker[r.anker] = Anker{r.tiefe, r.aufloesungen};
            if (auto f = fertig(e, r.tiefe, r.aufloesungen, false)) return f;
            break;
        }
        default: break;
        }
        return std::nullopt;
    }
};

}  // namespace

namespace {

// With `genau` false, nothing when the quick check cannot decide: a repeated hash, or a finding of a document's
// check (the exact check gives the first finding in the order of the text, which a repeated key may be).
std::optional<std::optional<Fehler>> pruefen_mit(std::span<const std::string_view> teile, bool genau) {
    intern::Ereignisleser l(teile, TIEFE_GRENZE);
    // Only documents that end are checked: one cut off by a parse error or the nesting limit is not.
    std::optional<Dokumentpruefung> dok;
    bool verdacht = false;
    while (const Ereignis* e = l.naechstes()) {
        if (e->typ == Typ::DokStart) {
            dok.emplace(genau);
        } else if (e->typ == Typ::DokEnde) {
            if (dok) {
                auto f = dok->ende();
                if (!genau && (f || dok->verdacht())) return std::nullopt;
                if (f) return f;
            }
            dok.reset();
        } else if (dok) {
            dok->schritt(*e);
            verdacht = verdacht || dok->verdacht();
        }
    }
    std::optional<Fehler> f;
    if (l.zu_tief())
        f = Fehler{l.zu_tief()->zeile + 1, fmt::format("recursion limit exceeded{}", stelle(*l.zu_tief()))};
    else
        f = l.fehler();
    // A finding of the parser after documents that passed is the exact check's too, unless a key repeated.
    if (!genau && verdacht) return std::nullopt;
    return f;
}

}  // namespace

std::optional<Fehler> pruefen(std::string_view text) { return pruefen(std::span<const std::string_view>(&text, 1)); }

std::optional<Fehler> pruefen(std::span<const std::string_view> teile) {
    if (auto f = pruefen_mit(teile, false)) return *f;
    return *pruefen_mit(teile, true);
}

}  // namespace yaml
