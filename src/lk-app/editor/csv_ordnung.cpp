/*
 * Works out which records of a CSV table are shown and in which order, and answers questions about
 * that view: search hits, column names and widths, faulty records and the position text. Ordner
 * keeps three things between calls: the lowered text of the fields, the sort result of one column
 * and the last list it returned. Each order is a list of record indices into the table, so the
 * table itself is never rearranged. The caches compare settings and at most the record count, not
 * field contents, so vergessen() has to run before a changed table is passed to the same Ordner.
 */
#include "lk-app/editor/csv_ordnung.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "lk-app/editor/sprachen/text.h"
#include "lk-app/plattform/texte.h"
#include "lk-vfs/lib.h"

namespace editor::csv {

namespace {

bool nur_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Counts code points in UTF-8 by skipping continuation bytes (binary 10xxxxxx), so "ä" with its
// two bytes counts as one.
std::size_t zeichen(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// Records may differ in length, so the longest one decides; a table without records gives 0.
std::size_t breite(const csv_tabelle::Tabelle& t) {
    std::size_t w = 0;
    for (const auto& z : t.zeilen) w = std::max(w, z.zellen.size());
    return w;
}

// Expects `f` already in lower case, since only the fields are lowered here. An empty filter keeps
// each record, even one without cells.
bool passt(const csv_tabelle::Zeile& z, std::string_view f) {
    if (f.empty()) return true;
    // ASCII fields (most of them) are lowered into one buffer; the others take the full Unicode mapping, in
    // which a character may become several or leave the non-ASCII range.
    thread_local std::string puffer;
    for (const auto& zelle : z.zellen) {
        const std::string_view s = zelle.text;
        if (nur_ascii(s)) {
            // Lowering ASCII keeps the length, so a shorter field cannot contain the filter. The
            // other branch has no such shortcut because its length may change.
            if (s.size() < f.size()) continue;
            puffer.assign(s);
            for (char& c : puffer)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
            if (puffer.find(f) != std::string::npos) return true;
        } else if (lk_vfs::klein(s).find(f) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One-off form for callers that keep no Ordner: nothing is cached beyond the call.
std::vector<std::size_t> ordnen(const csv_tabelle::Tabelle& t, bool kopf, std::string_view filter, Reihenfolge r,
                                std::size_t spalte) {
    Ordner o;
    return o.ordnen(t, kopf, filter, r, spalte);
}

// An emptied klein_ab_ can never have record count + 1 entries, and the reset keys match no Art,
// so the next ordnen() builds again whatever it needs.
void Ordner::vergessen() {
    klein_.clear();
    klein_.shrink_to_fit();
    klein_ab_.clear();
    klein_ab_.shrink_to_fit();
    sortiert_.clear();
    sortiert_.shrink_to_fit();
    sortiert_fuer_.reset();
    aufsteigend_.clear();
    aufsteigend_.shrink_to_fit();
    gleich_davor_.clear();
    gleich_davor_.shrink_to_fit();
    aufsteigend_fuer_.reset();
    zuletzt_fuer_.reset();
    zuletzt_filter_.clear();
    zuletzt_.clear();
}

// Searches the record's slice of the lowered text. Each field there ends in a NUL, so a filter
// without NUL cannot match across two fields: "ab" and "c" are stored as "ab\0c\0", where "bc" is
// not found. Without a lowered text that fits the record count, the fields are tested one by one.
bool Ordner::passt_klein(const csv_tabelle::Tabelle& t, std::size_t k, std::string_view f) const {
    if (klein_ab_.size() != t.zeilen.size() + 1) return passt(t.zeilen[k], f);
    const std::string_view z(klein_.data() + klein_ab_[k], klein_ab_[k + 1] - klein_ab_[k]);
    return z.find(f) != std::string_view::npos;
}

// The records from `von` on sorted by one field, A–Z: a byte key per record in natural order (equal keys then
// by the field's bytes, as the natural order decides), its first sixteen bytes as two numbers for the quick
// cases, and the place in the file last, which keeps records of equal value in file order. Z–A is the same
// list with its runs of equal values in reverse and each run still in file order, so the other direction
// of a column costs no sort.
void Ordner::sortieren(const csv_tabelle::Tabelle& t, const Art& a) {
    // The ascending list is keyed without the direction asked for, so switching between A–Z and
    // Z–A finds it again.
    const Art auf{a.kopf, Reihenfolge::Aufsteigend, a.spalte};
    if (aufsteigend_fuer_ != auf) {
        const std::size_t von = a.kopf ? 1 : 0;
        const std::size_t n = t.zeilen.size() > von ? t.zeilen.size() - von : 0;
        struct Eintrag {
            std::uint64_t vorn[2];
            // Keys are held as offset and length because `schluessel` may move its memory while it
            // grows; views are taken only once it is complete.
            std::size_t ab;
            std::size_t laenge;
            const std::string* roh;
            std::size_t k;
        };
        static const std::string leer;
        std::string schluessel;
        std::vector<Eintrag> e;
        e.reserve(n);
        for (std::size_t k = von; k < t.zeilen.size(); ++k) {
            const auto& zellen = t.zeilen[k].zellen;
            // A record too short for the column sorts as if its field were empty.
            const std::string& feld = a.spalte < zellen.size() ? zellen[a.spalte].text : leer;
            const std::size_t ab = schluessel.size();
            lk_vfs::natuerlich_sortierschluessel(schluessel, feld);
            e.push_back({{0, 0}, ab, schluessel.size() - ab, &feld, k});
        }
        auto key = [&](const Eintrag& x) { return std::string_view(schluessel.data() + x.ab, x.laenge); };
        for (auto& x : e) {
            const std::string_view s = key(x);
            for (std::size_t w = 0; w < 2; ++w) {
                std::uint64_t v = 0;
                // The first byte goes to the highest place, so comparing the numbers gives the
                // same order as comparing the bytes. "ab" becomes 0x6162000000000000; places past
                // the end count as 0, and a tie caused by that is settled by the full key.
                for (std::size_t i = w * 8; i < w * 8 + 8; ++i) v = (v << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
                x.vorn[w] = v;
            }
        }
        auto vergleich = [&](const Eintrag& x, const Eintrag& y) -> int {
            if (x.vorn[0] != y.vorn[0]) return x.vorn[0] < y.vorn[0] ? -1 : 1;
            if (x.vorn[1] != y.vorn[1]) return x.vorn[1] < y.vorn[1] ? -1 : 1;
            const int c = key(x).compare(key(y));
            if (c != 0) return c;
            return x.roh->compare(*y.roh);
        };
        std::sort(e.begin(), e.end(), [&](const Eintrag& x, const Eintrag& y) {
            const int c = vergleich(x, y);
            return c != 0 ? c < 0 : x.k < y.k;
        });
        aufsteigend_.clear();
        aufsteigend_.reserve(n);
        // Marks each entry whose value equals the one before it, so that the runs of equal values
        // can be found again without comparing fields.
        gleich_davor_.assign(n, false);
        for (std::size_t i = 0; i < e.size(); ++i) {
            aufsteigend_.push_back(e[i].k);
            if (i > 0) gleich_davor_[i] = vergleich(e[i - 1], e[i]) == 0;
        }
        aufsteigend_fuer_ = auf;
        sortiert_fuer_.reset();
    }
    if (sortiert_fuer_ == a) return;
    if (a.r == Reihenfolge::Aufsteigend) {
        sortiert_ = aufsteigend_;
    } else {
        sortiert_.clear();
        sortiert_.reserve(aufsteigend_.size());
        std::size_t ende = aufsteigend_.size();
        // Takes the runs from the back. With aufsteigend_ = 4, 1, 3, 2 and records 1 and 3 equal,
        // it appends 2, then 1 and 3 together, then 4.
        while (ende > 0) {
            std::size_t anfang = ende - 1;
            while (anfang > 0 && gleich_davor_[anfang]) --anfang;
            sortiert_.insert(sortiert_.end(), aufsteigend_.begin() + static_cast<std::ptrdiff_t>(anfang),
                             aufsteigend_.begin() + static_cast<std::ptrdiff_t>(ende));
            ende = anfang;
        }
    }
    sortiert_fuer_ = a;
}

std::vector<std::size_t> Ordner::ordnen(const csv_tabelle::Tabelle& t, bool kopf, std::string_view filter, Reihenfolge r,
                                        std::size_t spalte) {
    const std::string f = lk_vfs::klein(filter);
    // In file order the column has no effect, so it is set to 0 and a change of column does not
    // void the last result.
    const Art art{kopf, r, r == Reihenfolge::Datei ? 0 : spalte};
    // The fields' lower case, once per table; a filter with a NUL in it tests field by field.
    const bool feldweise = f.find('\0') != std::string::npos;
    if (!f.empty() && !feldweise && klein_ab_.size() != t.zeilen.size() + 1) {
        klein_.clear();
        klein_ab_.clear();
        klein_ab_.reserve(t.zeilen.size() + 1);
        for (const auto& z : t.zeilen) {
            klein_ab_.push_back(klein_.size());
            for (const auto& zelle : z.zellen) {
                const std::string_view s = zelle.text;
                if (nur_ascii(s)) {
                    const std::size_t ab = klein_.size();
                    klein_.append(s);
                    for (std::size_t i = ab; i < klein_.size(); ++i)
                        if (klein_[i] >= 'A' && klein_[i] <= 'Z') klein_[i] = static_cast<char>(klein_[i] + ('a' - 'A'));
                } else {
                    klein_ += lk_vfs::klein(s);
                }
                klein_ += '\0';
            }
        }
        // The closing offset gives the last record an end too, and makes the entry count record
        // count + 1, the mark of a built text.
        klein_ab_.push_back(klein_.size());
    }
    auto test = [&](std::size_t k) { return feldweise ? passt(t.zeilen[k], f) : passt_klein(t, k, f); };
    std::vector<std::size_t> aus;
    // Typing on narrows the last list: "an" followed by "anna" tests only the rows kept for "an".
    // An empty last filter is contained in any other, so the full list serves as a start as well.
    // Going back from "anna" to "an" takes the other branch.
    if (zuletzt_fuer_ == art && f.find(zuletzt_filter_) != std::string::npos) {
        // Whatever the longer filter keeps, the shorter one kept: only those rows, in their order.
        aus.reserve(zuletzt_.size());
        for (std::size_t k : zuletzt_)
            if (f.empty() || test(k)) aus.push_back(k);
    } else {
        const std::size_t von = kopf ? 1 : 0;
        if (r != Reihenfolge::Datei && sortiert_fuer_ != art) sortieren(t, art);
        const std::size_t n = t.zeilen.size() > von ? t.zeilen.size() - von : 0;
        // A quarter is only a starting size for filtered lists; the vector grows when more rows
        // match.
        aus.reserve(f.empty() ? n : n / 4);
        for (std::size_t i = 0; i < n; ++i) {
            // sortiert_ already leaves out the header row, so it is indexed by `i` without `von`.
            const std::size_t k = r == Reihenfolge::Datei ? von + i : sortiert_[i];
            if (f.empty() || test(k)) aus.push_back(k);
        }
    }
    zuletzt_fuer_ = art;
    zuletzt_filter_ = f;
    zuletzt_ = aus;
    return aus;
}

// Hits name the row within `sichtbar`, not the record, and a cell counts once however often it
// contains the text. They come out by row and then by column, the order that the binary search in
// naechster() relies on.
std::vector<Zelle> treffer(const csv_tabelle::Tabelle& t, const std::vector<std::size_t>& sichtbar, std::string_view suche) {
    std::vector<Zelle> aus;
    if (suche.empty()) return aus;
    const std::string f = lk_vfs::klein(suche);
    std::string puffer;
    for (std::size_t r = 0; r < sichtbar.size(); ++r) {
        if (sichtbar[r] >= t.zeilen.size()) continue;
        const auto& zellen = t.zeilen[sichtbar[r]].zellen;
        for (std::size_t c = 0; c < zellen.size(); ++c) {
            const std::string_view s = zellen[c].text;
            bool drin = false;
            if (nur_ascii(s)) {
                if (s.size() < f.size()) continue;
                puffer.assign(s);
                for (char& z : puffer)
                    if (z >= 'A' && z <= 'Z') z = static_cast<char>(z + ('a' - 'A'));
                drin = puffer.find(f) != std::string::npos;
            } else {
                drin = lk_vfs::klein(s).find(f) != std::string::npos;
            }
            if (drin) aus.push_back({r, c});
        }
    }
    return aus;
}

// Gives an index into the hits, wrapping at both ends. With hits (0,1), (2,0), (2,3) and the
// current cell (2,0), direction 0 gives 1, +1 gives 2 and −1 gives 0; +1 from (2,3) returns to 0.
// The result is also 0 when there are no hits, so the caller must check for that.
std::size_t naechster(const std::vector<Zelle>& treffer, std::optional<Zelle> jetzt, int richtung) {
    if (!jetzt || treffer.empty()) return 0;
    const auto ab = std::lower_bound(treffer.begin(), treffer.end(), *jetzt);  // the first at or after it
    if (richtung < 0) return ab == treffer.begin() ? treffer.size() - 1 : static_cast<std::size_t>(ab - treffer.begin()) - 1;
    const auto it = richtung == 0 ? ab : std::upper_bound(ab, treffer.end(), *jetzt);
    return it == treffer.end() ? 0 : static_cast<std::size_t>(it - treffer.begin());
}

// A header field of nothing but whitespace counts as missing; column index 2 is then called
// "Spalte 3". Otherwise the field is returned untrimmed.
std::string name(const csv_tabelle::Tabelle& t, bool kopf, std::size_t i) {
    if (kopf && !t.zeilen.empty() && i < t.zeilen[0].zellen.size()) {
        const std::string& f = t.zeilen[0].zellen[i].text;
        if (!lk_vfs::ohne_leerraum(f).empty()) return f;
    }
    return fmt::format("Spalte {}", i + 1);
}

// Measures only the first 200 records, header included, which bounds the cost for long tables. Ten
// characters give 7.5 * 10 + 16 = 91; up to 7 characters end at the minimum of 70, and from 41 on
// the maximum of 320 applies.
int spaltenbreite(const csv_tabelle::Tabelle& t, std::size_t i) {
    std::size_t m = 0;
    for (std::size_t k = 0; k < t.zeilen.size() && k < 200; ++k) {
        const auto& zellen = t.zeilen[k].zellen;
        if (i < zellen.size()) m = std::max(m, zeichen(zellen[i].text));
    }
    const double w = 7.5 * static_cast<double>(m) + 16;
    return static_cast<int>(std::clamp(w, 70.0, 320.0));
}

// The first record sets the expected field count, so record 0 itself can be marked only through
// `offen`.
bool fehlerhaft(const csv_tabelle::Tabelle& t, std::size_t k) {
    if (k >= t.zeilen.size()) return false;
    if (t.offen && *t.offen == k) return true;
    return t.zeilen[k].zellen.size() != t.zeilen[0].zellen.size();
}

// With a header, record 0 is the header and record 1 is row 1; without one, record 0 is row 1.
std::size_t nummer(bool kopf, std::size_t k) { return kopf ? k : k + 1; }

// Without a record it gives the row count. Otherwise the title is the first line of the record's
// first field, or the row number when that is blank. The number at the end comes from the record's
// `zeile`, not from its index, so the two can differ.
std::string stelle(const csv_tabelle::Tabelle& t, bool kopf, std::size_t zeilen, std::optional<std::size_t> k,
                   std::size_t spalte) {
    if (!k) return fmt::format("{} {}", sprachen::text::tausender(zeilen), texte::zaehlwort(zeilen, "Zeile", "Zeilen"));
    std::string titel;
    std::size_t linie = 0;
    if (*k < t.zeilen.size()) {
        const auto& z = t.zeilen[*k];
        std::string_view erste = z.zellen.front().text;
        erste = erste.substr(0, std::min(erste.find('\n'), erste.size()));
        // Cutting at '\n' leaves the '\r' of a CRLF break inside the field, which would otherwise
        // end up in the title.
        if (erste.ends_with('\r')) erste.remove_suffix(1);
        if (!lk_vfs::ohne_leerraum(erste).empty()) titel = std::string(erste);
        linie = z.zeile + 1;
    }
    if (titel.empty()) titel = fmt::format("Zeile {}", nummer(kopf, *k));
    return fmt::format("{} › {} · Zeile {}", titel, name(t, kopf, spalte), linie);
}

}  // namespace editor::csv
