// Scope names: interned once per process, each with the colour kind of the first scope rule that is a
// prefix of it, atom by atom.
#include <array>
#include <unordered_map>

#include "lk-app/editor/sprachen/syntax_modell.h"

namespace editor::sprachen::syntax::modell {

namespace {

// Turns scope names into numbers and gives each a colour kind. scope_id() hands out the next
// number when it first sees a name and works out the kind at that moment, so scope_art() is a mere
// lookup afterwards. Scopes::aus() splits a text into ids right away, unless it holds capture
// placeholders; then it keeps the text, and aufloesen() fills it in for each match. All of them
// share one table that only grows, so an id stays valid until the process ends.
struct ScopeRegel {
    std::string_view scope;
    std::uint8_t art;
};

// 7 leaves the text uncoloured.
constexpr std::array<ScopeRegel, 30> R = {{
    {"comment", 0},
    {"string.regexp", 4},
    {"string", 2},
    {"markup.raw", 2},
    {"constant.numeric", 3},
    {"constant.language", 3},
    {"constant.character", 4},
    {"constant.other", 3},
    {"keyword.operator", 7},
    {"keyword", 6},
    {"storage.type", 6},
    {"storage.modifier", 6},
    {"support.macro", 4},
    {"entity.name.macro", 4},
    {"meta.preprocessor", 4},
    {"meta.annotation", 4},
    {"variable.annotation", 4},
    {"entity.name.function", 1},
    {"support.function", 1},
    {"entity.name.tag", 1},
    {"entity.name.section", 1},
    {"markup.heading", 1},
    {"entity.name.type", 1},
    {"support.type", 1},
    {"entity.other.attribute-name", 3},
    {"meta.mapping.key", 1},
    {"variable.other.readwrite.assignment", 1},
    {"markup.underline.link", 4},
    {"markup.inserted", 2},
    {"markup.deleted", 4},
}};

// Not the same as 7, which is a rule's answer: "keyword.operator.new" gets 7, "source.cpp" gets 8.
constexpr std::uint8_t KEINE = 8;  // no rule matches: look further out

// The rule must end where an atom ends: "comment" covers "comment" and "comment.line", but not
// "commentary". The size is compared first, so the index stays inside the name.
bool praefix(std::string_view regel, std::string_view scope) {
    if (!scope.starts_with(regel)) return false;
    return scope.size() == regel.size() || scope[regel.size()] == '.';
}

// The first hit wins, so a longer rule has to stand before its own prefix in R: "string.regexp.js"
// gets 4 only because "string.regexp" comes before "string", which would give 2.
std::uint8_t art_fuer(std::string_view scope) {
    for (const auto& r : R)
        if (praefix(r.scope, scope)) return r.art;
    return KEINE;
}

// namen and arten are indexed by the id and must grow in step; ids is the way back from name to
// id.
struct Tabelle {
    std::unordered_map<std::string, ScopeId> ids;
    std::vector<std::string> namen;
    std::vector<std::uint8_t> arten;
};

// Built on first use, so it is ready even for calls made while other globals are being set up. It
// has no lock of its own.
Tabelle& tabelle() {
    static Tabelle t;
    return t;
}

// "$1" and "${1:/downcase}" count, "$x" and a "$" at the end do not. Writing i + 1 < size keeps
// the empty text from wrapping below zero.
bool hat_platzhalter(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '$' && ((s[i + 1] >= '0' && s[i + 1] <= '9') || s[i + 1] == '{')) return true;
    return false;
}

// Passes f views into s, not copies. Blanks at either end or in a row produce no empty words, and
// a blank text never calls f.
template <class F>
void woerter(std::string_view s, F f) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
        std::size_t e = i;
        while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != '\n') ++e;
        if (e > i) f(s.substr(i, e - i));
        i = e;
    }
}

}  // namespace

ScopeId scope_id(std::string_view name) {
    auto& t = tabelle();
    const auto it = t.ids.find(std::string(name));
    if (it != t.ids.end()) return it->second;
    // The count before the insertion is the new index, so the first name gets 0. It must be read
    // before the vectors grow.
    const auto id = static_cast<ScopeId>(t.namen.size());
    t.namen.emplace_back(name);
    t.arten.push_back(art_fuer(name));
    t.ids.emplace(std::string(name), id);
    return id;
}

// Throws std::out_of_range for an id that was never given out. The reference points into a growing
// vector, so copy the name if scope_id() may run while it is held.
const std::string& scope_name(ScopeId id) { return tabelle().namen.at(id); }

std::uint8_t scope_art(ScopeId id) { return tabelle().arten.at(id); }

// Exactly one form is filled: vorlage for a text with placeholders, otherwise fest. aufloesen()
// tells them apart by whether vorlage is empty.
Scopes Scopes::aus(std::string_view text) {
    Scopes s;
    if (hat_platzhalter(text)) {
        s.vorlage = std::string(text);
        return s;
    }
    woerter(text, [&](std::string_view w) { s.fest.push_back(scope_id(w)); });
    return s;
}

// Fills the template and splits the result. "meta.${1:/downcase}.html" with group 1 = "DIV"
// becomes "meta.div.html".
std::vector<ScopeId> aufloesen(const Scopes& s, const std::vector<std::string>* faenge) {
    if (s.vorlage.empty()) return s.fest;
    std::string text;
    const std::string_view v = s.vorlage;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '$' || i + 1 >= v.size()) {
            text.push_back(v[i]);
            continue;
        }
        std::size_t k = i + 1;
        bool klammer = v[k] == '{';
        if (klammer) ++k;
        std::size_t nr = 0;
        const std::size_t ziffern_anfang = k;
        while (k < v.size() && v[k] >= '0' && v[k] <= '9') nr = nr * 10 + static_cast<std::size_t>(v[k++] - '0');
        // No number follows, so the "$" is plain text. Only this one character is consumed, and
        // the loop reads on right after it.
        if (k == ziffern_anfang) {
            text.push_back(v[i]);
            continue;
        }
        std::string_view umwandlung;
        if (klammer) {
            const auto zu = v.find('}', k);
            if (zu == std::string_view::npos) {
                text.push_back(v[i]);
                continue;
            }
            // Any other text before the closing brace leaves umwandlung empty, and the capture
            // goes in unchanged.
            if (v.substr(k, zu - k) == ":/downcase") umwandlung = "klein";
            else if (v.substr(k, zu - k) == ":/upcase") umwandlung = "gross";
            k = zu + 1;
        }
        // No captures at all, or a number beyond the last group, give an empty text and no error.
        std::string wert = faenge && nr < faenge->size() ? (*faenge)[nr] : std::string();
        while (!wert.empty() && wert.front() == '.') wert.erase(0, 1);
        // Changes ASCII letters only; the bytes of UTF-8 characters pass through untouched.
        for (char& c : wert) {
            if (umwandlung == "klein" && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (umwandlung == "gross" && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        text += wert;
        // k is already past the placeholder; the loop's own ++i brings i there.
        i = k - 1;
    }
    std::vector<ScopeId> aus;
    // Splitting comes after the filling, so a capture that holds a space yields several scopes.
    // Names not seen before enter the shared table here.
    woerter(text, [&](std::string_view w) { aus.push_back(scope_id(w)); });
    return aus;
}

}  // namespace editor::sprachen::syntax::modell
