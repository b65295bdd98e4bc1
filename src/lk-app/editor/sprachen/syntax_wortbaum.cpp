// Keyword lists of a regex written as a tree of their common beginnings. Grammars test long lists of
// words at every position of a line (“(?!\b(?:const|constexpr|continue|…)\b)”, “(?<!\W(?:if|int|…))”), and
// the regex engine tries the words one after another: a hundred attempts where the tree needs a handful.
// A list is only rewritten where the order of its words cannot change the outcome, so that the regex
// matches exactly what it matched before, with the same groups.
#include <algorithm>
#include <memory>

#include "lk-app/editor/sprachen/syntax_modell.h"

namespace editor::sprachen::syntax::modell {

namespace {

// Lists shorter than this gain too little to be worth a second form of the pattern.
constexpr std::size_t MINDESTENS_WOERTER = 6;

bool wortzeichen(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Wortknoten {
    char zeichen = 0;
    bool wortende = false;
    std::vector<std::unique_ptr<Wortknoten>> kinder;  // in the order the words first use them

    Wortknoten* kind(char c) {
        for (auto& k : kinder)
            if (k->zeichen == c) return k.get();
        auto& k = kinder.emplace_back(std::make_unique<Wortknoten>());
        k->zeichen = c;
        return k.get();
    }
};

std::string ausgeben(const Wortknoten& n);

// A child with the chain of single children after it, and what follows.
std::string zweig(const Wortknoten* k) {
    std::string s(1, k->zeichen);
    while (!k->wortende && k->kinder.size() == 1) {
        k = k->kinder.front().get();
        s += k->zeichen;
    }
    return s + ausgeben(*k);
}

// What may follow a node: its children as alternatives, a word's end last.
std::string ausgeben(const Wortknoten& n) {
    if (n.kinder.empty()) return {};
    if (n.kinder.size() == 1 && !n.wortende) return zweig(n.kinder.front().get());
    std::string s = "(?:";
    for (std::size_t i = 0; i < n.kinder.size(); ++i) {
        if (i > 0) s += '|';
        s += zweig(n.kinder[i].get());
    }
    if (n.wortende) s += '|';
    return s + ')';
}

// The alternatives of the tree of `woerter`, without a group around them.
std::string baum(const std::vector<std::string_view>& woerter) {
    Wortknoten wurzel;
    for (std::string_view w : woerter) {
        Wortknoten* n = &wurzel;
        for (char z : w) n = n->kind(z);
        n->wortende = true;
    }
    std::string s = ausgeben(wurzel);
    // The root is no word's end: its alternatives need no group of their own.
    if (wurzel.kinder.size() > 1) s = s.substr(3, s.size() - 4);
    return s;
}

// The words of a group's content "w1|w2|…" (between `von` and `bis`); none when it is anything else.
std::optional<std::vector<std::string_view>> woerter(std::string_view q, std::size_t von, std::size_t bis) {
    std::vector<std::string_view> aus;
    std::size_t anfang = von;
    for (std::size_t i = von; i <= bis; ++i) {
        if (i < bis && wortzeichen(q[i])) continue;
        if (i < bis && q[i] != '|') return std::nullopt;
        if (i == anfang) return std::nullopt;
        aus.push_back(q.substr(anfang, i - anfang));
        anfang = i + 1;
    }
    return aus;
}

enum class Art { Fang, Gruppe, Vorschau, Rueckblick, Atomar, Benannt };

struct Gruppe {
    Art art;
    std::size_t auf;     // the '('
    std::size_t inhalt;  // where its content begins
    std::size_t zu = 0;  // the ')'
};

// One step of reading a regex up to `ende` as far as character classes go: true when `q[i]` opens, lies
// in or closes a class (`i` may move past a leading '^' and a ']' that is a member, not the end).
bool in_klasse(std::string_view q, std::size_t ende, std::size_t& i, int& klasse) {
    const char c = q[i];
    if (klasse > 0) {
        if (c == '[') ++klasse;
        else if (c == ']') --klasse;
        return true;
    }
    if (c != '[') return false;
    // A ']' right after the opening (or after '^') is a member, not the end.
    klasse = 1;
    if (i + 1 < ende && q[i + 1] == '^') ++i;
    if (i + 1 < ende && q[i + 1] == ']') ++i;
    return true;
}

// The groups of a regex; none when it uses anything that changes how the rest reads (options, comments,
// conditions) or does not close its groups and classes.
std::optional<std::vector<Gruppe>> gruppen(std::string_view q) {
    std::vector<Gruppe> aus;
    std::vector<std::size_t> offen;
    int klasse = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const char c = q[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (in_klasse(q, q.size(), i, klasse)) continue;
        if (c == ')') {
            if (offen.empty()) return std::nullopt;
            aus[offen.back()].zu = i;
            offen.pop_back();
            continue;
        }
        if (c != '(') continue;
        const std::string_view art = q.substr(i + 1);
        Gruppe g{Art::Fang, i, i + 1};
        if (!art.starts_with("?")) g.art = Art::Fang;
        else if (art.starts_with("?:")) g = {Art::Gruppe, i, i + 3};
        else if (art.starts_with("?=") || art.starts_with("?!")) g = {Art::Vorschau, i, i + 3};
        else if (art.starts_with("?<=") || art.starts_with("?<!")) g = {Art::Rueckblick, i, i + 4};
        else if (art.starts_with("?>")) g = {Art::Atomar, i, i + 3};
        else if (art.starts_with("?<") || art.starts_with("?'")) g = {Art::Benannt, i, i + 3};
        else return std::nullopt;
        offen.push_back(aus.size());
        aus.push_back(g);
    }
    if (!offen.empty() || klasse > 0) return std::nullopt;
    return aus;
}

// Whether a look-around's content only ever answers yes or no: nothing captured or referred to, nothing
// that commits to the first way found (atomic groups, possessive repeats). Every way to match is then
// tried, whatever the order of the alternatives.
bool nur_ja_nein(std::string_view q, const Gruppe& g, const std::vector<Gruppe>& alle) {
    for (const Gruppe& h : alle) {
        if (h.auf <= g.auf || h.auf >= g.zu) continue;
        if (h.art == Art::Fang || h.art == Art::Benannt || h.art == Art::Atomar) return false;
    }
    int klasse = 0;
    for (std::size_t i = g.inhalt; i < g.zu; ++i) {
        const char c = q[i];
        if (c == '\\') {
            if (i + 1 < g.zu && klasse == 0 && std::string_view("123456789kg").find(q[i + 1]) != std::string_view::npos)
                return false;
            ++i;
            continue;
        }
        if (in_klasse(q, g.zu, i, klasse)) continue;
        if ((c == '*' || c == '+' || c == '?' || c == '}') && i + 1 < g.zu && q[i + 1] == '+') return false;
    }
    return true;
}

// Whether the text at `i` demands that no word character follows: “\b” (after a word character) or
// “(?!\w)”.
bool wortgrenze_folgt(std::string_view q, std::size_t i) {
    const std::string_view rest = q.substr(i);
    return rest.starts_with("\\b") || rest.starts_with("(?!\\w)");
}

}  // namespace

std::string wortlisten_als_baum(std::string_view q) {
    const auto gs = gruppen(q);
    if (!gs) return std::string(q);
    std::string aus;
    std::size_t bis_hier = 0;
    for (const Gruppe& g : *gs) {
        if (g.art == Art::Atomar || g.art == Art::Benannt) continue;
        const auto ws = woerter(q, g.inhalt, g.zu);
        if (!ws || ws->size() < MINDESTENS_WOERTER) continue;
        // Followed by a word boundary, at most one word of the list can match at one place (one that is
        // the start of another is followed by a word character there). Inside a look-around that only
        // answers yes or no (or as its whole content), every word is tried anyway.
        bool frei = wortgrenze_folgt(q, g.zu + 1) || g.art == Art::Vorschau || g.art == Art::Rueckblick;
        for (const Gruppe& h : *gs) {
            if (frei) break;
            if (h.auf < g.auf && h.zu > g.zu && (h.art == Art::Vorschau || h.art == Art::Rueckblick))
                frei = nur_ja_nein(q, h, *gs);
        }
        if (!frei) continue;
        aus.append(q.substr(bis_hier, g.inhalt - bis_hier));
        aus += baum(*ws);
        bis_hier = g.zu;
    }
    aus.append(q.substr(bis_hier));
    return aus;
}

}  // namespace editor::sprachen::syntax::modell
