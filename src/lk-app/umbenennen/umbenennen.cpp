/*
 * Turns a list of search-and-replace steps into new file names. neue_namen prepares each step
 * once, compiling its search to a PCRE2 expression and its replacement to a list of parts, and
 * then sends each target through the steps in order, so that a step works on the name the previous
 * one left. For a step that matches, schritt_anwenden finds the matches and einsetzen fills in the
 * parts for each of them. An expression keeps only its latest match, so the groups must be read
 * before the next search. The first error ends the run, and no names are returned.
 */
#include "lk-app/umbenennen/umbenennen.h"

// Must stand before the include: it picks the 8-bit functions, which fit the UTF-8 bytes of the
// names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "lk-vfs/lib.h"

namespace umbenennen {

// Limits that keep a pathological search (nested repetitions over long names) from freezing the preview:
// the engine gives up with its own message long before a keystroke's time is spent.
constexpr std::uint32_t SUCHGRENZE = 200'000;
constexpr std::uint32_t TIEFENGRENZE = 5'000;
// The longest valid name in bytes. A name that grows past it while the steps run can only be refused, and a
// step whose replacement repeats the name for every character would grow it geometrically: it stops there.
constexpr std::size_t NAME_HOECHSTENS = 255;

// Owns the compiled code, the match context and one block of match data; copying is deleted
// because two destructors would free the same pointers. Each search overwrites the match data, so
// two threads must not search with the same object at once.
class Ausdruck {
public:
    Ausdruck(pcre2_code* code, pcre2_match_context* kontext)
        : code_(code), kontext_(kontext), treffer_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~Ausdruck() {
        pcre2_match_data_free(treffer_);
        pcre2_match_context_free(kontext_);
        pcre2_code_free(code_);
    }
    Ausdruck(const Ausdruck&) = delete;
    Ausdruck& operator=(const Ausdruck&) = delete;

    // The match from `ab` on: (start, end) of the whole match, none, or the engine's message.
    std::expected<std::optional<std::pair<std::size_t, std::size_t>>, std::string> suchen(std::string_view text,
                                                                                          std::size_t ab) {
        // The whole text is passed along with the offset instead of a shortened text, so that "^"
        // matches only at the real start and a look-back still sees the bytes before `ab`. In UTF
        // mode `ab` must be at the start of a character, and text that is not valid UTF-8 comes
        // back as an error.
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), ab, 0, treffer_,
                                   kontext_);
        // "No match" is itself a negative code, so it has to be sorted out before the general
        // error test.
        if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
        if (rc < 0) return std::unexpected(meldung(rc));
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(treffer_);
        return std::pair<std::size_t, std::size_t>{ov[0], ov[1]};
    }
    // The groups of the last match.
    std::vector<std::optional<std::string_view>> gruppen(std::string_view text) const {
        // The match data was sized from the pattern, so this is the number of its groups plus one:
        // entry 0 is the whole match and entry 1 the first group. The views point into `text`,
        // which must be the text last searched and must outlive them.
        const std::uint32_t n = pcre2_get_ovector_count(treffer_);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(treffer_);
        std::vector<std::optional<std::string_view>> g;
        g.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // A group in an alternative that was not taken has no position. The second test keeps
            // the length from wrapping around when a match reports its end before its start, which
            // \K in a look-around can cause.
            if (ov[2 * i] == PCRE2_UNSET || ov[2 * i + 1] < ov[2 * i]) g.emplace_back(std::nullopt);
            else g.emplace_back(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
        }
        return g;
    }
    // Static because a failed compile needs the message before any Ausdruck exists. If the library
    // has no text for the code, the bare number is shown.
    static std::string meldung(int rc) {
        std::array<PCRE2_UCHAR, 256> puffer{};
        const int n = pcre2_get_error_message(rc, puffer.data(), puffer.size());
        if (n < 0) return fmt::format("Fehler {}", rc);
        return std::string(reinterpret_cast<const char*>(puffer.data()), static_cast<std::size_t>(n));
    }

private:
    pcre2_code* code_;
    pcre2_match_context* kontext_;
    pcre2_match_data* treffer_;
};

namespace {

std::string such_fehler(std::string_view innen) { return fmt::format("Suche: {}", innen); }
std::string ersetz_fehler(std::string_view innen) { return fmt::format("Ersetze mit: {}", innen); }

// One character as an engine literal.
void literal_anhaengen(std::string& aus, std::string_view zeichen) {
    // Punctuation gets a backslash so that "." means a point and not any character. Letters and
    // digits must not get one, since "\d" or "\1" would gain a meaning. Characters of several
    // bytes are never operators and go in unchanged.
    if (zeichen.size() == 1) {
        const auto c = static_cast<unsigned char>(zeichen[0]);
        if (c < 0x20 || c == 0x7F) {
            aus += fmt::format("\\x{{{:x}}}", c);
            return;
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) aus += '\\';
    }
    aus.append(zeichen);
}

std::size_t zeichen_laenge(std::string_view s, std::size_t i) { return lk_vfs::utf8_zeichen_bei(s, i).laenge; }

// Translates the search syntax: text outside braces is literal, each {…} holds an expression and
// becomes a capturing group, and a backslash makes the next character literal. Without case
// sensitivity, "a.{\d+}" becomes "(?i)a\.(\d+)". Groups are numbered by their opening parentheses
// from left to right, so parentheses written inside the braces count as well.
std::expected<std::shared_ptr<Ausdruck>, std::string> suche_uebersetzen(const Schritt& s) {
    const std::string_view q = s.suche;
    std::string muster = s.gross_klein ? "" : "(?i)";
    std::size_t i = 0;
    while (i < q.size()) {
        const char c = q[i];
        if (c == '\\') {
            // A backslash at the very end has nothing to escape and stands for itself.
            if (i + 1 >= q.size()) {
                literal_anhaengen(muster, "\\");
                ++i;
                continue;
            }
            const std::size_t l = zeichen_laenge(q, i + 1);
            literal_anhaengen(muster, q.substr(i + 1, l));
            i += 1 + l;
            continue;
        }
        if (c == '{') {
            // Counting the depth lets an expression contain its own braces: in "{\d{2}}" the depth
            // goes 1, 2, 1, 0, and the inner text is "\d{2}". A backslash skips the next byte, so
            // "\}" does not close anything. If the backslash is the last byte, `j` ends one past
            // the size, hence the >= test below.
            std::size_t tiefe = 1;
            std::size_t j = i + 1;
            for (; j < q.size(); ++j) {
                if (q[j] == '\\') {
                    ++j;
                    continue;
                }
                if (q[j] == '{') ++tiefe;
                else if (q[j] == '}' && --tiefe == 0) break;
            }
            if (j >= q.size()) return std::unexpected(such_fehler("{ ohne schließende }"));
            const std::string_view innen = q.substr(i + 1, j - i - 1);
            if (innen.empty()) return std::unexpected(such_fehler("leere { }"));
            // A lone anchor gets no group and so takes no number: in "{^}{.}" the character is $1.
            if (innen == "^" || innen == "$") muster += innen;
            else fmt::format_to(std::back_inserter(muster), "({})", innen);
            i = j + 1;
            continue;
        }
        // A single closing brace is an error instead of literal text; "\}" writes one.
        if (c == '}') return std::unexpected(such_fehler("} ohne öffnende {"));
        const std::size_t l = zeichen_laenge(q, i);
        literal_anhaengen(muster, q.substr(i, l));
        i += l;
    }
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    // PCRE2_UTF makes a dot take a whole character instead of a byte, and PCRE2_UCP makes classes
    // such as \w include letters like "ä".
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(muster.data()), muster.size(),
                                     PCRE2_UTF | PCRE2_UCP, &fehler, &stelle, nullptr);
    if (!code) return std::unexpected(such_fehler(Ausdruck::meldung(fehler)));
    // Compiled for speed where the machine allows; the interpreter serves otherwise, with the same limits.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_context* kontext = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(kontext, SUCHGRENZE);
    pcre2_set_depth_limit(kontext, TIEFENGRENZE);
    // From here on the Ausdruck frees both pointers.
    return std::make_shared<Ausdruck>(code, kontext);
}

// A decimal number of a range: an optional "+", digits, no overflow, not 0.
std::optional<std::uint64_t> stelle_lesen(std::string_view s) {
    // from_chars accepts no plus sign, so one is removed first; "++3" still fails. The end pointer
    // is compared below because from_chars would read "3x" as 3 and stop.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || p != s.data() + s.size() || n == 0) return std::nullopt;
    return n;
}

// Splits the replacement into literal text and placeholders, so that it is parsed once and not for
// each name. "a$1b" becomes the text "a", group 1 and the text "b".
std::expected<std::vector<Teil>, std::string> vorlage_uebersetzen(std::string_view v) {
    std::vector<Teil> teile;
    std::string text;
    // Must run before each placeholder is stored, or the text in front of it would end up behind
    // it. The exchange leaves `text` empty for the next piece, and empty pieces are not stored.
    const auto text_abschliessen = [&] {
        if (!text.empty()) teile.emplace_back(teil::Text{std::exchange(text, {})});
    };
    std::size_t i = 0;
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\\') {
            if (i + 1 >= v.size()) {
                text += '\\';
                ++i;
                continue;
            }
            // The escaped character is taken literally whatever it is: "\[" gives "[", and "\n"
            // gives the letter n, not a line break.
            const std::size_t l = zeichen_laenge(v, i + 1);
            text.append(v.substr(i + 1, l));
            i += 1 + l;
            continue;
        }
        // All digits that follow belong to the number, so "$12" is group 12. To put a digit right
        // behind group 1, write "$1\2". A "$" without a digit stays plain text.
        if (c == '$' && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '9') {
            std::size_t j = i + 1;
            while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
            const std::string_view ziffern = v.substr(i + 1, j - i - 1);
            std::size_t n = 0;
            // There is at least one digit and nothing else, so only an overflow can fail here.
            // Whether the search has such a group is not checked; einsetzen inserts nothing for a
            // missing one.
            const auto [p, ec] = std::from_chars(ziffern.data(), ziffern.data() + ziffern.size(), n);
            if (ec != std::errc{} || p != ziffern.data() + ziffern.size())
                return std::unexpected(ersetz_fehler(fmt::format("${} zu groß", ziffern)));
            text_abschliessen();
            teile.emplace_back(teil::Gruppe{n});
            i = j;
            continue;
        }
        if (c == '[') {
            // The first "]" closes the placeholder; a backslash has no effect between the
            // brackets. A "]" without an opening bracket is ordinary text.
            const auto zu = v.find(']', i + 1);
            if (zu == std::string_view::npos) return std::unexpected(ersetz_fehler("[ ohne schließende ]"));
            const std::string_view innen = v.substr(i + 1, zu - i - 1);
            std::optional<Teil> t;
            if (innen == "N") t = teil::Name{};
            else if (innen == "E") t = teil::Endung{};
            else if (innen == "C") t = teil::Zaehler{};
            else if (innen == "D") t = teil::Datum{};
            else if (innen == "T") t = teil::Uhrzeit{};
            else if (innen == "P") t = teil::Ordner{};
            else if (innen.starts_with('N') && innen.find('-') != std::string_view::npos) {
                // Either end may be left out: "N2-5" is characters 2 to 5, "N-3" the first three,
                // "N4-" everything from the fourth, and "N-" the whole stem. The split is at the
                // first hyphen, so "N1-2-3" leaves "2-3" as the end, which stelle_lesen refuses.
                const std::string_view bereich = innen.substr(1);
                const auto strich = bereich.find('-');
                const std::string_view a = bereich.substr(0, strich);
                const std::string_view b = bereich.substr(strich + 1);
                teil::Name name;
                const auto fehler = [&] {
                    return std::unexpected(ersetz_fehler(fmt::format("[{}]: Zeichen zählen ab 1", innen)));
                };
                if (!a.empty()) {
                    name.von = stelle_lesen(a);
                    if (!name.von) return fehler();
                }
                if (!b.empty()) {
                    name.bis = stelle_lesen(b);
                    if (!name.bis) return fehler();
                }
                t = name;
            }
            if (!t) return std::unexpected(ersetz_fehler(fmt::format("[{}] gibt es nicht (ⓘ zeigt alle)", innen)));
            text_abschliessen();
            teile.push_back(std::move(*t));
            i = zu + 1;
            continue;
        }
        text += c;
        ++i;
    }
    text_abschliessen();
    return teile;
}

// Stem and extension: a folder is all stem; a file splits at its last point unless that is its first character.
std::pair<std::string_view, std::string_view> zerlegen(std::string_view name, bool ordner) {
    if (ordner) return {name, {}};
    // "a.tar.gz" splits into "a.tar" and "gz", while ".profile" stays whole. Both parts are views
    // into `name` and leave out the point.
    const auto punkt = name.rfind('.');
    if (punkt == std::string_view::npos || punkt == 0) return {name, {}};
    return {name.substr(0, punkt), name.substr(punkt + 1)};
}

// The counter as text, zero-padded to its width; a value beyond 64 bits is an error.
std::expected<std::string, std::string> zaehler_text(const Umgebung& u) {
    const Optionen standard;
    const Optionen& o = u.optionen ? *u.optionen : standard;
    std::int64_t wert = 0;
    if (__builtin_add_overflow(o.zaehler_start, u.zaehler, &wert))
        return std::unexpected(ersetz_fehler(
            fmt::format("[C] {} + {} passt nicht in eine 64-Bit-Zahl", o.zaehler_start, u.zaehler)));
    // The width is a minimum: with width 2, the value 100 is written in full.
    const std::uint32_t stellen = std::clamp<std::uint32_t>(o.zaehler_stellen, 1, 12);
    if (wert < 0) {
        // The sign is written apart so that the width counts digits only: -5 with width 3 gives
        // "-005". The negation is done unsigned because the smallest 64-bit value has no positive
        // counterpart in the signed type.
        const std::uint64_t betrag = std::uint64_t{0} - static_cast<std::uint64_t>(wert);
        return fmt::format("-{:0{}}", betrag, stellen);
    }
    return fmt::format("{:0{}}", wert, stellen);
}

std::string gross_klein(std::string_view text, bool gross) {
    // The root locale keeps the result independent of the user's language, such as the Turkish
    // rule for "i". The whole string is mapped and may change its length: "ß" in upper case
    // becomes "SS".
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (gross) u.toUpper(icu::Locale::getRoot());
    else u.toLower(icu::Locale::getRoot());
    std::string aus;
    u.toUTF8String(aus);
    return aus;
}

// A name stopped past the limit: its first bytes, with "…" when it went on; `ungueltig` finds it "zu lang".
std::string angehalten(std::string_view name) {
    // Starting one byte past the limit keeps the result too long on purpose, so that it cannot
    // pass for a valid name. The loop then moves to the next character boundary, so no character
    // is cut in half.
    std::size_t i = NAME_HOECHSTENS + 1;
    while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
    if (i >= name.size()) return std::string(name);
    std::string r(name.substr(0, i));
    r += "…";
    return r;
}

}  // namespace

// An empty search leaves `ausdruck` null, which trifft takes as a match for every name and
// schritt_anwenden as a replacement of the whole target. The search is compiled first, so its
// error wins over one in the replacement.
std::expected<Vorbereitet, std::string> vorbereiten(const Schritt& schritt) {
    Vorbereitet v;
    v.endung = schritt.endung;
    if (!schritt.suche.empty()) {
        auto a = suche_uebersetzen(schritt);
        if (!a) return std::unexpected(a.error());
        v.ausdruck = std::move(*a);
    }
    auto t = vorlage_uebersetzen(schritt.ersetze);
    if (!t) return std::unexpected(t.error());
    v.teile = std::move(*t);
    return v;
}

std::expected<bool, std::string> trifft(const Vorbereitet& schritt, std::string_view name, bool ordner) {
    if (!schritt.ausdruck) return true;
    const auto [stamm, endung] = zerlegen(name, ordner);
    // Must choose the same text as schritt_anwenden, or a step could take a number and then
    // replace nothing.
    const std::string_view ziel = schritt.endung ? name : stamm;
    auto t = schritt.ausdruck->suchen(ziel, 0);
    if (!t) return std::unexpected(such_fehler(t.error()));
    return t->has_value();
}

// Builds the replacement for one match. The stem and extension are those the name had when the
// step began, so [N] does not see what earlier matches of the same step have changed.
std::expected<std::string, std::string> einsetzen(const std::vector<Teil>& teile, std::string_view stamm,
                                                  std::string_view endung,
                                                  const std::vector<std::optional<std::string_view>>& gruppen,
                                                  const Umgebung& umgebung) {
    const Optionen standard;
    const Optionen& o = umgebung.optionen ? *umgebung.optionen : standard;
    std::string aus;
    for (const Teil& t : teile) {
        if (const auto* x = std::get_if<teil::Text>(&t)) {
            aus += x->text;
        } else if (const auto* n = std::get_if<teil::Name>(&t)) {
            if (!n->von && !n->bis) {
                aus += stamm;
                continue;
            }
            // Characters are Unicode scalar values; find the byte offsets of the range.
            const std::uint64_t von = n->von ? *n->von - 1 : 0;
            const std::uint64_t bis = n->bis ? *n->bis : std::numeric_limits<std::uint64_t>::max();
            std::size_t byte = 0;
            std::uint64_t zeichen = 0;
            // Both start at the end of the stem: a range that begins behind it gives nothing, and
            // one that ends behind it runs to the end. A reversed range such as [N5-2] stops
            // before `anfang` is set and gives nothing either.
            std::size_t anfang = stamm.size();
            std::size_t ende = stamm.size();
            while (byte < stamm.size()) {
                if (zeichen == von) anfang = byte;
                if (zeichen == bis) {
                    ende = byte;
                    break;
                }
                byte += zeichen_laenge(stamm, byte);
                ++zeichen;
            }
            if (anfang < ende) aus.append(stamm.substr(anfang, ende - anfang));
        } else if (std::holds_alternative<teil::Endung>(t)) {
            aus += endung;
        } else if (std::holds_alternative<teil::Zaehler>(t)) {
            auto z = zaehler_text(umgebung);
            if (!z) return z;
            aus += *z;
        } else if (std::holds_alternative<teil::Datum>(t)) {
            auto d = namensmuster::anwenden(o.datum, umgebung.zeit);
            if (!d) return d;
            aus += *d;
        } else if (std::holds_alternative<teil::Uhrzeit>(t)) {
            auto d = namensmuster::anwenden(o.uhrzeit, umgebung.zeit);
            if (!d) return d;
            aus += *d;
        } else if (std::holds_alternative<teil::Ordner>(t)) {
            aus += umgebung.ordner;
        } else if (const auto* g = std::get_if<teil::Gruppe>(&t)) {
            // A number the pattern does not have and a group that took no part in the match both
            // insert nothing.
            if (g->nummer < gruppen.size() && gruppen[g->nummer]) aus += *gruppen[g->nummer];
        }
    }
    return aus;
}

std::expected<std::string, std::string> schritt_anwenden(const Vorbereitet& schritt, std::string_view name,
                                                         bool ordner, const Umgebung& umgebung) {
    const auto [stamm, endung] = zerlegen(name, ordner);
    const std::string_view ziel = schritt.endung ? name : stamm;
    std::string neu;
    if (!schritt.ausdruck) {
        // Without a search there is one replacement for the whole target, which is passed as group
        // 0 so that $0 works here too.
        auto e = einsetzen(schritt.teile, stamm, endung, {ziel}, umgebung);
        if (!e) return e;
        neu = std::move(*e);
    } else {
        Ausdruck& a = *schritt.ausdruck;
        std::size_t ab = 0;
        // Everything in `ziel` before `kopiert` is already in `neu`, either copied or replaced.
        // `ab` can run ahead of it when an empty match is skipped. Searching {a*} in "baac" and
        // replacing with "-" gives "-b-c-": empty at 0, "aa" at 1, the empty match at 3 skipped,
        // and the one at the end replaced.
        std::size_t kopiert = 0;
        std::optional<std::size_t> nach_treffer;  // end of the last non-empty match
        // The end itself is a valid start, so that "{$}" can append to the name.
        while (ab <= ziel.size()) {
            auto t = a.suchen(ziel, ab);
            if (!t) return std::unexpected(such_fehler(t.error()));
            if (!*t) break;
            const auto [anfang, ende] = **t;
            if (anfang == ende && nach_treffer == anfang) {
                // An empty match right behind a replaced one is not replaced.
                if (anfang >= ziel.size()) break;
                // Only the search moves on; the skipped character is copied later because
                // `kopiert` stays behind it.
                ab = anfang + zeichen_laenge(ziel, anfang);
                nach_treffer.reset();
                continue;
            }
            neu.append(ziel.substr(kopiert, anfang - kopiert));
            auto e = einsetzen(schritt.teile, stamm, endung, a.gruppen(ziel), umgebung);
            if (!e) return e;
            neu += *e;
            // The rest of the target and the extension are missing here, but `neu` can only grow,
            // so the caller finds it too long either way.
            if (neu.size() > NAME_HOECHSTENS) return neu;
            if (anfang == ende) {
                if (ende >= ziel.size()) {
                    kopiert = ziel.size();
                    break;
                }
                // An empty match does not move forward, so the next character is copied and
                // stepped over; otherwise the same match would be found again without end.
                const std::size_t l = zeichen_laenge(ziel, ende);
                neu.append(ziel.substr(ende, l));
                kopiert = ende + l;
                ab = kopiert;
                nach_treffer.reset();
            } else {
                kopiert = ende;
                ab = ende;
                nach_treffer = ende;
            }
        }
        if (kopiert < ziel.size()) neu.append(ziel.substr(kopiert));
    }
    // With `endung` set, the target was the full name and `neu` is complete. Otherwise only the
    // stem was changed and the extension is put back: "a.txt" with the replacement "[N]_1" gives
    // "a_1.txt".
    if (schritt.endung) return neu;
    if (endung.empty()) return neu;
    return fmt::format("{}.{}", neu, endung);
}

namensmuster::Zeit zeit_aus(std::optional<std::int64_t> geaendert, DatumAus datum_aus) {
    // A target without a modification time uses the current time, whatever was chosen.
    if (datum_aus == DatumAus::Jetzt || !geaendert) return namensmuster::Zeit::jetzt();
    return namensmuster::Zeit::aus_unix(*geaendert);
}

std::string anwenden(Schreibweise schreibweise, std::string_view text) {
    switch (schreibweise) {
    case Schreibweise::Bleibt: return std::string(text);
    case Schreibweise::Klein: return gross_klein(text, false);
    case Schreibweise::Gross: return gross_klein(text, true);
    case Schreibweise::Woerter: break;
    }
    // Words are runs of letters and digits; the rest of a word is mapped as a whole so that context-dependent
    // lower-case forms (a final sigma) come out right.
    std::string aus;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto z = lk_vfs::utf8_zeichen_bei(text, i);
        // Anything but a letter or digit ends a word, including the point before an extension:
        // "o'neil.JPG" becomes "O'Neil.Jpg".
        if (!z.gueltig || !u_isalnum(static_cast<UChar32>(z.wert))) {
            aus.append(text.substr(i, z.laenge));
            i += z.laenge;
            continue;
        }
        // A leading digit counts as the first character of the word, so "3D" becomes "3d".
        aus += gross_klein(text.substr(i, z.laenge), true);
        std::size_t j = i + z.laenge;
        while (j < text.size()) {
            const auto w = lk_vfs::utf8_zeichen_bei(text, j);
            if (!w.gueltig || !u_isalnum(static_cast<UChar32>(w.wert))) break;
            j += w.laenge;
        }
        aus += gross_klein(text.substr(i + z.laenge, j - i - z.laenge), false);
        i = j;
    }
    return aus;
}

// Gives one name per target, in the order of `ziele`.
std::expected<std::vector<std::string>, std::string> neue_namen(const std::vector<Schritt>& schritte,
                                                                const std::vector<Ziel>& ziele,
                                                                std::string_view ordner, const Optionen& optionen) {
    std::vector<Vorbereitet> vorbereitet;
    for (const Schritt& s : schritte) {
        // A step with both fields empty would replace each name with nothing, so it is left out.
        if (s.suche.empty() && s.ersetze.empty()) continue;
        auto v = vorbereiten(s);
        if (!v) return std::unexpected(v.error());
        vorbereitet.push_back(std::move(*v));
    }
    // Each step counts for itself and across all targets, and only the targets it matches take a
    // number. With a start of 1, the second match gets 2 even if other targets lie between them.
    std::vector<std::int64_t> zaehler(vorbereitet.size(), 0);
    std::vector<std::string> neue;
    neue.reserve(ziele.size());
    Umgebung u{ordner, &optionen, 0, {}};
    for (const Ziel& z : ziele) {
        u.zeit = zeit_aus(z.geaendert, optionen.datum_aus);
        std::string name = z.name;
        bool zu_lang = false;
        for (std::size_t k = 0; k < vorbereitet.size(); ++k) {
            // Tests the name as the earlier steps left it, so the order of the steps decides what
            // matches and what is counted.
            auto t = trifft(vorbereitet[k], name, z.ordner);
            if (!t) return std::unexpected(t.error());
            if (!*t) continue;
            u.zaehler = zaehler[k]++;
            if (zu_lang) continue;  // still counted, so that the other entries keep their numbers
            auto n = schritt_anwenden(vorbereitet[k], name, z.ordner, u);
            if (!n) return std::unexpected(n.error());
            name = std::move(*n);
            zu_lang = name.size() > NAME_HOECHSTENS;
        }
        // The letter case is applied last and to the full name, so the searches and [N] see the
        // case the name had before.
        neue.push_back(zu_lang ? angehalten(name) : anwenden(optionen.schreibweise, name));
    }
    return neue;
}

}  // namespace umbenennen
