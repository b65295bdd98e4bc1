/*
 * Searches and replaces in UTF-8 text with PCRE2, for plain text and for regular expressions
 * alike, since plain text is escaped and compiled too. One loop finds the matches and passes each
 * to a callback with its byte range and its place in UTF-16 units; listing, single replacement and
 * bulk replacement are built on it. Replacements are worked out against the unchanged original
 * text. A step limit shared by the whole program makes runaway expressions end with an error.
 */
#include "lk-app/editor/suche.h"

// Must stand before the include: it maps the pcre2_ names to the 8-bit functions, for which all
// offsets are bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>

#include <fmt/format.h>

namespace editor::suche {

namespace {

// Read whenever a Kontext is created, so a new value applies to later searches and not to one
// already running.
std::atomic<std::uint32_t> GRENZE{10'000'000};

std::string fehlertext(int code) {
    PCRE2_UCHAR puffer[256];
    // Negative when the library has no text for the code; then the bare number is shown.
    if (pcre2_get_error_message(code, puffer, sizeof puffer) < 0) return fmt::format("Fehler {}", code);
    return reinterpret_cast<const char*>(puffer);
}

// Characters that mean something in the expression syntax; everything else (also non-ASCII) is literal.
std::string maskieren(std::string_view s) {
    std::string r;
    for (char c : s) {
        // "a.b" becomes "a\.b". Letters and digits must stay without a backslash, because it would
        // give them a meaning, as in \d.
        if (std::string_view("\\^$.|?*+()[]{}-#/ ").find(c) != std::string_view::npos) r.push_back('\\');
        r.push_back(c);
    }
    return r;
}

// UTF-16 units of valid UTF-8 cut at character borders: one letter, one umlaut and one emoji are 1
// + 2 + 4 = 7 bytes and give 1 + 1 + 2 = 4 units.
std::size_t utf16_laenge(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;    // a lead byte starts a character
        if ((c & 0xF8) == 0xF0) ++n;    // four-byte sequences are two units
    }
    return n;
}

// Owns the match data and frees it on every way out of the search. A copy would free it a second
// time.
struct Daten {
    pcre2_match_data* d;
    explicit Daten(const pcre2_code* c) : d(pcre2_match_data_create_from_pattern(c, nullptr)) {}
    ~Daten() { pcre2_match_data_free(d); }
};
// Limits for each engine call: when one is exceeded, the call returns a negative code instead of
// backtracking on. The depth limit matters only to the interpreter, as JIT code ignores it.
struct Kontext {
    pcre2_match_context* k = pcre2_match_context_create(nullptr);
    Kontext() {
        pcre2_set_match_limit(k, GRENZE.load());
        pcre2_set_depth_limit(k, 100'000);
    }
    ~Kontext() { pcre2_match_context_free(k); }
};

}  // namespace

// Held by a shared pointer, so the compiled pattern is freed with its last holder.
struct Muster::Code {
    pcre2_code* c = nullptr;
    ~Code() { pcre2_code_free(c); }
};

void Muster::grenze_setzen(std::uint32_t grenze) { GRENZE = grenze; }

std::expected<Muster, std::string> Muster::neu(std::string_view text, bool gross_klein, bool ganze_woerter,
                                               bool regulaer) {
    std::string a = regulaer ? std::string(text) : maskieren(text);
    // The group keeps alternatives together: without it "a|b" would have a word border only before
    // a and after b. Plain "a.b" with whole words and without regard to case ends up as
    // "(?i)\b(?:a\.b)\b".
    if (ganze_woerter) a = "\\b(?:" + a + ")\\b";
    if (!gross_klein) a = "(?i)" + a;
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    // UCP lets \b and \w go by Unicode properties, so umlauts count as parts of words.
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(a.data()), a.size(), PCRE2_UTF | PCRE2_UCP, &fehler,
                                  &stelle, nullptr);
    if (!c) return std::unexpected(fmt::format("Ausdruck ungültig: {}", fehlertext(fehler)));
    // Compiled to machine code where the library can: the interpreter looks for the first letter of a
    // search without regard to case in both its cases over the whole rest of the text at every match, so
    // "abc" in a text without "A" took minutes for a few megabytes. Without it the interpreter serves.
    pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
    Muster m;
    m.code_ = std::make_shared<Code>();
    m.code_->c = c;
    m.regulaer_ = regulaer;
    return m;
}

namespace {
// Every non-empty match in order, handed to `je` with its UTF-16 place; false from `je` stops. An engine
// failure gives its code.
template <class Je>
std::expected<void, int> durchlaufen(const pcre2_code* c, std::string_view text, Je&& je) {
    Daten daten(c);
    Kontext kontext;
    // Units are counted on from the end of the last match and not from the start each time, which
    // keeps the total work in step with the length of the text.
    std::size_t pos = 0, u16 = 0, u16_bei = 0;  // u16 counts units up to byte u16_bei
    const auto* s = reinterpret_cast<PCRE2_SPTR>(text.data());
    while (pos <= text.size()) {
        // The call at position 0 checks the whole text for valid UTF-8, and broken text ends in an
        // error. Later calls may skip this because the text is the same and `pos` stands at a
        // character border.
        const int rc = pcre2_match(c, s, text.size(), pos, pos ? PCRE2_NO_UTF_CHECK : 0, daten.d, kontext.k);
        // Must be asked before the next test, since "no match" is a negative code as well.
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return std::unexpected(rc);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(daten.d);
        const std::size_t a = ov[0], e = ov[1];
        // With "x*" in "äx" the match at 0 is empty, `pos` moves over both bytes of the umlaut to
        // 2, and x is found there with UTF-16 place 1. The counters stay untouched, as the next
        // match counts the gap.
        if (e == a) {
            // Step over one whole character so that an empty match cannot stall the loop.
            if (a >= text.size()) break;
            pos = a + 1;
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
            continue;
        }
        u16 += utf16_laenge(text.substr(u16_bei, a - u16_bei));
        const std::size_t l = utf16_laenge(text.substr(a, e - a));
        // Stopping counts as success, so a callback that stops because of an error has to keep
        // that error itself.
        if (!je(Treffer{a, e, u16, l}, kontext.k)) break;
        u16 += l;
        u16_bei = e;
        pos = e;
    }
    return {};
}
}  // namespace

std::expected<std::vector<Treffer>, std::string> Muster::treffer(std::string_view text) const {
    std::vector<Treffer> alle;
    auto r = durchlaufen(code_->c, text, [&](const Treffer& t, pcre2_match_context*) {
        alle.push_back(t);
        return true;
    });
    if (!r) return std::unexpected(fmt::format("Suche abgebrochen: {}", fehlertext(r.error())));
    return alle;
}

namespace {
// One replacement for a match found at ovector 0/1, through the engine's substitution rules.
std::expected<std::string, int> ersatz_fuer(const pcre2_code* c, std::string_view text, std::size_t start,
                                            std::string_view ersetzung, bool regulaer, pcre2_match_context* k) {
    // Outside expressions a "$1" is ordinary text and must not reach the substitution rules.
    if (!regulaer) return std::string(ersetzung);
    std::string aus(ersetzung.size() + 256, '\0');
    for (int versuch = 0; versuch < 8; ++versuch) {
        // Set anew in each round, because the call overwrites it: with the size needed if the
        // buffer was too small, else with the length of the result.
        PCRE2_SIZE laenge = aus.size();
        // Gets the whole text, so that look-behind and word borders see what precedes the match.
        // Anchoring ties the match to `start`, and only the replacement is returned, without the
        // text around it.
        const int rc = pcre2_substitute(c, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                                        PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY |
                                            PCRE2_NO_UTF_CHECK | PCRE2_ANCHORED,
                                        nullptr, k, reinterpret_cast<PCRE2_SPTR>(ersetzung.data()),
                                        ersetzung.size(), reinterpret_cast<PCRE2_UCHAR*>(aus.data()), &laenge);
        if (rc == PCRE2_ERROR_NOMEMORY) {
            aus.resize(laenge + 1);
            continue;
        }
        if (rc < 0) return std::unexpected(rc);
        aus.resize(laenge);
        return aus;
    }
    return std::unexpected(PCRE2_ERROR_NOMEMORY);
}
}  // namespace

// Searches from the beginning, so only a place that belongs to the regular sequence of matches
// counts. For "aa" in "aaaa" these are 0 and 2; asking for 1 passes 0, meets 2 and gives nothing.
// Errors give nothing too.
std::optional<std::string> Muster::ersatz(std::string_view text, std::size_t byte_start,
                                          std::string_view ersetzung) const {
    auto alle = treffer(text);
    if (!alle) return std::nullopt;
    for (const auto& t : *alle) {
        if (t.byte_start < byte_start) continue;
        if (t.byte_start != byte_start) return std::nullopt;
        Kontext kontext;
        auto r = ersatz_fuer(code_->c, text, t.byte_start, ersetzung, regulaer_, kontext.k);
        if (!r) return std::nullopt;
        return *r;
    }
    return std::nullopt;
}

std::expected<std::pair<std::string, std::size_t>, std::string> Muster::alle_ersetzen(
    std::string_view text, std::string_view ersetzung) const {
    auto alle = treffer(text);
    if (!alle) {
        std::string f = alle.error();
        // Relies on the message from treffer beginning with "Suche"; if that wording changes, this
        // must follow.
        f.replace(0, std::string_view("Suche").size(), "Ersetzen");
        return std::unexpected(f);
    }
    std::string neu;
    std::size_t bis = 0;
    Kontext kontext;
    for (const auto& t : *alle) {
        auto r = ersatz_fuer(code_->c, text, t.byte_start, ersetzung, regulaer_, kontext.k);
        if (!r) return std::unexpected(fmt::format("Ersetzen abgebrochen: {}", fehlertext(r.error())));
        // Copies the untouched text between two matches, then the replacement. For "a1b" with 1
        // replaced by 2 this gives "a", "2" and, after the loop, "b". An error on the way returns
        // no partial text.
        neu.append(text.substr(bis, t.byte_start - bis));
        neu += *r;
        bis = t.byte_ende;
    }
    neu.append(text.substr(bis));
    return std::pair{std::move(neu), alle->size()};
}

// Works match by match without collecting a list. The replacement passed to `je` is valid only
// during that call, and `je` may already have had matches when a later error is returned.
std::expected<std::size_t, std::string> Muster::ersetzungen(
    std::string_view text, std::string_view ersetzung, const std::function<void(const Treffer&, std::string_view)>& je,
    const std::atomic<bool>* halt) const {
    std::size_t n = 0;
    int fehler = 0;
    auto r = durchlaufen(code_->c, text, [&](const Treffer& t, pcre2_match_context* k) {
        // Asked before the first match and then every 1024. A halt is no error: the result is the
        // number handled so far.
        if (halt && (n & 1023) == 0 && halt->load(std::memory_order_relaxed)) return false;
        auto e = ersatz_fuer(code_->c, text, t.byte_start, ersetzung, regulaer_, k);
        if (!e) {
            // Kept outside the loop function, which reports success when the callback stops it.
            fehler = e.error();
            return false;
        }
        je(t, *e);
        ++n;
        return true;
    });
    if (!r) fehler = r.error();
    if (fehler) return std::unexpected(fmt::format("Ersetzen abgebrochen: {}", fehlertext(fehler)));
    return n;
}

}  // namespace editor::suche
