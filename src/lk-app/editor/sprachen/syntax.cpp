/*
 * Builds the set of grammars, finds a grammar by extension, name, first line or scope, and turns
 * text into coloured spans. A set holds raw pointers to grammars it owns; a built-in grammar is
 * unpacked only when modell_von() first asks for its rules, while the user's are parsed and
 * compiled with the set. Colouring runs line by line through Speicher::parsen, which takes the
 * parser state before a line and gives the state after it. faerben() and zeile_faerben() both feed
 * it and share its memory of earlier parses, but each keeps its own record of line states. One
 * failure ends colouring for that object.
 */
#include "lk-app/editor/sprachen/syntax.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "lk-app/editor/sprachen/onig_tabelle.h"
#include "lk-app/editor/sprachen/syntax_modell.h"
#include "lk-app/editor/sprachen/syntax_sammlung.h"
#include "lk-app/editor/sprachen/text.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/protokoll.h"
#include "lk-vfs/lesen.h"
#include "lk-vfs/lib.h"
#include "lk-app/plattform/texte.h"

namespace editor::sprachen::syntax {

namespace {

// Compared exactly, case included: the first-line lookup and the menu treat this grammar as none.
constexpr std::string_view PLAIN_TEXT = "Plain Text";
// A grammar file larger than this is refused.
constexpr std::size_t DATEI_GRENZE = 8u * 1024 * 1024;

// Only the bytes A to Z change, so the bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string ascii_klein(std::string_view s) {
    std::string aus(s);
    for (char& c : aus)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return aus;
}

// Splits at spaces only; runs of spaces give no empty words, so " a  b " gives "a" and "b".
std::vector<std::string> woerter(std::string_view s) {
    std::vector<std::string> aus;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t e = i;
        while (e < s.size() && s[e] != ' ') ++e;
        if (e > i) aus.emplace_back(s.substr(i, e - i));
        i = e;
    }
    return aus;
}

std::expected<std::string, std::string> datei_lesen(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    struct stat st {};
    // The check is made on the open descriptor and not on the path, so the file examined is the
    // one read. Folders and devices end here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string("keine Datei"));
    }
    auto gelesen = lk_vfs::alles_lesen(fd, DATEI_GRENZE);
    ::close(fd);
    // The size limit gets a message of its own that names the limit (8 MiB); other errors give the
    // system's text.
    if (!gelesen && gelesen.error() == EFBIG)
        return std::unexpected(fmt::format("zu groß (höchstens {} MiB)", DATEI_GRENZE / 1024 / 1024));
    if (!gelesen) return std::unexpected(std::string(std::strerror(gelesen.error())));
    std::string text = std::move(*gelesen);
    if (!lk_vfs::utf8_gueltig(text)) return std::unexpected(std::string("kein UTF-8-Text"));
    return text;
}

// Gives nullptr for an invalid pattern. A regex it returns belongs to the caller, who releases it
// with freigeben.
OnigRegex erste_zeile_kompilieren(std::string_view q) {
    auto re = modell::regex_kompilieren(q);
    return re ? static_cast<OnigRegex>(*re) : nullptr;
}

}  // namespace

// Where a grammar's rules come from: a compressed built-in grammar loaded on first use, or a user
// grammar loaded with the set.
struct Quelle {
    // The set that holds this grammar, handed to the loader on first use; a raw pointer, so the
    // set must still exist then.
    const Satz* satz = nullptr;
    // Stays default for a user grammar, whose model is set from the start.
    sammlung::Blob daten;
    std::unique_ptr<modell::Modell> modell;
    // Set before the attempt, so that a failed load is not tried again: later calls get `fehler`.
    bool versucht = false;
    std::string fehler;
};

struct Satz::Innen {
    // Owns the grammars. Each sits behind its own pointer, so the raw pointers in the maps and in
    // liste_ stay valid while this vector grows.
    std::vector<std::unique_ptr<Grammatik>> besitz;
    std::unordered_map<std::string, const Grammatik*> endungen;  // lower-cased
    std::unordered_map<std::string, const Grammatik*> bereiche;
    struct ErsteZeile {
        const Grammatik* g = nullptr;
        std::string quelle;
        // Compiled at the first lookup that reaches this entry, owned here and released by ~Innen.
        OnigRegex re = nullptr;
        bool versucht = false;
    };
    // In set order; the lookup walks it from the back, so that later grammars win.
    std::vector<ErsteZeile> erste_zeilen;
    std::map<std::string, sammlung::Blob> dateien;

    // The table is touched only for an existing regex, which proves that the library was loaded.
    ~Innen() {
        for (auto& e : erste_zeilen)
            if (e.re) onig::onig().freigeben(e.re);
    }

    // Takes ownership and enters the grammar in the list and under its scope. A later grammar with
    // the same scope replaces the earlier one in `bereiche`, but both stay in the list.
    const Grammatik* dazu(std::unique_ptr<Grammatik> g, Satz& satz) {
        const Grammatik* p = g.get();
        besitz.push_back(std::move(g));
        satz.liste_.push_back(p);
        bereiche[p->bereich()] = p;
        return p;
    }
    // The last call for an extension wins, so the order in which grammars are entered decides
    // between them.
    void endung(std::string_view e, const Grammatik* g) {
        if (!e.empty()) endungen[lk_vfs::klein(e)] = g;
    }
};

Grammatik::Grammatik(std::string name, std::vector<std::string> endungen, std::string bereich, bool versteckt,
                     std::shared_ptr<Quelle> quelle)
    : name_(std::move(name)), endungen_(std::move(endungen)), bereich_(std::move(bereich)), versteckt_(versteckt),
      quelle_(std::move(quelle)) {}

Grammatik::~Grammatik() = default;

Satz::Satz() : innen_(std::make_unique<Innen>()) {}
// Defined here because the header only declares Innen, and unique_ptr needs the complete type to
// delete it.
Satz::~Satz() = default;

// When the collection cannot be read, the reason is logged and the set is empty but usable: its
// lookups find nothing.
std::unique_ptr<Satz> Satz::eingebaut() {
    auto satz = std::make_unique<Satz>();
    Innen& in = *satz->innen_;
    auto inhalt = sammlung::inhalt();
    if (!inhalt) {
        protokoll::schreiben(fmt::format("Grammatiken: {}", inhalt.error()));
        return satz;
    }
    in.dateien = inhalt->dateien;
    std::unordered_map<std::string_view, const sammlung::Eigen*> eigen;
    for (const auto& e : sammlung::eigene()) eigen[e.id] = &e;
    // Collected during the main loop and applied after it: endung() overwrites, so entries made
    // earlier would be lost to grammars that follow.
    std::vector<std::pair<const Grammatik*, const sammlung::Eigen*>> mit_eigenem;
    for (const auto& e : inhalt->grammatiken) {
        std::vector<std::string> endungen;
        // Drops empty entries and duplicates while keeping the order of the first mention.
        auto neu = [&](std::string x) {
            if (!x.empty() && std::ranges::find(endungen, x) == endungen.end()) endungen.push_back(std::move(x));
        };
        for (const auto& x : e.endungen) {
            neu(x);
            // ".ml" stands for the extension "ml" too; ".htaccess" also stays a whole file name.
            if (x.size() > 1 && x.front() == '.') neu(x.substr(1));
        }
        const auto it = eigen.find(e.id);
        if (it != eigen.end())
            for (auto& x : woerter(it->second->endungen)) neu(std::move(x));
        auto quelle = std::make_shared<Quelle>();
        quelle->satz = satz.get();
        quelle->daten = e.daten;
        const Grammatik* g = in.dazu(
            std::make_unique<Grammatik>(e.name, e.versteckt ? std::vector<std::string>{} : endungen, e.bereich,
                                        e.versteckt, std::move(quelle)),
            *satz);
        // A hidden grammar stays reachable by name and by scope, for other grammars to include,
        // but no extension or first line leads to it.
        if (e.versteckt) continue;
        for (const auto& x : endungen) in.endung(x, g);
        std::string erste = sammlung::erste_zeile_gilt(e.id) ? e.erste_zeile : std::string();
        if (it != eigen.end()) {
            mit_eigenem.emplace_back(g, it->second);
            // Both patterns count, ours tried first: "^a" of ours and "^b" of the collection
            // become "(?:^a)|(?:^b)". The groups keep an alternation inside one pattern from
            // mixing with the other.
            if (!it->second->erste_zeile.empty())
                erste = erste.empty() ? std::string(it->second->erste_zeile)
                                      : fmt::format("(?:{})|(?:{})", it->second->erste_zeile, erste);
        }
        if (!erste.empty()) in.erste_zeilen.push_back({g, std::move(erste)});
    }
    // Our own table decides where grammars of the collection compete for an extension.
    for (const auto& [g, e] : mit_eigenem)
        for (const auto& x : woerter(e->endungen)) in.endung(x, g);
    return satz;
}

// All or nothing: the user's grammars enter the set only after every file has been read, parsed
// and compiled. The first failure logs its reason and gives a newly built set without any of them.
std::unique_ptr<Satz> Satz::mit_ordner(const std::filesystem::path& ordner) {
    auto satz = eingebaut();
    std::error_code ec;
    std::filesystem::directory_iterator it(ordner, ec);
    // A folder that cannot be opened, for instance because there is none, is no error worth
    // logging.
    if (ec) return satz;
    std::vector<std::filesystem::path> dateien;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& p = it->path();
        if (p.extension() == ".sublime-syntax") dateien.push_back(p);
    }
    if (dateien.empty()) return satz;
    // The order of a directory listing is unspecified, while later grammars win an extension or a
    // scope. Sorting makes the outcome repeatable: if a.sublime-syntax and b.sublime-syntax both
    // list "x", b gets it.
    std::ranges::sort(dateien);

    std::vector<modell::Geladen> geladen;
    for (const auto& p : dateien) {
        auto fehler = [&](std::string_view warum) {
            protokoll::schreiben(fmt::format("Eigene Grammatiken in {} nicht lesbar: {}", ordner.string(),
                                             fmt::format("{}: {}", p.filename().string(), warum)));
        };
        auto text = datei_lesen(p);
        if (!text) {
            fehler(text.error());
            return eingebaut();
        }
        // The set passed along holds only the built-in grammars at this point; the user's other
        // files are not in it yet.
        auto g = modell::aus_sublime(*text, *satz);
        if (!g) {
            fehler(g.error().text);
            return eingebaut();
        }
        // Compiling every pattern now brings a bad one to light while the built-in set can still
        // take over, and not in the middle of colouring. The result is the error text, empty when
        // all went well.
        if (auto k = modell::alles_kompilieren(*g->modell)) {
            fehler(*k);
            return eingebaut();
        }
        if (!g->kopf.erste_zeile.empty()) {
            OnigRegex re = erste_zeile_kompilieren(g->kopf.erste_zeile);
            if (!re) {
                fehler(fmt::format("first_line_match „{}“ ungültig", g->kopf.erste_zeile));
                return eingebaut();
            }
            // This was only a trial; the set compiles its own copy from the source when
            // nach_erster_zeile() first needs it.
            onig::onig().freigeben(re);
        }
        geladen.push_back(std::move(*g));
    }
    Innen& in = *satz->innen_;
    for (auto& g : geladen) {
        auto quelle = std::make_shared<Quelle>();
        quelle->satz = satz.get();
        quelle->modell = std::move(g.modell);
        // The model is already there, so modell_von() returns it at once and never turns to the
        // empty `daten`.
        quelle->versucht = true;
        const Grammatik* gr = in.dazu(std::make_unique<Grammatik>(g.kopf.name, g.kopf.endungen, g.kopf.bereich,
                                                                  g.kopf.versteckt, std::move(quelle)),
                                      *satz);
        // Entered after the built-in ones, so a user grammar takes over each extension it lists.
        for (const auto& x : g.kopf.endungen) in.endung(x, gr);
        if (!g.kopf.erste_zeile.empty()) in.erste_zeilen.push_back({gr, g.kopf.erste_zeile});
    }
    return satz;
}

// Both the stored keys and the question go through lk_vfs::klein, which makes the lookup blind to
// case.
const Grammatik* Satz::nach_endung(std::string_view endung) const {
    if (endung.empty()) return nullptr;
    const auto it = innen_->endungen.find(lk_vfs::klein(endung));
    return it == innen_->endungen.end() ? nullptr : it->second;
}

const Grammatik* Satz::nach_token(std::string_view token) const {
    if (const Grammatik* g = nach_endung(token)) return g;
    return nach_name(token);
}

const Grammatik* Satz::nach_name(std::string_view name) const {
    if (name.empty()) return nullptr;
    const std::string k = ascii_klein(name);
    // The scan runs from the front, so a user grammar with the name of a built-in one does not
    // replace it here, unlike in the lookups by extension, scope and first line.
    for (const Grammatik* g : liste_)
        if (ascii_klein(g->name()) == k) return g;
    return nullptr;
}

// Although const, this fills in the regexes on demand: `innen_` is a pointer, and what it points
// to may change.
const Grammatik* Satz::nach_erster_zeile(std::string_view zeile) const {
    const auto* anfang = reinterpret_cast<const OnigUChar*>(zeile.data());
    const auto* ende = anfang + zeile.size();
    for (auto it = innen_->erste_zeilen.rbegin(); it != innen_->erste_zeilen.rend(); ++it) {
        if (!it->versucht) {
            // Marked before compiling, so an invalid pattern costs one attempt and is skipped from
            // then on.
            it->versucht = true;
            it->re = erste_zeile_kompilieren(it->quelle);
        }
        if (!it->re) continue;
        // A search and not an anchored match: a pattern without "^" may hit anywhere in the line.
        // Negative results, no match as well as an error, move on to the next grammar. No region
        // is passed because the place of the hit does not matter.
        if (onig::onig().suchen(it->re, anfang, ende, anfang, ende, nullptr, ONIG_OPTION_NONE) >= 0) return it->g;
    }
    return nullptr;
}

const Grammatik* Satz::nach_bereich(std::string_view bereich) const {
    const auto it = innen_->bereiche.find(std::string(bereich));
    return it == innen_->bereiche.end() ? nullptr : it->second;
}

// An unknown name and a file that fails to unpack both give nullopt.
std::optional<std::string> Satz::datei(std::string_view name) const {
    const auto it = innen_->dateien.find(std::string(name));
    if (it == innen_->dateien.end()) return std::nullopt;
    auto t = sammlung::entpacken(it->second);
    if (!t) return std::nullopt;
    return std::move(*t);
}

const Satz& SATZ() {
    // Built once, even when several threads ask at the same time. The set is never rebuilt, so
    // files added to the folder later count only after a restart, and its grammar pointers last
    // until the program ends.
    static const std::unique_ptr<Satz> satz = Satz::mit_ordner(eigene_ordner());
    return *satz;
}

std::filesystem::path eigene_ordner() {
    const auto einstellungen = konfig::ordner() / "einstellungen.yaml";
    // With an empty configuration folder the path is just "einstellungen.yaml", which has no
    // parent; the folder is then "sprachen" relative to the working directory.
    if (!einstellungen.has_parent_path() || einstellungen.parent_path().empty()) return "sprachen";
    return einstellungen.parent_path() / "sprachen";
}

const Grammatik* nach_erster_zeile(std::string_view text) {
    if (text.empty()) return nullptr;
    // Without a line feed find() gives npos, and substr then takes the whole text.
    std::string_view zeile = text.substr(0, text.find('\n'));
    if (zeile.ends_with('\r')) zeile.remove_suffix(1);
    // Of a first line of megabytes (a text of one long line) its start tells as much, and every pattern would
    // search all of it: a quarter of a second for 4 MB.
    if (constexpr std::size_t BIS = 4096; zeile.size() > BIS) {
        // Steps back from the cut to the start of a character, so that no half character reaches
        // the regexes. If a three-byte character fills bytes 4094 to 4096, n goes from 4096 to
        // 4094 and the character is left out whole.
        std::size_t n = BIS;
        while (n > 0 && (static_cast<unsigned char>(zeile[n]) & 0xC0) == 0x80) --n;
        zeile = zeile.substr(0, n);
    }
    const Grammatik* g = SATZ().nach_erster_zeile(zeile);
    // A hit on "Plain Text" ends the search with no grammar; the ones behind it are not asked.
    return g && g->name() == PLAIN_TEXT ? nullptr : g;
}

std::vector<const Grammatik*> alle() { return alle_von(SATZ()); }

std::vector<const Grammatik*> alle_von(const Satz& satz) {
    std::vector<std::pair<std::string, const Grammatik*>> sortiert;
    for (const Grammatik* g : satz.grammatiken()) {
        if (g->versteckt() || g->name() == PLAIN_TEXT) continue;
        sortiert.emplace_back(lk_vfs::klein(g->name()), g);
    }
    // Stable, so grammars with equal keys keep their set order and the first one kept for a name
    // is the earliest in the set.
    std::ranges::stable_sort(sortiert, {}, &std::pair<std::string, const Grammatik*>::first);
    std::vector<const Grammatik*> aus;
    std::vector<std::string_view> namen;
    for (const auto& [k, g] : sortiert) {
        if (!aus.empty() && aus.back()->name() == g->name()) continue;
        // Looking at the neighbour is not enough: "Ab", "AB" and "Ab" share the key "ab" and keep
        // their set order, so the two equal names are not adjacent.
        if (std::ranges::find(namen, std::string_view(g->name())) != namen.end()) continue;
        namen.push_back(g->name());
        aus.push_back(g);
    }
    return aus;
}

namespace modell {

// Gives the grammar's rules, loading them on the first call. The model stays owned by the
// grammar's Quelle, so the pointer lives as long as that does; a failure is remembered and given
// again with the same text.
std::expected<Modell*, std::string> modell_von(const Grammatik& g) {
    Quelle& q = g.quelle();
    if (q.modell) return q.modell.get();
    if (q.versucht) return std::unexpected(q.fehler);
    q.versucht = true;
    auto json = sammlung::entpacken(q.daten);
    if (!json) {
        q.fehler = json.error();
        return std::unexpected(q.fehler);
    }
    auto geladen = aus_textmate(std::move(*json), *q.satz);
    if (!geladen) {
        q.fehler = geladen.error().text;
        return std::unexpected(q.fehler);
    }
    q.modell = std::move(geladen->modell);
    // The model carries the name the set uses, whatever the grammar's own data said.
    q.modell->name = g.name();
    return q.modell.get();
}

}  // namespace modell

// ---- the language object ----

namespace {

// Start and length count UTF-16 units from the start of the line, so a cached line stays valid
// when lines before it change.
struct Spanne {
    std::uint32_t start;
    std::uint32_t laenge;
    std::uint8_t art;
    bool operator==(const Spanne&) const = default;
};

struct Zeile {
    // With its line ending, so that a change from "\r\n" to "\n" counts as a changed line.
    std::string text;
    // The state before the line; whether a later call can take the line over is decided by
    // comparing it.
    std::shared_ptr<const modell::Zustand> anfang;
    std::vector<Spanne> spannen;
    std::size_t einheiten = 0;  // UTF-16 length of the line
};

// A line parsed before: its text, the states before and after it, and its spans.
struct Gemerkt {
    // The map's key is only a hash, so the text and the state before it are kept to tell a true
    // repeat from a collision.
    std::string text;
    std::shared_ptr<const modell::Zustand> anfang;
    std::shared_ptr<const modell::Zustand> ende;
    std::vector<Spanne> spannen;
    std::size_t einheiten = 0;
};

// Lines longer than this are not remembered, and all are forgotten when their texts and spans pass the
// budget.
constexpr std::size_t MERK_LAENGE = 512;
constexpr std::size_t MERK_BUDGET = 4u * 1024 * 1024;

// The result depends on the order of mixing, as a stack of frames requires.
std::size_t mischen(std::size_t h, std::size_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

// Equal states must give equal hashes, or a remembered line or number would not be found. A field
// may be mixed in only if the comparison of states looks at it too.
std::size_t streuwert(const modell::Zustand& z) {
    std::size_t h = z.size();
    for (const modell::Rahmen& f : z) {
        h = mischen(h, std::hash<const void*>{}(f.kontext));
        h = mischen(h, std::hash<const void*>{}(f.einbettung));
        h = mischen(h, std::hash<const void*>{}(f.mit_prototyp));
        for (modell::ScopeId id : f.meta) h = mischen(h, id);
        // The count marks where the list ends: meta {1, 2} with no inhalt mixes 1, 2, 2, 0, while
        // meta {1} with inhalt {2} mixes 1, 1, 2, 1.
        h = mischen(h, f.meta.size());
        for (modell::ScopeId id : f.inhalt) h = mischen(h, id);
        h = mischen(h, f.inhalt.size());
        // May be null. The captured texts are hashed, not the pointer, so separately made captures
        // with equal texts agree.
        if (f.faenge)
            for (const std::string& t : *f.faenge) h = mischen(h, std::hash<std::string>{}(t));
    }
    return h;
}

}  // namespace

struct Syntax::Speicher {
    // The lines of the text that faerben() coloured last; zeile_faerben() does not touch them.
    std::vector<Zeile> zeilen;
    // The state after the last of `zeilen`, from which lines added at the end are parsed.
    std::shared_ptr<const modell::Zustand> ende;
    // Never reset: from then on both ways of colouring return at once without spans.
    bool abgebrochen = false;
    std::size_t geparst = 0;
    std::uint64_t schritte = 0;   // the most any line took
    std::size_t geschnitten = 0;  // lines cut off for their work
    std::vector<modell::Op> ops;
    // Holds the line as the grammar sees it when its ending had to be changed; the parser reads a
    // view of it, so it must stay untouched during that call.
    std::string puffer;
    // Kept between calls, so that re-colouring after a small edit allocates nothing but its result.
    std::vector<std::string_view> neu;
    // The old lines from the first changed one on, set aside until it is clear which of them can
    // return.
    std::vector<Zeile> schwanz;
    // Has to follow every line that leaves or enters `zeilen`; it sizes the result in one
    // allocation.
    std::size_t spannen = 0;  // spans of all cached lines
    // Parses of lines by the text and the state before them: a text repeats many lines (braces,
    // blank lines, comment leaders, macro lines) in the same state, and parsing one again gives the
    // same result.
    std::unordered_multimap<std::size_t, Gemerkt> gemerkt;
    std::size_t gemerkt_bytes = 0;
    // Colouring line by line: the state before the first line, and the states at line ends by number
    // (number k stands for zustaende[k - 1]; 0 is the text's start), found again by their hash.
    std::shared_ptr<const modell::Zustand> start;
    // Only ever grows, because the editor holds numbers that point into it.
    std::vector<std::shared_ptr<const modell::Zustand>> zustaende;
    std::unordered_multimap<std::size_t, std::uint32_t> nummer_von;
    std::string zeile_utf8;

    // Parses line z (with its line feed, if any) from `zustand`, as the text's first line when `erste`, into
    // `zeile` (its text, start state, spans and UTF-16 length); gives the state after it. A remembered parse
    // of the same line in the same state serves when there is one.
    std::expected<std::shared_ptr<const modell::Zustand>, std::string> parsen(
        std::string_view z, bool erste, const std::shared_ptr<const modell::Zustand>& zustand, Zeile& zeile);
    // The state before the first line (made on first use).
    std::expected<std::shared_ptr<const modell::Zustand>, std::string> anfang(const Grammatik& g);
    // The number of a state at a line's end, from 1.
    std::uint32_t nummer(const std::shared_ptr<const modell::Zustand>& z);
};

// The grammar is kept by reference and must outlive this object.
Syntax::Syntax(const Grammatik& grammatik, std::string einzug)
    : grammatik_(grammatik), einzug_(std::move(einzug)), speicher_(std::make_unique<Speicher>()) {}

Syntax::~Syntax() = default;

std::size_t Syntax::geparst() const { return speicher_->geparst; }
bool Syntax::abgebrochen() const { return speicher_->abgebrochen; }
std::uint64_t Syntax::schritte_hoechstens() const { return speicher_->schritte; }
std::size_t Syntax::geschnitten() const { return speicher_->geschnitten; }

namespace {

// The lines of a text, each with its line feed.
void zeilen_von(std::string_view text, std::vector<std::string_view>& aus) {
    // "a\nb" gives "a\n" and "b"; "a\n" gives one line and no empty one after it; an empty text
    // gives none. The views point into `text`.
    aus.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lf = text.find('\n', i);
        const std::size_t e = lf == std::string_view::npos ? text.size() : lf + 1;
        aus.push_back(text.substr(i, e - i));
        i = e;
    }
}

}  // namespace

std::expected<std::shared_ptr<const modell::Zustand>, std::string> Syntax::Speicher::parsen(
    std::string_view z, bool erste, const std::shared_ptr<const modell::Zustand>& zustand, Zeile& zeile) {
    // Counts lines served from memory too, so it measures the lines asked for and not the parser's
    // runs.
    ++geparst;
    // The first line is left out because the parser is told about it and may answer differently,
    // while the key holds only text and state.
    const bool merkbar = !erste && z.size() <= MERK_LAENGE && modell::abkuerzungen();
    std::size_t schluessel = 0;
    if (merkbar) {
        schluessel = mischen(streuwert(*zustand), std::hash<std::string_view>{}(z));
        auto [it, bis] = gemerkt.equal_range(schluessel);
        // The pointers are compared first, as the cheap case; only then the states by value.
        while (it != bis && !(it->second.text == z && (it->second.anfang == zustand || *it->second.anfang == *zustand)))
            ++it;
        if (it != bis) {
            const Gemerkt& g = it->second;
            zeile.text = std::string(z);
            zeile.anfang = zustand;
            zeile.spannen = g.spannen;
            zeile.einheiten = g.einheiten;
            // When the line leaves the state as it was, the caller's own object goes back, so that
            // later comparisons can end at the pointer.
            return (g.ende != zustand && !(*g.ende == *zustand)) ? g.ende : zustand;
        }
    }
    // The grammar sees the line with a line feed and without a carriage return before it.
    std::string_view lauf = z;
    // The length in bytes of the line without its ending. For "ab\r\n" it is 2, and the grammar
    // sees "ab\n".
    std::size_t inhalt = z.size();
    if (z.ends_with("\r\n")) {
        inhalt = z.size() - 2;
        puffer.assign(z.substr(0, inhalt));
        puffer.push_back('\n');
        lauf = puffer;
    } else if (!z.ends_with('\n')) {
        puffer.assign(z);
        puffer.push_back('\n');
        lauf = puffer;
    } else {
        inhalt = z.size() - 1;
    }
    // The parser changes the state it is given, and the one before the line is shared, so it works
    // on a copy.
    modell::Zustand naechster = *zustand;
    ops.clear();
    const auto gelaufen = modell::zeile(naechster, lauf, erste, ops);
    if (!gelaufen) return std::unexpected(gelaufen.error());
    schritte = std::max(schritte, gelaufen->schritte);
    // A line cut off for its work is plain from there to its line end.
    const std::size_t schnitt = std::min(gelaufen->schnitt, inhalt);
    if (schnitt < inhalt) ++geschnitten;
    zeile.text = std::string(z);
    zeile.anfang = zustand;
    zeile.spannen.clear();
    text::Utf16Zeiger zeiger(z);
    // Starts from the state before the line, since the operations are replayed from there;
    // `naechster` is already the state after it.
    modell::Stapel stapel = modell::stapel_von(*zustand);
    std::size_t vorher = 0;
    // Closes the run from `vorher` up to `bis` with the kind now on top of the stack. An empty run
    // adds nothing, so several operations at one place are harmless.
    auto lauf_aus_bis = [&](std::size_t bis) {
        if (bis <= vorher) return;
        // The part that was cut off gets 8, which like every kind from 7 up leaves no span below.
        const std::uint8_t art = vorher >= schnitt && vorher < inhalt ? std::uint8_t{8} : stapel.art();
        const auto a = static_cast<std::uint32_t>(zeiger.bei(vorher));
        const auto b = static_cast<std::uint32_t>(zeiger.bei(bis));
        vorher = bis;
        if (art >= 7 || b <= a) return;
        // A run that touches the last span and has its kind extends it: 0 to 3 and 3 to 5 become
        // one span of length 5.
        if (!zeile.spannen.empty() && zeile.spannen.back().art == art &&
            zeile.spannen.back().start + zeile.spannen.back().laenge == a)
            zeile.spannen.back().laenge += b - a;
        else
            zeile.spannen.push_back({a, b - a, art});
    };
    // Splits a run that crosses the cut: from 10 to 30 with the cut at 20, 10 to 20 keeps its kind
    // and 20 to 30 is plain. Without a cut the split falls at the line ending, and equal kinds are
    // joined again.
    auto lauf_aus = [&](std::size_t bis) {
        if (vorher < schnitt && bis > schnitt) lauf_aus_bis(schnitt);
        lauf_aus_bis(bis);
    };
    for (const auto& op : ops) {
        // Positions refer to the line the grammar saw. In "ab\r\n" a position of 3, behind the
        // line feed, means 4 in the original; positions up to `inhalt` are the same in both. The
        // run is closed before the operation is applied, because it belongs to the old stack.
        lauf_aus(op.stelle > inhalt ? z.size() : op.stelle);
        stapel.anwenden(op);
    }
    lauf_aus(z.size());
    zeile.einheiten = zeiger.bei(z.size());
    // An unchanged state keeps its object, so a long row of lines in one state shares a single
    // copy.
    std::shared_ptr<const modell::Zustand> danach =
        *zustand == naechster ? zustand : std::make_shared<const modell::Zustand>(std::move(naechster));
    if (merkbar) {
        const std::size_t bytes = z.size() + zeile.spannen.size() * sizeof(Spanne) + sizeof(Gemerkt);
        // Everything is dropped at once and not entry by entry, which needs no record of age; the
        // lines in use fill the memory again.
        if (gemerkt_bytes + bytes > MERK_BUDGET) {
            gemerkt.clear();
            gemerkt_bytes = 0;
        }
        gemerkt_bytes += bytes;
        gemerkt.emplace(schluessel, Gemerkt{zeile.text, zustand, danach, zeile.spannen, zeile.einheiten});
    }
    return danach;
}

// Only a success is kept. Handing out the same object each time lets comparisons with the start
// end at the pointer.
std::expected<std::shared_ptr<const modell::Zustand>, std::string> Syntax::Speicher::anfang(const Grammatik& g) {
    if (!start) {
        auto a = modell::anfang(g);
        if (!a) return std::unexpected(a.error());
        start = std::make_shared<const modell::Zustand>(std::move(*a));
    }
    return start;
}

std::uint32_t Syntax::Speicher::nummer(const std::shared_ptr<const modell::Zustand>& z) {
    const std::size_t h = streuwert(*z);
    auto [it, bis] = nummer_von.equal_range(h);
    for (; it != bis; ++it) {
        const auto& bekannt = zustaende[it->second - 1];
        if (bekannt == z || *bekannt == *z) return it->second;
    }
    // Appending first makes the first number 1. A line end whose state equals the start also gets
    // a number from 1, so 0 keeps meaning the first line of the text.
    zustaende.push_back(z);
    const auto n = static_cast<std::uint32_t>(zustaende.size());
    nummer_von.emplace(h, n);
    return n;
}

std::vector<sprache::Farbspanne> Syntax::faerben(std::string_view text) const {
    Speicher& sp = *speicher_;
    if (sp.abgebrochen) return {};
    // The views in `neu` are good only for this call, as they point into the caller's text; each
    // call fills the list anew.
    zeilen_von(text, sp.neu);
    const auto& neu = sp.neu;
    auto& alt = sp.zeilen;

    std::size_t p = 0;
    while (p < neu.size() && p < alt.size() && alt[p].text == neu[p]) ++p;
    // `p` counts the equal lines at the front. When they make up both texts, nothing is parsed and
    // only the result is put together again.
    if (!(p == neu.size() && p == alt.size())) {
        // Counts the equal lines at the end without overlapping the front. With old lines a, a and
        // new lines a, a, a, p is 2, no old line is left, s stays 0 and the third line is parsed.
        std::size_t s = 0;
        while (s < neu.size() - p && s < alt.size() - p && alt[alt.size() - 1 - s].text == neu[neu.size() - 1 - s])
            ++s;
        auto& schwanz = sp.schwanz;
        schwanz.clear();
        for (std::size_t i = p; i < alt.size(); ++i) {
            sp.spannen -= alt[i].spannen.size();
            schwanz.push_back(std::move(alt[i]));
        }
        alt.resize(p);
        std::shared_ptr<const modell::Zustand> altes_ende = std::move(sp.ende);
        std::shared_ptr<const modell::Zustand> zustand;
        // Parsing resumes with the state before the first replaced line. With none replaced, lines
        // were only appended and the old end state serves; with an empty cache the grammar's start
        // state is fetched below.
        if (!schwanz.empty()) zustand = schwanz.front().anfang;
        else if (p > 0 && altes_ende) zustand = altes_ende;
        // Lines moved out or half replaced would be a broken cache, so it is emptied together with
        // its count and end state.
        auto abbrechen = [&](std::string_view warum) {
            protokoll::schreiben(fmt::format("Färbung „{}“ abgebrochen: {}", grammatik_.name(), warum));
            sp.zeilen.clear();
            sp.spannen = 0;
            sp.ende.reset();
            sp.abgebrochen = true;
        };
        if (!zustand) {
            auto a = sp.anfang(grammatik_);
            if (!a) {
                abbrechen(a.error());
                return {};
            }
            zustand = std::move(*a);
        }
        bool fertig = false;
        for (std::size_t i = p; i < neu.size(); ++i) {
            if (i >= neu.size() - s) {
                // The old line that matches new line i, counted from the end: with 5 old lines set
                // aside, 10 new ones and i = 8, two remain and j is 3.
                const std::size_t j = schwanz.size() - (neu.size() - i);
                // The texts from here on are known to be equal; once the state before them is
                // equal too, the old lines return with their spans. Otherwise this line is parsed
                // and the next one is compared.
                if (*schwanz[j].anfang == *zustand) {
                    for (std::size_t k = j; k < schwanz.size(); ++k) {
                        sp.spannen += schwanz[k].spannen.size();
                        alt.push_back(std::move(schwanz[k]));
                    }
                    // The last line came from the old text, so its end state holds again; `fertig`
                    // keeps it from being overwritten below.
                    sp.ende = std::move(altes_ende);
                    fertig = true;
                    break;
                }
            }
            Zeile zeile;
            auto nach = sp.parsen(neu[i], i == 0, zustand, zeile);
            if (!nach) {
                abbrechen(nach.error());
                return {};
            }
            zustand = std::move(*nach);
            sp.spannen += zeile.spannen.size();
            alt.push_back(std::move(zeile));
        }
        if (!fertig) sp.ende = zustand;
        schwanz.clear();
    }

    std::vector<sprache::Farbspanne> aus;
    aus.reserve(sp.spannen);
    // Turns positions in a line into positions in the text, counted in UTF-16 units: "ä\n" moves
    // it on by 2, although it has 3 bytes.
    std::size_t versatz = 0;
    for (const Zeile& z : alt) {
        for (const Spanne& s : z.spannen) aus.push_back({versatz + s.start, s.laenge, s.art});
        versatz += z.einheiten;
    }
    return aus;
}

// Line by line the editor keeps each line's end state as a number; a line is parsed from the state its
// number stands for, with the same cache of parses as a whole text.
std::uint32_t Syntax::zeile_faerben(std::u16string_view zeile, std::uint32_t zustand, const sprache::Folgezeilen&,
                                    std::vector<sprache::Farbspanne>& aus) const {
    Speicher& sp = *speicher_;
    // Giving back the number that came in tells the editor that the state does not change over
    // this line.
    if (sp.abgebrochen) return zustand;
    auto abbrechen = [&](std::string_view warum) {
        protokoll::schreiben(fmt::format("Färbung „{}“ abgebrochen: {}", grammatik_.name(), warum));
        sp.abgebrochen = true;
        return zustand;
    };
    // A number this object never gave (another language's) counts as the text's start.
    const bool erste = zustand == 0 || zustand > sp.zustaende.size();
    std::shared_ptr<const modell::Zustand> vorher;
    if (erste) {
        auto a = sp.anfang(grammatik_);
        if (!a) return abbrechen(a.error());
        vorher = std::move(*a);
    } else {
        vorher = sp.zustaende[zustand - 1];
    }
    std::string& z = sp.zeile_utf8;
    z.clear();
    for (std::size_t i = 0; i < zeile.size(); ++i) {
        // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The second half is consumed here by the ++i.
        char32_t c = zeile[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < zeile.size() && zeile[i + 1] >= 0xDC00 && zeile[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (zeile[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;  // a lone surrogate: one unit, as U+FFFD is
        lk_vfs::utf8_anhaengen(z, c);
    }
    // The line is expected without its line feed; the parser needs one.
    z.push_back('\n');
    Zeile gelesen;
    auto nach = sp.parsen(z, erste, vorher, gelesen);
    if (!nach) return abbrechen(nach.error());
    // Positions stay relative to the line, unlike those faerben() gives.
    for (const Spanne& s : gelesen.spannen) aus.push_back({s.start, s.laenge, s.art});
    // Numbers stay below the editor's mark for states that wait for later lines.
    if (sp.zustaende.size() + 1 >= sprache::WARTET) return abbrechen("zu viele Zustände");
    // Equal states get equal numbers, so comparing numbers is enough to see whether the following
    // line must be parsed again.
    return sp.nummer(*nach);
}

// Dereferencing is fine because pruefen_zeilen() below returns a value in every case.
sprache::Pruefung Syntax::pruefen(std::string_view text, std::string_view) const { return *pruefen_zeilen(text::zeilen(text)); }

// Nothing is checked here: the answer is always good and names the grammar and the number of
// lines.
std::optional<sprache::Pruefung> Syntax::pruefen_zeilen(std::size_t zeilen) const {
    return sprache::Pruefung::gut(
        fmt::format("{} · UTF-8 · {} {}", grammatik_.name(), text::tausender(zeilen), texte::zaehlwort(zeilen, "Zeile", "Zeilen")));
}

// Keeps the line's own indent and adds one level after an opening bracket, or after a colon in
// Python. Trailing blanks are ignored, so "f(x) {  " still counts as ending in "{"; a comment
// behind the bracket prevents the extra level.
std::string Syntax::neuer_einzug(std::string_view zeile) const {
    std::string aus(text::einzug_von(zeile));
    std::string_view z = zeile;
    while (!z.empty() && (z.back() == ' ' || z.back() == '\t' || z.back() == '\r' || z.back() == '\n')) z.remove_suffix(1);
    if (z.ends_with('(') || z.ends_with('[') || z.ends_with('{') || (grammatik_.name() == "Python" && z.ends_with(':')))
        aus += einzug_;
    return aus;
}

}  // namespace editor::sprachen::syntax
