// Tree texts of a large document that stand in its text as they read refer to that text instead of a copy;
// the text lives as long as any of them, wherever the node went, and a text with escapes is still decoded.
#include "lk-app/dokumente/textanker.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "yaml_hilfe.h"

using namespace yaml_baum;
using yamltest::belegt;
using yamltest::I;
using yamltest::S;

namespace {

const std::string LANG = "ein Wert, der nicht in den Knoten passt";

// One document per format, above the size from which texts refer to it: a long key "schluessel" with a
// plain value, a value with an escape (or entity, or folded lines), and filler entries.
struct Fall {
    Format format;
    std::string text;
    std::string entschluesselt;  // what the value with the escape reads as
};

std::vector<Fall> faelle() {
    std::vector<Fall> f;
    {
        std::string t = "{\"schluessel_lang\": \"" + LANG + "\", \"maskiert\": \"zeile eins\\nzeile \\u00e4\",\n \"fuell\": [";
        for (int i = 0; t.size() < 2 * Textanker::AB; ++i) t += (i ? ",\"eintrag " : "\"eintrag ") + std::to_string(i) + "\"";
        f.push_back({Format::Json, t + "]}\n", "zeile eins\nzeile \xC3\xA4"});
    }
    {
        std::string t = "schluessel_lang: " + LANG + "\nmaskiert: \"zeile eins\\nzeile \\xe4\"\nfuell:\n";
        for (int i = 0; t.size() < 2 * Textanker::AB; ++i) t += "  - eintrag " + std::to_string(i) + "\n";
        f.push_back({Format::Yaml, t, "zeile eins\nzeile \xC3\xA4"});
        std::string g = "schluessel_lang: '" + LANG + "'\nmaskiert: zeile eins\n  zeile zwei\nfuell:\n";
        for (int i = 0; g.size() < 2 * Textanker::AB; ++i) g += "  - 'eintrag " + std::to_string(i) + "'\n";
        f.push_back({Format::Yaml, g, "zeile eins zeile zwei"});
    }
    {
        std::string t = "<wurzel>\n<schluessel_lang>" + LANG + "</schluessel_lang>\n<maskiert a=\"attribut &amp; mehr\">zeile &lt;eins&gt;</maskiert>\n<fuell>\n";
        for (int i = 0; t.size() < 2 * Textanker::AB; ++i) t += "  <e lang=\"attributwert " + std::to_string(i) + "\">eintrag " + std::to_string(i) + "</e>\n";
        f.push_back({Format::Xml, t + "</fuell>\n</wurzel>\n", "zeile <eins>"});
    }
    return f;
}

const Knoten& inhalt(const Dokument& d) {
    return d.format == Format::Xml ? d.wurzel->eintraege[0].wert : *d.wurzel;
}

TEST(Textanker, KopieUeberlebtDasDokument) {
    const std::size_t plaetze = Textanker::belegt();
    for (const Fall& f : faelle()) {
        SCOPED_TRACE(f.text.substr(0, 60));
        std::optional<Knoten> kopie, genommen;
        {
            auto d = Dokument::lesen_als(f.text, f.format);
            ASSERT_TRUE(d && d->wurzel) << (d ? "" : d.error().meldung);
            const Knoten& k = inhalt(*d);
            const Eintrag* lang = k.eintrag("schluessel_lang");
            ASSERT_TRUE(lang);
            // Element names are shared per name instead.
            if (f.format != Format::Xml) EXPECT_TRUE(lang->schluessel.bezogen());
            EXPECT_TRUE(lang->wert.text.bezogen());
            EXPECT_EQ(lang->wert.text, LANG);
            const Eintrag* maskiert = k.eintrag("maskiert");
            ASSERT_TRUE(maskiert);
            const Knoten& wert = f.format == Format::Xml ? maskiert->wert.eintrag("#text")->wert : maskiert->wert;
            EXPECT_EQ(wert.text, f.entschluesselt);
            EXPECT_FALSE(wert.text.bezogen());
            EXPECT_EQ(Textanker::belegt(), plaetze + 1);
            kopie = k;
            genommen = std::move(const_cast<Knoten&>(k));
            // Dropped on another thread, as the form does.
            std::thread([weg = std::move(*d)]() mutable { weg = Dokument(); }).join();
        }
        for (const Knoten* k : {&*kopie, &*genommen}) {
            const Eintrag* lang = k->eintrag("schluessel_lang");
            ASSERT_TRUE(lang);
            EXPECT_EQ(lang->schluessel, "schluessel_lang");
            EXPECT_EQ(lang->wert.text, LANG);
            const Knoten* fuell = &k->eintrag("fuell")->wert;
            if (f.format == Format::Xml) fuell = &fuell->eintrag("e")->wert;
            ASSERT_EQ(fuell->art, Art::Liste);
            const Knoten& letztes = fuell->elemente.back();
            const std::string n = std::to_string(fuell->elemente.size() - 1);
            if (f.format == Format::Xml) {
                EXPECT_EQ(letztes.eintrag("#text")->wert.text, "eintrag " + n);
                EXPECT_EQ(letztes.eintrag("@lang")->wert.text, "attributwert " + n);
                EXPECT_TRUE(letztes.eintrag("@lang")->wert.text.bezogen());
            } else {
                EXPECT_EQ(letztes.text, "eintrag " + n);
                EXPECT_TRUE(letztes.text.bezogen());
            }
        }
        // The text is held until the last of them goes.
        EXPECT_EQ(Textanker::belegt(), plaetze + 1);
        kopie.reset();
        EXPECT_EQ(Textanker::belegt(), plaetze + 1);
        std::thread([&] { genommen.reset(); }).join();
        EXPECT_EQ(Textanker::belegt(), plaetze);
    }
}

// Attributes left for later are built from the text after the document moved, and after it is gone.
TEST(Textanker, AufgeschobeneListeNachDemUmzug) {
    const std::size_t plaetze = Textanker::belegt();
    std::string t = "<liste>\n";
    for (int i = 0; t.size() < 2 * Textanker::AB; ++i)
        t += "  <e nummer=\"" + std::to_string(i) + "\" name=\"der Eintrag mit der Nummer " + std::to_string(i) +
             "\" zeichen=\"&lt;&gt;\">x</e>\n";
    t += "</liste>\n";
    std::optional<Knoten> genommen;
    std::size_t n = 0;
    {
        auto gelesen = Dokument::lesen_als(t, Format::Xml);
        ASSERT_TRUE(gelesen && gelesen->wurzel);
        Dokument d = std::move(*gelesen);
        Knoten& liste = d.wurzel->eintraege[0].wert.eintraege[0].wert;
        ASSERT_EQ(liste.art, Art::Liste);
        n = liste.elemente.size();
        ASSERT_TRUE(liste.elemente[0].eintraege.aufgeschoben());
        ASSERT_TRUE(liste.elemente[n - 1].eintraege.aufgeschoben());
        // Built after the move.
        const Eintrag* name = liste.elemente[0].eintrag("@name");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->wert.text, "der Eintrag mit der Nummer 0");
        EXPECT_TRUE(name->wert.text.bezogen());
        EXPECT_EQ(liste.elemente[0].eintrag("@zeichen")->wert.text, "<>");
        genommen = std::move(liste);
        Dokument weg = std::move(d);
    }
    // Built after the document is gone, on another thread.
    std::string name, zeichen;
    std::thread([&] {
        const Knoten& letztes = genommen->elemente[n - 1];
        name = letztes.eintrag("@name")->wert.text.str();
        zeichen = letztes.eintrag("@zeichen")->wert.text.str();
    }).join();
    EXPECT_EQ(name, "der Eintrag mit der Nummer " + std::to_string(n - 1));
    EXPECT_EQ(zeichen, "<>");
    EXPECT_EQ(Textanker::belegt(), plaetze + 1);
    genommen.reset();
    EXPECT_EQ(Textanker::belegt(), plaetze);
}

// Several threads build the lists left for later and copy and drop nodes of one tree at once, the document
// dropped meanwhile: every text reads right, and the text goes with the last of them.
TEST(Textanker, VieleFaedenZugleich) {
    const std::size_t plaetze = Textanker::belegt();
    std::string t = "<liste>\n";
    for (int i = 0; t.size() < 4 * Textanker::AB; ++i)
        t += "  <e name=\"der Eintrag mit der Nummer " + std::to_string(i) + "\"><t>der Text mit der Nummer " +
             std::to_string(i) + "</t></e>\n";
    t += "</liste>\n";
    auto d = std::make_shared<Dokument>(*Dokument::lesen_als(t, Format::Xml));
    const Knoten& liste = d->wurzel->eintraege[0].wert.eintraege[0].wert;
    const std::size_t n = liste.elemente.size();
    std::vector<std::thread> faeden;
    std::vector<int> fehler(4, 0);
    for (int f = 0; f < 4; ++f)
        faeden.emplace_back([&, f, halter = d] {
            for (std::size_t i = static_cast<std::size_t>(f); i < n; i += 2) {
                const Knoten kopie = liste.elemente[i];
                const std::string nr = std::to_string(i);
                const Eintrag* name = kopie.eintrag("@name");
                const Eintrag* text = kopie.eintrag("t");
                if (!name || name->wert.text != "der Eintrag mit der Nummer " + nr || !text ||
                    text->wert.text != "der Text mit der Nummer " + nr)
                    ++fehler[static_cast<std::size_t>(f)];
            }
        });
    d.reset();
    for (auto& f : faeden) f.join();
    EXPECT_EQ(fehler, std::vector<int>(4, 0));
    EXPECT_EQ(Textanker::belegt(), plaetze);
}

// A flat document of long keys and values: the tree holds no copies of them, so it takes well under twice
// the text (copied, keys and values alone took about twice the text again).
TEST(Textanker, FlacherBaumOhneKopien) {
    std::string t = "{\n";
    for (int i = 0; t.size() < 4'000'000; ++i)
        t += (i ? ",\n  \"schluessel_" : "  \"schluessel_") + std::to_string(i) + "\": \"Wert Nummer " + std::to_string(i) + "\"";
    t += "\n}\n";
    auto text = std::make_shared<const std::string>(t);
    const std::size_t vorher = belegt();
    auto d = Dokument::lesen_als(text, Format::Json);
    ASSERT_TRUE(d && d->wurzel);
    const std::size_t baum = belegt() - vorher;
    EXPECT_LT(baum, 2 * t.size()) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
    EXPECT_EQ(d->wurzel->eintraege.back().wert.text, "Wert Nummer " + std::to_string(d->wurzel->eintraege.size() - 1));
}

// Small documents copy their texts, as before: no place is taken for them.
TEST(Textanker, KleinesDokumentKopiert) {
    const std::size_t plaetze = Textanker::belegt();
    auto d = Dokument::lesen_als("{\"schluessel_lang\": \"" + LANG + "\"}", Format::Json);
    ASSERT_TRUE(d && d->wurzel);
    EXPECT_FALSE(d->wurzel->eintraege[0].wert.text.bezogen());
    EXPECT_EQ(d->wurzel->eintraege[0].wert.text, LANG);
    EXPECT_EQ(Textanker::belegt(), plaetze);
}

// A text that does not read stays the caller's, and holds no place.
TEST(Textanker, FehlerGibtDenTextZurueck) {
    const std::size_t plaetze = Textanker::belegt();
    for (const Fall& f : faelle()) {
        std::string t = f.text + (f.format == Format::Xml ? "<zweite/>" : f.format == Format::Json ? "]" : "\t- x: [");
        const std::string vorher = t;
        auto d = Dokument::lesen_als(std::move(t), f.format);
        ASSERT_FALSE(d);
        EXPECT_EQ(t, vorher);
        EXPECT_EQ(Textanker::belegt(), plaetze);
    }
}

}  // namespace
