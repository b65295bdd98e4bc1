// The editor's line-based heading reader and the section swap, on tables of texts: headings against fences
// and indented code, and moves that keep every byte outside the two sections.
#include "lk-app/editor/gliederung.h"

#include <gtest/gtest.h>

#include <expected>

#include <algorithm>
#include <memory>
#include <random>

namespace {

namespace g = editor::gliederung;
using Z = std::optional<std::pair<char, std::size_t>>;

TEST(Gliederung, Zaun) {
    const std::vector<std::pair<std::string, Z>> faelle = {
        {"```", Z{{'`', 3}}},       {"~~~~", Z{{'~', 4}}},       {"   ```rust", Z{{'`', 3}}},
        {"````` `", Z{{'`', 5}}},   {"    ```", std::nullopt},   {"``", std::nullopt},
        {"", std::nullopt},         {"   ", std::nullopt},       {"\t```", std::nullopt},
        {"``~", std::nullopt},      {"~~`", std::nullopt},       {"a```", std::nullopt},
    };
    for (const auto& [zeile, soll] : faelle) EXPECT_EQ(g::zaun(zeile), soll) << "‹" << zeile << "›";
}

struct K {
    std::string titel;
    unsigned ebene;
    std::size_t zeile;
};

std::vector<K> kurz(const std::vector<g::Ueberschrift>& l) {
    std::vector<K> aus;
    for (const auto& u : l) aus.push_back({u.titel, u.ebene, u.zeile});
    return aus;
}

bool operator==(const K& a, const K& b) { return a.titel == b.titel && a.ebene == b.ebene && a.zeile == b.zeile; }
std::ostream& operator<<(std::ostream& o, const K& k) { return o << "(" << k.titel << ", " << k.ebene << ", " << k.zeile << ")"; }

TEST(Gliederung, Ueberschriften) {
    const std::vector<std::pair<std::string, std::vector<K>>> faelle = {
        {"#Title", {}},
        {"####### x", {}},
        {"###### x", {{"x", 6, 0}}},
        {"   # x", {{"x", 1, 0}}},
        {"    # x", {}},
        {"\t# x", {}},
        {"## A ##", {{"A", 2, 0}}},
        {"## A#", {{"A#", 2, 0}}},
        {"# ###", {{"", 1, 0}}},
        {"#", {{"", 1, 0}}},
        {"#\tx  ", {{"x", 1, 0}}},
        {"# a \\##", {{"a \\##", 1, 0}}},
        {"# Ä\xC2\xA0", {{"Ä", 1, 0}}},  // a no-break space is white space too
        {"Title\n= = =", {}},
        {"\nTitle\n---", {{"Title", 2, 1}}},
        {"Title\n===\ntext", {{"Title", 1, 0}}},
        {"Para\nTitle\n---", {}},
        {"# H\nTitle\n---", {{"H", 1, 0}, {"Title", 2, 1}}},
        {"- x\n---", {}},
        {"> x\n===", {}},
        {"+ x\n---", {}},
        {"Titel\n    ---", {}},
        {"Titel\n   ---", {{"Titel", 2, 0}}},
        {"  Titel  \n--", {{"Titel", 2, 0}}},
        {"```\n# nein\n```\n# ja", {{"ja", 1, 3}}},
        {"~~~\n# nein\n~~~\n# ja", {{"ja", 1, 3}}},
        {"````\n# nein\n```\n# auch nein\n````\n# ja", {{"ja", 1, 5}}},
        {"```\n``` x\n# nein\n```\n# ja", {{"ja", 1, 4}}},
        {"~~~\n```\n# nein\n~~~", {}},
        {"```\n# nie geschlossen\n", {}},
        {"    code\n# ja", {{"ja", 1, 1}}},
        {"# A\r\ntext\r\n## B\r\n", {{"A", 1, 0}, {"B", 2, 2}}},
        {"Setext\r\n---\r\n", {{"Setext", 2, 0}}},
        {"\xEF\xBB\xBF# nach BOM", {}},
        {"<h1>roh</h1>\n# echt", {{"echt", 1, 1}}},
    };
    for (const auto& [text, soll] : faelle) EXPECT_EQ(kurz(g::lesen(text)), soll) << "‹" << text << "›";
}

TEST(Gliederung, AbschnittsEnden) {
    const auto l = g::lesen("# A\n## B\n### C\n## D\n# E\ntext\n");
    std::vector<std::size_t> enden;
    for (const auto& u : l) enden.push_back(u.ende);
    // the text ends with a line feed: its last, empty line counts
    EXPECT_EQ(enden, (std::vector<std::size_t>{4, 3, 3, 4, 7}));
    EXPECT_EQ(g::lesen("# A").front().ende, 1u);
}

// Byte offsets of the line starts (lines at line feeds).
std::vector<std::size_t> anfaenge(std::string_view t) {
    std::vector<std::size_t> a{0};
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == '\n') a.push_back(i + 1);
    return a;
}

// The lines of a range, sorted; with `ohne_cr`, without a carriage return at their ends (a CR LF text
// without a final line end moves the last line's missing CR to the line that becomes the last).
std::vector<std::string> zeilen_sortiert(std::string_view t, bool ohne_cr = false) {
    std::vector<std::string> z;
    for (std::size_t i = 0;;) {
        const std::size_t e = t.find('\n', i);
        z.emplace_back(t.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i));
        if (e == std::string_view::npos) break;
        i = e + 1;
    }
    if (ohne_cr)
        for (auto& zeile : z)
            if (zeile.ends_with('\r')) zeile.pop_back();
    std::sort(z.begin(), z.end());
    return z;
}

struct Zug {
    std::string text;
    std::size_t k;
    bool hoch;
    std::optional<std::string> neu;
    std::size_t zeile = 0;
};

TEST(Gliederung, VerschiebenFaelle) {
    const std::vector<Zug> faelle = {
        // the second of three level-2 sections down: the blank line between them stays between them
        {"# T\n\n## A\na\n\n## B\nb\n\n## C\nc\n", 2, false, "# T\n\n## A\na\n\n## C\nc\n\n## B\nb\n", 8},
        {"# T\n\n## A\na\n\n## B\nb\n\n## C\nc\n", 2, true, "# T\n\n## B\nb\n\n## A\na\n\n## C\nc\n", 2},
        // a level-1 heading between them blocks the move
        {"## A\na\n# X\n## B\nb", 0, false, std::nullopt},
        {"## A\na\n# X\n## B\nb", 2, true, std::nullopt},
        // the first section up, the last down, a deeper neighbour, no heading at that index
        {"# A\n# B\n", 0, true, std::nullopt},
        {"# A\n# B\n", 1, false, std::nullopt},
        {"# A\n## B\n", 0, false, std::nullopt},
        {"# A\n# B\n", 5, true, std::nullopt},
        // carriage returns and the final line feed stay as they were
        {"## A\r\na\r\n\r\n## B\r\nb\r\n", 1, true, "## B\r\nb\r\n\r\n## A\r\na\r\n", 0},
        {"## A\na\n## B\nb", 0, false, "## B\nb\n## A\na", 2},
        {"## A\na\n\n\n## B\nb\n\n", 0, false, "## B\nb\n\n\n## A\na\n\n", 4},
        // subsections move with their section
        {"# A\n## a1\nx\n# B\n## b1\ny\n", 0, false, "# B\n## b1\ny\n# A\n## a1\nx\n", 3},
        // setext headings keep their underline
        {"A\n===\ntext\n\nB\n===\n", 1, true, "B\n===\n\nA\n===\ntext\n", 0},
    };
    for (const auto& f : faelle) {
        const auto v = g::verschieben(f.text, f.k, f.hoch);
        ASSERT_EQ(v.has_value(), f.neu.has_value()) << "‹" << f.text << "› " << f.k;
        if (!v) continue;
        EXPECT_EQ(v->text, *f.neu) << "‹" << f.text << "› " << f.k;
        EXPECT_EQ(v->zeile, f.zeile) << "‹" << f.text << "› " << f.k;
    }
}

// Every possible move in texts with raw HTML, unclosed fences, CR LF, mixed line ends, a BOM and no final
// line feed: the bytes before the upper section and after the lower one are those of the text, the two
// sections keep every line (and the text its carriage returns), the moved heading starts at the line given,
// and moving it back gives the text. A move that would let an open fence swallow a section is refused.
TEST(Gliederung, VerschiebenBehaeltJedesByte) {
    const std::vector<std::string> texte = {
        "\xEF\xBB\xBFVorspann\r\n\r\n# A\r\n<div class=\"x\">\r\n  <b>roh</b>\r\n</div>\r\n\r\n# B\r\ntext  \r\n\r\n# C\r\n<!-- kommentar -->",
        "# A\n```\n# im Zaun\n```\n\n# B\n~~~ info\n## auch im Zaun\n~~~\n# C\n```\n# offen bis zum Ende\n",
        "## A\r\na\n\n## B\r\n\r\n\r\n## C\nc\r\n",
        "# A\n<script>alert(1)</script>\n<meta http-equiv=\"refresh\" content=\"0;url=https://x\">\n# B\n\t# eingerückt\n    # auch\n# C",
        "Eins\n===\n\nZwei\n---\nx\n\nDrei\n---\n\n# Vier\n\n\n",
        "#  \n#\n# ###\n\xC2\xA0\n# \xF0\x9F\x98\x80 Emoji\nx",
        "# A\n## A1\n### A1a\n## A2\n# B\n## B1\n\n\n# C\n",
    };
    int zuege = 0;
    for (const auto& text : texte) {
        const auto l = g::lesen(text);
        const auto a = anfaenge(text);
        const std::size_t n = a.size() - (text.ends_with('\n') ? 1 : 0);
        auto byte = [&](std::size_t zeile) { return zeile >= n ? text.size() : a[zeile]; };
        for (std::size_t k = 0; k < l.size(); ++k) {
            for (const bool hoch : {true, false}) {
                const auto nb = g::nachbar(l, k, hoch);
                const auto v = g::verschieben(text, k, hoch);
                if (!nb) {
                    ASSERT_FALSE(v.has_value()) << text << " " << k;
                    EXPECT_EQ(v.error(), g::Verweigert::KeinNachbar);
                    continue;
                }
                if (!v) {
                    // only where a fence stays open to the end of the text
                    EXPECT_EQ(v.error(), g::Verweigert::Gliederung) << text << " " << k;
                    EXPECT_NE(text.find("```\n# offen"), std::string::npos) << text << " " << k;
                    continue;
                }
                ++zuege;
                const auto& oben = l[hoch ? *nb : k];
                const auto& unten = l[hoch ? k : *nb];
                const std::size_t von = byte(oben.zeile), bis = byte(unten.ende);
                ASSERT_EQ(v->text.size(), text.size());
                EXPECT_EQ(v->text.substr(0, von), text.substr(0, von));
                EXPECT_EQ(v->text.substr(bis), text.substr(bis));
                EXPECT_EQ(zeilen_sortiert(std::string_view(v->text).substr(von, bis - von), true),
                          zeilen_sortiert(std::string_view(text).substr(von, bis - von), true));
                EXPECT_EQ(std::count(v->text.begin(), v->text.end(), '\r'), std::count(text.begin(), text.end(), '\r'));
                EXPECT_EQ(v->text.ends_with('\r'), text.ends_with('\r'));
                // the moved heading's line now stands at the line given
                const auto na = anfaenge(v->text);
                ASSERT_LT(v->zeile, na.size());
                const std::size_t ende = v->text.find('\n', na[v->zeile]);
                const std::size_t alt_ende = text.find('\n', a[l[k].zeile]);
                EXPECT_EQ(std::string_view(v->text).substr(na[v->zeile], ende - na[v->zeile]),
                          std::string_view(text).substr(a[l[k].zeile], alt_ende - a[l[k].zeile]));
                const auto neu = g::lesen(v->text);
                const auto da = std::find_if(neu.begin(), neu.end(), [&](const g::Ueberschrift& u) { return u.zeile == v->zeile; });
                // and back
                // (an unclosed fence can swallow a heading that moved below it)
                if (neu.size() == l.size() && da != neu.end()) {
                    const auto zurueck = g::verschieben(v->text, static_cast<std::size_t>(da - neu.begin()), !hoch);
                    ASSERT_TRUE(zurueck.has_value());
                    EXPECT_EQ(zurueck->text, text);
                }
            }
        }
    }
    EXPECT_GE(zuege, 20);
}

// A move keeps the text's line ends, CR LF without a final line end included, and reads as the same
// headings in the new order: an underlined heading keeps the blank line before it, and a move that would
// let a fence swallow a section is refused; the opposite move gives the text back.
TEST(Gliederung, VerschiebenLaesstGliederungUndZeilenenden) {
    struct Fall {
        const char* name;
        std::string text;
        std::size_t k;
        bool hoch;
        std::expected<std::string, g::Verweigert> neu;
        std::size_t zeile = 0;
        bool zurueck_gleich = true;  // the opposite move gives the text byte for byte
    };
    const auto refused = [](g::Verweigert w) { return std::unexpected(w); };
    const std::vector<Fall> faelle = {
        {"CR LF ohne letztes Zeilenende", "# Larkspan\r\n\r\n## Fehler\r\nBitte melden (issue)\r\n\r\n## Allgemein\r\nText", 2,
         true, "# Larkspan\r\n\r\n## Allgemein\r\nText\r\n\r\n## Fehler\r\nBitte melden (issue)", 2},
        {"CR LF ohne letztes Zeilenende, runter", "## A\r\na\r\n## B\r\nb", 0, false, "## B\r\nb\r\n## A\r\na", 2},
        {"unterstrichen nach Absatz", "intro\n# A\n\nB\n===\n", 1, true, "intro\n\nB\n===\n\n# A\n", 2, false},
        {"unterstrichen nach Absatz, CR LF", "intro\r\n# A\r\n\r\nB\r\n===\r\n", 1, true,
         "intro\r\n\r\nB\r\n===\r\n\r\n# A\r\n", 2, false},
        {"unterstrichen nach dem Text davor", "A\n===\n# B\nx\n", 1, true, "# B\nx\n\nA\n===\n", 0, false},
        {"offener Zaun schluckt", "# A\n# B\n```\n", 1, true, refused(g::Verweigert::Gliederung)},
        {"offener Zaun, Gegenrichtung", "# A\n# B\n```\n", 0, false, refused(g::Verweigert::Gliederung)},
        {"kein Nachbar", "# A\n# B\n", 0, true, refused(g::Verweigert::KeinNachbar)},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        const auto v = g::verschieben(f.text, f.k, f.hoch);
        ASSERT_EQ(v.has_value(), f.neu.has_value());
        if (!v) {
            EXPECT_EQ(v.error(), f.neu.error());
            continue;
        }
        EXPECT_EQ(v->text, *f.neu);
        EXPECT_EQ(v->zeile, f.zeile);
        // the same headings, the moved one at the line given
        const auto alt = g::lesen(f.text), neu = g::lesen(v->text);
        ASSERT_EQ(neu.size(), alt.size());
        const auto da = std::find_if(neu.begin(), neu.end(), [&](const g::Ueberschrift& u) { return u.zeile == v->zeile; });
        ASSERT_NE(da, neu.end());
        EXPECT_EQ(da->titel, alt[f.k].titel);
        const auto zurueck = g::verschieben(v->text, static_cast<std::size_t>(da - neu.begin()), !f.hoch);
        ASSERT_TRUE(zurueck);
        if (f.zurueck_gleich) EXPECT_EQ(zurueck->text, f.text);
        std::vector<std::string> titel_alt, titel_zurueck;
        for (const auto& u : alt) titel_alt.push_back(u.titel);
        for (const auto& u : g::lesen(zurueck->text)) titel_zurueck.push_back(u.titel);
        EXPECT_EQ(titel_zurueck, titel_alt);
    }
}

}  // namespace

namespace {

// A title repeated in fenced code: moving C up would put C's open fence before B, which then swallows B's first
// lines and turns its inner "# B" into the heading. The outline would still read A, C, B by title; by lines it
// does not, so the move is refused both ways, and the moves that keep the sections are made and undone.
TEST(Gliederung, WiederholterTitelImZaunWirdNachZeilenEntschieden) {
    const std::string text = "# A\n```\n# im Zaun\n```\n\n# B\n~~~ info\n##  im Zaun\n```\n\n# B\n~~~ info\n## auch im Zaun\n~~~\n"
                             "# C\n```\n# en bis zum Ende\n";
    const auto l = g::lesen(text);
    ASSERT_EQ(kurz(l), (std::vector<K>{{"A", 1, 0}, {"B", 1, 5}, {"C", 1, 14}}));
    // C up, and B down (the same two sections): refused, the text as it was
    for (const auto& [k, hoch] : {std::pair{std::size_t{2}, true}, std::pair{std::size_t{1}, false}}) {
        const auto v = g::verschieben(text, k, hoch);
        ASSERT_FALSE(v.has_value()) << k;
        EXPECT_EQ(v.error(), g::Verweigert::Gliederung);
    }
    EXPECT_EQ(g::verschieben(text, 2, false).error(), g::Verweigert::KeinNachbar);
    // A and B swap, and back
    const auto v = g::verschieben(text, 1, true);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->text, "# B\n~~~ info\n##  im Zaun\n```\n\n# B\n~~~ info\n## auch im Zaun\n~~~\n\n# A\n```\n# im Zaun\n```\n"
                       "# C\n```\n# en bis zum Ende\n");
    EXPECT_EQ(kurz(g::lesen(v->text)), (std::vector<K>{{"B", 1, 0}, {"A", 1, 10}, {"C", 1, 14}}));
    const auto zurueck = g::verschieben(v->text, 1, true);
    ASSERT_TRUE(zurueck.has_value());
    EXPECT_EQ(zurueck->text, text);
}

// Texts of headings, fences of both kinds and lengths (some left open), indented code, setext headings, blank
// lines, CR LF and missing final line ends, from a seeded generator.
std::string zufallstext(std::mt19937& rng) {
    static const std::vector<std::string> zeilen = {
        "# A", "## B", "### C", "# A", "## B", "Titel", "===", "---", "", "", "text", "- item", "```", "````", "~~~",
        "``` info", "~~~ x", "    # eingerückt", "\t```", "# `code` **fett**", "  ## zwei  ##", "> # zitat", "#", "\xC2\xA0",
    };
    std::uniform_int_distribution<std::size_t> wahl(0, zeilen.size() - 1), anzahl(1, 28), drei(0, 2);
    const std::size_t n = anzahl(rng);
    const bool crlf = drei(rng) == 0;
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
        t += zeilen[wahl(rng)];
        if (i + 1 < n || drei(rng) != 0) t += crlf ? "\r\n" : "\n";
    }
    return t;
}

// The outline read from a text's pieces, at random places of cut, is the one read from the whole text.
TEST(Gliederung, ListeAusStueckenGleichtDemGanzen) {
    std::mt19937 rng(20240521);
    for (int runde = 0; runde < 400; ++runde) {
        const std::string text = zufallstext(rng);
        auto s = std::make_shared<g::Stuecke>();
        std::uniform_int_distribution<std::size_t> schnitt(0, 5);
        for (std::size_t a = 0; a < text.size();) {
            const std::size_t n = std::min(text.size() - a, schnitt(rng) + 1);
            s->teile.emplace_back(nullptr, std::string_view(text).substr(a, n));
            a += n;
        }
        const auto liste = g::Liste::lesen(std::shared_ptr<const g::Stuecke>(s));
        ASSERT_EQ(liste.alle(), g::lesen(text)) << text;
        EXPECT_EQ(liste.zeilen(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        EXPECT_EQ(g::Liste::lesen(text).alle(), g::lesen(text));
    }
}

// A move decided by the rule (the lower section runs into a fence left open at the end) is the move decided by
// reading the new text again, over every move in many texts; the bytes planned are those of the move.
TEST(Gliederung, RegelGleichtDemNeuLesen) {
    std::mt19937 rng(7);
    int gemacht = 0, verweigert = 0;
    for (int runde = 0; runde < 3000; ++runde) {
        const std::string text = zufallstext(rng);
        const auto liste = g::Liste::lesen(text);
        const g::TextZeilen z(text);
        for (std::size_t k = 0; k < liste.size(); ++k) {
            for (const bool hoch : {true, false}) {
                const auto p = g::planen(z, liste, k, hoch);
                const auto v = g::verschieben(text, k, hoch);
                ASSERT_EQ(p.has_value(), v.has_value() || v.error() == g::Verweigert::Gliederung) << text << k;
                if (!p) continue;
                ASSERT_EQ(g::gleich_gegliedert(*p, liste), v.has_value()) << "‹" << text << "› " << k << " " << hoch;
                if (!v) {
                    ++verweigert;
                    continue;
                }
                ++gemacht;
                EXPECT_EQ(g::anwenden(text, *p), v->text);
                EXPECT_EQ(p->zeile, v->zeile);
                // the planned outline is the one read
                g::Liste neu = liste;
                neu.umstellen(*p);
                EXPECT_EQ(neu.alle(), g::lesen(v->text));
                // the moved heading's byte
                const std::size_t ort = g::TextZeilen(v->text).anfang(p->zeile);
                EXPECT_EQ(p->ort, ort);
            }
        }
    }
    EXPECT_GT(gemacht, 1000);
    EXPECT_GT(verweigert, 10);
}

}  // namespace
