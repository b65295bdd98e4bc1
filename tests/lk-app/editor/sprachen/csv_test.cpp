/*
 * Checks CSV validation, colouring and the language object built from a text. Validation takes the
 * field count of the first record as the measure for the rest and answers with either a summary or
 * the first fault. Colouring yields spans of start, length and kind, counted in UTF-16 units over
 * the whole text.
 */
#include "lk-app/editor/sprachen/csv.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lk-app/editor/sprache.h"

namespace csv = editor::sprachen::csv;
using editor::sprache::Farbspanne;
using editor::sprache::Pruefung;

namespace {

struct PruefFall {
    std::string text;
    char trenner;
    Pruefung erwartet;
};

class CsvPruefen : public ::testing::TestWithParam<PruefFall> {};

TEST_P(CsvPruefen, Meldung) {
    EXPECT_EQ(csv::Csv(GetParam().trenner).pruefen(GetParam().text, ""), GetParam().erwartet) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, CsvPruefen,
    ::testing::Values(
        PruefFall{"a,b,c\n1,2,3\nx,y\n4,5,6\n7,8,9,10\n", ',',
                  Pruefung::fehler(3, "Zeile 3: 2 statt 3 Felder (und 1 weitere Zeile)")},
        PruefFall{"a,b,c\n1,2\n", ',', Pruefung::fehler(2, "Zeile 2: 2 statt 3 Felder")},
        // A quoted field over two lines is one record; messages name a record's first line.
        PruefFall{"a,b\n\"x\ny\",1\nq\n", ',', Pruefung::fehler(4, "Zeile 4: 1 statt 2 Felder")},
        PruefFall{"a,b\n1,2\n3,\"offen\nweiter\n", ',', Pruefung::fehler(3, "Zeile 3: Anführungszeichen nicht geschlossen")},
        PruefFall{"", ',', Pruefung::gut("CSV · UTF-8 · Komma · 0 Zeilen · 0 Spalten")},
        PruefFall{"", '\t', Pruefung::gut("CSV · UTF-8 · Tab · 0 Zeilen · 0 Spalten")},
        PruefFall{"a|b\r\n1|2\r\n", '|', Pruefung::gut("CSV · UTF-8 · Strich · 2 Zeilen · 2 Spalten")},
        PruefFall{"\xEF\xBB\xBFname;wert\n\xC3\xA4\xF0\x9F\x98\x80;\"1;2\"\n", ';',
                  Pruefung::gut("CSV · UTF-8 · Semikolon · 2 Zeilen · 2 Spalten")}));

TEST(CsvPruefen, TausenderInDerZusammenfassung) {
    std::string text;
    for (int i = 0; i < 1234; ++i) text += fmt::format("{};b;c;d;e\n", i);
    EXPECT_EQ(csv::Csv(';').pruefen(text, ""), Pruefung::gut("CSV · UTF-8 · Semikolon · 1.234 Zeilen · 5 Spalten"));
    // The header sets two fields and all 1500 records after it have one. The first is named, which
    // leaves 1499 for the count.
    std::string falsch = "a,b\n";
    for (int i = 0; i < 1500; ++i) falsch += "x\n";
    EXPECT_EQ(csv::Csv(',').pruefen(falsch, ""), Pruefung::fehler(2, "Zeile 2: 1 statt 2 Felder (und 1.499 weitere Zeilen)"));
}

// Kind 1 is a header field, 2 a quoted field, 3 a number and 5 a separator. The comma within the
// quotes gets no span of its own, and the plain field z at offset 20 gets none at all.
TEST(CsvFaerben, KopfGequotetZahlTrenner) {
    const csv::Csv c(',');
    EXPECT_EQ(c.faerben("name,wert\n\"x, y\",12\nz,\n"),
              (std::vector<Farbspanne>{{0, 4, 1}, {4, 1, 5}, {5, 4, 1}, {10, 6, 2}, {16, 1, 5}, {17, 2, 3}, {21, 1, 5}}));
}

TEST(CsvFaerben, OhneKopfUndUtf16) {
    const csv::Csv c(';');
    // The first record is numbers: no header. An astral character counts two units.
    EXPECT_EQ(c.faerben("1;2\n\xF0\x9F\x98\x80;3\r\n\"offen"),
              (std::vector<Farbspanne>{{0, 1, 3}, {1, 1, 5}, {2, 1, 3}, {6, 1, 5}, {7, 1, 3}, {10, 6, 2}}));
}

TEST(CsvSprache, ObjektNimmtDenTrennerDesTextes) {
    const auto s = editor::sprache::aus_art({editor::sprache::Art::Csv}, "a;b;c\n1;2;3\n");
    EXPECT_EQ(s->name(), "CSV");
    EXPECT_EQ(s->tab(), "\t");
    // Leading blanks are not carried into the next line, unlike in plain text.
    EXPECT_EQ(s->neuer_einzug("  a;b"), "");
    EXPECT_TRUE(s->prueft());
    EXPECT_FALSE(s->hat_formular());
    EXPECT_FALSE(s->hat_schema());
    EXPECT_EQ(s->baum(), 0);
    // The separator stays the one found at the start, also when the text changes.
    EXPECT_EQ(s->pruefen("a,b\n", ""), Pruefung::gut("CSV · UTF-8 · Semikolon · 1 Zeile · 1 Spalte"));
}

}  // namespace
