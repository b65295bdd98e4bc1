/*
 * Lists the block mappings and lists of a YAML tree as indented rows and derives the texts shown
 * for nodes, paths and comments. baum_sammeln() writes out every row at once; Baumliste just
 * counts them and finds row i when asked, descending from the root by the row counts of each
 * node's sections. Those counts are filled in on demand under a mutex and keyed by node address,
 * so the tree must outlive the list and its nodes must stay in place. Mappings whose building was
 * put off are counted without building them in the tree.
 */
#include "lk-app/formular/yaml_formular_baum.h"

#include <QVariant>
#include <QWidget>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <stdexcept>

#include "lk-app/formular/yaml_formular_ordnung.h"
#include "lk-app/seiten/trenner.h"
#include "lk-vfs/lib.h"

namespace yaml_formular {

using yaml_baum::Art;
using yaml_baum::Knoten;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

constexpr std::uint32_t KEINE = UINT32_MAX;

// Scalars, aliases and flow collections such as {a: 1} get no row, and nothing inside them is
// searched.
bool ist_abschnitt(const Knoten& k) { return (k.art == Art::Abbildung || k.art == Art::Liste) && !k.fluss; }

// The first 23 characters and "…" when the text has more than 24.
std::string kuerzen(const std::string& s) {
    std::size_t n = 0, schnitt = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        // `schnitt` is the byte offset of the 24th character, so a multi-byte character is never
        // split. A text of 24 characters stays whole; one of 25 becomes 23 and the "…", again 24.
        if (n == 23) schnitt = i;
        i += lk_vfs::utf8_zeichen_bei(s, i).laenge;
    }
    if (n <= 24) return s;
    return s.substr(0, schnitt) + "…";
}

std::string_view trimmen(std::string_view s) { return lk_vfs::ohne_leerraum(s); }

}  // namespace

// A section's row is added before the rows below it. `pfad` is one working path: each row takes a
// copy, and the step is popped after the descent so that the next sibling starts from the parent's
// path.
void baum_sammeln(const Knoten& k, Pfad& pfad, std::size_t tiefe, std::vector<Baumzeile>& zeilen) {
    if (k.fluss) return;
    const std::string einzug(4 * tiefe, ' ');
    if (k.art == Art::Abbildung) {
        std::vector<const yaml_baum::Eintrag*> eintraege;
        eintraege.reserve(k.eintraege.size());
        for (const auto& e : k.eintraege) eintraege.push_back(&e);
        ordnen(eintraege, [](const yaml_baum::Eintrag* e) { return e->schluessel; });
        for (const auto* e : eintraege) {
            if (!ist_abschnitt(e->wert)) continue;
            pfad.push_back(Teil::schluessel(e->schluessel));
            zeilen.push_back({pfad, einzug + e->schluessel});
            baum_sammeln(e->wert, pfad, tiefe + 1, zeilen);
            pfad.pop_back();
        }
    } else if (k.art == Art::Liste) {
        for (std::size_t i = 0; i < k.elemente.size(); ++i) {
            const Knoten& el = k.elemente[i];
            if (!ist_abschnitt(el)) continue;
            pfad.push_back(Teil::index(i));
            const std::string kurz = kuerzen(zusammenfassung(el));
            // Titles count from 1 and paths from 0, both over all items: a section after two
            // scalars has index 2 and reads "[3] …". A separator shows no number but still uses
            // one up.
            zeilen.push_back({pfad, trenner_anzeige(el) ? einzug + kurz : fmt::format("{}[{}] {}", einzug, i + 1, kurz)});
            baum_sammeln(el, pfad, tiefe + 1, zeilen);
            pfad.pop_back();
        }
    }
}

namespace {

// A whole mapping that waits to be built, whose reader did not count what lies below it.
bool ungezaehlt(const Knoten& k) {
    return k.art == Art::Abbildung && k.eintraege.abschnitte_spaeter() == yaml_baum::ABSCHNITTE_UNBEKANNT;
}

// The members of a mapping or list that are sections, in the display order `sortierung`.
std::vector<std::uint32_t> geordnet(const Knoten& k, std::uint8_t sortierung) {
    std::vector<std::uint32_t> index;
    if (k.art == Art::Abbildung) {
        for (std::uint32_t i = 0; i < k.eintraege.size(); ++i)
            if (ist_abschnitt(k.eintraege[i].wert)) index.push_back(i);
        if ((sortierung == 1 || sortierung == 2) && index.size() > 1) {
            std::vector<std::string> schluessel;
            schluessel.reserve(index.size());
            for (const auto i : index) schluessel.emplace_back(k.eintraege[i].schluessel.view());
            std::vector<std::uint32_t> sortiert;
            sortiert.reserve(index.size());
            // reihenfolge() answers with positions in `schluessel`, which are turned back into
            // member numbers. With sections at members 0, 2, 5 and the answer 1, 2, 0, the result
            // is 2, 5, 0.
            for (const std::size_t j : reihenfolge(schluessel, sortierung)) sortiert.push_back(index[j]);
            index = std::move(sortiert);
        }
    } else if (k.art == Art::Liste) {
        for (std::uint32_t i = 0; i < k.elemente.size(); ++i)
            if (ist_abschnitt(k.elemente[i])) index.push_back(i);
    }
    return index;
}

// From this many rows below it, a node keeps the rows before each of its sections.
constexpr std::uint32_t VIELE = 64;

}  // namespace

// The counts behind the rows. The methods here that touch `gemerkt` or `spaeter` take no lock
// themselves, except ordnung(); the others rely on their caller to hold `m`. Calling ordnung()
// with the lock held would deadlock, as the mutex is not recursive.
struct Baumliste::Innen {
    const Knoten* wurzel = nullptr;
    std::uint8_t sortierung = 0;

    // The sections among a node's members in display order, and the rows before each.
    struct Kinder {
        std::vector<std::uint32_t> index;  // the member of each; empty: every member, in file order
        std::vector<std::uint32_t> vor;    // empty: no section has rows below it
        std::uint32_t anzahl = 0;
        std::uint32_t zeilen = 0;  // below the node
        bool teuer = false;        // a section waits unbuilt and uncounted
        std::uint32_t glied(std::size_t j) const { return index.empty() ? static_cast<std::uint32_t>(j) : index[j]; }
        std::uint32_t davor(std::size_t j) const { return vor.empty() ? static_cast<std::uint32_t>(j) : vor[j]; }
        // The section among whose rows row r lies (r < zeilen).
        std::size_t stelle(std::uint32_t r) const {
            if (vor.empty()) return r;
            // Example: three sections with 0, 2 and 0 rows below them give `vor` 0, 1, 4 and 5
            // rows in all. For row 3 the first larger entry is the 4 at position 2, so the row
            // belongs to section 1.
            return static_cast<std::size_t>(std::upper_bound(vor.begin(), vor.end(), r) - vor.begin()) - 1;
        }
    };
    struct Schritt {
        const Knoten* oben;
        const Knoten* knoten;
        std::uint32_t glied;
    };

    std::mutex m;
    // Kept for the nodes of the tree (not of one built for a count) with many rows below, or with members
    // that wait unbuilt and uncounted.
    std::unordered_map<const Knoten*, Kinder> gemerkt;
    // Counts of such members, made while their node was counted, until the node keeps them.
    std::unordered_map<const Knoten*, std::uint32_t> spaeter;

    // The rows below a node. `selbst`: the node is one of the tree's (its counts may be kept); `darunter`:
    // so are the nodes below it.
    std::uint32_t unter(const Knoten& k, bool selbst, bool darunter);
    // A node's sections, from its members (built, if they waited).
    Kinder kinder(const Knoten& k);
    // The same for a node of the tree, kept when it would have been kept had it been counted built.
    const Kinder& kinder_von(const Knoten& k, Kinder& platz) {
        // The result refers either to the map or to `platz`, so the caller must keep `platz` alive
        // while using it. References into an unordered_map survive later insertions. Small, cheap
        // nodes are worked out again each time to save memory.
        if (const auto it = gemerkt.find(&k); it != gemerkt.end()) return it->second;
        platz = kinder(k);
        if (platz.zeilen < VIELE && !platz.teuer) return platz;
        return gemerkt.emplace(&k, std::move(platz)).first->second;
    }
    // The steps from the root down to row i; the last one is the row itself.
    std::vector<Schritt> weg(std::size_t i);
    // The members that are sections, in display order (no counts).
    std::vector<std::uint32_t> ordnung(const Knoten& k);
};

// Tries the cheapest source first: the kept counts, then a count made earlier, then the number the
// reader left for a waiting mapping. Only then are the members walked. The first two are looked up
// by address, which makes sense just for nodes of the tree itself, hence `selbst`.
std::uint32_t Baumliste::Innen::unter(const Knoten& k, bool selbst, bool darunter) {
    if (!ist_abschnitt(k)) return 0;
    if (selbst) {
        if (const auto it = gemerkt.find(&k); it != gemerkt.end()) return it->second.zeilen;
        if (const auto it = spaeter.find(&k); it != spaeter.end()) return it->second;
    }
    bool geliehen = false;  // the members are seen in copies of their places (see werte_ansehen)
    if (k.art == Art::Abbildung) {
        const auto s = k.eintraege.abschnitte_spaeter();
        if (s && *s != yaml_baum::ABSCHNITTE_UNBEKANNT) return *s;
        // Left for later whole: counted in a build of its own that is dropped.
        if (s) darunter = false;
        geliehen = k.eintraege.aufgeschoben();
    }
    // Summed in 64 bits so that passing the 32-bit limit is noticed below rather than wrapping
    // round.
    std::uint64_t n = 0;
    bool teuer = false;
    auto glied = [&](const Knoten& w) {
        if (!ist_abschnitt(w)) return;
        // Each section counts 1 for its own row plus the rows below it. A borrowed copy must not
        // be kept under its address, which does not last, but the nodes below it may be, so
        // `darunter` is passed on unchanged.
        n += 1 + std::uint64_t{unter(w, darunter && !geliehen, darunter)};
        teuer = teuer || ungezaehlt(w);
    };
    if (k.art == Art::Abbildung) k.eintraege.werte_ansehen(glied);
    else
        for (const auto& el : k.elemente) glied(el);
    if (n >= KEINE) throw std::length_error("Baumliste: zu viele Abschnitte");
    // A waiting, uncounted mapping keeps only its number, because working out its sections would
    // build it now. Other nodes keep their full counts from 64 rows on, or when a member would be
    // costly to count again.
    const auto zahl = static_cast<std::uint32_t>(n);
    // (A node left for later is counted with `darunter` false.)
    if (selbst && ungezaehlt(k)) spaeter.emplace(&k, zahl);
    else if (selbst && darunter && (zahl >= VIELE || teuer)) gemerkt.emplace(&k, kinder(k));
    return zahl;
}

// Unlike unter(), this reaches the members in their real places, so their addresses may serve as
// keys. It records where each section's rows begin, then drops whatever can be derived: a plain
// file order and offsets that merely count up.
Baumliste::Innen::Kinder Baumliste::Innen::kinder(const Knoten& k) {
    Kinder c;
    if (!ist_abschnitt(k)) return c;
    std::vector<std::uint32_t> index = geordnet(k, sortierung);
    const std::size_t glieder = k.art == Art::Abbildung ? k.eintraege.size() : k.elemente.size();
    std::vector<std::uint32_t> vor;
    vor.reserve(index.size());
    std::uint64_t summe = 0;
    bool flach = true;
    for (const auto i : index) {
        const Knoten& w = k.art == Art::Abbildung ? k.eintraege[i].wert : k.elemente[i];
        vor.push_back(static_cast<std::uint32_t>(summe));
        const std::uint32_t u = unter(w, true, true);
        // The number now goes into this node's own counts. A member that had one also sets
        // `teuer`, which makes kinder_von() keep those counts, so the member is not counted again.
        spaeter.erase(&w);
        summe += 1 + std::uint64_t{u};
        flach = flach && u == 0;
        c.teuer = c.teuer || ungezaehlt(w);
        if (summe >= KEINE) throw std::length_error("Baumliste: zu viele Abschnitte");
    }
    c.anzahl = static_cast<std::uint32_t>(index.size());
    c.zeilen = static_cast<std::uint32_t>(summe);
    // With three members that are all sections in the order 0, 1, 2 the index says nothing and
    // stays empty. If one member is a scalar or the order differs, it is needed.
    bool folge = index.size() == glieder;
    for (std::size_t j = 0; folge && j < index.size(); ++j) folge = index[j] == j;
    if (!folge) {
        index.shrink_to_fit();
        c.index = std::move(index);
    }
    if (!flach) c.vor = std::move(vor);
    return c;
}

// `r` is the row number relative to the rows below `k`. With the offsets 0, 1, 4, row 3 lies in
// section 1; less 1 that leaves 2, less 1 for the section's own row leaves 1, the second row below
// it. At 0 the section itself is meant.
std::vector<Baumliste::Innen::Schritt> Baumliste::Innen::weg(std::size_t i) {
    std::vector<Schritt> w;
    const Knoten* k = wurzel;
    std::size_t r = i;
    for (;;) {
        Kinder platz;
        const Kinder& c = kinder_von(*k, platz);
        // Also ends the search for an empty list, since the root itself has no row.
        if (r >= c.zeilen) throw std::out_of_range("Baumliste: keine solche Zeile");
        const std::size_t j = c.stelle(static_cast<std::uint32_t>(r));
        r -= c.davor(j);
        const std::uint32_t g = c.glied(j);
        const Knoten* kind = k->art == Art::Abbildung ? &k->eintraege[g].wert : &k->elemente[g];
        w.push_back({k, kind, g});
        if (r == 0) return w;
        --r;
        k = kind;
    }
}

// Returns a copy, so that the caller can go through it after the lock is released.
std::vector<std::uint32_t> Baumliste::Innen::ordnung(const Knoten& k) {
    {
        const std::lock_guard<std::mutex> l(m);
        if (const auto it = gemerkt.find(&k); it != gemerkt.end()) {
            if (!it->second.index.empty()) return it->second.index;
            // An empty kept index means that every member is a section in file order, so the
            // numbers 0 to `anzahl` - 1 are made up again.
            std::vector<std::uint32_t> alle(it->second.anzahl);
            for (std::uint32_t j = 0; j < alle.size(); ++j) alle[j] = j;
            return alle;
        }
    }
    return geordnet(k, sortierung);
}

// Defined here, where Innen is complete; the unique_ptr cannot destroy an incomplete type.
Baumliste::Baumliste() = default;
Baumliste::Baumliste(Baumliste&&) noexcept = default;
Baumliste& Baumliste::operator=(Baumliste&&) noexcept = default;
Baumliste::~Baumliste() = default;

Baumliste Baumliste::sammeln(const Knoten& wurzel, std::uint8_t sortierung) {
    Baumliste l;
    l.d_ = std::make_unique<Innen>();
    l.d_->wurzel = &wurzel;
    l.d_->sortierung = sortierung;
    l.sortierung_ = sortierung;
    // Counts the whole tree once and fills the kept counts on the way. No lock is needed, as no
    // one else has the list yet. Too many sections end in a length_error.
    l.anzahl_ = l.d_->unter(wurzel, true, true);
    return l;
}

const Knoten& Baumliste::knoten(std::size_t i) const {
    // The method is const, but weg() may add to the kept counts, so even readers need the lock.
    // The reference returned points into the tree, not into those counts.
    const std::lock_guard<std::mutex> l(d_->m);
    return *d_->weg(i).back().knoten;
}

Pfad Baumliste::pfad(std::size_t i) const {
    const std::lock_guard<std::mutex> l(d_->m);
    Pfad p;
    for (const auto& s : d_->weg(i)) {
        // A mapping step is named by its key and a list step by its index, both from the member
        // number, so the path holds whatever the display order.
        if (s.oben->art == Art::Liste) p.push_back(Teil::index(s.glied));
        else p.push_back(Teil::schluessel(s.oben->eintraege[s.glied].schluessel.str()));
    }
    return p;
}

namespace {

// The title of the row of member `glied` of `oben` at depth `tiefe`.
std::string zeilentitel(const Knoten& oben, std::uint32_t glied, std::size_t tiefe) {
    const std::string einzug(4 * tiefe, ' ');
    if (oben.art == Art::Abbildung) return einzug + oben.eintraege[glied].schluessel.str();
    const Knoten& k = oben.elemente[glied];
    const std::string kurz = kuerzen(zusammenfassung(k));
    return trenner_anzeige(k) ? einzug + kurz : fmt::format("{}[{}] {}", einzug, glied + 1, kurz);
}

}  // namespace

std::string Baumliste::titel(std::size_t i) const {
    Innen::Schritt s{};
    // The number of steps is the depth: a section directly under the root has one step and is
    // indented by 4 spaces.
    std::size_t tiefe = 0;
    {
        const std::lock_guard<std::mutex> l(d_->m);
        const auto w = d_->weg(i);
        s = w.back();
        tiefe = w.size();
    }
    // The title is made after the lock is released, since it reads the tree alone and `s` is a
    // copy.
    return zeilentitel(*s.oben, s.glied, tiefe);
}

// Visits the rows in the order of their numbers, each section before those below it, without a
// search from the root for each. It returns false as soon as `f` does; a list without rows counts
// as gone through.
bool Baumliste::durchgehen(const std::function<bool(const Pfad&, const std::string&)>& f) const {
    if (!d_ || anzahl_ == 0) return true;
    Pfad pfad;
    // The lock is taken per node, so that the rows shown meanwhile are found without waiting for the walk.
    const std::function<bool(const Knoten&)> gehen = [&](const Knoten& k) {
        if (!ist_abschnitt(k)) return true;
        for (const std::uint32_t g : d_->ordnung(k)) {
            const Knoten& kind = k.art == Art::Abbildung ? k.eintraege[g].wert : k.elemente[g];
            if (k.art == Art::Abbildung) pfad.push_back(Teil::schluessel(k.eintraege[g].schluessel.str()));
            else pfad.push_back(Teil::index(g));
            if (!f(pfad, zeilentitel(k, g, pfad.size())) || !gehen(kind)) return false;
            pfad.pop_back();
        }
        return true;
    };
    return gehen(*d_->wurzel);
}

// The reverse of weg(): follows a path and adds up the rows before each step. An empty path, a
// missing member or a step to something that is no section gives nothing.
std::optional<std::size_t> Baumliste::zeile_von(const Pfad& pfad) const {
    if (!d_ || pfad.empty()) return std::nullopt;
    const std::lock_guard<std::mutex> l(d_->m);
    const Knoten* k = d_->wurzel;
    std::size_t basis = 0, zeile = 0;
    for (const Teil& t : pfad) {
        if (!ist_abschnitt(*k)) return std::nullopt;
        std::size_t g = 0;
        const Knoten* kind = nullptr;
        if (const auto* i = t.als_index()) {
            if (k->art != Art::Liste || *i >= k->elemente.size()) return std::nullopt;
            g = *i;
            kind = &k->elemente[g];
        } else {
            const yaml_baum::Eintrag* e = k->art == Art::Abbildung ? k->eintrag(*t.als_schluessel()) : nullptr;
            if (!e) return std::nullopt;
            // Gives the entry's member number from its place in the array, the same numbering that
            // the kept index uses.
            g = static_cast<std::size_t>(e - k->eintraege.data());
            kind = &e->wert;
        }
        if (!ist_abschnitt(*kind)) return std::nullopt;
        Innen::Kinder platz;
        const Innen::Kinder& c = d_->kinder_von(*k, platz);
        std::size_t j = g;
        if (!c.index.empty()) {
            const auto a = c.index.begin(), b = c.index.end();
            // File order is ascending, so it can be searched by halves; a sorted order is not and
            // needs a linear search. The member is found either way, because it was checked to be
            // a section above.
            const bool datei = d_->sortierung != 1 && d_->sortierung != 2;
            j = static_cast<std::size_t>((datei ? std::lower_bound(a, b, g) : std::find(a, b, g)) - a);
        }
        // `basis` is the number of the first row below `k`. With the offsets 0, 1, 4, section 1
        // has row 1 and the rows below it start at 2, so its second child without rows before it
        // but one has row 3.
        zeile = basis + c.davor(j);
        basis = zeile + 1;
        k = kind;
    }
    return zeile;
}

std::string zusammenfassung(const Knoten& k) {
    if (auto t = trenner_anzeige(k)) return *t;
    switch (k.art) {
    case Art::Abbildung:
        for (const auto& e : k.eintraege) {
            // The first entry with a non-empty scalar stands for the mapping; nested values and
            // empty texts are passed over. Without such an entry the number of entries is shown.
            if (e.wert.art != Art::Skalar || e.wert.text.empty()) continue;
            // For these keys the value alone is shown, without the key.
            if (e.schluessel.starts_with('@') || e.schluessel == "#text") return e.wert.text;
            return fmt::format("{}: {}", e.schluessel, e.wert.text);
        }
        return fmt::format("{} {}", k.eintraege.size(), k.eintraege.size() == 1 ? "Eintrag" : "Einträge");
    case Art::Liste: return fmt::format("{} {}", k.elemente.size(), k.elemente.size() == 1 ? "Element" : "Elemente");
    case Art::Null: return "Verweis";  // an alias
    case Art::Skalar: break;
    }
    return k.text;
}

std::optional<std::string> trenner_anzeige(const Knoten& k) {
    if (k.art != Art::Abbildung) return std::nullopt;
    const yaml_baum::Eintrag* art = k.eintrag("art");
    if (!art || art->wert.art != Art::Skalar || art->wert.text != "trenner") return std::nullopt;
    const yaml_baum::Eintrag* b = k.eintrag("beschriftung");
    // A missing label, or one that is no scalar, counts as an empty text.
    return trenner::anzeige(b && b->wert.art == Art::Skalar ? b->wert.text.str() : std::string());
}

std::string pfad_name(const Pfad& pfad, std::string_view rueckfall) {
    if (pfad.empty()) return std::string(rueckfall);
    // Counts from 1, like the row titles: index 0 reads "[1]".
    if (const auto* i = pfad.back().als_index()) return fmt::format("[{}]", *i + 1);
    return *pfad.back().als_schluessel();
}

// Takes the comment block at the very start of the text as the file's own comment, provided a
// blank line or the end follows it. "# A", "## B", a blank line and "x: 1" give "A B"; without the
// blank line the result is nothing. A blank first line also gives nothing.
std::optional<std::string> first_kommentar(std::string_view text) {
    std::vector<std::string_view> zeilen;
    std::size_t a = 0;
    bool danach_nicht_leer = false;
    while (a <= text.size()) {
        auto b = text.find('\n', a);
        if (b == std::string_view::npos) b = text.size();
        std::string_view z = text.substr(a, b - a);
        const auto erstes = z.find_first_not_of(" \t\r");
        if (erstes != std::string_view::npos && z[erstes] == '#') {
            zeilen.push_back(z);
        } else {
            // A line right after the comments that is not blank makes them the first entry's.
            danach_nicht_leer = erstes != std::string_view::npos;
            break;
        }
        if (b == text.size()) break;
        a = b + 1;
    }
    if (zeilen.empty() || danach_nicht_leer) return std::nullopt;
    std::string aus;
    bool erste = true;
    for (std::string_view z : zeilen) {
        z = z.substr(z.find('#'));
        while (!z.empty() && z.front() == '#') z.remove_prefix(1);
        z = trimmen(z);
        // Directives for editor tools are no description; a block made up of them alone yields
        // nothing.
        if (z.starts_with("yaml-language-server") || z.starts_with("$schema")) continue;
        if (!erste) aus += ' ';
        aus += z;
        erste = false;
    }
    if (trimmen(aus).empty()) return std::nullopt;
    return aus;
}

std::string ohne_markierung(std::string_view text) {
    constexpr std::string_view FEHLTE = "Fehlte, Vorgabe gilt: ", NEU = "Neu in ";
    if (text.starts_with(FEHLTE)) return std::string(text.substr(FEHLTE.size()));
    if (text.starts_with(NEU)) {
        // "Neu in 3: Farbe" becomes "Farbe". Without a colon and space after the mark the text
        // stays whole.
        const auto p = text.find(": ", NEU.size());
        return std::string(p == std::string_view::npos ? text : text.substr(p + 2));
    }
    return std::string(text);
}

void kommentarfelder(QWidget* ansicht, const std::function<void(QWidget*)>& f) {
    if (!ansicht) return;
    // Only direct children are looked at, so comment fields of nested views are left alone.
    for (QWidget* w : ansicht->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName() == QLatin1String(KOMMENTAR_NAME)) f(w);
}

void brunnen(QWidget* ansicht, const std::function<void(QWidget*)>& f) {
    if (!ansicht) return;
    for (QWidget* w : ansicht->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A match ends the descent, so nothing inside a well is visited; other widgets are
        // searched to any depth.
        if (w->property(BRUNNEN_EIGENSCHAFT).toBool()) f(w);
        else brunnen(w, f);
    }
}

}  // namespace yaml_formular
