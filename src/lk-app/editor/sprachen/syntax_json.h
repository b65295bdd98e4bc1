#pragma once
// Internals of the grammar languages (only for syntax*.cpp and their tests): the JSON reader of
// TextMate grammars.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::sprachen::syntax::modell {

// A read-only JSON tree over a grammar's text, built in one pass: the values in one array in document
// order, each with its key (inside an object), its first child and its next sibling; strings are views
// of the text, unescaped in place. The C++ grammar and those it embeds are well over a megabyte of
// JSON, and a general document with a map per object cost as much as colouring a few thousand lines.
class JsonBaum {
    struct Knoten;

public:
    enum class Typ : std::uint8_t { Null, Bool, Zahl, Text, Liste, Objekt };

    // A value of the tree (a cheap handle).
    class Wert {
    public:
        Wert(const JsonBaum& b, std::uint32_t i) : b_(&b), i_(i) {}
        bool objekt() const { return k().typ == Typ::Objekt; }
        bool liste() const { return k().typ == Typ::Liste; }
        bool ist_text() const { return k().typ == Typ::Text; }
        bool ist_bool() const { return k().typ == Typ::Bool; }
        bool ist_zahl() const { return k().typ == Typ::Zahl; }
        bool wahr() const { return k().wahr; }
        double zahl() const { return k().zahl; }
        std::string_view text() const { return k().text; }
        bool leer() const { return k().erstes == 0; }
        // A member of an object (of several with the same key the last, as JSON readers do).
        std::optional<Wert> feld(std::string_view schluessel) const {
            if (!objekt()) return std::nullopt;
            for (std::uint32_t c = k().erstes; c != 0; c = b_->knoten_[c].naechstes)
                if (!b_->knoten_[c].verdeckt && b_->knoten_[c].schluessel == schluessel) return Wert(*b_, c);
            return std::nullopt;
        }
        // The items of a list or the members of an object, with their keys.
        template <class F>
        void jedes(F&& f) const {
            for (std::uint32_t c = k().erstes; c != 0; c = b_->knoten_[c].naechstes)
                if (!b_->knoten_[c].verdeckt) f(b_->knoten_[c].schluessel, Wert(*b_, c));
        }

    private:
        const Knoten& k() const { return b_->knoten_[i_]; }
        const JsonBaum* b_;
        std::uint32_t i_;
    };

    // Nothing for text that is not one JSON value. The tree stays where it was built: its strings are
    // views of its own text, and moving a short text (kept inside the string object) would leave them
    // pointing at the old place.
    static std::unique_ptr<const JsonBaum> lesen(std::string text) {
        std::unique_ptr<JsonBaum> b(new JsonBaum(std::move(text)));
        b->knoten_.reserve(b->text_.size() / 16 + 1);
        b->knoten_.emplace_back();  // index 0 stands for "none"
        b->weiss();
        if (!b->wert(0) || (b->weiss(), b->p_ != b->text_.size())) return nullptr;
        return b;
    }
    JsonBaum(const JsonBaum&) = delete;
    JsonBaum& operator=(const JsonBaum&) = delete;

    Wert wurzel() const { return Wert(*this, 1); }

private:
    explicit JsonBaum(std::string text) : text_(std::move(text)) {}

    struct Knoten {
        Typ typ = Typ::Null;
        bool wahr = false;
        bool verdeckt = false;  // a key that its object gives again later
        double zahl = 0;
        std::string_view schluessel;
        std::string_view text;
        std::uint32_t erstes = 0;
        std::uint32_t naechstes = 0;
    };

    static constexpr int TIEFE = 1000;

    void weiss() {
        while (p_ < text_.size() && (text_[p_] == ' ' || text_[p_] == '\n' || text_[p_] == '\r' || text_[p_] == '\t'))
            ++p_;
    }

    bool wort(std::string_view w) {
        if (std::string_view(text_).substr(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool vier_hex(std::uint32_t& cp) {
        if (p_ + 4 > text_.size()) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(text_[p_++]);
            if (h < 0) return false;
            cp = cp * 16 + static_cast<std::uint32_t>(h);
        }
        return true;
    }

    // A string at p_ (after its quote), unescaped into the text where it stands.
    bool zeichenkette(std::string_view& aus) {
        const std::size_t anfang = p_;
        std::size_t w = p_;
        while (true) {
            if (p_ >= text_.size()) return false;
            const char c = text_[p_];
            if (c == '"') break;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                text_[w++] = c;
                ++p_;
                continue;
            }
            if (++p_ >= text_.size()) return false;
            const char e = text_[p_++];
            switch (e) {
                case '"': text_[w++] = '"'; break;
                case '\\': text_[w++] = '\\'; break;
                case '/': text_[w++] = '/'; break;
                case 'b': text_[w++] = '\b'; break;
                case 'f': text_[w++] = '\f'; break;
                case 'n': text_[w++] = '\n'; break;
                case 'r': text_[w++] = '\r'; break;
                case 't': text_[w++] = '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!vier_hex(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && p_ + 1 < text_.size() && text_[p_] == '\\' && text_[p_ + 1] == 'u') {
                        const std::size_t zurueck = p_;
                        p_ += 2;
                        std::uint32_t lo = 0;
                        if (!vier_hex(lo)) return false;
                        if (lo >= 0xDC00 && lo < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        else p_ = zurueck;
                    }
                    if (cp >= 0xD800 && cp < 0xE000) return false;  // a lone surrogate
                    if (cp < 0x80) {
                        text_[w++] = static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        text_[w++] = static_cast<char>(0xC0 | (cp >> 6));
                        text_[w++] = static_cast<char>(0x80 | (cp & 0x3F));
                    } else if (cp < 0x10000) {
                        text_[w++] = static_cast<char>(0xE0 | (cp >> 12));
                        text_[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        text_[w++] = static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        text_[w++] = static_cast<char>(0xF0 | (cp >> 18));
                        text_[w++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                        text_[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        text_[w++] = static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: return false;
            }
        }
        ++p_;  // the closing quote
        aus = std::string_view(text_).substr(anfang, w - anfang);
        return true;
    }

    bool zahl(double& aus) {
        const std::size_t anfang = p_;
        if (p_ < text_.size() && text_[p_] == '-') ++p_;
        auto ziffern = [&] {
            const std::size_t a = p_;
            while (p_ < text_.size() && text_[p_] >= '0' && text_[p_] <= '9') ++p_;
            return p_ - a;
        };
        const std::size_t ganz = ziffern();
        if (ganz == 0 || (ganz > 1 && text_[p_ - ganz] == '0')) return false;
        if (p_ < text_.size() && text_[p_] == '.') {
            ++p_;
            if (ziffern() == 0) return false;
        }
        if (p_ < text_.size() && (text_[p_] == 'e' || text_[p_] == 'E')) {
            ++p_;
            if (p_ < text_.size() && (text_[p_] == '+' || text_[p_] == '-')) ++p_;
            if (ziffern() == 0) return false;
        }
        const auto r = std::from_chars(text_.data() + anfang, text_.data() + p_, aus);
        return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
    }

    // The value at p_ as a new node; `tiefe` bounds the nesting.
    bool wert(int tiefe, std::string_view schluessel = {}) {
        if (tiefe > TIEFE || p_ >= text_.size()) return false;
        const auto i = static_cast<std::uint32_t>(knoten_.size());
        knoten_.emplace_back();
        knoten_[i].schluessel = schluessel;
        const char c = text_[p_];
        if (c == '{' || c == '[') {
            const bool objekt = c == '{';
            knoten_[i].typ = objekt ? Typ::Objekt : Typ::Liste;
            ++p_;
            weiss();
            std::uint32_t letztes = 0;
            if (p_ < text_.size() && text_[p_] == (objekt ? '}' : ']')) {
                ++p_;
                return true;
            }
            while (true) {
                std::string_view k;
                if (objekt) {
                    if (p_ >= text_.size() || text_[p_] != '"') return false;
                    ++p_;
                    if (!zeichenkette(k)) return false;
                    weiss();
                    if (p_ >= text_.size() || text_[p_] != ':') return false;
                    ++p_;
                    weiss();
                }
                const auto kind = static_cast<std::uint32_t>(knoten_.size());
                if (!wert(tiefe + 1, k)) return false;
                if (letztes == 0) knoten_[i].erstes = kind;
                else knoten_[letztes].naechstes = kind;
                letztes = kind;
                weiss();
                if (p_ >= text_.size()) return false;
                if (text_[p_] == ',') {
                    ++p_;
                    weiss();
                    continue;
                }
                if (text_[p_] != (objekt ? '}' : ']')) return false;
                ++p_;
                break;
            }
            if (objekt) verdecken(i);
            return true;
        }
        if (c == '"') {
            ++p_;
            knoten_[i].typ = Typ::Text;
            return zeichenkette(knoten_[i].text);
        }
        if (wort("true")) {
            knoten_[i].typ = Typ::Bool;
            knoten_[i].wahr = true;
            return true;
        }
        if (wort("false")) {
            knoten_[i].typ = Typ::Bool;
            return true;
        }
        if (wort("null")) return true;
        knoten_[i].typ = Typ::Zahl;
        return zahl(knoten_[i].zahl);
    }

    // Marks the members whose key comes again later in the object.
    void verdecken(std::uint32_t objekt) {
        std::vector<std::uint32_t> glieder;
        for (std::uint32_t c = knoten_[objekt].erstes; c != 0; c = knoten_[c].naechstes) glieder.push_back(c);
        if (glieder.size() <= 16) {
            for (std::size_t a = 0; a < glieder.size(); ++a)
                for (std::size_t b = a + 1; b < glieder.size(); ++b)
                    if (knoten_[glieder[a]].schluessel == knoten_[glieder[b]].schluessel) {
                        knoten_[glieder[a]].verdeckt = true;
                        break;
                    }
            return;
        }
        // Stable by position, so that of equal keys the last stays visible.
        std::ranges::stable_sort(glieder, {}, [&](std::uint32_t c) { return knoten_[c].schluessel; });
        for (std::size_t j = 0; j + 1 < glieder.size(); ++j)
            if (knoten_[glieder[j]].schluessel == knoten_[glieder[j + 1]].schluessel) knoten_[glieder[j]].verdeckt = true;
    }

    std::string text_;
    std::size_t p_ = 0;
    std::vector<Knoten> knoten_;
};

}  // namespace editor::sprachen::syntax::modell
