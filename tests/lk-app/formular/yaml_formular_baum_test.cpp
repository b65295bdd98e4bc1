// The section tree: rows, summaries, separators, names, the head comment, marker texts and the two view walks.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "lk-app/dokumente/yaml_hilfe.h"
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

// Records nested deeper than the XML reader builds at once: each record waits whole, and its elements carry
// attributes, whose bytes wait as well.
std::string tiefes_xml(int saetze, int tiefe) {
    std::string t = "<?xml version=\"1.0\"?>\n<teile>\n";
    for (int i = 0; i < saetze; ++i) {
        t += "  <satz nr=\"" + std::to_string(i) + "\"><name>Satz " + std::to_string(i) + "</name>";
        for (int s = 0; s < tiefe; ++s) t += "<stufe n=\"" + std::to_string(s) + "\"><wert>" + std::to_string(s) + "</wert>";
        for (int s = 0; s < tiefe; ++s) t += "</stufe>";
        t += "</satz>\n";
    }
    return t + "</teile>\n";
}

struct Dok {
    const char* name;
    Format f;
    std::string text;
};

// Every kind of document, with nodes of more rows than a node finds without counts kept, keys out of order
// among scalars (the sorted orders), repeated names (lists), separators, flow style and mixed content.
std::vector<Dok> dokumente() {
    std::vector<Dok> v;
    std::string y = "# Kopf\n";
    for (int i = 0; i < 90; ++i) {
        const std::string k = (i % 3 ? "Kä" : "ka") + std::to_string((i * 37) % 90);
        if (i % 4 == 0) {
            y += k + ": " + std::to_string(i) + "\n";
        } else if (i % 4 == 1) {
            y += k + ":\n  x: {a: 1}\n  l:\n    - 1\n    - n: w" + std::to_string(i) + "\n      t:\n        u: 1\n    - art: trenner\n      beschriftung: T\n";
        } else if (i % 4 == 2) {
            y += k + ":\n";
            for (int j = 0; j < 30; ++j) y += "  - {a: " + std::to_string(j) + "}\n  - b: " + std::to_string(j) + "\n    c:\n      - - 1\n";
        } else {
            y += k + ":\n  z: 1\n  y:\n    x:\n      w: []\n  a: 2\n";
        }
    }
    y += "ka1:\n  doppelt: 1\n";  // a key the mapping has already
    v.push_back({"yaml", Format::Yaml, y});
    std::string j = "[";
    for (int i = 0; i < 120; ++i)
        j += std::string(i ? "," : "") + "{\"z" + std::to_string(i % 7) + "\": {\"a\": [1, {\"b\": {}}], \"B\": " +
             std::to_string(i) + "}, \"name\": \"n" + std::to_string(i) + "\", \"leer\": [], \"m\": {\"c\": {\"d\": [[1]]}}}";
    v.push_back({"json", Format::Json, j + "]"});
    std::string x = "<r a=\"1\">";
    for (int i = 0; i < 70; ++i)
        x += "<p name=\"" + std::to_string(i) + "\"><d><e>1</e><e z=\"2\">2</e></d><Q" + std::to_string(i % 5) +
             " q=\"1\"/><m>text <b>fett</b> mehr</m><leer/></p>";
    v.push_back({"xml", Format::Xml, x + "<einzeln><k><l>1</l></k></einzeln></r>"});
    v.push_back({"tief.xml", Format::Xml, tiefes_xml(40, 40)});
    return v;
}

// The rows found when they are asked for are the rows of a walk through the whole tree (read with nothing left
// for later), in every display order: titles, paths, nodes, and the row of each path.
TEST(Baum, ListeWieGanzerGang) {
    for (const Dok& dok : dokumente()) {
        for (std::uint8_t modus = 0; modus < 3; ++modus) {
            SCOPED_TRACE(std::string(dok.name) + " Ordnung " + std::to_string(modus));
            auto ganz = Dokument::lesen_als(std::string(dok.text), dok.f, true);
            auto d = Dokument::lesen_als(std::string(dok.text), dok.f, false);
            ASSERT_TRUE(ganz && d && ganz->wurzel && d->wurzel);
            sortierung_setzen(modus);
            std::vector<Baumzeile> z;
            Pfad p;
            baum_sammeln(*ganz->wurzel, p, 1, z);
            sortierung_setzen(0);
            ASSERT_GT(z.size(), 200u);
            const Baumliste l = Baumliste::sammeln(*d->wurzel, modus);
            ASSERT_EQ(l.size(), z.size());
            for (std::size_t i = 0; i < z.size(); ++i) {
                ASSERT_EQ(l.titel(i), z[i].titel) << i;
                ASSERT_EQ(l.pfad(i), z[i].pfad) << i;
                const auto r = l.zeile_von(z[i].pfad);
                ASSERT_TRUE(r) << i;
                // A repeated key's path names the first of them.
                ASSERT_EQ(l.pfad(*r), z[i].pfad) << i;
                if (*r == i) {
                    ASSERT_EQ(&l.knoten(i), d->knoten(z[i].pfad)) << i;
                }
            }
            EXPECT_EQ(l.zeile_von({}), std::nullopt);
            Pfad kein = z.back().pfad;
            kein.push_back(Teil::schluessel("gibt es nicht"));
            EXPECT_EQ(l.zeile_von(kein), std::nullopt);
        }
    }
}

// Counting the rows of a document whose lists wait to be built builds none of them; finding a row builds the
// lists on its way only.
TEST(Baum, ZaehlenBautNichts) {
    struct Fall {
        const char* name;
        std::string text;
        Pfad satz;     // the list of records
        bool ganz;     // a record waits whole (else its attributes)
    };
    std::string flach = "<teile>";
    for (int i = 0; i < 300; ++i) flach += "<satz nr=\"" + std::to_string(i) + "\"><a k=\"1\"><b>1</b><b>2</b></a></satz>";
    const std::vector<Fall> faelle = {
        {"tief", tiefes_xml(300, 40), {Teil::schluessel("teile"), Teil::schluessel("satz")}, true},
        {"flach", flach + "</teile>", {Teil::schluessel("teile"), Teil::schluessel("satz")}, false},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        auto d = Dokument::lesen_als(std::string(fall.text), Format::Xml, false);
        ASSERT_TRUE(d && d->wurzel);
        const yaml_baum::Knoten* liste = d->knoten(fall.satz);
        ASSERT_TRUE(liste && liste->art == yaml_baum::Art::Liste);
        ASSERT_EQ(liste->elemente.size(), 300u);
        auto wartend = [&] {
            std::vector<std::size_t> w;
            for (std::size_t i = 0; i < liste->elemente.size(); ++i)
                if (liste->elemente[i].eintraege.aufgeschoben()) w.push_back(i);
            return w;
        };
        ASSERT_EQ(wartend().size(), 300u);
        if (fall.ganz) {
            // The reader counted the sections below a record (its 40 levels).
            EXPECT_EQ(liste->elemente[0].eintraege.abschnitte_spaeter(), 40u);
        }
        const Baumliste l = Baumliste::sammeln(*d->wurzel, 0);
        EXPECT_EQ(l.size(), 2 + 300 * (fall.ganz ? 41u : 3u));
        EXPECT_EQ(wartend().size(), 300u);
        // The last row of record 150: its way is built, its neighbours still wait.
        Pfad satz = fall.satz;
        satz.push_back(Teil::index(150));
        const auto erste = l.zeile_von(satz);
        ASSERT_TRUE(erste);
        const std::size_t letzte = *erste + (fall.ganz ? 40 : 2);
        EXPECT_EQ(l.titel(letzte), fall.ganz ? std::string(4 * 43, ' ') + "stufe" : "                    b");
        EXPECT_EQ(l.pfad(letzte).at(2), Teil::index(150));
        std::vector<std::size_t> rest;
        for (std::size_t i = 0; i < 300; ++i)
            if (i != 150) rest.push_back(i);
        EXPECT_EQ(wartend(), rest);
    }
}

// The rows of a deep document that waits to be built cost far less than its text: nothing waiting is built for
// them, and rows never shown keep nothing of their own.
TEST(Baum, ZeilenKostenWenig) {
    const std::string text = tiefes_xml(3000, 40);
    auto d = Dokument::lesen_als(std::string(text), Format::Xml, false);
    ASSERT_TRUE(d && d->wurzel);
    const std::size_t vorher = yamltest::belegt();
    const Baumliste l = Baumliste::sammeln(*d->wurzel, 0);
    const std::size_t nachher = yamltest::belegt();
    EXPECT_EQ(l.size(), 2 + 3000 * 41u);
    EXPECT_LT(nachher - std::min(nachher, vorher), text.size() / 20) << "Text " << text.size() << " B";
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
