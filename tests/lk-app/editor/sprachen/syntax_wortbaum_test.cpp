// Keyword lists written as trees: which lists are rewritten and how, and that every rewritten pattern of
// the built-in grammars matches exactly what it matched before, with the same groups.
#include <set>

#include <gtest/gtest.h>

#include "lk-app/editor/sprachen/onig_tabelle.h"
#include "lk-app/editor/sprachen/syntax.h"
#include "lk-app/editor/sprachen/syntax_modell.h"

namespace syntax = editor::sprachen::syntax;
namespace modell = syntax::modell;

namespace {

TEST(Wortbaum, Tabelle) {
    const std::vector<std::pair<std::string, std::string>> faelle = {
        // A list before a word boundary becomes a tree, words in their first order, a word's end last.
        {"\\b(?:const|constexpr|continue|case|char|class)\\b", "\\b(?:c(?:on(?:st(?:expr|)|tinue)|ase|har|lass))\\b"},
        {"(?!\\b(?:if|else|for|while|do|int)\\b)\\w+", "(?!\\b(?:i(?:f|nt)|else|for|while|do)\\b)\\w+"},
        {"(?!\\b(?:int|in|if|inline|import|is)\\b)", "(?!\\b(?:i(?:n(?:t|line|)|f|mport|s))\\b)"},
        {"(?<=(?:aa|ab|ac|ad|ae|af)\\b)x", "(?<=(?:a(?:a|b|c|d|e|f))\\b)x"},
        // A capturing group keeps its number; the tree's own groups capture nothing.
        {"(alpha|beta|alps|delta|eps|zeta)(?!\\w)(x)", "(alp(?:ha|s)|beta|delta|eps|zeta)(?!\\w)(x)"},
        {"(aa|ab|ba|bb|ca|cb)\\b(x)", "(a(?:a|b)|b(?:a|b)|c(?:a|b))\\b(x)"},
        // Inside a look-around that only answers yes or no, whatever follows.
        {"\\w+(?<!(?:\\W|^)(?:ab|abc|b|ba|bab|c))\\(", "\\w+(?<!(?:\\W|^)(?:ab(?:c|)|b(?:a(?:b|)|)|c))\\("},
        {"(?=[a-z]*(?:ab|abc|b|ba|bab|c)+x)", "(?=[a-z]*(?:ab(?:c|)|b(?:a(?:b|)|)|c)+x)"},
        {"(?!(?=(?:ab|abc|b|ba|bab|c))y)", "(?!(?=(?:ab(?:c|)|b(?:a(?:b|)|)|c))y)"},
        {"(?!ab|abc|b|ba|bab|c)\\w", "(?!ab(?:c|)|b(?:a(?:b|)|)|c)\\w"},
        // Left alone: short lists, lists without a boundary after them outside a look-around, look-arounds
        // that capture, refer back or commit to a first way, named groups, options, and lists that hold
        // anything but word characters.
        {"\\b(?:aa|ab|ac|ad|ae)\\b", "\\b(?:aa|ab|ac|ad|ae)\\b"},
        {"(?:aa|ab|ac|ad|ae|af)x", "(?:aa|ab|ac|ad|ae|af)x"},
        {"(?:ab|abc|b|ba|bab|c)", "(?:ab|abc|b|ba|bab|c)"},
        {"(?=(?:ab|abc|b|ba|bab|c)(x))", "(?=(?:ab|abc|b|ba|bab|c)(x))"},
        {"(x)(?=(?:ab|abc|b|ba|bab|c)\\1)", "(x)(?=(?:ab|abc|b|ba|bab|c)\\1)"},
        {"(?=(?>(?:ab|abc|b|ba|bab|c))x)", "(?=(?>(?:ab|abc|b|ba|bab|c))x)"},
        {"(?!(?:ab|abc|b|ba|bab|c)++x)", "(?!(?:ab|abc|b|ba|bab|c)++x)"},
        {"(?!(?:ab|abc|b|ba|bab|c)\\w*+x)", "(?!(?:ab|abc|b|ba|bab|c)\\w*+x)"},
        {"(?<n>aa|ab|ac|ad|ae|af)\\b", "(?<n>aa|ab|ac|ad|ae|af)\\b"},
        {"(?i)(?:aa|ab|ac|ad|ae|af)\\b", "(?i)(?:aa|ab|ac|ad|ae|af)\\b"},
        {"(?:aa|ab|ac|ad|a-e|af)\\b", "(?:aa|ab|ac|ad|a-e|af)\\b"},
        {"(?:aa|ab|ac|ad|ae|af|)\\b", "(?:aa|ab|ac|ad|ae|af|)\\b"},
        {"(?:aa|ab|ac|ad|ae|af\\b", "(?:aa|ab|ac|ad|ae|af\\b"},
        // Escapes and classes are read as such: "\\(" opens no group, "[(]" neither.
        {"\\((?:aa|ab|ac|ad|ae|af)\\b[(|)](?:ba|bb|bc|bd|be|bf)\\b",
         "\\((?:a(?:a|b|c|d|e|f))\\b[(|)](?:b(?:a|b|c|d|e|f))\\b"},
        {"[]()](?:aa|ab|ac|ad|ae|af)\\b", "[]()](?:a(?:a|b|c|d|e|f))\\b"},
        {"\\\\(?:aa|ab|ac|ad|ae|af)\\b", "\\\\(?:a(?:a|b|c|d|e|f))\\b"},
    };
    for (const auto& [muster, erwartet] : faelle) {
        EXPECT_EQ(modell::wortlisten_als_baum(muster), erwartet) << muster;
        EXPECT_TRUE(erwartet == muster || modell::regex_kompilieren(erwartet).has_value()) << erwartet;
    }
}

// The words of every plain word list in a pattern.
std::set<std::string> woerter_in(std::string_view q) {
    std::set<std::string> aus;
    std::string wort;
    for (char c : q) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            wort += c;
            continue;
        }
        if (!wort.empty()) aus.insert(wort);
        wort.clear();
    }
    if (!wort.empty()) aus.insert(wort);
    return aus;
}

struct Regex {
    OnigRegex re = nullptr;
    explicit Regex(std::string_view q) {
        auto r = modell::regex_kompilieren(q);
        if (r) re = static_cast<OnigRegex>(*r);
    }
    ~Regex() {
        if (re) editor::sprachen::onig::onig().freigeben(re);
    }
};

// The matches of `re` in `text` one after another, each search going on behind the last match (as the
// parser does): their groups' bounds.
std::vector<int> treffer(OnigRegex re, std::string_view text) {
    std::vector<int> aus;
    OnigRegion* region = editor::sprachen::onig::onig().region_neu();
    const auto* a = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* e = a + text.size();
    for (std::size_t von = 0; von <= text.size();) {
        const int r = editor::sprachen::onig::onig().suchen(re, a, e, a + von, e, region, ONIG_OPTION_NONE);
        aus.push_back(r);
        if (r < 0) break;
        for (int i = 0; i < region->num_regs; ++i) {
            aus.push_back(region->beg[i]);
            aus.push_back(region->end[i]);
        }
        von = static_cast<std::size_t>(std::max(region->end[0], r + 1));
    }
    editor::sprachen::onig::onig().region_freigeben(region, 1);
    return aus;
}

TEST(Wortbaum, GleicheTrefferInAllenGrammatiken) {
    // Subjects built from the pattern's own words: alone, joined, cut short, grown, and among the
    // neighbours a grammar looks for around them.
    const auto satz = syntax::Satz::eingebaut();
    std::set<std::string> gesehen;  // grammars of one family share many patterns
    for (const auto* g : satz->grammatiken()) {
        auto m = modell::modell_von(*g);
        ASSERT_TRUE(m.has_value()) << g->name();
        for (const auto& mu : (*m)->muster) {
            const std::string baum = modell::wortlisten_als_baum(mu.quelle);
            if (baum == mu.quelle || !gesehen.insert(mu.quelle).second) continue;
            Regex alt(mu.quelle), neu(baum);
            ASSERT_NE(alt.re, nullptr) << mu.quelle;
            ASSERT_NE(neu.re, nullptr) << baum;
            std::string alle;
            for (const std::string& w : woerter_in(mu.quelle)) {
                const std::string kurz = w.substr(0, w.size() - 1);
                for (const std::string& t : {w, w + "x", w + "_1", kurz, kurz + " " + w, "(" + w + ")", " " + w + " :: a",
                                             w + "<int> *p = " + w + "(1);", "::" + w + " " + w + w}) {
                    EXPECT_EQ(treffer(alt.re, t), treffer(neu.re, t)) << g->name() << ": " << mu.quelle.substr(0, 120)
                                                                      << "\n  on „" << t << "“";
                }
                alle += w + " ";
            }
            EXPECT_EQ(treffer(alt.re, alle), treffer(neu.re, alle)) << g->name() << ": " << mu.quelle.substr(0, 120);
        }
    }
    // The C family alone has dozens of such lists; none would mean the rewriting found nothing to do.
    EXPECT_GT(gesehen.size(), 50u);
}

}  // namespace
