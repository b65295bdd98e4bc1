/*
 * Turns search criteria into compiled name masks and PCRE2 expressions, tests entries against
 * them, parses the date, size and folder fields, and derives names and parent folders of hits.
 * vorbereiten validates the criteria once and builds the compiled form; passt then judges one
 * entry at a time from both, so the two must belong together. Matching goes through a Pruefer,
 * whose scratch memory is rewritten by each match and must not be used by two threads at once,
 * while the compiled expressions can be shared. Content is compiled here but not tested by passt.
 */
#include "lk-app/suche/suche.h"

// Has to precede the include: it makes the unsuffixed PCRE2 names stand for the 8-bit library,
// which takes UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "lk-app/orte/pfadwahl.h"

namespace suche {

namespace {

// The backtracking budget of one match: a pathological expression gives up within milliseconds per line.
constexpr std::uint32_t MATCH_GRENZE = 1'000'000;
// Bounds how deeply the interpreter nests its backtracking; JIT-compiled code ignores this limit
// and is held by the match limit and its own stack size.
constexpr std::uint32_t TIEFEN_GRENZE = 10'000;

std::string fehlertext(int code) {
    PCRE2_UCHAR puffer[256];
    if (pcre2_get_error_message(code, puffer, sizeof puffer) < 0) return fmt::format("Fehler {}", code);
    return reinterpret_cast<const char*>(puffer);
}

// Every ASCII character that is not a letter or digit gets a backslash: literal in PCRE2 whatever it is.
std::string maskieren(std::string_view s) {
    std::string r;
    r.reserve(s.size() * 2);
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and pass unchanged, since a
        // backslash between them would break the sequence. "a.ö" becomes "a\.ö".
        if (u < 0x80 && !std::isalnum(u)) {
            if (u == 0) {
                r += "\\x{0}";
                continue;
            }
            r.push_back('\\');
        }
        r.push_back(c);
    }
    return r;
}

// One character at `i`; advances `i` past it.
char32_t dekodieren(std::string_view s, std::size_t& i) {
    const auto z = lk_vfs::utf8_zeichen_bei(s, i);
    i += z.laenge;
    return z.wert;
}

// Days from 1970-01-01 to a Gregorian date. Years are counted from March, so the leap day falls at
// the end and month lengths follow one formula. For 1 January 1970, y becomes 1969, era 4, yoe
// 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0. The 399 makes the division round
// down for negative years.
std::int64_t tage_aus_datum(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool schaltjahr(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked; datum tests it first.
unsigned monatstage(std::int64_t y, unsigned m) {
    static constexpr unsigned T[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && schaltjahr(y) ? 29 : T[m - 1];
}

std::optional<std::uint32_t> ohne_vorzeichen(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and cannot overflow its 64.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::int32_t> mit_vorzeichen(std::string_view s) {
    bool minus = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        minus = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Lets 2147483648 through because it is valid with a minus; the check after the sign is
        // applied refuses it as a positive number.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    v = minus ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::string trimmen(std::string_view s) { return std::string(lk_vfs::ohne_leerraum(s)); }

std::string als_text(std::string_view b) { return lk_vfs::utf8_reparieren(b); }

// --- expressions -------------------------------------------------------------------------------------------

struct Ausdruck::Code {
    // Owned here and freed with the last Ausdruck that shares this Code; freeing a null pointer
    // does nothing.
    pcre2_code* c = nullptr;
    ~Code() { pcre2_code_free(c); }
};

std::expected<Ausdruck, std::string> Ausdruck::neu(const std::string& text) {
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    // The length is passed, so a NUL in the text does not end the pattern. UTF makes the engine
    // reject invalid UTF-8 in it, and UCP lets \b and \w know letters beyond ASCII, such as "ß".
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_UTF | PCRE2_UCP,
                                  &fehler, &stelle, nullptr);
    if (!c) return std::unexpected(fehlertext(fehler));
    pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
    Ausdruck a;
    a.code_ = std::make_shared<Code>();
    a.code_->c = c;
    return a;
}

std::size_t Ausdruck::rueckblick() const {
    std::uint32_t n = 0;
    pcre2_pattern_info(code_->c, PCRE2_INFO_MAXLOOKBEHIND, &n);
    return n;
}

struct Pruefer::Daten {
    // Room for one offset pair is enough, since only the start of the whole match is read;
    // captured groups are not stored.
    pcre2_match_data* d = pcre2_match_data_create(1, nullptr);
    pcre2_match_context* k = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stapel = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    Daten() {
        pcre2_set_match_limit(k, MATCH_GRENZE);
        pcre2_set_depth_limit(k, TIEFEN_GRENZE);
        // The context refers to the stack without owning it, so the stack must live as long as
        // matches use the context.
        pcre2_jit_stack_assign(k, nullptr, stapel);
    }
    ~Daten() {
        pcre2_jit_stack_free(stapel);
        pcre2_match_context_free(k);
        pcre2_match_data_free(d);
    }
};

// Constructor and destructor are defined here because the unique_ptr needs the complete Daten,
// which the header only declares.
Pruefer::Pruefer() : d_(std::make_unique<Daten>()) {}
Pruefer::~Pruefer() = default;

std::optional<std::size_t> Pruefer::erster(const Ausdruck& a, std::string_view text, std::size_t ab, bool ende,
                                           bool anfang) {
    // The check for valid UTF-8 is skipped for speed, so the caller must pass valid text and an
    // `ab` at the start of a character; anything else is undefined behaviour. The whole text is
    // passed with an offset, not cut at `ab`, so lookbehinds and \b still see what lies before it.
    const int rc = pcre2_match(a.code()->c, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), ab,
                               PCRE2_NO_UTF_CHECK | (ende ? 0 : PCRE2_NOTEOL) | (anfang ? 0 : PCRE2_NOTBOL), d_->d,
                               d_->k);
    // 0 is a match too: it means the expression has more groups than the single offset pair can
    // hold.
    if (rc >= 0) return pcre2_get_ovector_pointer(d_->d)[0];
    if (rc != PCRE2_ERROR_NOMATCH) ++aufgegeben;
    return std::nullopt;
}

bool Pruefer::findet(const Ausdruck& a, std::string_view text, bool ende) {
    return erster(a, text, 0, ende).has_value();
}

// --- splitting and compiling ---------------------------------------------------------------------------------

std::vector<std::string> teilen_an(std::string_view text, char32_t trenner) {
    // Splits at the separator outside braces only, so an expression may contain it: "a;{x;y};b"
    // gives "a", "{x;y}" and "b". Nested braces are counted, which keeps "{a{2};b}" whole. A brace
    // left open takes in the rest of the text, and blank pieces are dropped at the end.
    std::vector<std::string> roh;
    std::string stueck;
    int tiefe = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t anfang = i;
        const char32_t c = dekodieren(text, i);
        if (c == '{') {
            ++tiefe;
        } else if (c == '}') {
            if (tiefe > 0) --tiefe;
        } else if (c == '\\' && tiefe > 0) {
            // Inside braces the character after a backslash is copied unseen, so "\}" does not
            // close the expression: "{a\};b};c" splits into "{a\};b}" and "c".
            stueck.append(text.substr(anfang, i - anfang));
            if (i < text.size()) {
                const std::size_t n = i;
                dekodieren(text, i);
                stueck.append(text.substr(n, i - n));
            }
            continue;
        } else if (c == trenner && tiefe == 0) {
            roh.push_back(std::move(stueck));
            stueck.clear();
            continue;
        }
        stueck.append(text.substr(anfang, i - anfang));
    }
    roh.push_back(std::move(stueck));
    std::vector<std::string> aus;
    for (const auto& s : roh) {
        std::string t = trimmen(s);
        if (!t.empty()) aus.push_back(std::move(t));
    }
    return aus;
}

std::expected<Vorbereitet, std::string> vorbereiten(const Kriterien& k) {
    if (k.ordner.empty()) return std::unexpected(std::string("Kein Ordner zum Suchen angegeben"));
    for (const auto& o : k.ordner) {
        struct stat st {};
        if (::stat(o.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return std::unexpected(fmt::format("Ordner nicht gefunden: {}", als_text(o)));
    }
    if (k.groesse_ab && k.groesse_bis && *k.groesse_bis < *k.groesse_ab)
        return std::unexpected(std::string("Größe: „ab“ ist größer als „bis“"));
    // Equal bounds are refused here, unlike for sizes: the upper time is exclusive, so nothing
    // could lie between them.
    if (k.geaendert_ab && k.geaendert_bis && !(*k.geaendert_ab < *k.geaendert_bis))
        return std::unexpected(std::string("Geändert: „ab“ liegt nach „bis“"));
    Vorbereitet v;
    // Groups between ";" are alternatives and the parts joined by "&" must all match.
    // "*.txt;bild&2024;!alt" accepts text files and names holding both "bild" and "2024", then
    // drops those holding "alt".
    for (const auto& gruppe : teilen_an(k.muster, U';')) {
        const bool aus = gruppe.starts_with('!');
        const std::string text = aus ? trimmen(std::string_view(gruppe).substr(1)) : gruppe;
        Muster m;
        for (auto& teil : teilen_an(text, U'&')) {
            Teil t;
            // Three kinds of part: braces hold an expression that ignores case, text without
            // wildcards is wrapped in "*" to match anywhere in the name, and a mask with wildcards
            // is taken as written.
            if (teil.size() >= 2 && teil.front() == '{' && teil.back() == '}') {
                auto a = Ausdruck::neu("(?i)" + teil.substr(1, teil.size() - 2));
                if (!a) return std::unexpected(fmt::format("Suche: Ausdruck {} ungültig: {}", teil, a.error()));
                t.art = Teil::Art::Ausdruck;
                t.ausdruck = std::move(*a);
            } else if (teil.find_first_of("*?") == std::string::npos) {
                t.maske = lk_vfs::Muster("*" + teil + "*");
            } else {
                t.maske = lk_vfs::Muster(teil);
            }
            m.push_back(std::move(t));
        }
        // A lone "!" or "&" leaves no parts. Such a group would match every name, and as an
        // exclusion it would reject every entry.
        if (m.empty()) continue;
        (aus ? v.ausschliessen : v.einschliessen).push_back(std::move(m));
    }
    if (k.inhalt) {
        const Inhalt& in = *k.inhalt;
        if (in.text.empty()) return std::unexpected(std::string("Inhalt: kein Text angegeben"));
        std::string t = in.ausdruck ? in.text : maskieren(in.text);
        // The group keeps alternatives together: "a|b" becomes "\b(?:a|b)\b", where without it
        // each \b would bind to one side only. The case flag goes in front last, so it covers the
        // whole expression.
        if (in.wort) t = "\\b(?:" + t + ")\\b";
        if (!in.gross_klein) t = "(?i)" + t;
        auto a = Ausdruck::neu(t);
        if (!a) return std::unexpected(fmt::format("Inhalt: Ausdruck ungültig: {}", a.error()));
        v.inhalt = std::move(*a);
        v.vorfilter = vorfilter(in);
        if (!in.ausdruck) {
            // Without letter case, too, one character matches one character (the simple case folding).
            std::size_t zeichen = 0;
            // Counts the bytes that are not UTF-8 continuation bytes, hence characters: "Größe"
            // has 7 bytes but 5 characters, giving a bound of 20 bytes.
            for (char c : in.text) zeichen += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            v.inhalt_hoechstens = 4 * zeichen;
        }
    }
    return v;
}

namespace {
bool gruppe_passt(const Muster& m, Pruefer& p, std::string_view name) {
    for (const auto& t : m) {
        // The expression is dereferenced unchecked; vorbereiten sets it whenever it sets this
        // kind.
        const bool ja = t.art == Teil::Art::Ausdruck ? p.findet(*t.ausdruck, name) : t.maske.passt(name);
        if (!ja) return false;
    }
    return true;
}
}  // namespace

bool passt(const Kriterien& k, const Vorbereitet& v, Pruefer& p, std::string_view name, bool ist_ordner,
           std::uint64_t groesse, const std::optional<Zeit>& geaendert) {
    if (k.art == 1 && ist_ordner) return false;
    if (k.art == 2 && !ist_ordner) return false;
    // A folder has no content or size to compare, so either criterion excludes it even when
    // folders are asked for.
    if (ist_ordner && (v.inhalt || k.groesse_ab || k.groesse_bis)) return false;
    if (k.groesse_ab && groesse < *k.groesse_ab) return false;
    if (k.groesse_bis && groesse > *k.groesse_bis) return false;
    if (k.geaendert_ab || k.geaendert_bis) {
        // An entry of unknown time fails once a date bound is set, but passes when there is none.
        if (!geaendert) return false;
        if (k.geaendert_ab && *geaendert < *k.geaendert_ab) return false;
        if (k.geaendert_bis && !(*geaendert < *k.geaendert_bis)) return false;
    }
    // Without including groups every name is accepted so far, so a pattern of exclusions alone
    // works. Exclusions come afterwards and win over an inclusion.
    if (!v.einschliessen.empty()) {
        bool eins = false;
        for (const auto& m : v.einschliessen)
            if (gruppe_passt(m, p, name)) {
                eins = true;
                break;
            }
        if (!eins) return false;
    }
    for (const auto& m : v.ausschliessen)
        if (gruppe_passt(m, p, name)) return false;
    return true;
}

// --- field parsers --------------------------------------------------------------------------------------------

std::expected<std::optional<Datum>, std::string> datum(std::string_view roh) {
    const std::string text = trimmen(roh);
    // An empty optional inside a successful result means no date was given, which callers must
    // tell apart from the error.
    if (text.empty() || text == "–") return std::optional<Datum>{};
    const auto fehler = [&] { return std::unexpected(fmt::format("Datum „{}“ nicht lesbar (TT.MM.JJJJ)", text)); };
    std::vector<std::string_view> teile;
    std::string_view rest = text;
    for (;;) {
        const auto p = rest.find('.');
        // Empty pieces are kept, so "1..2025" still has three parts and then fails on its empty
        // month.
        teile.push_back(rest.substr(0, p));
        if (p == std::string_view::npos) break;
        rest.remove_prefix(p + 1);
    }
    if (teile.size() != 3) return fehler();
    const auto tag = ohne_vorzeichen(teile[0]);
    const auto monat = ohne_vorzeichen(teile[1]);
    auto jahr = mit_vorzeichen(teile[2]);
    if (!tag || !monat || !jahr) return fehler();
    // Short years count from 2000: "5.3.25" is 5 March 2025.
    if (*jahr < 100) *jahr += 2000;
    // The order matters: the month is proved valid before monatstage uses it as an index.
    // 29.2.2023 is refused, 29.2.2024 accepted.
    if (*monat < 1 || *monat > 12 || *tag < 1 || *tag > monatstage(*jahr, *monat)) return fehler();
    return std::optional<Datum>(Datum{*jahr, *monat, *tag});
}

std::optional<Datum> folgetag(const Datum& d) {
    if (d.tag < monatstage(d.jahr, d.monat)) return Datum{d.jahr, d.monat, d.tag + 1};
    if (d.monat < 12) return Datum{d.jahr, d.monat + 1, 1};
    // The day after the last representable year's end has no date, and adding 1 would overflow.
    if (d.jahr == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return Datum{d.jahr + 1, 1, 1};
}

Datum lokales_datum(std::int64_t sekunden) {
    const auto t = static_cast<std::time_t>(sekunden);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return Datum{1970, 1, 1};
    return Datum{tm.tm_year + 1900, static_cast<std::uint32_t>(tm.tm_mon + 1), static_cast<std::uint32_t>(tm.tm_mday)};
}

std::string datum_text(const Datum& d) { return fmt::format("{:02}.{:02}.{:04}", d.tag, d.monat, d.jahr); }

std::optional<Zeit> tagesbeginn(const Datum& d) {
    // Local midnight L: the instants t with t + offset(t) = L. Offsets differ by less than a day around L, so
    // the offsets in force a day before, at and a day after L give every candidate.
    const std::int64_t l = tage_aus_datum(d.jahr, d.monat, d.tag) * 86400;
    std::optional<std::int64_t> genau, spaeter;
    // Probes 28 and 14 hours to either side, taking L as if it were UTC, to pick up the offsets in
    // force around the real local midnight.
    for (std::int64_t probe : {l - 100800, l - 50400, l, l + 50400, l + 100800}) {
        const auto pt = static_cast<std::time_t>(probe);
        std::tm tm{};
        if (!localtime_r(&pt, &tm)) continue;
        const std::int64_t t = l - tm.tm_gmtoff;
        const auto tt = static_cast<std::time_t>(t);
        std::tm lt{};
        if (!localtime_r(&tt, &lt)) continue;
        // Converting the candidate back shows whether its offset really holds then. If clocks jump
        // from 00:00 to 01:00 at L and the offset goes from 0 to 3600, L - 3600 reads 23:00 the
        // day before and is dropped, while L reads 01:00 and is kept as the later start.
        if (lt.tm_year + 1900 != d.jahr || lt.tm_mon + 1 != static_cast<int>(d.monat) ||
            lt.tm_mday != static_cast<int>(d.tag))
            continue;
        if (lt.tm_hour == 0 && lt.tm_min == 0 && lt.tm_sec == 0) {
            if (!genau || t < *genau) genau = t;
        } else if (!spaeter || t < *spaeter) {
            spaeter = t;
        }
    }
    if (genau) return Zeit{*genau, 0};
    // Midnight skipped by a clock change: the day begins where the jump lands.
    if (spaeter) return Zeit{*spaeter, 0};
    return std::nullopt;
}

std::expected<std::optional<std::uint64_t>, std::string> groesse(std::string_view roh, int einheit) {
    std::string text = trimmen(roh);
    if (text.empty()) return std::optional<std::uint64_t>{};
    const auto fehler = [&] { return std::unexpected(fmt::format("Größe „{}“ ist keine Zahl", text)); };
    // Works on a copy so that the error shows the text as typed. "1,5" becomes "1.5"; "1.000,5"
    // ends up with two points and is refused below.
    std::string zahl = text;
    for (char& c : zahl)
        if (c == ',') c = '.';
    // The decimal notation only: no hexadecimal, no blanks, no "nan(…)".
    if (zahl.find_first_of("xXpP \t()") != std::string::npos) return fehler();
    errno = 0;
    char* ende = nullptr;
    const double v = std::strtod(zahl.c_str(), &ende);
    if (ende == zahl.c_str() || *ende != '\0' || std::isnan(v) || v < 0) return fehler();
    double faktor = 1;
    // The unit is clamped to 0 to 3, each step a factor of 1000: 1.5 with unit 2 gives 1500000
    // bytes.
    for (int i = 0; i < std::min(std::max(einheit, 0), 3); ++i) faktor *= 1000;
    const double produkt = std::round(v * faktor);
    // Compares with 2 to the power of 64, since converting a double that large to the integer is
    // undefined. Huge and infinite values become the largest size instead.
    if (!(produkt < 18446744073709551616.0)) return std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(produkt));
}

std::vector<std::string> ordner_liste(std::string_view text) {
    std::vector<std::string> aus;
    for (;;) {
        const auto p = text.find(';');
        // Splits at every ";", with no special meaning for braces as in teilen_an.
        std::string t = trimmen(text.substr(0, p));
        if (!t.empty()) aus.push_back(pfadwahl::lang(t));
        if (p == std::string_view::npos) break;
        text.remove_prefix(p + 1);
    }
    return aus;
}

// --- hits ---------------------------------------------------------------------------------------------------------

namespace {
// The last component (trailing "/" ignored); none for "/", "" and a path ending in "..".
std::optional<std::string_view> letzter(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto i = p.rfind('/');
    const std::string_view n = i == std::string_view::npos ? p : p.substr(i + 1);
    if (n.empty() || n == "..") return std::nullopt;
    return n;
}
// The parent as text, trailing slashes ignored: "/a/b/" gives "/a", "/a" gives "/", and "a" gives
// "".
std::string eltern(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto i = p.rfind('/');
    if (i == std::string_view::npos) return "";
    if (i == 0) return "/";
    return std::string(p.substr(0, i));
}
}  // namespace

// The view points into this hit's own strings, so it is valid only while the hit lives unchanged.
// A path without a last component, such as "/", is returned whole.
std::string_view Fund::name_roh() const {
    const std::string& p = im_archiv ? *im_archiv : pfad;
    return letzter(p).value_or(p);
}

std::string Fund::name() const { return als_text(name_roh()); }

std::pair<std::string, std::optional<std::string>> Fund::ordner_pfad() const {
    // For an archive hit the path is the archive itself and is returned uncut; only the inner path
    // loses its last component.
    if (im_archiv) return {pfad, eltern(*im_archiv)};
    std::string e = eltern(pfad);
    if (e.empty()) e = "/";
    return {e, std::nullopt};
}

bool ist_paket(std::string_view name) {
    const auto i = name.rfind('.');
    if (i == std::string_view::npos || i == 0) return false;
    const std::string_view endung = name.substr(i + 1);
    for (std::string_view p : PAKETENDUNGEN) {
        if (p.size() != endung.size()) continue;
        bool gleich = true;
        for (std::size_t j = 0; j < p.size() && gleich; ++j)
            gleich = static_cast<char>(std::tolower(static_cast<unsigned char>(endung[j]))) == p[j];
        if (gleich) return true;
    }
    return false;
}

}  // namespace suche
