#include "lk-app/editor/textlager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QString>

#include <fmt/format.h>

#include "lk-app/editor/grossansicht.h"
#include "lk-vfs/lib.h"

namespace {

using editor::Textlager;
using editor::zeilen_index;
using Ort = std::pair<std::size_t, std::size_t>;

std::shared_ptr<const std::string> geteilt(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

std::vector<std::size_t> grenzen(const std::string& s);

// The UTF-16 units the store counts, against Qt's count, at every place between characters and inside each
// surrogate pair; also counted from a place before (halfway from the start), as a line's columns are.
void einheiten_vergleichen(const Textlager& l, const std::string& m, std::size_t schritt = 1) {
    const QString q = QString::fromStdString(m);
    const auto g = grenzen(m);
    const auto vor = [&](std::size_t ort) {
        return static_cast<std::size_t>(QString::fromUtf8(m.data(), static_cast<qsizetype>(ort)).size());
    };
    // The sums over the pieces are made as far as asked for: the whole text's count comes last.
    for (std::size_t k = 0; k < g.size(); k += schritt) {
        const std::size_t ort = g[k];
        const auto u = vor(ort);
        ASSERT_EQ(l.einheiten_bis(ort), u) << "Ort " << ort;
        ASSERT_EQ(l.ort_bei_einheit(u), ort) << "Einheit " << u;
        const std::size_t von = g[k / 2];
        const std::size_t d = u - vor(von);
        ASSERT_EQ(l.einheiten(von, ort), d) << "von " << von << " bis " << ort;
        ASSERT_EQ(l.ort_nach_einheiten(von, d, m.size()), ort) << "von " << von << ", Einheiten " << d;
        if (ort < m.size() && static_cast<unsigned char>(m[ort]) >= 0xF0) {
            ASSERT_EQ(l.ort_bei_einheit(u + 1), ort) << "Einheit " << u + 1;
            ASSERT_EQ(l.ort_nach_einheiten(von, d + 1, m.size()), ort) << "von " << von << ", Einheiten " << d + 1;
        }
    }
    EXPECT_EQ(l.ort_bei_einheit(static_cast<std::size_t>(q.size()) + 3), m.size());
    EXPECT_EQ(l.einheiten(), static_cast<std::size_t>(q.size()));
}

// Everything the store says about its text, against the text itself.
void vergleichen(const Textlager& l, const std::string& m, const std::string& wo) {
    SCOPED_TRACE(wo);
    ASSERT_EQ(l.groesse(), m.size());
    ASSERT_EQ(l.lesen(0, std::string::npos), m);
    const auto z = zeilen_index(m);
    ASSERT_EQ(l.bloecke(), z.size());
    for (std::size_t nr = 0; nr < z.size(); ++nr) {
        ASSERT_EQ(l.anfang(nr), z[nr]) << "Block " << nr;
        ASSERT_EQ(l.ende(nr), nr + 1 < z.size() ? z[nr + 1] - 1 : m.size()) << "Block " << nr;
    }
    EXPECT_EQ(l.anfang(z.size()), m.size());
    for (std::size_t ort = 0, nr = 0; ort <= m.size(); ++ort) {
        ASSERT_EQ(l.block_bei(ort), nr) << "Ort " << ort;
        ASSERT_EQ(l.byte(ort), ort < m.size() ? m[ort] : '\0') << "Ort " << ort;
        if (ort < m.size() && m[ort] == '\n') ++nr;
    }
    EXPECT_EQ(l.block_bei(m.size() + 5), z.size() - 1);
    // Pieces read across their borders.
    for (std::size_t von = 0; von <= m.size(); von += 7)
        ASSERT_EQ(l.lesen(von, von + 13), m.substr(von, 13)) << "ab " << von;
    const auto g = l.ganz();
    ASSERT_EQ(*g, m);
    EXPECT_EQ(l.ganz().get(), g.get());  // made once after a change
    const auto gz = l.ganz_zeilen();
    ASSERT_EQ(*gz, z);
    EXPECT_EQ(l.ganz_zeilen().get(), gz.get());
    einheiten_vergleichen(l, m);
}

// The places between UTF-8 characters.
std::vector<std::size_t> grenzen(const std::string& s) {
    std::vector<std::size_t> g;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) g.push_back(i);
    return g;
}

// A model of the history over whole texts: a step joins the one before by the rules the store documents.
struct Modell {
    struct Schritt {
        bool ganz = false;
        std::size_t von = 0, alt = 0, neu = 0;  // lengths
        std::pair<std::size_t, std::size_t> cursor;
    };
    std::vector<std::string> texte;  // texte[i]: the text after i steps
    std::vector<Schritt> schritte;
    std::size_t pos = 0;
    std::optional<std::size_t> gesichert = 0;
    bool offen = false;

    explicit Modell(std::string s) { texte.push_back(std::move(s)); }
    const std::string& text() const { return texte[pos]; }

    void neu(Schritt s, std::string t) {
        texte.resize(pos + 1);
        schritte.resize(pos);
        if (gesichert && *gesichert > pos) gesichert.reset();
        texte.push_back(std::move(t));
        schritte.push_back(s);
        ++pos;
    }
    void ersetzen(std::size_t von, std::size_t bis, const std::string& n, bool zusammen,
                  std::pair<std::size_t, std::size_t> cursor) {
        if (von == bis && n.empty()) return;
        std::string t = text();
        t.replace(von, bis - von, n);
        bool verbunden = false;
        if (zusammen && offen && pos == schritte.size() && gesichert != pos && !schritte.back().ganz) {
            auto& l = schritte.back();
            if (!n.empty() && von == bis && l.neu > 0 && von == l.von + l.neu) {
                l.neu += n.size();
                verbunden = true;
            } else if (n.empty() && l.neu == 0 && (bis == l.von || von == l.von)) {
                l.von = von;
                l.alt += bis - von;
                verbunden = true;
            }
        }
        if (verbunden)
            texte[pos] = std::move(t);
        else
            neu(Schritt{false, von, bis - von, n.size(), cursor}, std::move(t));
        offen = zusammen && n.find('\n') == std::string::npos;
    }
};

TEST(Textlager, WieEinEinfacherTextUeberZufaelligeSchritte) {
    const char* const zeichen[] = {"a", "b", "\n", "\n", "ä", "€", "😀", "\r\n", " "};
    for (unsigned saat : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(fmt::format("Saat {}", saat));
        std::mt19937 zufall(saat);
        const auto wuerfel = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(zufall); };
        const auto wort = [&](std::size_t hoechstens) {
            std::string s;
            for (std::size_t k = wuerfel(hoechstens + 1); k > 0; --k) s += zeichen[wuerfel(std::size(zeichen))];
            return s;
        };
        std::string anfang;
        for (int i = 0; i < 30; ++i) anfang += fmt::format("Zeile {} äö{}\n", i, i % 3 == 0 ? "\r" : "");
        anfang += "drei";
        if (saat == 4) anfang.clear();
        Modell m(anfang);
        Textlager l(geteilt(m.text()));
        std::uint64_t stand = l.stand();
        int meldungen = 0;
        std::string vorher;
        l.bei_aenderung = [&](std::size_t wo, std::size_t weg, std::size_t neu) {
            ++meldungen;
            // Heard once the change is made: only [wo, wo + weg) became [wo, wo + neu).
            const std::string jetzt = l.lesen(0, std::string::npos);
            ASSERT_EQ(l.stand(), stand + 1);
            ASSERT_EQ(vorher.size() - weg + neu, jetzt.size());
            ASSERT_EQ(vorher.substr(0, wo), jetzt.substr(0, wo));
            ASSERT_EQ(vorher.substr(wo + weg), jetzt.substr(wo + neu));
        };
        std::size_t caret = 0;
        for (int schritt = 0; schritt < 1500; ++schritt) {
            const std::string wo = fmt::format("Schritt {}", schritt);
            vorher = m.text();
            // A whole text handed out stays as it was, whatever is done to the store after.
            const auto gegeben = l.ganz();
            meldungen = 0;
            const auto g = grenzen(m.text());
            caret = std::min(caret, m.text().size());
            if (std::find(g.begin(), g.end(), caret) == g.end()) caret = g[wuerfel(g.size())];
            const std::size_t wahl = wuerfel(100);
            bool geaendert = true;
            if (wahl < 30) {  // typing at the caret, mostly joined
                const std::string s = wort(2);
                const bool zusammen = wuerfel(5) > 0;
                const std::pair<std::size_t, std::size_t> c{caret, caret};
                geaendert = !s.empty();
                m.ersetzen(caret, caret, s, zusammen, c);
                l.ersetzen(caret, caret, s, zusammen, c);
                caret += s.size();
            } else if (wahl < 42) {  // Backspace or Delete at the caret
                const auto k = static_cast<std::size_t>(std::find(g.begin(), g.end(), caret) - g.begin());
                const bool rueck = wuerfel(2) == 0;
                const std::size_t von = rueck && k > 0 ? g[k - 1] : caret;
                const std::size_t bis = !rueck && k + 1 < g.size() ? g[k + 1] : caret;
                geaendert = von < bis;
                m.ersetzen(von, bis, "", true, {caret, caret});
                l.ersetzen(von, bis, "", true, {caret, caret});
                caret = von;
            } else if (wahl < 55) {  // a selection replaced, or a paste somewhere
                // Mostly a few characters, now and then a wide range.
                const std::size_t k = wuerfel(g.size());
                const std::size_t von = g[k];
                const std::size_t bis = g[std::min(k + wuerfel(wuerfel(10) == 0 ? g.size() : 12), g.size() - 1)];
                const std::string s = wort(wuerfel(4) == 0 ? 40 : 3);
                geaendert = von < bis || !s.empty();
                m.ersetzen(von, bis, s, false, {bis, von});
                l.ersetzen(von, bis, s, false, {bis, von});
                caret = von + s.size();
            } else if (wahl < 70) {  // undo
                ASSERT_EQ(l.kann_rueckgaengig(), m.pos > 0) << wo;
                const auto w = l.rueckgaengig();
                ASSERT_EQ(w.has_value(), m.pos > 0) << wo;
                geaendert = w.has_value();
                if (w) {
                    const auto& s = m.schritte[--m.pos];
                    m.offen = false;
                    EXPECT_EQ(w->ganz, s.ganz) << wo;
                    EXPECT_EQ(w->von, s.von) << wo;
                    EXPECT_EQ(w->bis, s.von + s.alt) << wo;
                    EXPECT_EQ(std::pair(w->cursor, w->anker), s.cursor) << wo;
                    caret = w->cursor;
                }
            } else if (wahl < 80) {  // redo
                ASSERT_EQ(l.kann_wiederholen(), m.pos < m.schritte.size()) << wo;
                const auto w = l.wiederholen();
                ASSERT_EQ(w.has_value(), m.pos < m.schritte.size()) << wo;
                geaendert = w.has_value();
                if (w) {
                    const auto& s = m.schritte[m.pos++];
                    m.offen = false;
                    EXPECT_EQ(w->ganz, s.ganz) << wo;
                    EXPECT_EQ(w->von, s.von) << wo;
                    EXPECT_EQ(w->bis, s.von + s.neu) << wo;
                    EXPECT_EQ(w->cursor, w->bis) << wo;
                    EXPECT_EQ(w->anker, w->bis) << wo;
                    caret = w->cursor;
                }
            } else if (wahl < 85) {  // replace all: the text is taken as it is, with or without its line starts
                std::string t = m.text();
                for (std::size_t k = wuerfel(4); k > 0; --k) {
                    const auto p = t.find_first_of("ab\n", wuerfel(t.size() + 1));
                    if (p != std::string::npos) t.replace(p, 1, wort(3));
                }
                if (wuerfel(20) == 0) t.clear();
                auto text = geteilt(t);
                std::shared_ptr<const std::vector<std::uint32_t>> z;
                if (wuerfel(2) == 0) z = std::make_shared<const std::vector<std::uint32_t>>(zeilen_index(t));
                m.neu(Modell::Schritt{true, 0, m.text().size(), t.size(), {caret, 0}}, t);
                m.offen = false;
                l.ersetzen_ganz(text, z, {caret, 0});
                if (!t.empty()) {
                    EXPECT_EQ(l.ganz().get(), text.get()) << wo;
                    if (z) {
                        EXPECT_EQ(l.ganz_zeilen().get(), z.get()) << wo;
                    }
                }
                caret = 0;
            } else if (wahl < 92) {
                l.gesichert();
                m.gesichert = m.pos;
                m.offen = false;
                geaendert = false;
            } else if (wahl < 98) {
                l.schritt_schliessen();
                m.offen = false;
                geaendert = false;
            } else {
                l.verlauf_leeren();
                const bool sauber = m.gesichert == m.pos;
                m.texte = {m.text()};
                m.schritte.clear();
                m.pos = 0;
                m.gesichert = sauber ? std::optional<std::size_t>(0) : std::nullopt;
                m.offen = false;
                geaendert = false;
                ASSERT_FALSE(l.kann_rueckgaengig());
                ASSERT_FALSE(l.kann_wiederholen());
            }
            if (HasFatalFailure()) return;
            ASSERT_EQ(meldungen, geaendert ? 1 : 0) << wo;
            ASSERT_EQ(l.stand(), stand + (geaendert ? 1 : 0)) << wo;
            stand = l.stand();
            ASSERT_EQ(l.geaendert(), m.gesichert != m.pos) << wo;
            ASSERT_EQ(l.kann_rueckgaengig(), m.pos > 0) << wo;
            ASSERT_EQ(l.kann_wiederholen(), m.pos < m.schritte.size()) << wo;
            ASSERT_EQ(*gegeben, vorher) << wo;
            vergleichen(l, m.text(), wo);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Textlager, SchritteVerbinden) {
    // An edit: [von, bis) becomes `neu`; or the step is closed, or the text marked saved, or replaced whole.
    struct Tat {
        std::size_t von = 0, bis = 0;
        std::string neu;
        bool zusammen = true;
        enum { BEARBEITEN, SCHLIESSEN, SICHERN, GANZ } art = BEARBEITEN;
    };
    const auto tippen = [](std::size_t ort, std::string s, bool zusammen = true) {
        return Tat{ort, ort, std::move(s), zusammen};
    };
    const auto weg = [](std::size_t von, std::size_t bis) { return Tat{von, bis, "", true}; };
    struct Fall {
        const char* name;
        std::string anfang;
        std::vector<Tat> taten;
        std::vector<std::string> nach_rueckgaengig;  // the text after each undo, to the first
    };
    const Fall faelle[] = {
        {"ein getipptes Wort", "", {tippen(0, "a"), tippen(1, "b"), tippen(2, "c")}, {""}},
        {"Buchstaben aus mehreren Bytes", "x", {tippen(1, "ä"), tippen(3, "€"), tippen(6, "😀")}, {"x"}},
        {"ohne zusammen", "", {tippen(0, "a", false), tippen(1, "b", false)}, {"a", ""}},
        {"ohne zusammen danach", "", {tippen(0, "a"), tippen(1, "b", false)}, {"a", ""}},
        {"nicht gleich dahinter", "", {tippen(0, "a"), tippen(0, "b")}, {"a", ""}},
        {"geschlossen", "", {tippen(0, "a"), tippen(1, "b"), Tat{.art = Tat::SCHLIESSEN}, tippen(2, "c")},
         {"ab", ""}},
        {"eine Zeilenschaltung schliesst das Wort", "",
         {tippen(0, "a"), tippen(1, "b"), tippen(2, "\n  "), tippen(5, "c"), tippen(6, "d")},
         {"ab\n  ", ""}},
        {"Rücktaste", "abcd", {weg(3, 4), weg(2, 3), weg(1, 2)}, {"abcd"}},
        {"Entfernen", "abcd", {weg(1, 2), weg(1, 2), weg(1, 2)}, {"abcd"}},
        {"Löschen nach Tippen", "ab", {tippen(2, "c"), weg(2, 3)}, {"abc", "ab"}},
        {"Tippen nach Löschen", "ab", {weg(1, 2), tippen(1, "x")}, {"a", "ab"}},
        {"Löschen nicht anschliessend", "abcdef", {weg(4, 5), weg(1, 2)}, {"abcdf", "abcdef"}},
        {"getippt über eine Auswahl", "hallo", {Tat{0, 5, "w"}, tippen(1, "o")}, {"hallo"}},
        {"gesichert", "", {tippen(0, "a"), Tat{.art = Tat::SICHERN}, tippen(1, "b")}, {"a", ""}},
        {"nach dem Ersetzen des Ganzen", "",
         {tippen(0, "a"), Tat{.neu = "ab", .art = Tat::GANZ}, tippen(2, "c"), tippen(3, "d")},
         {"ab", "a", ""}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Textlager l(geteilt(f.anfang));
        for (const auto& t : f.taten) {
            switch (t.art) {
            case Tat::BEARBEITEN: l.ersetzen(t.von, t.bis, t.neu, t.zusammen); break;
            case Tat::SCHLIESSEN: l.schritt_schliessen(); break;
            case Tat::SICHERN: l.gesichert(); break;
            case Tat::GANZ: l.ersetzen_ganz(geteilt(t.neu)); break;
            }
        }
        const std::string ende = l.lesen(0, std::string::npos);
        for (const auto& erwartet : f.nach_rueckgaengig) {
            ASSERT_TRUE(l.rueckgaengig());
            EXPECT_EQ(l.lesen(0, std::string::npos), erwartet);
        }
        EXPECT_FALSE(l.kann_rueckgaengig());
        // Redo brings the joined steps back as they were made.
        for (std::size_t i = f.nach_rueckgaengig.size(); i-- > 1;) {
            ASSERT_TRUE(l.wiederholen());
            EXPECT_EQ(l.lesen(0, std::string::npos), f.nach_rueckgaengig[i - 1]);
        }
        ASSERT_TRUE(l.wiederholen());
        EXPECT_EQ(l.lesen(0, std::string::npos), ende);
        EXPECT_FALSE(l.kann_wiederholen());
    }
}

TEST(Textlager, VerbundenerSchrittGibtDenErstenCursorZurueck) {
    Textlager l(geteilt("abcdef"));
    l.ersetzen(5, 6, "", true, {6, 6});
    l.ersetzen(4, 5, "", true, {5, 5});
    l.ersetzen(3, 4, "", true, {4, 4});
    const auto w = l.rueckgaengig();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->von, 3u);
    EXPECT_EQ(w->bis, 6u);
    EXPECT_EQ(Ort(w->cursor, w->anker), Ort(6, 6));
    EXPECT_FALSE(w->ganz);
}

TEST(Textlager, GesichertDurchRueckgaengigUndWiederholen) {
    Textlager l(geteilt("eins\n"));
    EXPECT_FALSE(l.geaendert());
    l.ersetzen(5, 5, "zwei");
    EXPECT_TRUE(l.geaendert());
    l.rueckgaengig();
    EXPECT_FALSE(l.geaendert()) << "undone back to the saved text";
    l.wiederholen();
    EXPECT_TRUE(l.geaendert());
    l.gesichert();
    EXPECT_FALSE(l.geaendert());
    l.ersetzen(9, 9, "\ndrei");
    EXPECT_TRUE(l.geaendert());
    l.rueckgaengig();
    EXPECT_FALSE(l.geaendert());
    l.rueckgaengig();
    EXPECT_TRUE(l.geaendert()) << "undone past the saved text";
    l.wiederholen();
    EXPECT_FALSE(l.geaendert()) << "redone to the saved text";
    l.ersetzen_ganz(geteilt("ganz neu"));
    EXPECT_TRUE(l.geaendert());
    l.rueckgaengig();
    EXPECT_FALSE(l.geaendert());

    // The saved step undone and a new one made in its place: that text cannot come back.
    l.rueckgaengig();
    EXPECT_EQ(l.lesen(0, 100), "eins\n");
    l.ersetzen(5, 5, "zwei");
    EXPECT_EQ(l.lesen(0, 100), "eins\nzwei");
    EXPECT_TRUE(l.geaendert()) << "the same text, but not the saved one";
    l.rueckgaengig();
    EXPECT_TRUE(l.geaendert());
    l.wiederholen();
    EXPECT_TRUE(l.geaendert());

    // Dropping the history keeps the state; saving then is clean again.
    l.verlauf_leeren();
    EXPECT_TRUE(l.geaendert());
    l.gesichert();
    EXPECT_FALSE(l.geaendert());
    l.verlauf_leeren();
    EXPECT_FALSE(l.geaendert());
    l.ersetzen(0, 0, "x");
    EXPECT_TRUE(l.geaendert());
    l.rueckgaengig();
    EXPECT_FALSE(l.geaendert());
}

TEST(Textlager, GanzErsetzenKopiertNichts) {
    std::string a, b;
    for (int i = 0; i < 20'000; ++i) a += fmt::format("Zeile {} äöü\n", i);
    for (int i = 0; i < 15'000; ++i) b += fmt::format("neu {}\n", i);
    const auto text_a = geteilt(a);
    const auto zeilen_a = std::make_shared<const std::vector<std::uint32_t>>(zeilen_index(a));
    const auto text_b = geteilt(b);
    const auto zeilen_b = std::make_shared<const std::vector<std::uint32_t>>(zeilen_index(b));

    Textlager l(text_a, zeilen_a);
    EXPECT_EQ(l.ganz().get(), text_a.get());
    EXPECT_EQ(l.ganz_zeilen().get(), zeilen_a.get());
    EXPECT_EQ(l.bloecke(), zeilen_a->size());

    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> gehoert;
    l.bei_aenderung = [&](std::size_t wo, std::size_t weg, std::size_t neu) { gehoert.emplace_back(wo, weg, neu); };
    l.ersetzen_ganz(text_b, zeilen_b, {7, 3});
    EXPECT_EQ(l.ganz().get(), text_b.get());
    EXPECT_EQ(l.ganz_zeilen().get(), zeilen_b.get());
    EXPECT_EQ(l.anfang(14'999), b.size() - std::string("neu 14999\n").size());

    auto w = l.rueckgaengig();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->ganz);
    EXPECT_EQ(Ort(w->cursor, w->anker), Ort(7, 3));
    EXPECT_EQ(l.ganz().get(), text_a.get());
    EXPECT_EQ(l.ganz_zeilen().get(), zeilen_a.get());
    w = l.wiederholen();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->ganz);
    EXPECT_EQ(l.ganz().get(), text_b.get());
    EXPECT_EQ(l.ganz_zeilen().get(), zeilen_b.get());
    const std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> erwartet = {
        {0, a.size(), b.size()}, {0, b.size(), a.size()}, {0, a.size(), b.size()}};
    EXPECT_EQ(gehoert, erwartet);

    // A typed character undone leaves the whole buffer again, handed out as itself.
    l.ersetzen(12, 12, "x", true);
    EXPECT_NE(l.ganz().get(), text_b.get());
    EXPECT_EQ(l.ganz()->substr(10, 4), "1\nxn");
    l.rueckgaengig();
    EXPECT_EQ(l.ganz().get(), text_b.get());
    EXPECT_EQ(l.ganz_zeilen().get(), zeilen_b.get());
    // Likewise a deleted line and a pasted text undone.
    l.ersetzen(6, 12, "");
    l.ersetzen(100, 100, "eingesetzt\n");
    EXPECT_EQ(l.bloecke(), zeilen_b->size());
    l.rueckgaengig();
    l.rueckgaengig();
    EXPECT_EQ(l.ganz().get(), text_b.get());
    EXPECT_EQ(l.ganz_zeilen().get(), zeilen_b.get());
    l.rueckgaengig();
    EXPECT_EQ(l.ganz().get(), text_a.get());

    // Line starts made here when not given.
    const auto text_c = geteilt("c\nc\n");
    l.ersetzen_ganz(text_c);
    EXPECT_EQ(l.ganz().get(), text_c.get());
    EXPECT_EQ(*l.ganz_zeilen(), (std::vector<std::uint32_t>{0, 2, 4}));
}

// A rearrangement (a section moved) is one step that takes the ranges as they lie: no byte of the moved parts is
// copied, the line counts follow, and undo and redo give both texts back with their carets; it is heard as one
// change of the range.
TEST(Textlager, UmstellenKopiertNichts) {
    std::string text;
    for (int i = 0; i < 2'000; ++i) text += fmt::format("Zeile {} äöü\r\n", i);
    const auto quelle = geteilt(text);
    const auto z = zeilen_index(text);
    Textlager l(quelle);
    l.ersetzen(z[1'800], z[1'800], "getippt\r\n");  // a piece of the growing buffer in the moved range
    std::string vorher = text;
    vorher.insert(z[1'800], "getippt\r\n");
    const std::size_t a = z[100], b = z[700], c = z[1'900] + 9;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> gehoert;
    l.bei_aenderung = [&](std::size_t wo, std::size_t weg, std::size_t neu) { gehoert.emplace_back(wo, weg, neu); };
    const std::size_t ort = a + (c - b) + 2;
    l.umstellen(a, c, {{b, c, {}}, {0, 0, "\r\n"}, {a, b, {}}}, {5, 6}, Ort{ort, ort});
    const std::string soll = vorher.substr(0, a) + vorher.substr(b, c - b) + "\r\n" + vorher.substr(a, b - a) + vorher.substr(c);
    // Only the typed line and the new line end lie outside the text as given.
    const auto ab = l.abzug();
    ASSERT_FALSE(ab.ganz);
    std::size_t fremd = 0;
    for (const auto& [halter, v] : ab.teile)
        if (v.data() < quelle->data() || v.data() + v.size() > quelle->data() + quelle->size()) fremd += v.size();
    EXPECT_EQ(fremd, std::string("getippt\r\n\r\n").size());
    vergleichen(l, soll, "umgestellt");
    EXPECT_EQ(gehoert, (std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>{{a, c - a, c - a + 2}}));

    auto w = l.rueckgaengig();
    ASSERT_TRUE(w);
    EXPECT_EQ(Ort(w->cursor, w->anker), Ort(5, 6));
    vergleichen(l, vorher, "zurück");
    w = l.wiederholen();
    ASSERT_TRUE(w);
    EXPECT_EQ(Ort(w->cursor, w->anker), Ort(ort, ort));
    vergleichen(l, soll, "wieder");
    EXPECT_FALSE(l.rueckgaengig()->ganz);
    EXPECT_TRUE(l.rueckgaengig());  // the typed line: a step of its own
    vergleichen(l, text, "wie geöffnet");
}

TEST(Textlager, VieleZeilen) {
    // A long text with a few edits in it: every block is found where it lies.
    std::string m;
    for (int i = 0; i < 300'000; ++i) m += fmt::format("{}\n", i);
    Textlager l(geteilt(m));
    const std::pair<std::size_t, std::string> taten[] = {
        {m.size() / 2, "ä\nö\n"}, {17, "\n"}, {m.size() / 3, "eins zwei"}, {m.size(), "schluss"}};
    for (const auto& [ort, neu] : taten) {
        l.ersetzen(ort, ort, neu);
        m.insert(ort, neu);
    }
    l.ersetzen(100, 2'000, "");
    m.erase(100, 1'900);
    const auto z = zeilen_index(m);
    ASSERT_EQ(l.bloecke(), z.size());
    for (std::size_t nr = 0; nr < z.size(); nr += 997) {
        ASSERT_EQ(l.anfang(nr), z[nr]) << nr;
        ASSERT_EQ(l.block_bei(z[nr]), nr) << nr;
        if (nr > 0) {
            ASSERT_EQ(l.block_bei(z[nr] - 1), nr - 1) << nr;
        }
    }
    EXPECT_EQ(l.ende(z.size() - 1), m.size());
    EXPECT_EQ(*l.ganz(), m);
    EXPECT_EQ(*l.ganz_zeilen(), z);
}

// Long texts of several shapes, edited across the places where the store keeps its counts (every 4 KiB of a
// buffer), through undo, redo and a swap of the whole text: the units are Qt's at every place.
TEST(Textlager, EinheitenUeberDieMarkenHinweg) {
    const char* const formen[] = {"Zeile mit ASCII\n", "äöü€\n", "😀😁😂\r\n", "a😀bä\xE2\x80\xA9" "c\n"};
    for (const char* form : formen) {
        SCOPED_TRACE(form);
        std::string m;
        while (m.size() < 40'000) m += form;
        Textlager l(geteilt(m));
        einheiten_vergleichen(l, m, 7);
        const auto g = grenzen(m);
        // Typing, a deletion over a mark, a paste longer than a mark.
        const std::string lang = [&] {
            std::string s;
            for (int i = 0; i < 900; ++i) s += "😀ß";
            return s;
        }();
        const std::pair<std::size_t, std::size_t> bereiche[] = {{g[g.size() / 2], g[g.size() / 2]}, {g[100], g[3000]}, {g[5], g[5]}};
        const std::string neu[] = {"x€", "", lang};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [von, bis] = bereiche[k];
            const std::size_t v = std::min(von, m.size()), b = std::min(bis, m.size());
            l.ersetzen(v, b, neu[k]);
            m.replace(v, b - v, neu[k]);
            einheiten_vergleichen(l, m, 5);
        }
        const std::string vorher = m;
        l.ersetzen_ganz(geteilt("😀\nkurz"));
        einheiten_vergleichen(l, "😀\nkurz");
        l.rueckgaengig();
        einheiten_vergleichen(l, vorher, 5);
        l.rueckgaengig();
        l.wiederholen();
        einheiten_vergleichen(l, vorher, 5);
    }
}

TEST(Textlager, NichtsZuTunIstKeineAenderung) {
    Textlager l(geteilt("abc"));
    int gehoert = 0;
    l.bei_aenderung = [&](std::size_t, std::size_t, std::size_t) { ++gehoert; };
    l.ersetzen(2, 2, "");
    l.ersetzen(7, 9, "");  // behind the end: clamped, nothing
    EXPECT_EQ(gehoert, 0);
    EXPECT_EQ(l.stand(), 0u);
    EXPECT_FALSE(l.kann_rueckgaengig());
    EXPECT_FALSE(l.rueckgaengig());
    EXPECT_FALSE(l.wiederholen());
    // Places behind the end are clamped to it.
    l.ersetzen(10, 20, "d");
    EXPECT_EQ(l.lesen(0, 100), "abcd");
    EXPECT_EQ(gehoert, 1);
    EXPECT_EQ(l.stand(), 1u);
}

}  // namespace

namespace {

// The pieces handed to another thread give the text as it stood when they were taken, also after later edits
// (which may grow the buffer of typed text), and share the unchanging buffers instead of copying them.
TEST(Textlager, AbzugGibtDenTextSeinerZeit) {
    const auto anfang = geteilt("eins\nzwei\ndrei\n");
    Textlager l(anfang);
    // Untouched, and after a swap: the whole buffer itself.
    EXPECT_EQ(l.abzug().zusammensetzen(), anfang);
    const auto neu = geteilt("ganz neu\n");
    l.ersetzen_ganz(neu);
    EXPECT_EQ(l.abzug().zusammensetzen(), neu);
    l.rueckgaengig();

    l.ersetzen(5, 5, "X");
    l.ersetzen(0, 1, "E");
    l.ersetzen(l.groesse(), l.groesse(), "vier");
    const std::string damals = l.lesen(0, std::string::npos);
    const Textlager::Abzug a = l.abzug();
    EXPECT_FALSE(a.ganz);  // pieces, put together later
    EXPECT_TRUE(std::any_of(a.teile.begin(), a.teile.end(), [&](const auto& t) { return t.first == anfang; }));
    for (int i = 0; i < 2000; ++i) l.ersetzen(l.groesse(), l.groesse(), "weiter getippt ");
    l.ersetzen(0, 4, "");
    EXPECT_EQ(*a.zusammensetzen(), damals);
    EXPECT_EQ(a.groesse, damals.size());
    EXPECT_EQ(*l.abzug().zusammensetzen(), l.lesen(0, std::string::npos));
}

}  // namespace

namespace {

bool bis_frei(const std::weak_ptr<const std::string>& w) {
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!w.expired() && std::chrono::steady_clock::now() < bis) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return w.expired();
}

// A whole text the store lets go is freed (on a thread of its own), not kept: the text a replace all made once its
// undone step is dropped by the next edit, and the whole text put together once the next edit changes it.
TEST(Textlager, LosgelasseneTexteWerdenFrei) {
    Textlager l(geteilt("alt\n"));
    auto neu = geteilt(std::string(2 << 20, 'x'));
    const std::weak_ptr<const std::string> ersetzt = neu;
    l.ersetzen_ganz(std::move(neu));
    l.rueckgaengig();
    EXPECT_FALSE(ersetzt.expired());  // the redo keeps it
    l.ersetzen(0, 0, "a");
    EXPECT_TRUE(bis_frei(ersetzt)) << "the replaced text is still held";
    EXPECT_EQ(l.lesen(0, std::string::npos), "aalt\n");

    l.ersetzen(l.groesse(), l.groesse(), std::string(2 << 20, 'y'));
    const std::weak_ptr<const std::string> ganz = l.ganz();
    ASSERT_FALSE(ganz.expired());  // kept for the next caller
    l.ersetzen(0, 1, "");
    EXPECT_TRUE(bis_frei(ganz)) << "the whole text put together is still held";
    EXPECT_EQ(l.groesse(), 4 + (2u << 20));
}

// The check of a file's UTF-8 and its line starts in one pass give what the check alone and the line starts alone
// give: characters of several bytes across the blocks of eight it reads ASCII in, line feeds in and out of them,
// overlong forms, surrogates, a character cut at the end; and a random mixture of them. `laengste_zeile` gives
// the longest line's bytes without its line feed.
TEST(Textlager, ZeilenWennUtf8) {
    const std::string faelle[] = {
        "", "\n", "abcdefg\nhijklmnop\n", "1234567ä890\n\n", "abcdef\xF0\x9F\x98\x80\nxyz", "\xC0\x80", "ab\xED\xA0\x80",
        "abcdefgh\xE2\x82", "abcdefgh\xF4\x90\x80\x80", "eins\r\nzwei\r\n", "\x80abcdefghijk", std::string(20, '\n') + "\xFF",
    };
    const auto pruefen = [](const std::string& t) {
        const auto z = editor::zeilen_wenn_utf8(t);
        ASSERT_EQ(z.has_value(), lk_vfs::utf8_gueltig(t)) << t;
        if (z) {
            EXPECT_EQ(*z, editor::zeilen_index(t)) << t;
        }
    };
    for (const auto& f : faelle) pruefen(f);
    std::mt19937 zufall(7);
    const std::string teile[] = {"a", "\n", "ä", "€", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82", "12345678", "\r\n"};
    for (int i = 0; i < 2000; ++i) {
        std::string t;
        const int n = static_cast<int>(zufall() % 40);
        for (int k = 0; k < n; ++k) t += teile[zufall() % (i % 2 ? 9 : 5)];
        pruefen(t);
    }
    EXPECT_EQ(editor::laengste_zeile(editor::zeilen_index("ab\ncdef\r\n\nxyz"), 14), 5u);
    EXPECT_EQ(editor::laengste_zeile(editor::zeilen_index(""), 0), 0u);
}

}  // namespace

namespace {

// The number of a text comes back with the text: after an undo the one before the step, after a redo the
// step's; a join and a swap make new ones, emptying the history keeps the one of the text.
TEST(Textlager, KennungFolgtDemText) {
    Textlager l(geteilt("abc\n"));
    const auto k0 = l.kennung();
    l.ersetzen(3, 3, "d", true);
    const auto k1 = l.kennung();
    EXPECT_NE(k1, k0);
    l.ersetzen(4, 4, "e", true);  // joined: the same step, another text
    const auto k2 = l.kennung();
    EXPECT_NE(k2, k1);
    EXPECT_NE(k2, k0);
    l.schritt_schliessen();
    l.ersetzen(0, 1, "X");
    const auto k3 = l.kennung();
    ASSERT_TRUE(l.rueckgaengig());
    EXPECT_EQ(l.kennung(), k2);
    ASSERT_TRUE(l.rueckgaengig());
    EXPECT_EQ(l.kennung(), k0);
    ASSERT_TRUE(l.wiederholen());
    EXPECT_EQ(l.kennung(), k2);
    ASSERT_TRUE(l.wiederholen());
    EXPECT_EQ(l.kennung(), k3);
    l.ersetzen_ganz(geteilt("neu\n"));
    const auto k4 = l.kennung();
    EXPECT_TRUE(k4 != k0 && k4 != k1 && k4 != k2 && k4 != k3);
    ASSERT_TRUE(l.rueckgaengig());
    EXPECT_EQ(l.kennung(), k3);
    // Another step after an undo is a text of its own.
    l.ersetzen(0, 0, "Y");
    const auto k5 = l.kennung();
    EXPECT_TRUE(k5 != k0 && k5 != k3 && k5 != k4);
    l.verlauf_leeren();
    EXPECT_EQ(l.kennung(), k5);
}

}  // namespace
