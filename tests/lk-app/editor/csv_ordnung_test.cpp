#include "lk-app/editor/csv_ordnung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lk-vfs/lib.h"

namespace {

using editor::csv::Reihenfolge;

std::vector<std::size_t> ordnen(std::string_view text, bool kopf, std::string_view filter, Reihenfolge r,
                                std::size_t spalte = 0) {
    return editor::csv::ordnen(csv_tabelle::lesen(text, ','), kopf, filter, r, spalte);
}

using V = std::vector<std::size_t>;

struct FilterFall {
    const char* text;
    const char* filter;
    bool kopf;
    V erwartet;
};

class CsvFilter : public ::testing::TestWithParam<FilterFall> {};

TEST_P(CsvFilter, Zeilen) {
    const auto& f = GetParam();
    EXPECT_EQ(ordnen(f.text, f.kopf, f.filter, Reihenfolge::Datei), f.erwartet) << f.text << " / " << f.filter;
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, CsvFilter,
    ::testing::Values(
        // Any case of ‹mü› in any field; the header record never counts.
        FilterFall{"MÜ,x\nmü,1\nMü,2\nmu,3\n3,\"der MÜLL\"\n", "MÜ", true, {1, 2, 4}},
        FilterFall{"MÜ,x\nmü,1\n", "mü", false, {0, 1}},
        // Inside a longer word of a second field, in capitals: kept. One letter per field: dropped.
        FilterFall{"k\nx,HALLO\na,b\n", "al", false, {1}},
        FilterFall{"k\nx,HALLO\na,b\n", "ab", false, {}},
        // An empty filter keeps every candidate row.
        FilterFall{"k\na\nb\n", "", true, {1, 2}},
        FilterFall{"k\na\nb\n", "", false, {0, 1, 2}},
        // Full lower case: İ becomes i plus a combining dot, the Kelvin sign an ASCII k.
        FilterFall{"k\n\xC4\xB0stanbul\n\xE2\x84\xAA" "elvin\n", "kel", true, {2}},
        FilterFall{"k\n\xC4\xB0stanbul\n", "i\xCC\x87s", true, {1}}));

TEST(CsvOrdnung, NatuerlichStabilInBeidenRichtungen) {
    // Values a10, a2, A1 with a tie of a2 in file order.
    const std::string text = "k,n\na10,1\na2,2\nA1,3\na2,4\n";
    EXPECT_EQ(ordnen(text, true, "", Reihenfolge::Aufsteigend), (V{3, 2, 4, 1}));
    EXPECT_EQ(ordnen(text, true, "", Reihenfolge::Absteigend), (V{1, 2, 4, 3}));
    EXPECT_EQ(ordnen(text, true, "", Reihenfolge::Datei), (V{1, 2, 3, 4}));
    // 9 before 10; a record without the sort column counts as empty: first up, last down.
    const std::string zahlen = "10,a\n9,b\nx\n9,c\n";
    EXPECT_EQ(ordnen(zahlen, false, "", Reihenfolge::Aufsteigend, 1), (V{2, 0, 1, 3}));
    EXPECT_EQ(ordnen(zahlen, false, "", Reihenfolge::Absteigend, 1), (V{3, 1, 0, 2}));
    EXPECT_EQ(ordnen(zahlen, false, "", Reihenfolge::Aufsteigend, 0), (V{1, 3, 0, 2}));
    // Letter case only between otherwise equal keys.
    EXPECT_EQ(ordnen("b\nB\na\n", false, "", Reihenfolge::Aufsteigend), (V{2, 1, 0}));
    // Filter and sort together.
    EXPECT_EQ(ordnen(text, true, "A2", Reihenfolge::Absteigend), (V{2, 4}));
}

TEST(CsvOrdnung, NamenBreitenNummern) {
    const auto t = csv_tabelle::lesen("Name,, Ort \n1,2,3\n", ',');
    EXPECT_EQ(editor::csv::name(t, true, 0), "Name");
    EXPECT_EQ(editor::csv::name(t, true, 1), "Spalte 2");
    EXPECT_EQ(editor::csv::name(t, true, 2), " Ort ");
    EXPECT_EQ(editor::csv::name(t, true, 3), "Spalte 4");
    EXPECT_EQ(editor::csv::name(t, false, 0), "Spalte 1");
    const auto leer = csv_tabelle::lesen("", ',');
    EXPECT_EQ(editor::csv::breite(leer), 0u);
    EXPECT_EQ(editor::csv::spaltenbreite(leer, 0), 70);
    // 7.5 × characters + 16 (characters, not bytes), within 70 … 320, from the first 200 records only.
    std::string text = "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4,x\n";
    for (int i = 0; i < 199; ++i) text += "a," + std::string(i == 198 ? 20 : 1, 'b') + "\n";
    text += "a," + std::string(100, 'b') + "\n";
    const auto t2 = csv_tabelle::lesen(text, ',');
    EXPECT_EQ(editor::csv::spaltenbreite(t2, 0), 91);  // 10 characters
    EXPECT_EQ(editor::csv::spaltenbreite(t2, 1), 166);  // 20, the 100 of record 200 is not looked at
    EXPECT_EQ(editor::csv::spaltenbreite(csv_tabelle::lesen(std::string(60, 'x'), ','), 0), 320);
    EXPECT_EQ(editor::csv::nummer(true, 1), 1u);
    EXPECT_EQ(editor::csv::nummer(false, 0), 1u);
}

TEST(CsvOrdnung, RotUndStelle) {
    const auto t = csv_tabelle::lesen("a,b\n1\n2,3\n\"x\ny\",4\n4,\"offen\n", ',');
    EXPECT_FALSE(editor::csv::fehlerhaft(t, 0));
    EXPECT_TRUE(editor::csv::fehlerhaft(t, 1));
    EXPECT_FALSE(editor::csv::fehlerhaft(t, 2));
    EXPECT_TRUE(editor::csv::fehlerhaft(t, 4));  // the unclosed quote
    EXPECT_FALSE(editor::csv::fehlerhaft(t, 9));
    EXPECT_EQ(editor::csv::stelle(t, true, 1, std::nullopt, 0), "1 Zeile");
    EXPECT_EQ(editor::csv::stelle(t, true, 1234, std::nullopt, 0), "1.234 Zeilen");
    EXPECT_EQ(editor::csv::stelle(t, true, 4, 3, 1), "x › b · Zeile 4");
    const auto leer = csv_tabelle::lesen("k,v\n  ,1\r\n", ',');
    EXPECT_EQ(editor::csv::stelle(leer, true, 1, 1, 0), "Zeile 1 › k · Zeile 2");
    EXPECT_EQ(editor::csv::stelle(leer, false, 1, 1, 5), "Zeile 2 › Spalte 6 · Zeile 2");
    const auto cr = csv_tabelle::lesen("\"a\r\nb\",1\n", ',');
    EXPECT_EQ(editor::csv::stelle(cr, false, 1, 0, 0), "a › Spalte 1 · Zeile 1");
}

}  // namespace

namespace {

// The order by the rules themselves: the filter field by field, a stable sort by natural order.
std::vector<std::size_t> von_hand(const csv_tabelle::Tabelle& t, bool kopf, std::string_view filter, Reihenfolge r,
                                  std::size_t spalte) {
    const std::string f = lk_vfs::klein(filter);
    std::vector<std::size_t> aus;
    for (std::size_t k = kopf ? 1 : 0; k < t.zeilen.size(); ++k)
        if (editor::csv::passt(t.zeilen[k], f)) aus.push_back(k);
    if (r == Reihenfolge::Datei) return aus;
    auto feld = [&](std::size_t k) {
        const auto& z = t.zeilen[k].zellen;
        return spalte < z.size() ? z[spalte].text : std::string();
    };
    std::stable_sort(aus.begin(), aus.end(), [&](std::size_t a, std::size_t b) {
        const auto c = lk_vfs::natuerlich(feld(a), feld(b));
        return r == Reihenfolge::Absteigend ? c > 0 : c < 0;
    });
    return aus;
}

// One view ordered again and again (filter typed and taken back, headers clicked, the header row switched,
// the table read anew) gives at every step what the rules give for that step alone.
TEST(CsvOrdnung, BehaltenesGibtDasselbeWieNeuGeordnet) {
    std::mt19937 z(34);
    const std::vector<std::string> werte = {"a10", "a2", "A1", "a2", "", "b", "B", "Köln", "KÖLN", "köln 2", "007",
                                            "7", "x y", "ab", "Ab", "abc", "\xC4\xB0stanbul", "bar", "1.5", "1.10"};
    auto tabelle = [&] {
        std::string text = "k,w,x\n";
        for (int i = 0; i < 300; ++i) {
            const int felder = 1 + static_cast<int>(z() % 3);  // short records lack the later columns
            for (int j = 0; j < felder; ++j) text += (j ? "," : "") + werte[z() % werte.size()];
            text += '\n';
        }
        return csv_tabelle::lesen(text, ',');
    };
    auto t = tabelle();
    editor::csv::Ordner o;
    const std::vector<std::string> filter = {"", "a", "ab", "abc", "ab", "a", "", "K", "kö", "köln", "ö", "",
                                             "i\xCC\x87", "1", "10", ""};
    bool kopf = true;
    for (int schritt = 0; schritt < 400; ++schritt) {
        const std::string& f = filter[static_cast<std::size_t>(schritt) % filter.size()];
        const auto r = static_cast<Reihenfolge>((schritt / 5) % 3);
        const std::size_t spalte = (static_cast<std::size_t>(schritt) / 7) % 4;  // column 3 is missing everywhere
        if (schritt % 37 == 36) kopf = !kopf;
        if (schritt % 101 == 100) {
            t = tabelle();
            o.vergessen();
        }
        ASSERT_EQ(o.ordnen(t, kopf, f, r, spalte), von_hand(t, kopf, f, r, spalte))
            << "Schritt " << schritt << ": Filter ‹" << f << "›, Reihenfolge " << static_cast<int>(r) << ", Spalte "
            << spalte << ", Kopf " << kopf;
    }
}

// The table search: cells of the shown records whose lower case holds the lower-cased text, in display order.
TEST(CsvSuche, TrefferSindZellenDerSichtbarenZeilen) {
    using editor::csv::Zelle;
    using Z = std::vector<Zelle>;
    const auto t = csv_tabelle::lesen("Name,Ort\nAnna,Köln\nBernd,Berlin\nKÖLN,kölner Dom,Köln\n", ',');
    struct Fall {
        V sichtbar;
        const char* suche;
        Z erwartet;
    };
    const std::vector<Fall> faelle = {
        {{1, 2, 3}, "köln", {{0, 1}, {2, 0}, {2, 1}, {2, 2}}},
        {{1, 2, 3}, "KÖLN", {{0, 1}, {2, 0}, {2, 1}, {2, 2}}},
        {{3, 1}, "köln", {{0, 0}, {0, 1}, {0, 2}, {1, 1}}},  // display order, not file order
        {{2}, "köln", {}},                                    // the others are filtered out
        {{1, 2, 3}, "ER", {{1, 0}, {1, 1}, {2, 1}}},
        {{1, 2, 3}, "n,", {}},  // never across two fields
        {{1, 2, 3}, "", {}},
        {{0, 9}, "name", {{0, 0}}},  // a record beyond the table is passed over
    };
    for (const auto& f : faelle) EXPECT_EQ(editor::csv::treffer(t, f.sichtbar, f.suche), f.erwartet) << f.suche;
}

TEST(CsvSuche, NaechsterTrefferVonDerZelleAus) {
    using editor::csv::Zelle;
    const std::vector<Zelle> tr = {{0, 1}, {2, 0}, {2, 2}};
    struct Fall {
        std::optional<Zelle> jetzt;
        int richtung;
        std::size_t erwartet;
    };
    const std::vector<Fall> faelle = {
        {std::nullopt, 0, 0}, {std::nullopt, -1, 0}, {std::nullopt, 1, 0},  // nothing selected: the first
        {Zelle{0, 0}, 0, 0},  {Zelle{0, 1}, 0, 0},   {Zelle{0, 1}, 1, 1},   {Zelle{0, 1}, -1, 2},
        {Zelle{1, 5}, 0, 1},  {Zelle{1, 5}, 1, 1},   {Zelle{1, 5}, -1, 0},  {Zelle{2, 1}, -1, 1},
        {Zelle{2, 2}, 1, 0},  {Zelle{2, 2}, 0, 2},   {Zelle{3, 0}, 0, 0},   {Zelle{3, 0}, -1, 2},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(editor::csv::naechster(tr, f.jetzt, f.richtung), f.erwartet)
            << (f.jetzt ? f.jetzt->reihe : 99) << "," << (f.jetzt ? f.jetzt->spalte : 99) << " " << f.richtung;
}

}  // namespace
