#include "lk-app/dokumente/csv_tabelle.h"

#include <gtest/gtest.h>

#include <random>

using namespace csv_tabelle;

namespace {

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
    EXPECT_TRUE(lesen("", ',').zeilen.empty());
    EXPECT_TRUE(lesen("\xEF\xBB\xBF", ',').zeilen.empty());
    const Tabelle t = lesen("\xEF\xBB\xBF", ',');
    EXPECT_EQ(zeile_einfuegen("\xEF\xBB\xBF", t, std::nullopt, {"a", "b"}), "\xEF\xBB\xBF" "a,b\n");
    EXPECT_EQ(zeile_einfuegen("", lesen("", ';'), std::nullopt, {"a", "b"}), "a;b\n");
}

TEST(CsvLesen, Grundformen) {
    EXPECT_EQ(zellen(lesen("a,b,", ',')), (Z{{"a", "b", ""}}));
    EXPECT_EQ(zellen(lesen("a,b\n", ',')), (Z{{"a", "b"}}));
    EXPECT_EQ(zellen(lesen("a\n\n", ',')), (Z{{"a"}, {""}}));
    // A bare carriage return is an ordinary byte: a file of CR-ended lines is one record.
    EXPECT_EQ(zellen(lesen("a\rb\rc", ',')), (Z{{"a\rb\rc"}}));
    EXPECT_EQ(zellen(lesen("a,b\r\nc,d\r\n", ',')), (Z{{"a", "b"}, {"c", "d"}}));
    const Tabelle t = lesen("\xEF\xBB\xBFx,y\n", ',');
    EXPECT_EQ(t.zeilen[0].start, 3u);
    EXPECT_EQ(t.zeilen[0].zellen[0].start, 3u);
}

TEST(CsvLesen, Quotes) {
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
    EXPECT_EQ(t.offen, 1u);
    EXPECT_EQ(t.zeilen[1].zellen[1].text, "d\ne,f\n");
    EXPECT_EQ(t.zeilen[1].ende, 13u);
}

TEST(CsvLesen, Zeilenende) {
    EXPECT_EQ(lesen("a\r\nb\nc\n", ',').zeilenende, "\r\n");
    EXPECT_EQ(lesen("a\nb\r\n", ',').zeilenende, "\n");
    EXPECT_EQ(lesen("a", ',').zeilenende, "\n");
    EXPECT_EQ(lesen("\na", ',').zeilenende, "\n");
    const std::string text = "a,b\r\nc,d\ne,f";
    EXPECT_EQ(zeile_einfuegen(text, lesen(text, ','), 1, {"x", "y"}), "a,b\r\nx,y\r\nc,d\ne,f");
}

TEST(CsvTrenner, Erkennen) {
    EXPECT_EQ(trenner_erkennen("a;b;c\n1;2;3\n4;5;6\n"), ';');
    EXPECT_EQ(trenner_erkennen("eins\nzwei\n"), ',');
    // Equal scores: more fields in the first record win; equal there too, the comma.
    EXPECT_EQ(trenner_erkennen("a,b;c;d\n"), ';');
    EXPECT_EQ(trenner_erkennen("a,b;c\n"), ',');
    EXPECT_EQ(trenner_erkennen("a\tb\tc\nd\te\tf\n"), '\t');
    EXPECT_EQ(trenner_erkennen("a|b\nc|d\n"), '|');
    // The sample ends before a character that the 64 KiB limit would cut.
    std::string lang = "a;b\n";
    while (lang.size() < 65535) lang += "c;d\n";
    lang.resize(65535);
    lang += "\xC3\xA4;x\n";
    EXPECT_EQ(trenner_erkennen(lang), ';');
}

TEST(CsvKopf, Vermuten) {
    EXPECT_FALSE(kopf_vermuten(lesen("", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("Name,2024\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("Name,,Ort\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("Name, ,Ort\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("a,a\n", ',')));
    EXPECT_FALSE(kopf_vermuten(lesen("a, a\n", ',')));
    EXPECT_TRUE(kopf_vermuten(lesen("Name,Ort,PLZ\n1,2,3\n", ',')));
    for (const char* n : {"12:30", "1.5E3", "2024-01-31", "50 %"})
        EXPECT_FALSE(kopf_vermuten(lesen(std::string("Name,") + n, ','))) << n;
    EXPECT_TRUE(kopf_vermuten(lesen("Name,E-Mail", ',')));
}

TEST(CsvZahl, IstZahl) {
    for (const char* z : {"-1.234,56", "+5", "7 %", " 42 ", "0", "1,5"}) EXPECT_TRUE(ist_zahl(z)) << z;
    for (const char* z : {"1e5", "12:30", "- 5", ".5", "", "-", "abc", "5a"}) EXPECT_FALSE(ist_zahl(z)) << z;
}

TEST(CsvFeld, Text) {
    EXPECT_EQ(feld_text("a", ',', false), "a");
    EXPECT_EQ(feld_text("", ',', false), "");
    EXPECT_EQ(feld_text("", ',', true), "\"\"");
    EXPECT_EQ(feld_text("a,b", ',', false), "\"a,b\"");
    EXPECT_EQ(feld_text("a,b", ';', false), "a,b");
    EXPECT_EQ(feld_text("a\"b", ',', false), "\"a\"\"b\"");
    EXPECT_EQ(feld_text(" a", ',', false), "\" a\"");
    EXPECT_EQ(feld_text("a\t", ',', false), "\"a\t\"");
    EXPECT_EQ(feld_text("a\rb", ',', false), "\"a\rb\"");
}

TEST(CsvZelle, Setzen) {
    const std::string text = "\"a\",b\nc,d\n";
    const Tabelle t = lesen(text, ',');
    EXPECT_EQ(zelle_setzen(text, t, 0, 0, "wort"), "\"wort\",b\nc,d\n");
    EXPECT_EQ(zelle_setzen(text, t, 0, 1, "x,y"), "\"a\",\"x,y\"\nc,d\n");
    EXPECT_EQ(zelle_setzen(text, t, 1, 4, "v"), "\"a\",b\nc,d,,,v\n");
    EXPECT_FALSE(zelle_setzen(text, t, 1, 1, "d"));
    EXPECT_FALSE(zelle_setzen(text, t, 2, 0, "x"));
}

TEST(CsvZeile, Tauschen) {
    const std::string text = "a\nb\nc";
    const Tabelle t = lesen(text, ',');
    EXPECT_FALSE(zeile_tauschen(text, t, 0, true));
    EXPECT_FALSE(zeile_tauschen(text, t, 2, false));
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
    EXPECT_EQ(spalte_tauschen(text, t, 0, false), "b,a,c\n,d\nf,e\n");
    EXPECT_EQ(spalte_tauschen(text, t, 2, true), "a,c,b\nd\ne,,f\n");
    EXPECT_FALSE(spalte_tauschen("", lesen("", ','), 0, false));
}

TEST(CsvZeile, EinfuegenUndEntfernen) {
    const std::string ohne = "a\nb";
    const Tabelle t1 = lesen(ohne, ',');
    EXPECT_EQ(zeile_einfuegen(ohne, t1, std::nullopt, {"x"}), "a\nb\nx");
    EXPECT_EQ(zeile_einfuegen(ohne, t1, 7, {"x"}), "a\nb\nx");
    EXPECT_EQ(zeile_einfuegen(ohne, t1, 0, {"x", "y z", "q,r"}), "x,y z,\"q,r\"\na\nb");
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
    EXPECT_EQ(spalte_einfuegen(text, t, std::nullopt, std::nullopt), "a,b,,\nc,,,\nd,e,f,\n");
    EXPECT_EQ(spalte_einfuegen(text, t, std::nullopt, "Neu, ja"), "a,b,,\"Neu, ja\"\nc,,,\nd,e,f,\n");
    EXPECT_EQ(spalte_einfuegen(text, t, 1, "K"), "a,K,b\nc,\nd,,e,f\n");
    EXPECT_EQ(spalte_einfuegen("", lesen("", ','), 0, "K"), "");
    EXPECT_EQ(spalte_entfernen(text, t, 0), "b\n\ne,f\n");
    EXPECT_EQ(spalte_entfernen(text, t, 2), "a,b\nc\nd,e\n");
    EXPECT_EQ(spalte_entfernen(text, t, 5), text);
}

// Seeded edits: the result re-reads to the expected cells, and records the edit does not concern keep
// their bytes.
TEST(CsvEigenschaft, EditsTreffenNurIhreZeilen) {
    std::mt19937 z(19);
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
                text += feld_text(zeile.back(), ',', z() % 5 == 0);
            }
            if (zeile.size() == 1 && zeile[0].empty()) zeile[0] = "a", text += "a";
            soll.push_back(zeile);
            if (r + 1 < n || z() % 2) text += crlf ? "\r\n" : "\n";
        }
        const Tabelle t = lesen(text, ',');
        ASSERT_EQ(zellen(t), soll) << text;
        // An empty last record without a line ending is no record at all.
        auto wie_gelesen = [](Z e, const std::string& neu) {
            if (!e.empty() && e.back() == std::vector<std::string>{""} && !neu.ends_with('\n')) e.pop_back();
            return e;
        };
        auto unberuehrt = [&](const std::string& neu, std::size_t ausser) {
            const Tabelle t2 = lesen(neu, ',');
            for (std::size_t r = 0; r < t.zeilen.size() && r < t2.zeilen.size(); ++r) {
                if (r == ausser) continue;
                EXPECT_EQ(std::string_view(text).substr(t.zeilen[r].start, t.zeilen[r].ende - t.zeilen[r].start),
                          std::string_view(neu).substr(t2.zeilen[r].start, t2.zeilen[r].ende - t2.zeilen[r].start));
            }
        };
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
        if (auto getauscht = zeile_tauschen(text, t, r, true)) {
            auto e2 = soll;
            std::swap(e2[r], e2[r - 1]);
            EXPECT_EQ(zellen(lesen(*getauscht, ',')), wie_gelesen(e2, *getauscht)) << text;
        }
    }
}

}  // namespace
