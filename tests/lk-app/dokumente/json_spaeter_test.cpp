// Objects of a JSON text left for later by the reader: read so, a tree reads exactly as one built at once
// (positions, texts, styles, kinds), from any thread, under edits and errors, and costs little until used.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "lk-app/dokumente/json_baum.h"
#include "yaml_hilfe.h"

using namespace yaml_baum;
using yamltest::belegt;
using yamltest::I;
using yamltest::S;
using yamltest::abschnitte;

namespace {

std::expected<Dokument, yaml::Fehler> spaet(const std::string& t) { return Dokument::lesen_als(std::string(t), Format::Json); }
std::expected<Dokument, yaml::Fehler> ganz(const std::string& t) {
    return Dokument::lesen_als(std::string(t), Format::Json, true);
}

std::string knoten_text(const Knoten& k) {
    return fmt::format("art {} stil {} fluss {} {}-{} „{}“{}", static_cast<int>(k.art), static_cast<int>(k.stil), k.fluss, k.start,
                       k.ende, k.text.view(), k.text.bezogen() ? " (bezogen)" : "");
}

// The first difference of two trees, node by node, whether texts refer to the source text included.
std::string unterschied(const Knoten& a, const Knoten& b, const std::string& pfad = "") {
    return yamltest::unterschied(a, b, pfad, true);
}


// Whether anything below a node still waits (without building it).
bool wartet_darunter(const Knoten& k) {
    if (k.art == Art::Abbildung && k.eintraege.aufgeschoben()) return true;
    for (const Knoten& e : k.elemente)
        if (wartet_darunter(e)) return true;
    if (k.art == Art::Abbildung)
        for (const Eintrag& e : k.eintraege)
            if (wartet_darunter(e.wert)) return true;
    return false;
}

// Walks a tree read with deferral beside the same tree built at once, without building what waits there:
// counts the objects that wait, and notes where one's node or count of sections differs, or where one is
// not below the root. Each one is then built: nothing inside it waits on its own.
void wartende(const Knoten& s, const Knoten& g, bool wurzel, std::size_t& anzahl, std::string& fehler, const std::string& pfad) {
    if (s.art != g.art) return;  // unterschied() names it
    if (s.art == Art::Abbildung && s.eintraege.aufgeschoben()) {
        ++anzahl;
        if (wurzel) fehler += pfad + ": die Wurzel wartet\n";
        if (s.start != g.start || s.ende != g.ende || s.fluss != g.fluss || !s.text.empty())
            fehler += pfad + ": " + knoten_text(s) + " statt " + knoten_text(g) + "\n";
        if (s.eintraege.abschnitte_spaeter() != abschnitte(g))
            fehler += fmt::format("{}: {} Abschnitte statt {}\n", pfad, s.eintraege.abschnitte_spaeter().value_or(0), abschnitte(g));
        (void)s.eintraege.size();
        for (const Eintrag& e : s.eintraege)
            if (wartet_darunter(e.wert)) fehler += pfad + "/" + e.schluessel.str() + ": wartet im Wartenden\n";
        return;
    }
    if (s.art == Art::Liste)
        for (std::size_t i = 0; i < std::min(s.elemente.size(), g.elemente.size()); ++i)
            wartende(s.elemente[i], g.elemente[i], false, anzahl, fehler, pfad + "/" + std::to_string(i));
    if (s.art == Art::Abbildung)
        for (std::size_t i = 0; i < std::min(s.eintraege.size(), g.eintraege.size()); ++i)
            wartende(s.eintraege[i].wert, g.eintraege[i].wert, false, anzahl, fehler, pfad + "/" + g.eintraege[i].schluessel.str());
}

// Records nested `stufen` levels, as in the benchmark's deep file.
std::string tief(int i, int stufen, int t = 1) {
    std::string innen = t < stufen ? ", \"weiter\": " + tief(i, stufen, t + 1) : "";
    return fmt::format("{{\"stufe\": {}, \"name\": \"Teil {}.{}\", \"an\": {}{}}}", t, i, t, (i + t) % 2 ? "true" : "false", innen);
}

std::string tiefe_saetze(std::size_t groesse, int stufen = 12) {
    std::string t = "[\n";
    for (int i = 0; t.size() < groesse; ++i) t += (i ? ",\n  " : "  ") + tief(i, stufen);
    return t + "\n]\n";
}

// A package record: lists, long texts with escapes, non-ASCII keys and values, numbers, an empty object.
std::string paket(int i) {
    return fmt::format(R"J({{
    "Package": "paket-{0}",
    "Größe": 1{0},
    "Beschreibung": "Ein Paket für Ölsäure 😀\nzweite Zeile \"zitiert\" \\ \u00e4\ud83d\ude00 {0}",
    "Depends": ["libc6 (>= 2.34)", "libfoo{0}", "pfad/ä/ö"],
    "Nummern": [-0, 1e5, 1.5E-3, -1.25e+10, 12345678901234567890, 0.0],
    "leer": {{}}, "nichts": [], "Schlüssel\t\u00fc": null /* }} ] " */,
    // Kommentar mit Ümlaut }}
    "tief": [[1, [2, [{{"a": [[]], "b": {{"c": {{}}}}}}]]]]
  }})J",
                       i);
}

std::string pakete(int n) {
    std::string t = "// Päckchen\n{\"pakete\": [\n  ";
    for (int i = 0; i < n; ++i) t += (i ? ",\n  " : "") + paket(i);
    return t + "\n], \"zahl\": " + std::to_string(n) + "}\n";
}

// A flat object of exactly `laenge` bytes.
std::string flach(std::size_t laenge) { return "{\"k\":\"" + std::string(laenge - 8, 'x') + "\"}"; }

// Random values: objects and arrays nested up to six deep, non-ASCII and escaped texts, numbers, comments.
std::string zufall(std::mt19937& z, int tiefe) {
    static const char* const worte[] = {"a", "Größe", "lang genug für einen Verweis ✓ 😀", "", "x\\ny\\t", "\\u00e4\\ud83d\\ude00",
                                        "{[}]"};
    const unsigned art = tiefe > 5 ? z() % 4 : z() % 7;
    switch (art) {
    case 0: return std::to_string(static_cast<int>(z() % 2000) - 1000);
    case 1: return z() % 2 ? "true" : "null";
    case 2: return std::string("\"") + worte[z() % 7] + "\"";
    case 3: return std::to_string(z() % 100) + ".5e1";
    case 4: {
        std::string t = "[";
        const unsigned n = z() % 6;
        for (unsigned i = 0; i < n; ++i) t += (i ? ", " : "") + zufall(z, tiefe + 1);
        return t + "]";
    }
    default: {
        std::string t = "{";
        const unsigned n = z() % 9;
        for (unsigned i = 0; i < n; ++i)
            t += (i ? (z() % 3 ? ",\n " : " /* ü */,\xE2\x80\x83// }\n\xC2\xA0") : "") + std::string("\"") + worte[z() % 7] +
                 std::to_string(i) + "\": " + zufall(z, tiefe + 1);
        return t + "}";
    }
    }
}

struct Fall {
    std::string name;
    std::string text;
    // Objects that wait after reading: IRGENDWIE for any number, JEDES for every member of the root.
    std::size_t wartend;
};

constexpr std::size_t IRGENDWIE = SIZE_MAX;
constexpr std::size_t JEDES = SIZE_MAX - 1;

std::vector<Fall> faelle() {
    std::vector<Fall> f;
    f.push_back({"tiefe Sätze", tiefe_saetze(20'000), JEDES});
    f.push_back({"Pakete", pakete(12), 12});
    // Bytes before the records that are several characters each: character index and byte offset differ.
    f.push_back({"nach Umlauten", "[\"äöü😀😀😀\", " + tief(1, 12) + ", {\"ä\": " + tief(2, 4) + "}]", 2});
    f.push_back({"leere und kleine", "[{}, {\"a\": {}}, {\"a\": []}, [{}], {\"a\": 1, \"b\": \"x\"}, [[{}]]]", 2});
    f.push_back({"an der Schwelle", "[" + flach(255) + ", " + flach(256) + ", " + flach(257) + ", [" + flach(300) + "]]", 3});
    f.push_back({"Wurzel wartet nie", flach(1000), 0});
    f.push_back({"Zahlen und Worte", "{\"a\": [-0, 1e5, 1.5E-3, true, false, null, \"\\\"\"], \"b\": {\"c\": [0.5, -1]}}", 1});
    // An object too large to wait whole holds objects that do.
    std::string gross = "[{\"alle\": [";
    for (int i = 0; gross.size() < 300'000; ++i) gross += (i ? ", " : "") + tief(i, 6);
    f.push_back({"zu groß zum Warten", gross + "], \"ende\": {\"x\": [1]}}]", IRGENDWIE});
    std::mt19937 z(4711);
    for (int i = 0; i < 60; ++i) f.push_back({"Zufall " + std::to_string(i), "[" + zufall(z, 0) + ", " + zufall(z, 0) + "]", IRGENDWIE});
    return f;
}

// Read with deferral, each text (as it is, and long enough that the tree refers into it) gives the tree read
// whole, node by node, and leaves the objects below the root for later that are worth it, each with its
// count of sections below it.
TEST(JsonSpaeter, WieGanzGelesen) {
    for (const Fall& fall : faelle()) {
        for (const bool lang : {false, true}) {
            const std::string t = lang ? fall.text + "\n// " + std::string(70'000, '.') + "\n" : fall.text;
            auto s = spaet(t);
            auto g = ganz(t);
            ASSERT_TRUE(s && g && s->wurzel && g->wurzel) << fall.name << (s ? "" : s.error().meldung);
            EXPECT_FALSE(wartet_darunter(*g->wurzel)) << fall.name;
            std::size_t anzahl = 0;
            std::string fehler;
            wartende(*s->wurzel, *g->wurzel, true, anzahl, fehler, "");
            EXPECT_EQ(fehler, "") << fall.name;
            if (fall.wartend == JEDES) {
                EXPECT_EQ(anzahl, g->wurzel->elemente.size()) << fall.name;
            } else if (fall.wartend != IRGENDWIE) {
                EXPECT_EQ(anzahl, fall.wartend) << fall.name;
            }
            EXPECT_EQ(unterschied(*s->wurzel, *g->wurzel), "") << fall.name << (lang ? " (lang)" : "");
        }
    }
    // The deep records wait one by one, and so do the records inside the object too large to wait.
    auto d = spaet(tiefe_saetze(20'000));
    ASSERT_TRUE(d && d->wurzel);
    EXPECT_GT(d->wurzel->elemente.size(), 20u);
    for (const Knoten& k : d->wurzel->elemente) EXPECT_TRUE(k.eintraege.aufgeschoben());
    for (const auto& fall : faelle()) {
        if (fall.name != "zu groß zum Warten") continue;
        auto d2 = spaet(fall.text);
        ASSERT_TRUE(d2 && d2->wurzel);
        const Knoten& alle = d2->wurzel->elemente[0];
        EXPECT_FALSE(alle.eintraege.aufgeschoben());
        for (const Knoten& k : alle.eintraege[0].wert.elemente) EXPECT_TRUE(k.eintraege.aufgeschoben());
        EXPECT_TRUE(alle.eintraege[1].wert.eintraege.aufgeschoben());
    }
}

// Threads that use the same records first at the same time all see them built once and whole, as read at once.
TEST(JsonSpaeter, VonVielenFaedenZugleich) {
    const std::string t = tiefe_saetze(300'000, 8);
    auto s = spaet(t);
    auto g = ganz(t);
    ASSERT_TRUE(s && g && s->wurzel && g->wurzel);
    const Knoten& liste = *s->wurzel;
    const Knoten& erwartet = *g->wurzel;
    const std::size_t n = liste.elemente.size();
    ASSERT_GT(n, 100u);
    const auto fehler = yamltest::von_vier_faeden(
        n, [&](std::size_t c) { return unterschied(liste.elemente[c], erwartet.elemente[c], "/" + std::to_string(c)); });
    for (const auto& f : fehler) EXPECT_EQ(f, "");
    // A record moved out and built after its document is gone, on another thread.
    auto s2 = spaet(t);
    ASSERT_TRUE(s2 && s2->wurzel);
    Knoten genommen = std::move(s2->wurzel->elemente[7]);
    ASSERT_TRUE(genommen.eintraege.aufgeschoben());
    *s2 = Dokument();
    std::string u;
    std::thread([&] { u = unterschied(genommen, erwartet.elemente[7]); }).join();
    EXPECT_EQ(u, "");
}

// The document's edits inside records that wait give the text they give on the tree read whole.
TEST(JsonSpaeter, BearbeitenWieGanz) {
    std::string t = "[\n";
    for (int i = 0; i < 200; ++i) t += (i ? ",\n  " : "  ") + paket(i);
    t += "\n]\n";
    ASSERT_GT(t.size(), Textanker::AB);
    using Bearbeitung = std::function<std::optional<std::string>(const Dokument&)>;
    using J = nlohmann::ordered_json;
    const std::vector<std::pair<std::string, Bearbeitung>> bearbeitungen = {
        {"wert_setzen", [](const Dokument& d) { return d.wert_setzen({I(5), S("Package")}, "neu"); }},
        {"wert_setzen neu", [](const Dokument& d) { return d.wert_setzen({I(5), S("leer"), S("x")}, J::parse("[1, {\"y\": 2}]")); }},
        {"setzen", [](const Dokument& d) { return d.setzen({I(6), S("Größe")}, "7"); }},
        {"setzen tief", [](const Dokument& d) { return d.setzen({I(6), S("tief"), I(0), I(1), I(1), I(0), S("b"), S("c"), S("z")}, "ä"); }},
        {"block_setzen", [](const Dokument& d) { return d.block_setzen({I(7), S("neu")}, {"- 1", "- ü"}, "[]"); }},
        {"anhaengen", [](const Dokument& d) { return d.anhaengen({I(8), S("Depends")}, {"libneu"}); }},
        {"anhaengen leer", [](const Dokument& d) { return d.anhaengen({I(8), S("nichts")}, {"name: a"}); }},
        {"entfernen", [](const Dokument& d) { return d.entfernen({I(9), S("Beschreibung")}); }},
        {"entfernen Satz", [](const Dokument& d) { return d.entfernen({I(9)}); }},
        {"glieder_ordnen", [](const Dokument& d) -> std::optional<std::string> {
             auto g = d.glieder({I(10)});
             if (!g) return std::nullopt;
             std::vector<std::size_t> rueckwaerts;
             for (std::size_t i = g->size(); i > 0; --i) rueckwaerts.push_back(i - 1);
             return d.glieder_ordnen({I(10)}, rueckwaerts);
         }},
        {"liste_ordnen", [](const Dokument& d) { return d.liste_ordnen({I(10), S("Depends")}, {2, 0, 1}); }},
        {"json_anhaengen", [](const Dokument& d) { return d.json_anhaengen({I(11), S("Nummern")}, {"5"}); }},
        {"glieder", [](const Dokument& d) -> std::optional<std::string> {
             auto g = d.glieder({I(12)});
             if (!g) return std::nullopt;
             std::string s;
             for (const Glied& x : *g) s += fmt::format("{} {} {}-{};", x.text, x.index, x.von, x.bis);
             return s;
         }},
        {"wert_spleiss", [](const Dokument& d) -> std::optional<std::string> {
             auto sp = d.wert_spleiss({I(13), S("Package")}, "x y");
             if (!sp) return std::nullopt;
             return fmt::format("{}-{} {} {}", sp->von, sp->bis, sp->neu, knoten_text(sp->knoten));
         }},
        {"bereich", [](const Dokument& d) -> std::optional<std::string> {
             auto b = d.bereich({I(14), S("tief")});
             if (!b) return std::nullopt;
             return fmt::format("{} {} {}", b->einzug, b->erste, b->ende);
         }},
    };
    auto g = ganz(t);
    ASSERT_TRUE(g && g->wurzel);
    for (const auto& [name, bearbeite] : bearbeitungen) {
        auto s = spaet(t);
        ASSERT_TRUE(s && s->wurzel);
        for (const Knoten& k : s->wurzel->elemente) ASSERT_TRUE(k.eintraege.aufgeschoben()) << name;
        const auto neu = bearbeite(*s);
        const auto erwartet = bearbeite(*g);
        ASSERT_TRUE(erwartet) << name;
        EXPECT_EQ(neu, erwartet) << name;
    }
}

// Records that wait are compared by their bytes: an edit's check builds only what the edit touched, and the
// content comparison of two trees builds nothing where their records stand in both as the same bytes.
TEST(JsonSpaeter, VergleichBautNichts) {
    std::string saetze;
    for (int i = 0; i < 200; ++i) saetze += (i ? ",\n  " : "  ") + paket(i);
    const std::string t = "[\n" + saetze + "\n]\n";
    auto s = spaet(t);
    auto g = ganz(t);
    ASSERT_TRUE(s && g && s->wurzel && g->wurzel);
    const auto neu = s->setzen({I(5), S("Package")}, "neu");
    ASSERT_TRUE(neu);
    EXPECT_EQ(neu, g->setzen({I(5), S("Package")}, "neu"));
    for (std::size_t i = 0; i < s->wurzel->elemente.size(); ++i)
        if (i != 5) EXPECT_TRUE(s->wurzel->elemente[i].eintraege.aufgeschoben()) << i;

    // The same records elsewhere (after a comment and at other lines): equal, nothing built; one record
    // changed: not equal; a record built on one side is compared as built.
    auto verschoben = spaet("// Ä\n\n[\n" + saetze + "\n]\n");
    auto a = spaet(t);
    ASSERT_TRUE(verschoben && a);
    EXPECT_TRUE(gleich(*a->wurzel, *verschoben->wurzel));
    for (const Knoten& k : a->wurzel->elemente) EXPECT_TRUE(k.eintraege.aufgeschoben());
    for (const Knoten& k : verschoben->wurzel->elemente) EXPECT_TRUE(k.eintraege.aufgeschoben());
    EXPECT_TRUE(a->wurzel->elemente[3].eintraege.gleich_wartend(verschoben->wurzel->elemente[3].eintraege));
    EXPECT_FALSE(a->wurzel->elemente[3].eintraege.gleich_wartend(verschoben->wurzel->elemente[4].eintraege));
    EXPECT_EQ(a->wurzel->elemente[7].eintraege.size(), 9u);
    EXPECT_FALSE(a->wurzel->elemente[7].eintraege.gleich_wartend(verschoben->wurzel->elemente[7].eintraege));
    EXPECT_TRUE(gleich(*a->wurzel, *verschoben->wurzel));
    std::string anders = t;
    anders.replace(anders.rfind("libfoo"), 6, "libbar");
    auto b = spaet(anders);
    ASSERT_TRUE(b);
    EXPECT_FALSE(gleich(*a->wurzel, *b->wurzel));
    EXPECT_FALSE(gleich(*g->wurzel, *b->wurzel));
    EXPECT_TRUE(gleich(*g->wurzel, *a->wurzel));
}

// A fault inside a record that would wait is found while reading, with the message and line of a read
// of everything; mended, the record waits.
TEST(JsonSpaeter, FehlerImWartenden) {
    const std::string gut = paket(0);
    struct Fehlerfall {
        std::string statt;  // in place of the second record's "Größe" value, on line 14
        std::string meldung;
    };
    const std::vector<Fehlerfall> tabelle = {
        {"\"a\\qb\"", "Zeile 14: ungültige Zeichenkette (unbekanntes Escape „\\q“)"},
        {"\"a\tb\"", "Zeile 14: ungültige Zeichenkette (Steuerzeichen U+0009 ohne Escape)"},
        {"\"a\xFF\"", "Zeile 14: ungültige Zeichenkette (kein gültiges UTF-8)"},
        {"\"\\ud800\"", "Zeile 14: ungültige Zeichenkette (einzelnes Surrogat \\ud800)"},
        {"\"offen,\n", "Zeile 14: Zeichenkette ohne Ende"},
        {"01", "Zeile 14: unbekannter Wert „01“"},
        {"tru", "Zeile 14: unbekannter Wert „tru“"},
        {"1e400", "Zeile 14: unbekannter Wert „1e400“"},
        {"[1 2]", "Zeile 14: „,“ oder „]“ erwartet"},
        {"[1,]", "Zeile 14: unerwartetes Zeichen „]“"},
        {"{\"a\" 1}", "Zeile 14: „:“ erwartet"},
        {"{\"a\": 1,}", "Zeile 14: Schlüssel in Anführungszeichen erwartet"},
        {"'x'", "Zeile 14: unerwartetes Zeichen „'“"},
        {"\xC3\xA4", "Zeile 14: unerwartetes Zeichen „\xC3\xA4“"},
        {std::string(200, '[') + std::string(200, ']'), "Zeile 14: zu tief verschachtelt"},
        {"1 \"x\": 2", "Zeile 14: „,“ oder „}“ erwartet"},
    };
    const auto mit = [&](const std::string& wert) {
        std::string satz = gut;
        const std::string alt = "\"Größe\": 10,";
        satz.replace(satz.find(alt), alt.size(), "\"Größe\": " + wert + ",");
        return "[\n  " + gut + ",\n  " + satz + "\n]\n";
    };
    for (const auto& f : tabelle) {
        for (const bool lang : {false, true}) {
            const std::string t = mit(f.statt) + (lang ? "// " + std::string(70'000, '.') + "\n" : "");
            auto s = spaet(t);
            auto g = ganz(t);
            ASSERT_FALSE(s) << f.statt;
            ASSERT_FALSE(g) << f.statt;
            EXPECT_EQ(s.error().meldung, f.meldung) << f.statt;
            EXPECT_EQ(s.error().meldung, g.error().meldung) << f.statt;
            EXPECT_EQ(s.error().zeile, g.error().zeile) << f.statt;
        }
    }
    // The same records mended read, the second one waiting; so does one at the depth limit.
    for (const std::string& wert : {std::string("1"), std::string(199, '[') + std::string(199, ']')}) {
        auto s = spaet(mit(wert));
        ASSERT_TRUE(s && s->wurzel) << (s ? "" : s.error().meldung);
        EXPECT_TRUE(s->wurzel->elemente[1].eintraege.aufgeschoben());
        auto g = ganz(mit(wert));
        ASSERT_TRUE(g && g->wurzel);
        EXPECT_EQ(unterschied(*s->wurzel, *g->wurzel), "");
    }
    // A text that ends inside a record, or in a comment there.
    for (const std::string& t : {"[\n" + gut + ",\n" + gut.substr(0, 200), "[\n" + gut + ",\n{\"a\": 1 /* offen\n}]"}) {
        auto s = spaet(t);
        auto g = ganz(t);
        ASSERT_FALSE(s || g);
        EXPECT_EQ(s.error().meldung, g.error().meldung);
    }
}

// Until used, a text of deep records takes little more memory than its bytes (built, every level takes its
// nodes and lists, several times its bytes); used, every level is there; dropped, the memory is back.
TEST(JsonSpaeter, TiefeSaetzeKostenWenigBisZumGebrauch) {
    const std::string t = tiefe_saetze(2'000'000);
    const std::size_t vorher = belegt();
    {
        auto d = spaet(t);
        ASSERT_TRUE(d && d->wurzel) << (d ? "" : d.error().meldung);
        const std::size_t baum = belegt() - vorher - t.size();
        EXPECT_LT(baum, t.size() / 4) << "Baum " << baum << " Bytes für " << t.size() << " Bytes Text";
        std::size_t i = 0;
        for (const Knoten& satz : d->wurzel->elemente) {
            ASSERT_TRUE(satz.eintraege.aufgeschoben());
            const Knoten* k = &satz;
            for (int stufe = 1; stufe <= 12; ++stufe) {
                ASSERT_EQ(k->eintraege.size(), stufe < 12 ? 4u : 3u) << "Satz " << i << " Stufe " << stufe;
                ASSERT_EQ(k->eintraege[1].wert.text, fmt::format("Teil {}.{}", i, stufe));
                if (stufe < 12) k = &k->eintraege[3].wert;
            }
            ++i;
        }
        EXPECT_FALSE(d->wurzel->elemente.back().eintraege.aufgeschoben());
    }
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

}  // namespace
