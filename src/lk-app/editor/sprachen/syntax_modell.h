#pragma once
// Internals of the grammar languages (only for syntax*.cpp): the one context-stack model that TextMate
// grammars and .sublime-syntax files both load into, the per-line parser state, and the scope names.
//
// A grammar is a set of contexts. A context is an ordered list of rules and includes; the parser keeps a
// stack of frames, one per pushed context, and at each position tries the rules of the top context (with
// its includes flattened) and takes the leftmost match. A TextMate begin/end rule becomes a rule that
// pushes an anonymous context whose first rule is the end pattern (a pop); begin/while keeps its while
// pattern in that context, tested at the start of every later line.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/editor/sprachen/syntax.h"

namespace editor::sprachen::syntax::modell {

using ScopeId = std::uint32_t;

// Interned scope names; each knows the colour kind the rule table gives it (7: none).
ScopeId scope_id(std::string_view name);
const std::string& scope_name(ScopeId id);
std::uint8_t scope_art(ScopeId id);

// Space-separated scope names, some with "$1" or "${1:/downcase}" that take a captured text.
struct Scopes {
    std::vector<ScopeId> fest;
    std::string vorlage;  // set when the names refer to captures
    bool leer() const { return fest.empty() && vorlage.empty(); }
    static Scopes aus(std::string_view text);
};

// The last search of a regex on the current line (for the variants without \G): its leftmost match
// from `gesucht_ab` on, which still holds for a search from any later position up to that match.
struct Suchstand {
    std::uint64_t zeile = 0;  // the line's count; 0 none
    std::size_t gesucht_ab = 0;
    int treffer = -1;  // start of the match, -1 none
    int variante = -1;
};

// One regular expression of a grammar, compiled on first use.
struct Muster {
    std::string quelle;
    bool rueckbezug = false;  // refers to the captures of the match that pushed its context
    bool hat_g = false;       // \G: anchored where the last push or pop left off
    bool hat_a = false;       // \A: only at the start of the first line
    // Oniguruma's regex, and a region per variant [\A allowed][\G allowed] (a cached match keeps its
    // groups there); opaque here because its header clashes with the C library's <regex.h>.
    void* re = nullptr;
    bool re_baum = false;  // compiled with its keyword lists as trees
    void* bereich[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    std::string fehler;
    Suchstand stand;
    // Literal pieces one of which every match holds (none known: empty), and whether the current
    // line holds one.
    bool stuecke_gelesen = false;
    std::vector<std::string> stuecke;
    std::vector<std::vector<std::uint16_t>> stueck_paare;  // their byte pairs, hashed as the line's
    std::bitset<256> stueck_bytes;                         // the pieces of one byte
    std::bitset<1024> stueck_erste;                        // the first pairs of the longer ones
    std::uint64_t stuecke_zeile = 0;
    bool stuecke_da = true;

    ~Muster();
};

struct Kontext;
struct Modell;

// A reference to a context: direct, or by name within a grammar or another grammar's scope, resolved on
// first use (a missing target resolves to nothing and is passed over, as the formats expect).
struct Ziel {
    Kontext* direkt = nullptr;
    std::string bereich;  // other grammar's top scope ("name:X" for a grammar named X); empty for this one
    std::string name;     // context name; empty for the grammar's main context
    mutable bool gesucht = false;
    mutable Kontext* gefunden = nullptr;
};

struct Fang {
    std::uint32_t gruppe = 0;
    Scopes scopes;
    Kontext* muster = nullptr;  // patterns run over the captured text
};

enum class Aktion : std::uint8_t { Keine, Push, Set, Pop, Embed };

struct Regel {
    Muster* muster = nullptr;
    Scopes scope;
    std::vector<Fang> faenge;
    Aktion aktion = Aktion::Keine;
    std::uint32_t pop = 0;
    std::vector<Ziel> ziele;  // pushed in order, the last on top
    // Embedding: the escape pattern closes the embedded grammar from within any of its contexts.
    Muster* escape = nullptr;
    std::vector<Fang> escape_faenge;
    Scopes embed_scope;
    std::optional<Ziel> mit_prototyp;
};

struct Eintrag {
    Regel* regel = nullptr;  // a rule, or else an include
    Ziel include;
};

struct Kontext {
    Modell* modell = nullptr;
    Scopes meta_scope;
    Scopes meta_content_scope;
    int clear = 0;  // scopes removed while the context is on the stack; -1 all
    bool mit_prototyp_eintrag = true;
    std::vector<Eintrag> eintraege;
    // begin/while: the context stays only while this matches at the start of each later line.
    Muster* waehrend = nullptr;
    std::vector<Fang> waehrend_faenge;
    // The rules with every include flattened, built on first use, and whether any of them refers to
    // the captures of the pushing match.
    mutable bool geflacht = false;
    mutable bool braucht_fang = false;
    mutable std::vector<const Regel*> regeln;
};

struct Modell {
    const Satz* satz = nullptr;
    std::string name;
    std::string bereich;
    std::deque<Kontext> kontexte;
    std::deque<Regel> regeln;
    std::deque<Muster> muster;
    std::map<std::string, Kontext*, std::less<>> benannt;
    Kontext* haupt = nullptr;
    Kontext* prototyp = nullptr;

    Kontext* neuer_kontext() {
        kontexte.emplace_back();
        kontexte.back().modell = this;
        return &kontexte.back();
    }
    Regel* neue_regel() { return &regeln.emplace_back(); }
    Muster* neues_muster(std::string quelle);
};

// A grammar that cannot be loaded: the loader's message.
struct Ladefehler {
    std::string text;
};

// Facts of a grammar that the set needs for its lookups.
struct Kopf {
    std::string name;
    std::vector<std::string> endungen;
    std::string erste_zeile;
    std::string bereich;
    bool versteckt = false;
};

struct Geladen {
    Kopf kopf;
    std::unique_ptr<Modell> modell;
};

// Loading from the two formats.
std::expected<Geladen, Ladefehler> aus_textmate(std::string json, const Satz& satz);
std::expected<Geladen, Ladefehler> aus_sublime(std::string_view yaml, const Satz& satz);

// True for a pattern that holds a back-reference (\\1 … \\9) outside a character class.
bool hat_rueckbezug(std::string_view muster);

// The scopes of a template with the captured texts filled in.
std::vector<ScopeId> aufloesen(const Scopes& s, const std::vector<std::string>* faenge);

// ---- the parser state ----

struct Rahmen {
    const Kontext* kontext = nullptr;
    std::vector<ScopeId> meta;
    std::vector<ScopeId> inhalt;
    std::shared_ptr<const std::vector<std::string>> faenge;  // only when the context refers to them
    const Regel* einbettung = nullptr;                        // the embed rule whose escape ends it
    const Kontext* mit_prototyp = nullptr;
    bool operator==(const Rahmen& o) const {
        return kontext == o.kontext && meta == o.meta && inhalt == o.inhalt && einbettung == o.einbettung &&
               mit_prototyp == o.mit_prototyp &&
               (faenge == o.faenge || (faenge && o.faenge && *faenge == *o.faenge));
    }
};

using Zustand = std::vector<Rahmen>;

// A change of the scope stack at a byte offset of the line.
struct Op {
    enum Art : std::uint8_t { Push, Pop, Leeren, Zurueck };
    std::size_t stelle = 0;
    Art art = Push;
    std::uint32_t wert = 0;  // Push: scope; Leeren: how many (UINT32_MAX all)
};

// The state before the first line of a grammar's text.
std::expected<Zustand, std::string> anfang(const Grammatik& g);

// The scope stack, with the scopes that contexts cleared kept aside, and the colour kind of the
// innermost scope that a rule gives one (8: none).
struct Stapel {
    std::vector<ScopeId> scopes;
    std::vector<std::uint8_t> arten;
    std::vector<std::vector<ScopeId>> geleert;

    void anwenden(const Op& op);
    std::uint8_t art() const { return arten.empty() ? 8 : arten.back(); }

private:
    void rein(ScopeId id);
};

// The scope stack that a state stands for at the start of a line.
Stapel stapel_von(const Zustand& z);

// The work one line may take, in steps: a look at a pattern's cached result is one step, a regex search
// a few steps and one per byte it passed over. A line that needs more is cut off there (its rest stays
// plain); its line feed is still parsed with a few more steps, so that what ends with the line ends.
// The same line in the same state is cut at the same place, so the states after it compare as usual.
inline constexpr std::uint64_t SCHRITTE_JE_ZEILE = 4'000'000;
// The budget in force (SCHRITTE_JE_ZEILE unless a test set a smaller one).
void schritte_je_zeile(std::uint64_t n);
std::uint64_t schritte_je_zeile();
inline constexpr std::uint64_t SCHRITTE_JE_SUCHE = 8;
inline constexpr std::uint64_t SCHRITTE_ZEILENENDE = 100'000;

struct Zeilenlauf {
    std::size_t schnitt = std::string_view::npos;  // where the line was cut off, else npos
    std::uint64_t schritte = 0;
};

// Parses one line (with its line feed, if any), changing the state and appending the scope changes.
// An error (a regex that gives up, a loop without progress, a stack without bound) is its description.
std::expected<Zeilenlauf, std::string> zeile(Zustand& z, std::string_view zeile, bool erste, std::vector<Op>& ops);

// The loaded model of a grammar (loads it on first use).
std::expected<Modell*, std::string> modell_von(const Grammatik& g);

// Compiles a regex the way grammars are read (UTF-8, numbered groups kept); Oniguruma is set up on the
// first call. The result is an OnigRegex, opaque here for the header clash above.
std::expected<void*, std::string> regex_kompilieren(std::string_view quelle);

// The regex with every list of plain words that a word boundary follows written as a tree of the words'
// common beginnings: the same matches with the same groups, found with far fewer attempts.
std::string wortlisten_als_baum(std::string_view muster);

// Literal pieces of which every match of a regex holds at least one, in the matched text or in what its
// look-arounds see; nothing when the regex gives no such certainty.
std::optional<std::vector<std::string>> noetige_stuecke(std::string_view muster);

// Whether colouring takes its shortcuts (the default): searches pass over lines without any of a
// pattern's pieces, a line that repeats in the same state takes its earlier parse, regexes filled in
// with captured texts keep their last search, and the line's search results outlive a run over a
// captured text. The colours are the same either way; the switch is there to show that.
void abkuerzungen_nutzen(bool an);
bool abkuerzungen();

// Checks that every pattern of a model compiles (for user grammars, at load time).
std::optional<std::string> alles_kompilieren(Modell& m);

}  // namespace editor::sprachen::syntax::modell
