// The literal pieces a regex cannot match without: a line that holds none of them needs no search at all.
// Most lines lack the keywords that large grammar patterns are built around, and a search that has to
// fail at every position of a line costs far more than looking for a few words. The reading is
// conservative: whatever it does not understand requires nothing, so a pattern is only ever skipped
// where it cannot match.
#include <algorithm>

#include "lk-app/editor/sprachen/syntax_modell.h"

namespace editor::sprachen::syntax::modell {

namespace {

// Pieces of which one must occur; nullopt: nothing is known.
using Bedarf = std::optional<std::vector<std::string>>;

// Whether `a` narrows more than `b`: a longer shortest piece, then fewer pieces.
bool besser(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    auto kuerzestes = [](const std::vector<std::string>& v) {
        std::size_t n = SIZE_MAX;
        for (const auto& s : v) n = std::min(n, s.size());
        return n;
    };
    const std::size_t ka = kuerzestes(a), kb = kuerzestes(b);
    return ka != kb ? ka > kb : a.size() < b.size();
}

void utf8_anhaengen(std::string& aus, std::uint32_t c) {
    if (c < 0x80) {
        aus += static_cast<char>(c);
    } else if (c < 0x800) {
        aus += static_cast<char>(0xC0 | (c >> 6));
        aus += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        aus += static_cast<char>(0xE0 | (c >> 12));
        aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        aus += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        aus += static_cast<char>(0xF0 | (c >> 18));
        aus += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        aus += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Leser {
public:
    explicit Leser(std::string_view q) : q_(q) {}

    Bedarf ganz() {
        Bedarf b = alternativen();
        if (unklar_ || i_ != q_.size()) return std::nullopt;
        return b;
    }

private:
    // What one item of a sequence stands for.
    struct Element {
        enum Art { Zeichen, Gruppe, Sonst } art = Sonst;
        std::string zeichen;  // Zeichen: its bytes
        Bedarf bedarf;        // Gruppe: its content's
    };

    bool ende() const { return i_ >= q_.size(); }

    Bedarf alternativen() {
        Bedarf alle = folge();
        while (!ende() && q_[i_] == '|') {
            ++i_;
            Bedarf b = folge();
            if (alle && b) alle->insert(alle->end(), b->begin(), b->end());
            else alle = std::nullopt;
        }
        return alle;
    }

    Bedarf folge() {
        Bedarf best;
        std::string lauf;
        auto nehmen = [&](const std::vector<std::string>& v) {
            if (v.empty() || std::ranges::any_of(v, [](const std::string& s) { return s.empty(); })) return;
            if (!best || besser(v, *best)) best = v;
        };
        auto lauf_zu = [&] {
            if (!lauf.empty()) nehmen({lauf});
            lauf.clear();
        };
        while (!ende() && q_[i_] != '|' && q_[i_] != ')' && !unklar_) {
            Element e = element();
            const std::size_t mindestens = quantor();
            if (e.art == Element::Zeichen && mindestens > 0) {
                lauf += e.zeichen;
                if (gerade_quantor_) lauf_zu();  // "ab+c": "ab" is certain, "bc" not
            } else {
                lauf_zu();
                if (e.art == Element::Gruppe && mindestens > 0 && e.bedarf) nehmen(*e.bedarf);
            }
        }
        lauf_zu();
        return best;
    }

    // The least number of repeats that the quantifiers after an item ask for (1 without any). Lazy and
    // possessive marks read as further quantifiers, which only ever lowers the count.
    std::size_t quantor() {
        std::size_t mindestens = 1;
        gerade_quantor_ = false;
        while (!ende()) {
            const char c = q_[i_];
            std::size_t m = 0;
            if (c == '*' || c == '?') {
                ++i_;
            } else if (c == '+') {
                m = 1;
                ++i_;
            } else if (c == '{') {
                // "{n}", "{n,}", "{,m}", "{n,m}"; anything else is a plain brace.
                std::size_t j = i_ + 1;
                bool ziffern = false;
                while (j < q_.size() && q_[j] >= '0' && q_[j] <= '9') {
                    m = std::min<std::size_t>(m * 10 + static_cast<std::size_t>(q_[j] - '0'), 1000);
                    ++j;
                    ziffern = true;
                }
                if (j < q_.size() && q_[j] == ',') {
                    ++j;
                    while (j < q_.size() && q_[j] >= '0' && q_[j] <= '9') {
                        ++j;
                        ziffern = true;
                    }
                }
                if (!ziffern || j >= q_.size() || q_[j] != '}') break;
                i_ = j + 1;
            } else {
                break;
            }
            gerade_quantor_ = true;
            mindestens = std::min<std::size_t>(mindestens * m, 1000);
        }
        return mindestens;
    }

    Element element() {
        Element e;
        const char c = q_[i_];
        if (c == '(') return gruppe();
        if (c == '[') return klasse();
        if (c == '\\') return escape();
        ++i_;
        if (c == '.' || c == '^' || c == '$') return e;
        if (c == '*' || c == '+' || c == '?') {
            unklar_ = true;  // a quantifier without an item
            return e;
        }
        e.art = Element::Zeichen;
        e.zeichen = c;
        // The rest of a UTF-8 sequence belongs to the same character.
        while (!ende() && (static_cast<unsigned char>(q_[i_]) & 0xC0) == 0x80) e.zeichen += q_[i_++];
        return e;
    }

    Element gruppe() {
        Element e;
        ++i_;  // '('
        bool zaehlt = true;
        if (!ende() && q_[i_] == '?') {
            ++i_;
            if (ende()) {
                unklar_ = true;
                return e;
            }
            const char k = q_[i_];
            if (k == ':' || k == '>' || k == '=') {
                ++i_;
            } else if (k == '!' || k == '~') {
                ++i_;
                zaehlt = false;
            } else if (k == '<' && i_ + 1 < q_.size() && (q_[i_ + 1] == '=' || q_[i_ + 1] == '!')) {
                zaehlt = q_[i_ + 1] == '=';
                i_ += 2;
            } else if (k == '<' || k == '\'') {
                const char zu = k == '<' ? '>' : '\'';
                const auto j = q_.find(zu, i_ + 1);
                if (j == std::string_view::npos) {
                    unklar_ = true;
                    return e;
                }
                i_ = j + 1;
            } else if (k == '#') {
                const auto j = q_.find(')', i_);
                if (j == std::string_view::npos) unklar_ = true;
                else i_ = j + 1;
                return e;
            } else {
                // Options, conditions and the like change how the rest reads: no claim at all.
                unklar_ = true;
                return e;
            }
        }
        Bedarf innen = alternativen();
        if (ende() || q_[i_] != ')') {
            unklar_ = true;
            return e;
        }
        ++i_;
        e.art = Element::Gruppe;
        if (zaehlt) e.bedarf = std::move(innen);
        return e;
    }

    // A class of a few plain signs ("[({]") requires one of them; anything else in a class (ranges,
    // negation, escapes of letters, nested classes, other bytes than ASCII) requires nothing.
    Element klasse() {
        Element e;
        const std::size_t anfang = ++i_;  // after '['
        int tiefe = 1;
        if (!ende() && q_[i_] == '^') ++i_;
        if (!ende() && q_[i_] == ']') ++i_;  // a leading ']' is a member
        while (!ende() && tiefe > 0) {
            const char c = q_[i_];
            if (c == '\\') {
                i_ += 2;
                continue;
            }
            if (c == '[') ++tiefe;
            else if (c == ']') --tiefe;
            ++i_;
        }
        if (tiefe > 0) {
            unklar_ = true;
            return e;
        }
        std::vector<std::string> zeichen;
        for (std::size_t k = anfang; k + 1 < i_; ++k) {
            char c = q_[k];
            if (c == '\\') {
                c = q_[++k];
                if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return e;
            } else if (c == '^' || c == '-' || c == '[' || c == ']' || c == '&') {
                return e;
            }
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return e;
            zeichen.emplace_back(1, c);
        }
        if (zeichen.empty() || zeichen.size() > 8) return e;
        e.art = Element::Gruppe;
        e.bedarf = std::move(zeichen);
        return e;
    }

    Element escape() {
        Element e;
        ++i_;  // '\'
        if (ende()) {
            unklar_ = true;
            return e;
        }
        const char c = q_[i_++];
        auto zeichen = [&](std::uint32_t cp) {
            e.art = Element::Zeichen;
            utf8_anhaengen(e.zeichen, cp);
            return e;
        };
        switch (c) {
            case 't': return zeichen('\t');
            case 'n': return zeichen('\n');
            case 'r': return zeichen('\r');
            case 'f': return zeichen('\f');
            case 'v': return zeichen('\v');
            case 'a': return zeichen('\a');
            case 'e': return zeichen('\x1B');
            case 'x': {
                std::uint32_t cp = 0;
                if (!ende() && q_[i_] == '{') {
                    const auto j = q_.find('}', i_);
                    if (j == std::string_view::npos || j == i_ + 1 || j - i_ > 9) {
                        unklar_ = true;
                        return e;
                    }
                    for (std::size_t k = i_ + 1; k < j; ++k) {
                        const int h = hex(q_[k]);
                        if (h < 0) {
                            unklar_ = true;
                            return e;
                        }
                        cp = cp * 16 + static_cast<std::uint32_t>(h);
                    }
                    i_ = j + 1;
                } else {
                    int n = 0;
                    while (n < 2 && !ende() && hex(q_[i_]) >= 0) cp = cp * 16 + static_cast<std::uint32_t>(hex(q_[i_++])), ++n;
                    if (n == 0) {
                        unklar_ = true;
                        return e;
                    }
                }
                // Bytes above 0x7F written as \xHH are raw bytes, not characters.
                if (cp > 0x10FFFF || (cp >= 0x80 && q_[i_ - 1] != '}')) return e;
                return zeichen(cp);
            }
            case 'u': {
                std::uint32_t cp = 0;
                for (int n = 0; n < 4; ++n) {
                    if (ende() || hex(q_[i_]) < 0) {
                        unklar_ = true;
                        return e;
                    }
                    cp = cp * 16 + static_cast<std::uint32_t>(hex(q_[i_++]));
                }
                return zeichen(cp);
            }
            case 'p':
            case 'P':
                if (!ende() && q_[i_] == '{') {
                    const auto j = q_.find('}', i_);
                    if (j == std::string_view::npos) unklar_ = true;
                    else i_ = j + 1;
                }
                return e;
            case 'k':
            case 'g':
                // A back-reference or a call of a group by name or number.
                if (!ende() && (q_[i_] == '<' || q_[i_] == '\'')) {
                    const auto j = q_.find(q_[i_] == '<' ? '>' : '\'', i_ + 1);
                    if (j == std::string_view::npos) unklar_ = true;
                    else i_ = j + 1;
                }
                return e;
            case 'c':
            case 'C':
            case 'M':
                unklar_ = true;  // control and meta forms
                return e;
            default: break;
        }
        if (c >= '0' && c <= '9') {
            while (!ende() && q_[i_] >= '0' && q_[i_] <= '9') ++i_;
            return e;  // a back-reference or an octal byte
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return e;  // classes and anchors
        if (static_cast<unsigned char>(c) >= 0x80) {
            unklar_ = true;
            return e;
        }
        return zeichen(static_cast<unsigned char>(c));  // an escaped sign stands for itself
    }

    std::string_view q_;
    std::size_t i_ = 0;
    bool unklar_ = false;
    bool gerade_quantor_ = false;
};

}  // namespace

std::optional<std::vector<std::string>> noetige_stuecke(std::string_view muster) {
    auto b = Leser(muster).ganz();
    if (b) {
        std::ranges::sort(*b);
        b->erase(std::unique(b->begin(), b->end()), b->end());
    }
    return b;
}

}  // namespace editor::sprachen::syntax::modell
