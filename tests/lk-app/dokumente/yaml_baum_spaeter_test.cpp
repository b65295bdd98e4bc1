// Block mappings of a YAML text left for later whole while it is read, and built on first use.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"
#include "yaml_hilfe.h"

namespace {

using namespace yaml_baum;
using yamltest::belegt;
using yamltest::I;
using yamltest::S;
using yamltest::abschnitte;
using yamltest::unterschied;



// The mappings of a tree still left for later with the sections their reader counted, without building any.
void aufgeschobene(const Knoten& k, std::vector<std::pair<const Knoten*, std::uint32_t>>& aus) {
    if (k.art == Art::Abbildung && k.eintraege.aufgeschoben()) {
        aus.emplace_back(&k, k.eintraege.abschnitte_spaeter().value_or(ABSCHNITTE_UNBEKANNT));
        return;
    }
    if (k.art == Art::Abbildung)
        for (const auto& e : k.eintraege) aufgeschobene(e.wert, aus);
    if (k.art == Art::Liste)
        for (const auto& e : k.elemente) aufgeschobene(e, aus);
}

std::expected<Dokument, yaml::Fehler> spaeter_lesen(const std::string& t) {
    return Dokument::lesen_als(std::string(t), Format::Yaml, false);
}

struct Fall {
    std::string text;
    Pfad pfad;          // a mapping that is left for later, or not
    bool aufgeschoben;  // whether it is
};

const std::vector<Fall>& faelle() {
    static const std::vector<Fall> f = {
        // Records in a list, with lists, nested records and flow collections inside.
        {"teile:\n"
         "  - name: erstes Teil mit Namen\n    wert: 12\n    unter:\n      a: 1\n      b: [1, 2, {c: 3}]\n"
         "      liste:\n        - x\n        - y: 1\n          z: zwei Wörter\n"
         "  - name: zweites Teil\n    flach: {x: 1, y: [2, 3],\n      z: 4}\n    leer: []\n",
         {S("teile"), I(0)}, true},
        // Records as values, an indentless list inside, empty values.
        {"eins:\n  name: der erste Eintrag hier\n  liste:\n  - a: 1\n    b: 2\n  - c\n  leer:\n  nichts: ~\n  leer2: ''\n"
         "zwei:\n  name: der zweite Eintrag\n  wert: 2\n  noch:\n",
         {S("eins")}, true},
        // Block scalars, also at the end of a record and of the text.
        {"- name: block\n  text: |\n    zeile eins\n    zeile zwei\n  gefaltet: >-\n    a\n    b\n\n"
         "- name: behalten mit Leerzeilen danach\n  text: |+\n    behalten und mehr\n\n\n"
         "- name: gefaltet am Ende des Textes\n  text: >\n    eins\n    zwei\n",
         {I(1)}, true},
        // Quoted keys and values, escapes, quoted scalars over several lines.
        {"daten:\n  - \"schlüssel\": \"wert mit \\\"quote\\\" und \\n Umbruch\"\n    'einfach': 'it''s here'\n"
         "    lang: \"eins\n      zwei\n      drei\"\n    frei: eins\n      zwei\n  - a: \"\"\n    b: ''\n    c: ein Wert der lang genug ist\n",
         {S("daten"), I(0)}, true},
        // Characters beyond ASCII, in keys, values and comments.
        {"größen:\n  äpfel: 12 Äpfel und Birnen\n  名前: 値です、長い値\n  emoji: \"😀 😃 😄\"\n  # Kommentar mit ü\n"
         "  weiter:\n    ß: straße\n    zz: Ω≈ç√∫\n",
         {S("größen")}, true},
        // Comments inside and between records, after a dash, and at odd indentation.
        {"liste:\n- # vor dem Satz\n  a: 1  # dahinter\n  # zwischen\n  b: zweiter Wert im Satz\n# zwischen den Sätzen\n"
         "- a: 3\n    # tiefer\n  b: noch ein langer Wert\n# ganz links\n  # eingerückt\n  c: 5\n",
         {S("liste"), I(0)}, true},
        // Lists of lists of records: dashes before the first key.
        {"- - a: 1\n    b: zwei und mehr Wörter, genug für einen Satz\n    c: drei\n  - -   d: 4\n        e: fünf und mehr Wörter\n",
         {I(0), I(0)}, true},
        // An anchor, an alias, a tag or a merge key: built at once.
        {"basis: &b\n  x: 1\n  y: zwei und mehr Wörter im Wert\nandere:\n  z: *b\n  w: noch ein Wert der lang ist\n",
         {S("andere")}, false},
        {"teil:\n  z: !!str 12\n  w: noch ein Wert der lang genug ist\n  v: drei\n", {S("teil")}, false},
        {"teil:\n  <<: {a: 1}\n  w: noch ein Wert der lang genug ist\n  v: drei\n", {S("teil")}, false},
        {"teil:\n  ? schluessel\n  : wert\n  w: noch ein Wert der lang genug ist\n", {S("teil")}, false},
        // Tabs and carriage returns: built at once.
        {"teil:\n  a: wert\tmit Tab und mehr Text im Wert\n  b: 2\n", {S("teil")}, false},
        {"teil:\r\n  a: wert mit CR LF und mehr Text\r\n  b: 2\r\n", {S("teil")}, false},
        // A short record is built at once.
        {"teil:\n  a: 1\n", {S("teil")}, false},
        // Without a final line break, and after a byte order mark.
        {"\xEF\xBB\xBFteil:\n  a: ein Wert mit genug Bytes darin\n  b: noch einer, damit es reicht\n  c: [1, 2]", {S("teil")}, true},
        // Several documents: only the first is in the tree.
        {"teil:\n  a: ein Wert mit genug Bytes darin\n  b: noch einer, damit es reicht\n...\n---\nx: 1\n", {S("teil")}, true},
        {"teil:\n  a: ein Wert mit genug Bytes darin\n  b: noch einer, damit es reicht\n---\nx: 1\n", {S("teil")}, true},
        // A directive: nothing is left for later.
        {"%YAML 1.2\n---\nteil:\n  a: ein Wert mit genug Bytes darin\n  b: noch einer, damit es reicht\n", {S("teil")}, false},
        // A quoted scalar that reads on at a smaller indentation.
        {"- l: ein Wert mit genug Bytes darin, über eine Zeile\n  a: \"eins\nzwei mit * Stern\"\n  b: 2\n- c: 1\n", {I(0)}, false},
        {"- l: ein Wert mit genug Bytes darin, über eine Zeile\n  a: \"eins\nzwei ohne Stern\"\n  b: 2\n- c: 1\n", {I(0)}, true},
        // Deep inside a record begun long before.
        {"a:\n  b:\n    c:\n      d:\n        e: ein Wert mit genug Bytes darin\n        f: |\n          Block\n        g: 7\n",
         {S("a")}, true},
    };
    return f;
}

// Read with records left for later, the tree is the one read at once, node by node, and each mapping left
// for later knew the sections below it.
TEST(YamlSpaeter, GleichDemGanzGelesenen) {
    for (const Fall& f : faelle()) {
        auto ganz = Dokument::lesen(f.text);
        auto d = spaeter_lesen(f.text);
        ASSERT_TRUE(ganz && d) << f.text << (d ? "" : d.error().meldung);
        ASSERT_TRUE(ganz->wurzel && d->wurzel) << f.text;
        std::vector<std::pair<const Knoten*, std::uint32_t>> offen;
        aufgeschobene(*d->wurzel, offen);
        const Knoten* k = d->knoten(f.pfad);
        ASSERT_TRUE(k) << f.text;
        EXPECT_EQ(k->eintraege.aufgeschoben(), f.aufgeschoben) << f.text;
        EXPECT_EQ(unterschied(*d->wurzel, *ganz->wurzel), "") << f.text;
        for (const auto& [o, n] : offen) EXPECT_EQ(n, abschnitte(*o)) << f.text;
        EXPECT_EQ(d->anker, ganz->anker) << f.text;
    }
}

// A record with an error inside is refused while reading, with the message and line of a read at once.
TEST(YamlSpaeter, FehlerImSatzBeimLesen) {
    std::string tief = "teil:\n  a: ein Wert mit genug Bytes darin\n  b:\n";
    for (int i = 0; i < 205; ++i) tief += std::string(4 + 2 * i, ' ') + "k:\n";
    tief += std::string(4 + 2 * 205, ' ') + "x: 1\n";
    const std::vector<std::string> texte = {
        "teil:\n  a: ein Wert mit genug Bytes darin\n  b: [1, 2\n  c: 3\n",
        "- a: ein Wert mit genug Bytes darin\n  b: 2\n   c: 3\n- d: 4\n",
        "- a: ein Wert mit genug Bytes darin\n  b: \"offen\n- d: 4\n",
        "teil:\n  a: ein Wert mit genug Bytes darin\n  b: 2\n c: 3\n",
        tief,
    };
    for (const std::string& t : texte) {
        const auto ganz = Dokument::lesen(t);
        const auto d = spaeter_lesen(t);
        ASSERT_FALSE(ganz) << t;
        ASSERT_FALSE(d) << t;
        EXPECT_EQ(d.error().meldung, ganz.error().meldung);
        EXPECT_EQ(d.error().zeile, ganz.error().zeile);
    }
}

// Records nested twelve levels, as many as fill `groesse` bytes.
std::string tiefe_saetze(std::size_t groesse) {
    std::string t = "teile:\n";
    for (int i = 0; t.size() < groesse; ++i) {
        for (int s = 1; s <= 12; ++s) {
            const std::string einzug(2 * (s - 1), ' ');
            t += fmt::format("{}{}stufe: {}\n{}  name: 'Teil {}.{}'  # Nr. {}\n", einzug, s == 1 ? "- " : "  ", s, einzug, i, s, s);
            if (s < 12) t += einzug + "  weiter:\n";
        }
    }
    return t;
}

// The same tree whoever builds the records first, several threads at once.
TEST(YamlSpaeter, VonVielenFaedenZugleich) {
    const std::string t = tiefe_saetze(300'000);
    auto ganz = Dokument::lesen(t);
    auto d = spaeter_lesen(t);
    ASSERT_TRUE(ganz && d && d->wurzel);
    const Knoten* liste = d->knoten({S("teile")});
    const Knoten* erwartet = ganz->knoten({S("teile")});
    ASSERT_TRUE(liste && erwartet && liste->elemente.size() > 100);
    const std::size_t n = liste->elemente.size();
    for (const Knoten& s : liste->elemente) ASSERT_TRUE(s.eintraege.aufgeschoben());
    const auto fehler = yamltest::von_vier_faeden(
        n, [&](std::size_t c) { return unterschied(liste->elemente[c], erwartet->elemente[c], fmt::format("/{}/", c)); });
    for (const auto& f : fehler) EXPECT_EQ(f, "");
}

// Edits of a tree whose records wait give the text the same edits give on a tree read at once; comments read
// the same.
TEST(YamlSpaeter, BearbeitenGibtDenselbenText) {
    const std::string t = tiefe_saetze(20'000) + "# Ende\n";
    const auto ganz = Dokument::lesen(t);
    ASSERT_TRUE(ganz);
    using Aenderung = std::function<std::optional<std::string>(const Dokument&)>;
    const Pfad tief = {S("teile"), I(3), S("weiter"), S("weiter"), S("name")};
    const std::vector<Aenderung> aenderungen = {
        [&](const Dokument& d) { return d.setzen(tief, "neuer Name"); },
        [&](const Dokument& d) { return d.setzen({S("teile"), I(5), S("weiter"), S("neu")}, "x"); },
        [&](const Dokument& d) { return d.entfernen({S("teile"), I(2), S("weiter")}); },
        [&](const Dokument& d) { return d.entfernen({S("teile"), I(4), S("name")}); },
        [&](const Dokument& d) { return d.anhaengen({S("teile")}, {"stufe: 1", "name: neu"}); },
        [&](const Dokument& d) { return d.glieder_ordnen({S("teile"), I(6)}, {2, 1, 0}); },
        [&](const Dokument& d) { return d.kommentar_anhaengen({S("teile"), I(7), S("weiter")}, "Notiz"); },
        [&](const Dokument& d) { return d.kommentar_ueber(d.zeile_von(d.knoten({S("teile"), I(2)})->start)); },
        // Comments are read from the lines, beside the nodes of a record built late.
        [&](const Dokument& d) { return d.kommentar_dahinter(*d.knoten({S("teile"), I(3), S("weiter"), S("name")})); },
    };
    for (std::size_t i = 0; i < aenderungen.size(); ++i) {
        auto d = spaeter_lesen(t);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->knoten({S("teile")})->elemente[3].eintraege.aufgeschoben());
        const auto erwartet = aenderungen[i](*ganz);
        ASSERT_TRUE(erwartet || i == 7) << i;
        if (i == 8) EXPECT_EQ(erwartet, "Nr. 2");
        EXPECT_EQ(aenderungen[i](*d), erwartet) << i;
    }
}

// Until they are used, records nested twelve levels take little more than their bytes' reference (read at
// once, every level takes its nodes and lists, several times the bytes); used, they are the tree read at
// once; dropped, the memory is back.
TEST(YamlSpaeter, TiefeSaetzeKostenWenigBisZumGebrauch) {
    const std::string t = tiefe_saetze(2'000'000);
    const auto ganz = Dokument::lesen(t);
    ASSERT_TRUE(ganz);
    const std::size_t vorher = belegt();
    {
        auto d = spaeter_lesen(t);
        ASSERT_TRUE(d && d->wurzel) << (d ? "" : d.error().meldung);
        const std::size_t baum = belegt() - vorher - t.size();
        // The line starts and the character table alone take a third of the bytes.
        EXPECT_LT(baum, t.size() / 2) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
        const Knoten* liste = d->knoten({S("teile")});
        ASSERT_TRUE(liste);
        EXPECT_EQ(liste->elemente.front().eintraege.abschnitte_spaeter(), 11u);
        EXPECT_EQ(unterschied(*d->wurzel, *ganz->wurzel), "");
        EXPECT_FALSE(liste->elemente.back().eintraege.aufgeschoben());
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

}  // namespace
