/*
 * Checks how CSV text is read into records and fields with byte offsets, and how edits turn that
 * text into a new one. lesen builds a Tabelle, and the edit functions take the text together with
 * the Tabelle read from it, since the offsets index into exactly that text; a further edit needs a
 * fresh lesen of the result. Fixed cases pin the exact bytes first. After them, seeded random
 * texts are edited and read again, and their cells are compared with a matrix changed by plain
 * vector operations in the namespace soll.
 */
#include "lk-app/dokumente/csv_tabelle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

using namespace csv_tabelle;

namespace {

// Keeps just the unescaped field texts and drops offsets and quote flags, so tables compare by
// content alone. An empty record shows up as {""}, not as an empty inner vector.
std::vector<std::vector<std::string>> zellen(const Tabelle& t) {
    std::vector<std::vector<std::string>> aus;
    for (const auto& z : t.zeilen) {
        aus.emplace_back();
        for (const auto& f : z.zellen) aus.back().push_back(f.text);
    }
    return aus;
}

using Z = std::vector<std::vector<std::string>>;

TEST(CsvLesen, LeerUndNurBom) {
    // An empty text has no record at all, which differs from one record with an empty field. A
    // lone byte order mark counts as empty too, and the first inserted record goes behind its
    // three bytes.
    EXPECT_TRUE(lesen("", ',').zeilen.empty());
    EXPECT_TRUE(lesen("\xEF\xBB\xBF", ',').zeilen.empty());
    const Tabelle t = lesen("\xEF\xBB\xBF", ',');
    EXPECT_EQ(zeile_einfuegen("\xEF\xBB\xBF", t, std::nullopt, {"a", "b"}), "\xEF\xBB\xBF" "a,b\n");
    // The insert gets no delimiter of its own: the one handed to lesen travels in the table, hence
    // a;b here.
    EXPECT_EQ(zeile_einfuegen("", lesen("", ';'), std::nullopt, {"a", "b"}), "a;b\n");
}

TEST(CsvLesen, Grundformen) {
    // A trailing delimiter opens one more empty field, while a trailing line feed closes the
    // record without opening another. In "a\n\n" the second line feed therefore ends a record of
    // its own, with one empty field.
    EXPECT_EQ(zellen(lesen("a,b,", ',')), (Z{{"a", "b", ""}}));
    EXPECT_EQ(zellen(lesen("a,b\n", ',')), (Z{{"a", "b"}}));
    EXPECT_EQ(zellen(lesen("a\n\n", ',')), (Z{{"a"}, {""}}));
    // A bare carriage return is an ordinary byte: a file of CR-ended lines is one record.
    EXPECT_EQ(zellen(lesen("a\rb\rc", ',')), (Z{{"a\rb\rc"}}));
    EXPECT_EQ(zellen(lesen("a,b\r\nc,d\r\n", ',')), (Z{{"a", "b"}, {"c", "d"}}));
    const Tabelle t = lesen("\xEF\xBB\xBFx,y\n", ',');
    // Offsets count from the first byte of the text, byte order mark included, so they can be used
    // on the original string without correction.
    EXPECT_EQ(t.zeilen[0].start, 3u);
    EXPECT_EQ(t.zeilen[0].zellen[0].start, 3u);
}

TEST(CsvLesen, Quotes) {
    // The quoted field takes the six bytes 0 to 5, so ende is 6, the position of the comma. The
    // range is half-open and covers both quotes, while text holds the three unescaped characters.
    const std::string text = "\"x\"\"y\",z\n";
    const Tabelle t = lesen(text, ',');
    ASSERT_EQ(t.zeilen.size(), 1u);
    const auto& f = t.zeilen[0].zellen;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].text, "x\"y");
    EXPECT_TRUE(f[0].gequotet);
    EXPECT_EQ(f[0].start, 0u);
    EXPECT_EQ(f[0].ende, 6u);
    EXPECT_EQ(f[1].text, "z");
    // After the closing quote the field runs on to the delimiter, bytes unchanged.
    EXPECT_EQ(zellen(lesen("\"ab\"cd ,e", ',')), (Z{{"abcd ", "e"}}));
    // Quotes inside an unquoted field are ordinary bytes.
    EXPECT_EQ(zellen(lesen("a\"b,c", ',')), (Z{{"a\"b", "c"}}));
}

TEST(CsvLesen, ZeilenumbruchImFeldZaehlt) {
    const Tabelle t = lesen("\"a\nb\",c\nd\n", ',');
    ASSERT_EQ(t.zeilen.size(), 2u);
    EXPECT_EQ(t.zeilen[0].zellen[0].text, "a\nb");
    EXPECT_EQ(t.zeilen[0].zeile, 0u);
    EXPECT_EQ(t.zeilen[1].zeile, 2u);
    EXPECT_FALSE(t.offen);
}

TEST(CsvLesen, OffenesQuote) {
    const Tabelle t = lesen("a,b\nc,\"d\ne,f\n", ',');
    ASSERT_EQ(t.zeilen.size(), 2u);
    // The unclosed quote swallows everything up to the end of the text, the last line feed
    // included, so no third record appears and ende equals the text length: 4 + 5 + 4 = 13 bytes.
    EXPECT_EQ(t.offen, 1u);
    EXPECT_EQ(t.zeilen[1].zellen[1].text, "d\ne,f\n");
    EXPECT_EQ(t.zeilen[1].ende, 13u);
}

TEST(CsvLesen, Zeilenende) {
    // The first line ending in the text decides for the whole table, and a text without one gets a
    // line feed. It is used for newly written records only.
    EXPECT_EQ(lesen("a\r\nb\nc\n", ',').zeilenende, "\r\n");
    EXPECT_EQ(lesen("a\nb\r\n", ',').zeilenende, "\n");
    EXPECT_EQ(lesen("a", ',').zeilenende, "\n");
    EXPECT_EQ(lesen("\na", ',').zeilenende, "\n");
    const std::string text = "a,b\r\nc,d\ne,f";
    // The new record takes the CRLF of the first line, and the mixed endings of the old records
    // stay as they were.
    EXPECT_EQ(zeile_einfuegen(text, lesen(text, ','), 1, {"x", "y"}), "a,b\r\nx,y\r\nc,d\ne,f");
}

TEST(CsvTrenner, Erkennen) {
    EXPECT_EQ(trenner_erkennen("a;b;c\n1;2;3\n4;5;6\n"), ';');
    // No candidate occurs in this text, so the comma is the fallback.
    EXPECT_EQ(trenner_erkennen("eins\nzwei\n"), ',');
    // Equal scores: more fields in the first record win; equal there too, the comma.
    EXPECT_EQ(trenner_erkennen("a,b;c;d\n"), ';');
    EXPECT_EQ(trenner_erkennen("a,b;c\n"), ',');
    EXPECT_EQ(trenner_erkennen("a\tb\tc\nd\te\tf\n"), '\t');
    EXPECT_EQ(trenner_erkennen("a|b\nc|d\n"), '|');
    // The sample ends before a character that the 64 KiB limit would cut.
    std::string lang = "a;b\n";
    while (lang.size() < 65535) lang += "c;d\n";
    // The loop stops at 65536 bytes; cutting one drops the last line feed. The two-byte character
    // appended next then occupies offsets 65535 and 65536 and straddles the 64 KiB limit.
    lang.resize(65535);
    lang += "\xC3\xA4;x\n";
    EXPECT_EQ(trenner_erkennen(lang), ';');
}

TEST(CsvKopf, Vermuten) {
    // A header needs a first record whose fields are all filled, not number-like and distinct.
    // Blanks are ignored for this: " " counts as empty, and "a" and " a" count as duplicates.
    EXPECT_FALSE(kopf_vermuten(lesen("", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("Name,2024\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("Name,,Ort\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("Name, ,Ort\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("a,a\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("a, a\n", ',')));
    EXPECT_TRUE(kopf_vermuten(lesen("Name,Ort,PLZ\n1,2,3\n", ',')));
    // The test for number-like is wider here than ist_zahl, which rejects 12:30: times, dates and
    // exponents also speak for a data row.
    for (const char* n : {"12:30", "1.5E3", "2024-01-31", "50 %"})
        EXPECT_FALSE(kopf_vermuten(lesen(std::string("Name,") + n, ','))) << n;
    // A single record is enough; no data row has to follow.
    EXPECT_TRUE(kopf_vermuten(lesen("Name,E-Mail", ',')));
}

TEST(CsvZahl, IstZahl) {
    // The accepted form has an optional sign directly before a digit, dots between thousands, a
    // decimal comma, and a percent sign or outer blanks around it. Exponents, a blank after the
    // sign and a missing leading digit fall outside it.
    for (const char* z : {"-1.234,56", "+5", "7 %", " 42 ", "0", "1,5"}) EXPECT_TRUE(ist_zahl(z)) << z;
    for (const char* z : {"1e5", "12:30", "- 5", ".5", "", "-", "abc", "5a"}) EXPECT_FALSE(ist_zahl(z)) << z;
}

TEST(CsvFeld, Text) {
    EXPECT_EQ(feld_text("a", ',', false), "a");
    EXPECT_EQ(feld_text("", ',', false), "");
    // The last argument forces quotes even where the text needs none, which keeps an already
    // quoted field quoted after an edit.
    EXPECT_EQ(feld_text("", ',', true), "\"\"");
    EXPECT_EQ(feld_text("a,b", ',', false), "\"a,b\"");
    // Only the active delimiter calls for quotes, so a comma stays bare in a semicolon table.
    EXPECT_EQ(feld_text("a,b", ';', false), "a,b");
    EXPECT_EQ(feld_text("a\"b", ',', false), "\"a\"\"b\"");
    // A blank or tab at either edge brings quotes, and so does a carriage return, although lesen
    // takes a bare one as an ordinary byte.
    EXPECT_EQ(feld_text(" a", ',', false), "\" a\"");
    EXPECT_EQ(feld_text("a\t", ',', false), "\"a\t\"");
    EXPECT_EQ(feld_text("a\rb", ',', false), "\"a\rb\"");
}

TEST(CsvZelle, Setzen) {
    const std::string text = "\"a\",b\nc,d\n";
    const Tabelle t = lesen(text, ',');
    // A field that was quoted stays quoted, although this word would not need it; the rest of the
    // text is copied byte for byte.
    EXPECT_EQ(zelle_setzen(text, t, 0, 0, "wort"), "\"wort\",b\nc,d\n");
    EXPECT_EQ(zelle_setzen(text, t, 0, 1, "x,y"), "\"a\",\"x,y\"\nc,d\n");
    // Column 4 lies beyond the two fields of this record, so columns 2 and 3 are filled with empty
    // fields. Other records are not widened.
    EXPECT_EQ(zelle_setzen(text, t, 1, 4, "v"), "\"a\",b\nc,d,,,v\n");
    // An unchanged value and a record index past the end both give an empty optional, so a caller
    // can tell that there is nothing to write.
    EXPECT_FALSE(zelle_setzen(text, t, 1, 1, "d"));
    EXPECT_FALSE(zelle_setzen(text, t, 2, 0, "x"));
}

TEST(CsvZeile, Tauschen) {
    const std::string text = "a\nb\nc";
    const Tabelle t = lesen(text, ',');
    EXPECT_FALSE(zeile_tauschen(text, t, 0, true));
    EXPECT_FALSE(zeile_tauschen(text, t, 2, false));
    // Only the contents trade places; the line endings stay at their positions. The last record
    // therefore still has none, and in the CRLF case below the first line keeps CRLF and the
    // second keeps its line feed.
    EXPECT_EQ(zeile_tauschen(text, t, 2, true), "a\nc\nb");
    EXPECT_EQ(zeile_tauschen(text, t, 0, false), "b\na\nc");
    const std::string crlf = "x\r\ny\n";
    EXPECT_EQ(zeile_tauschen(crlf, lesen(crlf, ','), 0, false), "y\r\nx\n");
}

TEST(CsvSpalte, Tauschen) {
    const std::string text = "a,b,c\nd\ne,f\n";
    const Tabelle t = lesen(text, ',');
    EXPECT_FALSE(spalte_tauschen(text, t, 0, true));
    EXPECT_FALSE(spalte_tauschen(text, t, 2, false));
    // A record that has just one of the two columns is padded before the swap: "d" becomes ",d".
    // For columns 1 and 2 below, "d" has neither and stays as it is, while "e,f" turns into
    // "e,,f".
    EXPECT_EQ(spalte_tauschen(text, t, 0, false), "b,a,c\n,d\nf,e\n");
    EXPECT_EQ(spalte_tauschen(text, t, 2, true), "a,c,b\nd\ne,,f\n");
    EXPECT_FALSE(spalte_tauschen("", lesen("", ','), 0, false));
}

TEST(CsvZeile, EinfuegenUndEntfernen) {
    const std::string ohne = "a\nb";
    const Tabelle t1 = lesen(ohne, ',');
    // Without a final line ending the separator goes in front of the new record, and the result
    // again ends without one. Index 7 is past the end and appends as well.
    EXPECT_EQ(zeile_einfuegen(ohne, t1, std::nullopt, {"x"}), "a\nb\nx");
    EXPECT_EQ(zeile_einfuegen(ohne, t1, 7, {"x"}), "a\nb\nx");
    EXPECT_EQ(zeile_einfuegen(ohne, t1, 0, {"x", "y z", "q,r"}), "x,y z,\"q,r\"\na\nb");
    // Removing the unterminated last record also takes the line feed before it; otherwise the
    // result would gain a final line ending that the text did not have.
    EXPECT_EQ(zeile_entfernen(ohne, t1, 1), "a");
    EXPECT_EQ(zeile_entfernen(ohne, t1, 0), "b");
    EXPECT_FALSE(zeile_entfernen(ohne, t1, 2));
    const std::string mit = "a\nb\n";
    const Tabelle t2 = lesen(mit, ',');
    EXPECT_EQ(zeile_einfuegen(mit, t2, std::nullopt, {"x"}), "a\nb\nx\n");
    EXPECT_EQ(zeile_entfernen(mit, t2, 1), "a\n");
    EXPECT_EQ(zeile_entfernen("a", lesen("a", ','), 0), "");
    const std::string bom = "\xEF\xBB\xBF" "a\n";
    EXPECT_EQ(zeile_einfuegen(bom, lesen(bom, ','), 0, {"k"}), "\xEF\xBB\xBF" "k\na\n");
}

TEST(CsvSpalte, EinfuegenUndEntfernen) {
    const std::string text = "a,b\nc\nd,e,f\n";
    const Tabelle t = lesen(text, ',');
    // Appending a column first pads each record to the widest one, three fields here, so that the
    // new column has the same index everywhere.
    EXPECT_EQ(spalte_einfuegen(text, t, std::nullopt, std::nullopt), "a,b,,\nc,,,\nd,e,f,\n");
    EXPECT_EQ(spalte_einfuegen(text, t, std::nullopt, "Neu, ja"), "a,b,,\"Neu, ja\"\nc,,,\nd,e,f,\n");
    // At a given index a short record is not padded: "c" gets the new field at its own end. The
    // heading goes into the first record only.
    EXPECT_EQ(spalte_einfuegen(text, t, 1, "K"), "a,K,b\nc,\nd,,e,f\n");
    // A table without records stays empty even if a heading is given.
    EXPECT_EQ(spalte_einfuegen("", lesen("", ','), 0, "K"), "");
    // The record "c" loses its only field and remains as an empty line, so the record count holds.
    EXPECT_EQ(spalte_entfernen(text, t, 0), "b\n\ne,f\n");
    EXPECT_EQ(spalte_entfernen(text, t, 2), "a,b\nc\nd,e\n");
    // A column that no record has gives back the same text, not an empty optional.
    EXPECT_EQ(spalte_entfernen(text, t, 5), text);
}

// Seeded edits: the result re-reads to the expected cells, and records the edit does not concern keep
// their bytes.
TEST(CsvEigenschaft, EditsTreffenNurIhreZeilen) {
    std::mt19937 z(19);
    // Most of these values need quoting, each for another reason: delimiter, quote, leading blank,
    // line feed, decimal comma.
    const std::vector<std::string> werte{"", "a", "b c", "x,y", "q\"q", " vorn", "zeile\nzwei", "\xC3\xA4", "1,5"};
    auto wert = [&] { return werte[z() % werte.size()]; };
    for (int runde = 0; runde < 300; ++runde) {
        std::string text = z() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const bool crlf = z() % 3 == 0;
        const std::size_t n = 1 + z() % 5;
        std::vector<std::vector<std::string>> soll;
        for (std::size_t r = 0; r < n; ++r) {
            std::vector<std::string> zeile;
            const std::size_t m = 1 + z() % 4;
            for (std::size_t c = 0; c < m; ++c) {
                zeile.push_back(wert());
                if (c > 0) text += ',';
                // About one field in five is quoted without need, so the edits also meet quotes
                // that the writer would not set by itself.
                text += feld_text(zeile.back(), ',', z() % 5 == 0);
            }
            // A text consisting of one bare empty field would read as no record at all. If the
            // field was already written as two quotes, the appended letter follows the closing
            // quote and the field still reads as "a".
            if (zeile.size() == 1 && zeile[0].empty()) zeile[0] = "a", text += "a";
            soll.push_back(zeile);
            if (r + 1 < n || z() % 2) text += crlf ? "\r\n" : "\n";
        }
        const Tabelle t = lesen(text, ',');
        // The generated text has to read as the intended matrix before any edit is judged by it.
        ASSERT_EQ(zellen(t), soll) << text;
        // A record that becomes empty stays a record, also as the last one without a line ending.
        auto wie_gelesen = [](Z e, const std::string&) { return e; };
        // Compares raw bytes, not cells, and pairs records by index, so it suits only edits that
        // keep the record count and order. The edited record is left out.
        auto unberuehrt = [&](const std::string& neu, std::size_t ausser) {
            const Tabelle t2 = lesen(neu, ',');
            for (std::size_t r = 0; r < t.zeilen.size() && r < t2.zeilen.size(); ++r) {
                if (r == ausser) continue;
                EXPECT_EQ(std::string_view(text).substr(t.zeilen[r].start, t.zeilen[r].ende - t.zeilen[r].start),
                          std::string_view(neu).substr(t2.zeilen[r].start, t2.zeilen[r].ende - t2.zeilen[r].start));
            }
        };
        // A record has at most four fields and c reaches 4, so writes beyond the end of a record
        // occur as well.
        const std::size_t r = z() % n, c = z() % 5;
        const std::string v = wert();
        if (auto neu = zelle_setzen(text, t, r, c, v)) {
            auto erwartet = soll;
            while (erwartet[r].size() <= c) erwartet[r].push_back("");
            erwartet[r][c] = v;
            EXPECT_EQ(zellen(lesen(*neu, ',')), wie_gelesen(erwartet, *neu)) << text << "\n→\n" << *neu;
            unberuehrt(*neu, r);
        }
        if (auto neu = zeile_entfernen(text, t, r)) {
            auto erwartet = soll;
            erwartet.erase(erwartet.begin() + static_cast<std::ptrdiff_t>(r));
            EXPECT_EQ(zellen(lesen(*neu, ',')), wie_gelesen(erwartet, *neu)) << text;
        }
        const std::string neu = zeile_einfuegen(text, t, r, {v, "neu"});
        auto erwartet = soll;
        erwartet.insert(erwartet.begin() + static_cast<std::ptrdiff_t>(r), {v, "neu"});
        EXPECT_EQ(zellen(lesen(neu, ',')), erwartet) << text;
        // For r = 0 there is no record above and the optional is empty, so r - 1 below cannot wrap
        // around.
        if (auto getauscht = zeile_tauschen(text, t, r, true)) {
            auto e2 = soll;
            std::swap(e2[r], e2[r - 1]);
            EXPECT_EQ(zellen(lesen(*getauscht, ',')), wie_gelesen(e2, *getauscht)) << text;
        }
    }
}

// The matrix a table should read as after an edit, from the matrix before it.
namespace soll {

// Like the other functions here it takes the matrix by value and returns the changed copy, which
// leaves the caller's matrix for the next edit. r has to be an existing record.
Z zelle(Z m, std::size_t r, std::size_t c, const std::string& v) {
    while (m[r].size() <= c) m[r].push_back("");
    m[r][c] = v;
    return m;
}
// The neighbour has to exist: with r = 0 and hoch the index would wrap around. Callers check that
// before they compute the expectation.
Z zeile_tauschen(Z m, std::size_t r, bool hoch) {
    std::swap(m[r], m[hoch ? r - 1 : r + 1]);
    return m;
}
std::size_t breite(const Z& m) {
    std::size_t w = 0;
    for (const auto& z : m) w = std::max(w, z.size());
    return w;
}
Z spalte_tauschen(Z m, std::size_t c, bool links) {
    // With c = 2 and links, lo is 1 and hi is 2. A record of one field is skipped, and {"e", "f"}
    // is padded to three fields and becomes {"e", "", "f"}.
    const std::size_t ziel = links ? c - 1 : c + 1, lo = std::min(c, ziel), hi = std::max(c, ziel);
    for (auto& z : m) {
        if (z.size() <= lo) continue;
        while (z.size() <= hi) z.push_back("");
        std::swap(z[lo], z[hi]);
    }
    return m;
}
Z zeile_einfuegen(Z m, std::optional<std::size_t> r, const std::vector<std::string>& werte) {
    // A missing index and one past the end both append.
    m.insert(r && *r < m.size() ? m.begin() + static_cast<std::ptrdiff_t>(*r) : m.end(), werte);
    return m;
}
Z zeile_entfernen(Z m, std::size_t r) {
    m.erase(m.begin() + static_cast<std::ptrdiff_t>(r));
    return m;
}
Z spalte_einfuegen(Z m, std::optional<std::size_t> c, std::optional<std::string> kopf) {
    // The width is taken before the loop, because the records grow while the column is being
    // added.
    const std::size_t w = breite(m);
    for (std::size_t r = 0; r < m.size(); ++r) {
        const std::string neu = r == 0 && kopf ? *kopf : "";
        if (!c) {
            // No record is wider than w, so this only pads and never cuts fields off.
            m[r].resize(w);
            m[r].push_back(neu);
        } else {
            // Clamping puts the field at the end of a record shorter than c.
            m[r].insert(m[r].begin() + static_cast<std::ptrdiff_t>(std::min(*c, m[r].size())), neu);
        }
    }
    return m;
}
Z spalte_entfernen(Z m, std::size_t c) {
    for (auto& z : m) {
        if (z.size() <= c) continue;
        z.erase(z.begin() + static_cast<std::ptrdiff_t>(c));
        if (z.empty()) z.push_back("");  // a record has at least one field
    }
    return m;
}

}  // namespace soll

// At the very start of a text these three bytes are read as the byte order mark; anywhere else
// they are field content.
const std::string FEFF = "\xEF\xBB\xBF";

// The smallest inputs at which an edit read back as another table than the old one with that change.
struct KleinFall {
    const char* name;
    std::string text;
    // Gets the text and the table read from it. Edits that return a plain string convert to the
    // optional, so one type serves them all.
    std::function<std::optional<std::string>(const std::string&, const Tabelle&)> edit;
    Z erwartet;
};

class CsvEditKlein : public ::testing::TestWithParam<KleinFall> {};

// Only cells are compared, not bytes, so the writer may choose its own way, such as added quotes,
// to keep the content readable.
TEST_P(CsvEditKlein, LiestAlsDieAlteTabelleMitGenauDerAenderung) {
    const auto& f = GetParam();
    const auto neu = f.edit(f.text, lesen(f.text, ','));
    ASSERT_TRUE(neu) << f.name;
    EXPECT_EQ(zellen(lesen(*neu, ',')), f.erwartet) << f.name << ": " << *neu;
}

// Each group stands for content that changes meaning by its position. Behind "a\r" a plain line
// feed would read as CRLF and cost the field its carriage return; an empty last record without an
// ending would vanish; and U+FEFF moved to offset 0 would be taken for a byte order mark.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, CsvEditKlein,
    ::testing::Values(
        // A field ending in a lone carriage return, a line feed written behind it.
        KleinFall{"cr_anhaengen", "a\r", [](auto& x, auto& t) { return zeile_einfuegen(x, t, std::nullopt, {"x"}); },
                  {{"a\r"}, {"x"}}},
        KleinFall{"cr_zeile_hoch", "x\ny\r", [](auto& x, auto& t) { return zeile_tauschen(x, t, 1, true); },
                  {{"y\r"}, {"x"}}},
        KleinFall{"cr_spalte_weg", "a\r,b\n", [](auto& x, auto& t) { return spalte_entfernen(x, t, 1); }, {{"a\r"}}},
        KleinFall{"cr_spalte_tauschen", "a\r,b\n", [](auto& x, auto& t) { return spalte_tauschen(x, t, 0, false); },
                  {{"b", "a\r"}}},
        KleinFall{"cr_nach_quote", "\"a\"\r,b\n", [](auto& x, auto& t) { return spalte_entfernen(x, t, 1); },
                  {{"a\r"}}},
        // The only column of a last record without a line ending removed: the record stays.
        KleinFall{"leer_spalte_weg", "a,b\nc", [](auto& x, auto& t) { return spalte_entfernen(x, t, 0); },
                  {{"b"}, {""}}},
        KleinFall{"leer_einzige", "a", [](auto& x, auto& t) { return spalte_entfernen(x, t, 0); }, {{""}}},
        KleinFall{"leer_zelle", "a", [](auto& x, auto& t) { return zelle_setzen(x, t, 0, 0, ""); }, {{""}}},
        KleinFall{"leer_davor_wird_letzte", "a\n\nb", [](auto& x, auto& t) { return zeile_entfernen(x, t, 2); },
                  {{"a"}, {""}}},
        KleinFall{"leer_anhaengen", "a", [](auto& x, auto& t) { return zeile_einfuegen(x, t, std::nullopt, {""}); },
                  {{"a"}, {""}}},
        KleinFall{"leer_nach_hinten", "a\n\nb", [](auto& x, auto& t) { return zeile_tauschen(x, t, 2, true); },
                  {{"a"}, {"b"}, {""}}},
        // A record or field beginning with U+FEFF moved to the front of a text without a byte order mark.
        KleinFall{"feff_zeile_hoch", "a\n" + FEFF + "b", [](auto& x, auto& t) { return zeile_tauschen(x, t, 1, true); },
                  {{FEFF + "b"}, {"a"}}},
        KleinFall{"feff_spalte_links", "a," + FEFF + "b", [](auto& x, auto& t) { return spalte_tauschen(x, t, 1, true); },
                  {{FEFF + "b", "a"}}},
        KleinFall{"feff_erste_weg", "a\n" + FEFF + "b", [](auto& x, auto& t) { return zeile_entfernen(x, t, 0); },
                  {{FEFF + "b"}}},
        KleinFall{"feff_spalte_weg", "a," + FEFF + "b", [](auto& x, auto& t) { return spalte_entfernen(x, t, 0); },
                  {{FEFF + "b"}}},
        KleinFall{"feff_zelle", "a", [](auto& x, auto& t) { return zelle_setzen(x, t, 0, 0, FEFF + "x"); },
                  {{FEFF + "x"}}},
        KleinFall{"feff_zeile_vorn", "a", [](auto& x, auto& t) { return zeile_einfuegen(x, t, 0, {FEFF + "x"}); },
                  {{FEFF + "x"}, {"a"}}},
        KleinFall{"feff_spalte_vorn", "a", [](auto& x, auto& t) { return spalte_einfuegen(x, t, 0, FEFF + "k"); },
                  {{FEFF + "k", "a"}}},
        // With a byte order mark of its own, the text keeps it and the field its U+FEFF.
        KleinFall{"feff_mit_bom", FEFF + "a\n" + FEFF + "b", [](auto& x, auto& t) { return zeile_tauschen(x, t, 1, true); },
                  {{FEFF + "b"}, {"a"}}}),
    [](const auto& i) { return std::string(i.param.name); });

// Random short texts over the bytes that matter (separator, quote, CR, LF, blank, the three bytes of U+FEFF)
// and every edit at random places: whatever the model writes reads as the old table with exactly that change.
TEST(CsvEigenschaft, JedeAenderungLiestSichZurueck) {
    std::mt19937 z(36);
    // Comma and line feed are listed twice to raise their share, so that more of the short texts
    // have several fields and records.
    const std::vector<std::string> stuecke{"a", "b", ",", ",", "\"", "\r", "\n", "\n", "\r\n", " ", FEFF};
    const std::vector<std::string> werte{"", "v", "x,y", "q\"", "e\r", "\rf", "z\nz", FEFF + "w", " s"};
    std::size_t geprueft = 0;
    for (int runde = 0; runde < 20000; ++runde) {
        std::string text;
        for (std::size_t n = z() % 9; n > 0; --n) text += stuecke[z() % stuecke.size()];
        const Tabelle t = lesen(text, ',');
        if (t.offen) continue;  // past an unclosed quote the text has no record structure to keep
        const Z alt = zellen(t);
        const std::size_t n = alt.size(), w = soll::breite(alt);
        // The last column is w - 1, so c reaches up to two columns past it. The check on n avoids
        // a modulo by zero for an empty text.
        const std::size_t r = n ? z() % n : 0, c = z() % (w + 2);
        const std::string v = werte[z() % werte.size()];
        const bool hoch = z() % 2;
        // An absent result is passed over without being counted. Where absence itself matters, the
        // caller checks has_value beforehand.
        auto pruefen = [&](const char* was, const std::optional<std::string>& neu, const Z& erwartet) {
            if (!neu) return;
            ++geprueft;
            EXPECT_EQ(zellen(lesen(*neu, ',')), erwartet)
                << was << " r=" << r << " c=" << c << " v=" << v << "\n" << ::testing::PrintToString(text) << " → "
                << ::testing::PrintToString(*neu);
        };
        if (n) {
            const auto gesetzt = zelle_setzen(text, t, r, c, v);
            // Writing the value a field already has must yield nothing. A column past the end of
            // the record does not fall under this, even with an empty value.
            if (c < alt[r].size() && alt[r][c] == v) EXPECT_FALSE(gesetzt);
            else pruefen("zelle_setzen", gesetzt, soll::zelle(alt, r, c, v));
            pruefen("zeile_entfernen", zeile_entfernen(text, t, r), soll::zeile_entfernen(alt, r));
            const bool nachbar = hoch ? r > 0 : r + 1 < n;
            const auto getauscht = zeile_tauschen(text, t, r, hoch);
            EXPECT_EQ(getauscht.has_value(), nachbar);
            if (nachbar) pruefen("zeile_tauschen", getauscht, soll::zeile_tauschen(alt, r, hoch));
            // The first half keeps c - 1 from wrapping at zero. Moving left is allowed from one
            // column past the widest record: with w = 3, c = 3 trades with column 2, while c = 4
            // is refused.
            const bool spalte_geht = (hoch ? c > 0 : true) && (hoch ? c - 1 : c + 1) < w;
            const auto sp = spalte_tauschen(text, t, c, hoch);
            EXPECT_EQ(sp.has_value(), spalte_geht);
            if (spalte_geht) pruefen("spalte_tauschen", sp, soll::spalte_tauschen(alt, c, hoch));
            pruefen("spalte_entfernen", spalte_entfernen(text, t, c), soll::spalte_entfernen(alt, c));
            const std::optional<std::size_t> wo = z() % 2 ? std::optional<std::size_t>(c) : std::nullopt;
            const std::optional<std::string> k = z() % 2 ? std::optional<std::string>(v) : std::nullopt;
            pruefen("spalte_einfuegen", spalte_einfuegen(text, t, wo, k), soll::spalte_einfuegen(alt, wo, k));
        }
        // Runs outside the check on n, so inserting into an empty text is covered too; about a
        // third of the rounds append.
        const std::optional<std::size_t> vor = z() % 3 ? std::optional<std::size_t>(r) : std::nullopt;
        const std::vector<std::string> neu_zeile = z() % 2 ? std::vector<std::string>{v} : std::vector<std::string>{v, "n"};
        pruefen("zeile_einfuegen", zeile_einfuegen(text, t, vor, neu_zeile), soll::zeile_einfuegen(alt, vor, neu_zeile));
    }
    // Guards against a run that passes because most edits returned nothing or most texts were
    // skipped.
    EXPECT_GT(geprueft, 50'000u);
}

}  // namespace
