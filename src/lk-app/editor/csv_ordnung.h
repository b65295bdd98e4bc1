#pragma once
// How the CSV table mode reads a table for its view: which records a filter keeps, the order of a sorted
// view, the column names and first widths, the red marking of faulty records and the position text.
// Pure functions over a table read by `csv_tabelle`; the text itself is never changed here.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lk-app/dokumente/csv_tabelle.h"

namespace editor::csv {

enum class Reihenfolge : std::uint8_t { Datei, Aufsteigend, Absteigend };

// The largest field count of the table (0 for an empty table).
std::size_t breite(const csv_tabelle::Tabelle& t);

// The row filter: true when `filter_klein` (already lower-cased) is empty or at least one field of the
// record, lower-cased, contains it. A match never spans two fields.
bool passt(const csv_tabelle::Zeile& z, std::string_view filter_klein);

// The records the view shows, in display order: from record 1 with a header row (the header is never a row
// of the view), else from 0; only those the filter keeps (it is lower-cased here); sorted stably by the
// field `spalte` (missing: empty) in natural order, reversed for Absteigend, unsorted for Datei.
std::vector<std::size_t> ordnen(const csv_tabelle::Tabelle& t, bool kopf, std::string_view filter, Reihenfolge r,
                                std::size_t spalte);

// `ordnen` for a view that is ordered again and again: what does not change between two calls is kept. The
// records sorted by a column are kept per table, header flag, column and direction, so that a change of the
// filter alone sorts nothing; the fields' lower case is built once per table; and a filter that grows (the
// new text contains the old one) tests only the records the old one kept. `vergessen` whenever the table
// is read anew.
class Ordner {
public:
    std::vector<std::size_t> ordnen(const csv_tabelle::Tabelle& t, bool kopf, std::string_view filter, Reihenfolge r,
                                    std::size_t spalte);
    void vergessen();

private:
    struct Art {
        bool kopf = false;
        Reihenfolge r = Reihenfolge::Datei;
        std::size_t spalte = 0;
        bool operator==(const Art&) const = default;
    };
    void sortieren(const csv_tabelle::Tabelle& t, const Art& a);
    bool passt_klein(const csv_tabelle::Tabelle& t, std::size_t k, std::string_view f) const;

    // The lower case of every record: its fields, each followed by a NUL (a filter never spans two).
    std::string klein_;
    std::vector<std::size_t> klein_ab_;
    std::vector<std::size_t> sortiert_;
    std::optional<Art> sortiert_fuer_;
    // A–Z of the column, and for each place whether its value equals the one before.
    std::vector<std::size_t> aufsteigend_;
    std::vector<bool> gleich_davor_;
    std::optional<Art> aufsteigend_fuer_;
    std::optional<Art> zuletzt_fuer_;
    std::string zuletzt_filter_;
    std::vector<std::size_t> zuletzt_;
};

// A cell of the view: display row and column, ordered row first.
struct Zelle {
    std::size_t reihe = 0, spalte = 0;
    auto operator<=>(const Zelle&) const = default;
};

// The cells of the shown records (`sichtbar`, in display order) whose text, lower-cased, contains `suche`
// lower-cased, row by row and in each row column by column.
std::vector<Zelle> treffer(const csv_tabelle::Tabelle& t, const std::vector<std::size_t>& sichtbar, std::string_view suche);

// The index of the hit a search step goes to from the cell `jetzt` (none: the first hit): for richtung 0 the
// first hit at or after it, above 0 the first after it, below 0 the last before it, wrapping around to the
// first (or, backwards, the last) hit. `treffer` is not empty.
std::size_t naechster(const std::vector<Zelle>& treffer, std::optional<Zelle> jetzt, int richtung);

// The name of column i: the header record's field i, untrimmed, when there is a header row and that field
// is not blank; otherwise "Spalte {i+1}".
std::string name(const csv_tabelle::Tabelle& t, bool kopf, std::size_t i);

// The first width of data column i from the first 200 records: 7.5 × the most characters + 16, within
// 70 … 320.
int spaltenbreite(const csv_tabelle::Tabelle& t, std::size_t i);

// Whether record k is shown red: its field count differs from record 0's, or its quote is not closed.
bool fehlerhaft(const csv_tabelle::Tabelle& t, std::size_t k);

// The number shown in the "#" column for record k: k with a header row, else k + 1.
std::size_t nummer(bool kopf, std::size_t k);

// The position label of the table: "{} Zeilen" (the rows shown) without a selected record, else
// "{name} › {column} · Zeile {line}" for record k and column `spalte`.
std::string stelle(const csv_tabelle::Tabelle& t, bool kopf, std::size_t zeilen, std::optional<std::size_t> k,
                   std::size_t spalte);

}  // namespace editor::csv
