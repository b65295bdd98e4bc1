// The section tree: rows, summaries, separators, names, the head comment, marker texts and the two view walks.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "lk-app/formular/yaml_formular_baum.h"
#include "lk-app/formular/yaml_formular_ordnung.h"

using namespace yaml_formular;
using yaml_baum::Dokument;
using yaml_baum::Format;
using yaml_baum::Pfad;
using yaml_baum::Teil;

namespace {

std::vector<std::string> titel(std::string_view text, std::uint8_t modus = 0, Format f = Format::Yaml) {
    sortierung_setzen(modus);
    auto d = Dokument::lesen_als(text, f);
    EXPECT_TRUE(d);
    std::vector<Baumzeile> z;
    Pfad p;
    if (d && d->wurzel) baum_sammeln(*d->wurzel, p, 1, z);
    EXPECT_TRUE(p.empty());
    sortierung_setzen(0);
    std::vector<std::string> aus;
    for (const auto& r : z) aus.push_back(r.titel);
    return aus;
}

TEST(Baum, ZeilenUndPfade) {
    EXPECT_TRUE(titel("a: 1\nb: x\n").empty());
    const std::string text =
        "leute:\n"
        "  - name: x\n"
        "    tiere:\n"
        "      k: 1\n"
        "  - name: y\n"
        "  - 7\n"
        "fluss: {a: {b: 1}}\n"
        "liste: [1, 2]\n"
        "zahl: 3\n";
    EXPECT_EQ(titel(text), (std::vector<std::string>{"    leute", "        [1] name: x", "            tiere", "        [2] name: y"}));
    auto d = Dokument::lesen_als(text, Format::Yaml);
    std::vector<Baumzeile> z;
    Pfad p;
    baum_sammeln(*d->wurzel, p, 1, z);
    ASSERT_EQ(z.size(), 4u);
    EXPECT_EQ(z[2].pfad, (Pfad{Teil::schluessel("leute"), Teil::index(0), Teil::schluessel("tiere")}));
}

TEST(Baum, KuerzenTrennerUndSortierung) {
    std::string umlaute;
    for (int i = 0; i < 21; ++i) umlaute += "ä";
    const std::string text =
        "l:\n"
        "  - n: " + std::string(27, 'z') + "\n"   // "n: " + 27 = 30 characters
        "  - n: " + umlaute + "\n"   // exactly 24 characters
        "  - art: trenner\n    beschriftung: Server\n"
        "  - art: trenner\n"
        "  - art: Trenner\n"
        "  - {}\n"
        "  - - 1\n";
    const auto t = titel(text);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[1], "        [1] n: " + std::string(20, 'z') + "…");
    EXPECT_EQ(t[2], "        [2] n: " + umlaute);
    EXPECT_EQ(t[3], "        ── Server");
    EXPECT_EQ(t[4], "        ────────");
    EXPECT_EQ(t[5], "        [5] art: Trenner");
    EXPECT_EQ(t[6], "        [7] 1 Element");
    // {} is flow style: no row.
    const std::string m = "Zebra:\n  a: {x: 1}\n  b:\n    c: 1\nÄpfel:\n  k: 1\napfel:\n  k: 2\nl:\n  - 1\n";
    EXPECT_EQ(titel(m, 1), (std::vector<std::string>{"    Äpfel", "    apfel", "    l", "    Zebra", "        b"}));
    EXPECT_EQ(titel(m, 2), (std::vector<std::string>{"    Zebra", "        b", "    l", "    Äpfel", "    apfel"}));
}

TEST(Baum, Zusammenfassung) {
    auto z = [](std::string_view text, Format f = Format::Yaml) {
        auto d = Dokument::lesen_als(text, f);
        EXPECT_TRUE(d) << text;
        return d && d->wurzel ? zusammenfassung(*d->wurzel) : std::string("?");
    };
    EXPECT_EQ(z("{}"), "0 Einträge");
    EXPECT_EQ(z("a: {b: 1}\n"), "1 Eintrag");
    EXPECT_EQ(z("a: ''\nb: 2\n"), "b: 2");
    EXPECT_EQ(z("- 1\n"), "1 Element");
    EXPECT_EQ(z("[]"), "0 Elemente");
    EXPECT_EQ(z("art: trenner\nbeschriftung: '  Nord '\n"), "── Nord");
    auto d = Dokument::lesen_als("<r><e id=\"sieben\"/><e id=\"acht\"/></r>", Format::Xml);
    ASSERT_TRUE(d);
    const auto* e = d->knoten({Teil::schluessel("r"), Teil::schluessel("e"), Teil::index(0)});
    ASSERT_TRUE(e);
    EXPECT_EQ(zusammenfassung(*e), "sieben");
    auto a = Dokument::lesen_als("x: &a {k: 1}\ny: *a\n", Format::Yaml);
    ASSERT_TRUE(a);
    EXPECT_EQ(zusammenfassung(*a->knoten({Teil::schluessel("y")})), "Verweis");
}

TEST(Baum, NamenKommentarMarkierung) {
    EXPECT_EQ(pfad_name({}, "datei.yaml"), "datei.yaml");
    EXPECT_EQ(pfad_name({Teil::schluessel("a"), Teil::index(2)}, "d"), "[3]");
    EXPECT_EQ(pfad_name({Teil::schluessel("a")}, "d"), "a");

    EXPECT_EQ(first_kommentar("# Eins\n  ## Zwei  \n\na: 1\n"), "Eins Zwei");
    EXPECT_EQ(first_kommentar("# Eins\n# Zwei\na: 1\n"), std::nullopt);
    EXPECT_EQ(first_kommentar("# yaml-language-server: $schema=x.json\n\na: 1\n"), std::nullopt);
    EXPECT_EQ(first_kommentar("# $schema: x\n# A\n#\n# B\n\nx: 1"), "A  B");
    EXPECT_EQ(first_kommentar("a: 1\n"), std::nullopt);
    EXPECT_EQ(first_kommentar("# nur\n"), "nur");

    EXPECT_EQ(ohne_markierung("Fehlte, Vorgabe gilt: 24h"), "24h");
    EXPECT_EQ(ohne_markierung("Neu in 2.3: Farbe"), "Farbe");
    EXPECT_EQ(ohne_markierung("Neu in 2.3"), "Neu in 2.3");
    EXPECT_EQ(ohne_markierung("neu in 2.3: x"), "neu in 2.3: x");
}

TEST(Baum, KommentarfelderUndBrunnen) {
    QWidget ansicht;
    auto* k1 = new QPlainTextEdit(&ansicht);
    k1->setObjectName(KOMMENTAR_NAME);
    auto* feld = new QLineEdit(&ansicht);
    auto* innen = new QWidget(&ansicht);
    auto* k2 = new QPlainTextEdit(innen);  // not a direct child: not a comment field of the view
    k2->setObjectName(KOMMENTAR_NAME);
    auto* b1 = new QPushButton(innen);
    b1->setProperty(BRUNNEN_EIGENSCHAFT, true);
    auto* b2 = new QPushButton(&ansicht);
    b2->setProperty(BRUNNEN_EIGENSCHAFT, true);
    (void)feld;
    std::vector<QWidget*> gefunden;
    kommentarfelder(&ansicht, [&](QWidget* w) { gefunden.push_back(w); });
    EXPECT_EQ(gefunden, (std::vector<QWidget*>{k1}));
    gefunden.clear();
    brunnen(&ansicht, [&](QWidget* w) { gefunden.push_back(w); });
    EXPECT_EQ(gefunden, (std::vector<QWidget*>{b1, b2}));
}

}  // namespace
