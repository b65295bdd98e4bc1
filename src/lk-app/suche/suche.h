#pragma once
// File search: what a search looks for (criteria, the name-pattern language, the field parsers) and the walk
// that finds it (folders, content, archives). Pure computation and file reading; no Qt. The walk runs on one
// search thread that owns the criteria and their compiled form for the whole run.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lk-vfs/lib.h"

namespace lk_ops::archiv {
struct Verzeichnis;
}

namespace suche {

using Zeit = lk_vfs::Zeitpunkt;

struct Inhalt {
    std::string text;
    bool gross_klein = false;  // "Aa"
    bool wort = false;         // "Wort"
    bool ausdruck = false;     // ".*"
    bool operator==(const Inhalt&) const = default;
};

struct Kriterien {
    std::vector<std::string> ordner;
    std::string muster;
    std::optional<Inhalt> inhalt;
    std::optional<std::uint64_t> groesse_ab, groesse_bis;
    std::optional<Zeit> geaendert_ab;   // inclusive
    std::optional<Zeit> geaendert_bis;  // exclusive
    bool unterordner = true;
    bool versteckte = false;
    bool archive = false;
    bool pakete = false;
    std::uint8_t art = 0;  // 0 files and folders, 1 files only, 2 folders only
};

// A compiled expression (PCRE2, UTF + UCP, with a fixed backtracking budget). Shared read-only; matching
// needs per-thread match data, see Treffer.
class Ausdruck {
public:
    // The engine's description of the error when the text does not compile.
    static std::expected<Ausdruck, std::string> neu(const std::string& text);
    struct Code;
    const Code* code() const { return code_.get(); }
    // The most characters a lookbehind (or \b) looks back.
    std::size_t rueckblick() const;

private:
    std::shared_ptr<Code> code_;
};

struct Teil {
    enum class Art : std::uint8_t { Ausdruck, Maske };
    Art art = Art::Maske;
    lk_vfs::Muster maske;              // for Maske
    std::optional<suche::Ausdruck> ausdruck;  // for Ausdruck
};
using Muster = std::vector<Teil>;  // all parts must match

// Bytes that every line matching a literal holds, so that the content search can skip text without decoding
// it. `genau`: a line that holds them matches (no test by the expression needed).
struct Vorfilter {
    std::string nadel;       // printable ASCII; lower case when `ohne_fall`
    bool ohne_fall = false;  // ASCII letters of either case
    bool genau = false;
    std::size_t anker[2] = {0, 0};  // the places of two of its rarest bytes, the rarer first
};
// None for an expression, and for a literal without at least two bytes that can be looked for this way.
std::optional<Vorfilter> vorfilter(const Inhalt& in);

struct Vorbereitet {
    std::optional<Ausdruck> inhalt;
    std::optional<Vorfilter> vorfilter;
    // For a literal content text: the most bytes one match spans (four for each of its characters in UTF-8);
    // none for an expression, whose matches may be of any length.
    std::optional<std::size_t> inhalt_hoechstens;
    std::vector<Muster> einschliessen;
    std::vector<Muster> ausschliessen;
};

std::expected<Vorbereitet, std::string> vorbereiten(const Kriterien& k);

// Matching state of one thread: match data for the expressions and whether the engine gave up (budget).
class Pruefer {
public:
    Pruefer();
    ~Pruefer();
    Pruefer(const Pruefer&) = delete;
    Pruefer& operator=(const Pruefer&) = delete;
    // Whether the expression finds a match in the (valid UTF-8) text; an engine error is no match and is
    // counted in `aufgegeben`. Without `ende` the text's end is no line's end ("$" does not match there).
    bool findet(const Ausdruck& a, std::string_view text, bool ende = true);
    // The offset of the first match at or after `ab`, none without one (or on an engine error). Without
    // `anfang` the text's start is no line's start ("^" does not match there).
    std::optional<std::size_t> erster(const Ausdruck& a, std::string_view text, std::size_t ab, bool ende = true,
                                      bool anfang = true);
    // How often the engine gave up (backtracking budget); each time counts as no match.
    std::uint64_t aufgegeben = 0;

private:
    struct Daten;
    std::unique_ptr<Daten> d_;
};

bool passt(const Kriterien& k, const Vorbereitet& v, Pruefer& p, std::string_view name, bool ist_ordner,
           std::uint64_t groesse, const std::optional<Zeit>& geaendert);

std::vector<std::string> teilen_an(std::string_view text, char32_t trenner);

struct Datum {
    std::int32_t jahr = 0;
    std::uint32_t monat = 0, tag = 0;
    bool operator==(const Datum&) const = default;
};
// No date for "" and "–"; else the date or "Datum „{}“ nicht lesbar (TT.MM.JJJJ)".
std::expected<std::optional<Datum>, std::string> datum(std::string_view text);
// The first instant of that local day (00:00, the earlier one when it occurs twice; when a clock change skips
// midnight, the instant the day begins at); none only when the date is out of range.
std::optional<Zeit> tagesbeginn(const Datum& d);
std::optional<Datum> folgetag(const Datum& d);
// The local date of an instant (for the calendar and "TT.MM.JJJJ").
Datum lokales_datum(std::int64_t sekunden);
std::string datum_text(const Datum& d);  // "05.03.2025"
// Unit index 0 Byte, 1 KB, 2 MB, 3 GB; no bound for an empty text; else "Größe „{}“ ist keine Zahl".
std::expected<std::optional<std::uint64_t>, std::string> groesse(std::string_view text, int einheit);
// The folders of "Suchen in" (split at ";", trimmed, "~" expanded).
std::vector<std::string> ordner_liste(std::string_view text);

// --- the walk --------------------------------------------------------------------------------------------

struct Fund {
    std::string pfad;                     // raw bytes; for an archive hit the archive's path
    std::optional<std::string> im_archiv;  // inner path
    std::optional<std::pair<std::uint64_t, std::string>> zeile;  // number from 1, trimmed and cut text
    std::optional<Zeit> geaendert;
    std::uint64_t groesse = 0;
    std::uint64_t treffer = 0;
    bool ist_ordner = false;
    // Whether `geaendert` and `groesse` hold what the entry has. A name search may leave them to be read when
    // the hit is shown (`meta_nachlesen`); an entry gone by then has neither.
    enum class Meta : std::uint8_t { Gelesen, Offen, Verschwunden };
    Meta meta = Meta::Gelesen;

    std::string name() const;  // as text (invalid bytes → U+FFFD)
    std::string_view name_roh() const;  // the bytes of the name, as they lie in the path
    // The folder that holds the hit, and for an archive hit the folder inside the archive ("" at its top).
    std::pair<std::string, std::optional<std::string>> ordner_pfad() const;
    bool operator==(const Fund&) const = default;
};

inline constexpr std::string_view PAKETENDUNGEN[] = {
    "app",    "bundle",   "framework",     "plugin",       "kext",     "appex",       "xpc",        "prefpane",
    "qlgenerator", "mdimporter", "saver", "photoslibrary", "musiclibrary", "rtfd", "pages", "numbers", "key",
    "xcodeproj", "xcworkspace", "playground", "sparsebundle", "pkg"};
bool ist_paket(std::string_view name);

// Trimmed of Unicode white space at both ends.
std::string trimmen(std::string_view s);
// Text with invalid UTF-8 sequences replaced by U+FFFD.
std::string als_text(std::string_view bytes);

// The per-line test: counts the matching line and keeps the first one (trimmed, cut at 300 characters).
// `abgeschnitten`: only the first part of a longer line, whose end is not the line's end.
void im_inhalt(const Ausdruck& a, Pruefer& p, std::string_view zeile, std::uint64_t nummer, Fund& f,
               bool abgeschnitten = false);

struct Zaehler {
    std::atomic<std::uint64_t> eintraege{0};
    // Lines (or pieces of a very long line) whose test the engine gave up on (backtracking budget): each
    // counts as no match and the file is read on. Logged once per run by the caller.
    std::atomic<std::uint64_t> aufgegeben{0};
};

struct Grenzen {
    // The longest part of one line an expression is tested against at once. A longer line is tested in windows
    // of this size that overlap by `ueberlappung` (and by the look-back the expression needs), as its bytes
    // arrive: a match no longer than the overlap is found wherever it lies in the line. A literal's matches are
    // short, so it is looked for in smaller windows, in lines of any length.
    std::size_t zeile = 256u * 1024 * 1024;
    std::size_t ueberlappung = 1024 * 1024;
    // A name search reads the size and time of its hits on threads of its own while the walk goes on: how many
    // (none: by the processors the process may use; 0 on one processor, where the walk reads them itself), and
    // how many hits go to such a thread at once.
    std::optional<unsigned> metafaeden;
    std::size_t metastapel = 256;
    // A name search without size or date bounds hands its hits over without reading their size and time
    // (`Fund::Meta::Offen`, read by `meta_nachlesen` when the hit is shown): the walk then reads the folders'
    // listings only, with one call per thousand entries or so instead of one or two per hit. Entries whose
    // listing does not give their kind, and links, are read by the walk as ever.
    bool meta_beim_zeigen = false;
    // Where such a hit goes instead of the walk's callback, if given: the path of its folder (ending in '/', the
    // same text for every hit of the folder) and its raw name. A million hits then need no path of their own.
    std::function<void(const std::string& ordner, std::string_view name, bool ist_ordner)> name_offen;
};

// Reads the size and time of a hit left open by the walk, as the walk reads them: the entry itself, for a link
// its target when that can be read. False (and `Fund::Meta::Verschwunden`) when the entry cannot be read any more;
// true at once for a hit whose metadata is known.
bool meta_nachlesen(Fund& f);

// The walk, archives read by the program's archive readers.
void suchen(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& zaehler,
            const std::function<void(Fund)>& treffer, const Grenzen& grenzen = {});

// What the walk reads archives with (for the name search inside them).
struct Archivleser {
    bool (*ist_archiv)(std::string_view name);  // by the name's ending
    std::expected<std::shared_ptr<const lk_ops::archiv::Verzeichnis>, std::string> (*verzeichnis)(
        const std::string& pfad, const std::atomic<bool>& abbruch);
};
// The walk with the archive readers given; without any, no archive is looked into, whatever `k.archive` says.
// `suchen` lies in a file of its own, so that a program that calls only this one (the search benchmark) does not
// load the archive libraries at its start.
void durchsuchen(const Kriterien& k, const Vorbereitet& v, const std::atomic<bool>& abbruch, Zaehler& zaehler,
                 const std::function<void(Fund)>& treffer, const Grenzen& grenzen, const Archivleser* archive);

// Whether a file system is one whose files are not data (proc, sysfs, debugfs, …): never read for content.
bool pseudo_dateisystem(std::int64_t f_type);

}  // namespace suche
