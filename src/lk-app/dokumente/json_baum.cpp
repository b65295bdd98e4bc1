// Reading JSON into the document tree, and the rendering of new values for the JSON edits.
//
// The reader walks the UTF-8 bytes and counts characters as it goes, so that node positions are
// character indexes without a decoded copy of the text; a character counts as the document tables
// count it (an invalid byte is one character).
#include "lk-app/dokumente/json_baum.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/stapel.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "lk-vfs/lib.h"

namespace json_baum {

using yaml_baum::Art;
using yaml_baum::Eintrag;
using yaml_baum::Knoten;
using yaml_baum::Stapel;
using yaml_baum::Stil;

namespace {

bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool ascii_buchstabe(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An RFC 8259 number that a double can hold (underflow to zero is accepted, overflow is not).
bool json_zahl(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n) return false;
    const std::size_t ganz_ab = i;
    if (s[i] == '0') {
        ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < n && ziffer(s[i])) ++i;
    } else {
        return false;
    }
    const std::size_t ganz = i - ganz_ab;
    if (i < n && s[i] == '.') {
        ++i;
        const std::size_t a = i;
        while (i < n && ziffer(s[i])) ++i;
        if (i == a) return false;
    }
    bool exponent = false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t a = i;
        while (i < n && ziffer(s[i])) ++i;
        if (i == a) return false;
    }
    if (i != n) return false;
    if (!exponent && ganz < 300) return true;
    return yaml::kernzahl(s).has_value();
}

std::size_t hex(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::size_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::size_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::size_t>(c - 'A' + 10);
    return 16;
}

std::optional<char32_t> vier_hex(std::string_view s, std::size_t i) {
    if (i + 4 > s.size()) return std::nullopt;
    char32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t h = hex(s[i + k]);
        if (h > 15) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(h);
    }
    return v;
}

// Reads values into nodes (bauen) or only checks them (nicht bauen): the same code, so that bytes left for
// later were checked exactly as building them checks them, and building them later cannot fail.
//
// When reading a document may leave things for later, an object below the root whose bytes are worth it
// (see spaeter) is only checked and kept as its bytes, to be built whole on first use
// (Reihe::teilbaum_aufschieben); nothing inside it is left for later on its own.
class Leser {
public:
    Leser(std::string_view t, yaml_baum::Textanker* anker, bool spaeter = false, std::size_t zeichen = 0)
        : t_(t), anker_(anker), z_(zeichen), spaeter_(spaeter) {}

    std::optional<Lesefehler> fehler;

    bool am_ende() const { return b_ >= t_.size(); }

    // Text after the root value.
    Lesefehler rest() {
        melden("nach dem Ende des Werts folgt noch etwas", b_);
        return *fehler;
    }

    void leer() {
        const std::size_t n = t_.size();
        while (b_ < n) {
            const auto c = static_cast<unsigned char>(t_[b_]);
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
                ++b_, ++z_;
                continue;
            }
            if (c >= 0x80) {
                const auto zeichen = lk_vfs::utf8_zeichen_bei(t_, b_);
                if (!zeichen.gueltig || !lk_vfs::leerraum(zeichen.wert)) return;
                b_ += zeichen.laenge, ++z_;
                continue;
            }
            if (c != '/' || b_ + 1 >= n) return;
            if (t_[b_ + 1] == '*') {
                b_ += 2, z_ += 2;
                while (b_ < n && !(t_[b_] == '*' && b_ + 1 < n && t_[b_ + 1] == '/')) weiter();
                if (b_ < n) b_ += 2, z_ += 2;
                continue;
            }
            if (t_[b_ + 1] == '/') {
                while (b_ < n && t_[b_] != '\n') weiter();
                continue;
            }
            return;
        }
    }

    // One value at depth `tiefe` into `k` (not touched when not building); false after an error (in
    // `fehler`) or, when only checking, once the check has passed `grenze_` (then without an error).
    template <bool bauen>
    bool wert(Knoten& k, std::size_t tiefe) {
        if (tiefe > yaml_baum::TIEFE_GRENZE) return melden("zu tief verschachtelt", b_);
        if (am_ende()) return melden("Wert erwartet, die Datei endet", t_.size());
        if constexpr (!bauen) {
            if (b_ > grenze_) return false;
        }
        if constexpr (bauen) k.start = static_cast<std::uint32_t>(z_);
        const char c = t_[b_];
        if (c == '"') {
            if constexpr (bauen) {
                k.art = Art::Skalar;
                k.stil = Stil::Doppelt;
            }
            if (!zeichenkette<bauen>(k.text)) return false;
        } else if (c == '[') {
            if constexpr (bauen) k.art = Art::Liste;
            else ++abschnitte_;
            ++b_, ++z_;
            leer();
            if (!am_ende() && t_[b_] == ']') {
                ++b_, ++z_;
            } else {
                const std::size_t basis = knoten_.size();
                for (;;) {
                    leer();
                    Knoten* glied = &k;
                    if constexpr (bauen) glied = &knoten_.neu();
                    if (!wert<bauen>(*glied, tiefe + 1)) return false;
                    leer();
                    if (!am_ende() && t_[b_] == ',') {
                        ++b_, ++z_;
                        continue;
                    }
                    if (!am_ende() && t_[b_] == ']') {
                        ++b_, ++z_;
                        if constexpr (bauen) knoten_.abgeben(basis, k.elemente);
                        break;
                    }
                    return melden("„,“ oder „]“ erwartet", b_);
                }
            }
        } else if (c == '{') {
            if constexpr (bauen) {
                if (spaeter_ && tiefe > 0 && spaeter(k, tiefe)) return true;
                if (fehler) return false;
                k.art = Art::Abbildung;
            } else {
                ++abschnitte_;
            }
            ++b_, ++z_;
            leer();
            if (!am_ende() && t_[b_] == '}') {
                ++b_, ++z_;
            } else {
                const std::size_t basis = eintraege_.size();
                for (;;) {
                    if (am_ende() || t_[b_] != '"') return melden("Schlüssel in Anführungszeichen erwartet", b_);
                    // The entry stays in place while its value is read (the stack's blocks never move).
                    Knoten* wert_ziel = &k;
                    if constexpr (bauen) {
                        Eintrag& e = eintraege_.neu();
                        e.schluessel_start = static_cast<std::uint32_t>(z_);
                        if (!zeichenkette<true>(e.schluessel)) return false;
                        e.schluessel_ende = static_cast<std::uint32_t>(z_);
                        wert_ziel = &e.wert;
                    } else if (!zeichenkette<false>(k.text)) {
                        return false;
                    }
                    leer();
                    if (am_ende() || t_[b_] != ':') return melden("„:“ erwartet", b_);
                    ++b_, ++z_;
                    leer();
                    if (!wert<bauen>(*wert_ziel, tiefe + 1)) return false;
                    leer();
                    if (!am_ende() && t_[b_] == ',') {
                        ++b_, ++z_;
                        leer();
                        continue;
                    }
                    if (!am_ende() && t_[b_] == '}') {
                        ++b_, ++z_;
                        if constexpr (bauen) eintraege_.abgeben(basis, k.eintraege);
                        break;
                    }
                    return melden("„,“ oder „}“ erwartet", b_);
                }
            }
        } else if (c == '-' || ziffer(c) || ascii_buchstabe(c)) {
            const std::size_t a = b_;
            while (b_ < t_.size() && (ziffer(t_[b_]) || ascii_buchstabe(t_[b_]) || t_[b_] == '+' || t_[b_] == '-' ||
                                      t_[b_] == '.'))
                ++b_;
            const std::string_view token = t_.substr(a, b_ - a);
            z_ += token.size();
            if (token != "true" && token != "false" && token != "null" && !json_zahl(token))
                return melden(fmt::format("unbekannter Wert „{}“", token), a);
            if constexpr (bauen) {
                k.art = Art::Skalar;
                k.stil = Stil::Schlicht;
                k.text = yaml_baum::Knotentext(token, anker_);
            }
        } else {
            const auto zeichen = lk_vfs::utf8_zeichen_bei(t_, b_);
            std::string anzeige;
            lk_vfs::utf8_anhaengen(anzeige, zeichen.wert);
            return melden(fmt::format("unerwartetes Zeichen „{}“", anzeige), b_);
        }
        if constexpr (bauen) k.ende = static_cast<std::uint32_t>(z_);
        return true;
    }

private:
    std::string_view t_;
    yaml_baum::Textanker* anker_;
    std::size_t b_ = 0;  // byte offset
    std::size_t z_ = 0;  // character index of the same place
    // Whether objects below the root may be left for later.
    bool spaeter_;
    // While only checking: the objects and arrays met, and the byte offset past which the check stops.
    std::uint32_t abschnitte_ = 0;
    std::size_t grenze_ = 0;
    // The members of the open arrays and objects: a collection's own storage is allocated once, at its
    // exact size, when it closes.
    Stapel<Knoten> knoten_;
    Stapel<Eintrag> eintraege_;
    // What objects left for later keep.
    yaml_baum::Ablage ablage_;

    // An object is left for later when it holds an array or object or spans at least KLEINST bytes: below
    // that its entries take a few hundred bytes, less than what its first use costs (a lock, a reader, a
    // second pass over the bytes) is worth. Not beyond GROESST bytes: its first use builds it whole, on
    // whatever thread touches it, and should stay short; the objects inside it are left for later instead.
    static constexpr std::size_t KLEINST = 256;
    static constexpr std::size_t GROESST = 256 * 1024;

    // The object at the current place, at depth `tiefe`, checked and left for later in `k` when it is
    // worth it (true). Otherwise the place is where it was, and `fehler` holds the error the check met.
    bool spaeter(Knoten& k, std::size_t tiefe) {
        const std::size_t b = b_;
        const std::size_t z = z_;
        abschnitte_ = 0;
        grenze_ = b + GROESST;
        Knoten unberuehrt;
        if (wert<false>(unberuehrt, tiefe)) {
            const std::size_t laenge = b_ - b;
            // The object itself was counted.
            const std::uint32_t darunter = abschnitte_ - 1;
            if (darunter > 0 || laenge >= KLEINST) {
                k.art = Art::Abbildung;
                k.start = static_cast<std::uint32_t>(z);
                k.ende = static_cast<std::uint32_t>(z_);
                k.eintraege.teilbaum_aufschieben(t_.substr(b, laenge), static_cast<std::uint32_t>(z),
                                                 static_cast<std::uint32_t>(tiefe), ablage_, anker_,
                                                 yaml_baum::Format::Json, darunter);
                return true;
            }
        }
        if (fehler) return false;
        b_ = b;
        z_ = z;
        return false;
    }

    void weiter() {
        const auto c = static_cast<unsigned char>(t_[b_]);
        b_ += c < 0x80 ? 1 : yaml::zeichen::laenge(t_, b_);
        ++z_;
    }

    bool melden(std::string meldung, std::size_t byte) {
        const auto bis = t_.substr(0, std::min(byte, t_.size()));
        const std::size_t zeile = 1 + static_cast<std::size_t>(std::count(bis.begin(), bis.end(), '\n'));
        fehler = Lesefehler{zeile, fmt::format("Zeile {}: {}", zeile, meldung)};
        return false;
    }

    // The string literal whose opening quote is at the current place (its value into `aus` when building).
    template <bool bauen>
    bool zeichenkette(yaml_baum::Knotentext& aus) {
        const std::size_t a = b_;
        const std::size_t n = t_.size();
        std::size_t i = a + 1;
        std::size_t zeichen = 1;
        // Without escapes, control characters and invalid UTF-8 the literal's bytes are its value.
        bool einfach = true;
        for (;;) {
            if (i >= n) return melden("Zeichenkette ohne Ende", n);
            const auto c = static_cast<unsigned char>(t_[i]);
            if (c == '"') break;
            if (c == '\n') return melden("Zeichenkette ohne Ende", i);
            if (c == '\\') {
                einfach = false;
                ++i, ++zeichen;
                if (i >= n) return melden("Zeichenkette ohne Ende", n);
            } else if (c < 0x20) {
                einfach = false;
            }
            const auto d = static_cast<unsigned char>(t_[i]);
            if (d >= 0x80) {
                // A lead byte counts as one character of one byte exactly when it starts no valid sequence.
                const std::size_t l = yaml::zeichen::laenge(t_, i);
                if (l == 1) einfach = false;
                i += l;
            } else {
                ++i;
            }
            ++zeichen;
        }
        b_ = i + 1;
        z_ += zeichen + 1;
        if (einfach) {
            if constexpr (bauen) aus = yaml_baum::Knotentext(t_.substr(a + 1, i - a - 1), anker_);
            return true;
        }
        auto text = json_baum::zeichenkette(t_.substr(a, i + 1 - a));
        if (!text) return melden(fmt::format("ungültige Zeichenkette ({})", text.error()), b_);
        if constexpr (bauen) aus = std::move(*text);
        return true;
    }
};

void maskiert_anhaengen(std::string& aus, std::string_view s) {
    aus += '"';
    for (char c : s) {
        switch (c) {
        case '"': aus += "\\\""; break;
        case '\\': aus += "\\\\"; break;
        case '\b': aus += "\\b"; break;
        case '\t': aus += "\\t"; break;
        case '\n': aus += "\\n"; break;
        case '\f': aus += "\\f"; break;
        case '\r': aus += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) aus += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            else aus += c;
        }
    }
    aus += '"';
}

void darstellen_in(std::string& aus, const nlohmann::ordered_json& w, const std::string& einzug, std::string_view einheit) {
    if (w.is_string()) {
        maskiert_anhaengen(aus, w.get_ref<const std::string&>());
    } else if (w.is_array() || w.is_object()) {
        const bool liste = w.is_array();
        if (w.empty()) {
            aus += liste ? "[]" : "{}";
            return;
        }
        aus += liste ? '[' : '{';
        const std::string innen = einzug + std::string(einheit);
        bool erstes = true;
        for (auto it = w.begin(); it != w.end(); ++it) {
            if (!erstes) aus += ',';
            erstes = false;
            aus += '\n';
            aus += innen;
            if (!liste) {
                maskiert_anhaengen(aus, it.key());
                aus += ": ";
            }
            darstellen_in(aus, it.value(), innen, einheit);
        }
        aus += '\n';
        aus += einzug;
        aus += liste ? ']' : '}';
    } else {
        aus += w.dump();
    }
}

}  // namespace

std::expected<std::string, std::string> zeichenkette(std::string_view literal) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::unexpected("kein Literal");
    const std::string_view s = literal.substr(1, literal.size() - 2);
    std::string aus;
    aus.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') return std::unexpected("Anführungszeichen ohne Escape");
        if (c == '\\') {
            if (i + 1 >= s.size()) return std::unexpected("Escape am Ende");
            const char e = s[i + 1];
            switch (e) {
            case '"': aus += '"'; break;
            case '\\': aus += '\\'; break;
            case '/': aus += '/'; break;
            case 'b': aus += '\b'; break;
            case 'f': aus += '\f'; break;
            case 'n': aus += '\n'; break;
            case 'r': aus += '\r'; break;
            case 't': aus += '\t'; break;
            case 'u': {
                const auto v = vier_hex(s, i + 2);
                if (!v) return std::unexpected("„\\u“ ohne vier Hexziffern");
                char32_t zeichen = *v;
                i += 6;
                if (zeichen >= 0xDC00 && zeichen <= 0xDFFF)
                    return std::unexpected(fmt::format("einzelnes Surrogat \\u{:04x}", static_cast<unsigned>(zeichen)));
                if (zeichen >= 0xD800 && zeichen <= 0xDBFF) {
                    const auto tief = (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') ? vier_hex(s, i + 2)
                                                                                           : std::nullopt;
                    if (!tief || *tief < 0xDC00 || *tief > 0xDFFF)
                        return std::unexpected(fmt::format("einzelnes Surrogat \\u{:04x}", static_cast<unsigned>(zeichen)));
                    zeichen = 0x10000 + ((zeichen - 0xD800) << 10) + (*tief - 0xDC00);
                    i += 6;
                }
                lk_vfs::utf8_anhaengen(aus, zeichen);
                continue;
            }
            default: {
                const auto z = lk_vfs::utf8_zeichen_bei(s, i + 1);
                std::string anzeige;
                lk_vfs::utf8_anhaengen(anzeige, z.wert);
                return std::unexpected(fmt::format("unbekanntes Escape „\\{}“", anzeige));
            }
            }
            i += 2;
            continue;
        }
        if (c < 0x20) return std::unexpected(fmt::format("Steuerzeichen U+{:04X} ohne Escape", static_cast<unsigned>(c)));
        if (c < 0x80) {
            aus += static_cast<char>(c);
            ++i;
            continue;
        }
        const auto z = lk_vfs::utf8_zeichen_bei(s, i);
        if (!z.gueltig) return std::unexpected("kein gültiges UTF-8");
        aus.append(s.substr(i, z.laenge));
        i += z.laenge;
    }
    return aus;
}

std::expected<std::optional<Knoten>, Lesefehler> lesen(std::string_view text, yaml_baum::Textanker* anker,
                                                                   bool alles_bauen) {
    if (text.size() > yaml_baum::GROESSE_GRENZE) return std::unexpected(Lesefehler{1, std::string(yaml_baum::ZU_GROSS)});
    Leser l(text, anker, !alles_bauen);
    l.leer();
    if (l.am_ende()) return std::optional<Knoten>{};
    Knoten k;
    if (!l.wert<true>(k, 0)) return std::unexpected(*l.fehler);
    l.leer();
    if (!l.am_ende()) return std::unexpected(l.rest());
    return std::optional<Knoten>{std::move(k)};
}

void teilbaum_bauen(std::string_view roh, std::uint32_t basis, std::uint32_t tiefe,
                    yaml_baum::Reihe<yaml_baum::Eintrag>& ziel, yaml_baum::Textanker* anker) {
    Leser l(roh, anker, false, basis);
    Knoten k;
    // The bytes read without error before; should they not, the object stays empty.
    if (l.wert<true>(k, tiefe)) ziel = std::move(k.eintraege);
}

std::string darstellen(const nlohmann::ordered_json& wert, std::string_view basis, std::string_view einheit) {
    std::string roh;
    try {
        darstellen_in(roh, wert, std::string(), einheit);
    } catch (const nlohmann::json::exception&) {
        roh = "null";
    }
    std::string aus;
    aus.reserve(roh.size());
    for (char c : roh) {
        aus += c;
        if (c == '\n') aus += basis;
    }
    return aus;
}

std::optional<nlohmann::ordered_json> als_wert(const Knoten& k) {
    switch (k.art) {
    case Art::Null: return nlohmann::ordered_json(nullptr);
    case Art::Skalar: {
        if (k.stil != Stil::Schlicht) return nlohmann::ordered_json(k.text);
        auto w = nlohmann::ordered_json::parse(k.text, nullptr, false);
        if (w.is_discarded()) return std::nullopt;
        return w;
    }
    case Art::Liste: {
        auto aus = nlohmann::ordered_json::array();
        for (const auto& e : k.elemente) {
            auto w = als_wert(e);
            if (!w) return std::nullopt;
            aus.push_back(std::move(*w));
        }
        return aus;
    }
    case Art::Abbildung: {
        auto aus = nlohmann::ordered_json::object();
        for (const auto& e : k.eintraege) {
            auto w = als_wert(e.wert);
            if (!w) return std::nullopt;
            aus[e.schluessel] = std::move(*w);
        }
        return aus;
    }
    }
    return std::nullopt;
}

}  // namespace json_baum
