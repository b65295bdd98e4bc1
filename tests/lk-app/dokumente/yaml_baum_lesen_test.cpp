#include <gtest/gtest.h>

#include <sys/mman.h>

#include <fmt/format.h>

#include <random>
#include <thread>

#include "lk-app/dokumente/json_baum.h"
#include "lk-app/dokumente/xml_baum.h"
#include "lk-app/dokumente/yaml_intern.h"
#include "yaml_hilfe.h"

using namespace yaml_baum;
using namespace yamltest;

namespace {

TEST(YamlBaumLesen, LeererText) {
    auto d = lies("");
    EXPECT_FALSE(d.wurzel);
    EXPECT_EQ(d.zeilen, std::vector<Zeilenstart>{0});
    EXPECT_EQ(d.versatz, std::vector<std::size_t>{0});
    EXPECT_FALSE(lies("# nur ein Kommentar\n\n").wurzel);
    // A default document behaves like the empty text.
    Dokument leer;
    EXPECT_EQ(leer.setzen({S("a")}, "1"), "a: 1\n");
    EXPECT_FALSE(leer.entfernen({S("a")}));
}

TEST(YamlBaumLesen, EinfacheAbbildung) {
    auto d = lies("a: 1\n");
    EXPECT_EQ(d.zeilen, (std::vector<Zeilenstart>{0, 5}));
    ASSERT_TRUE(d.wurzel);
    ASSERT_EQ(d.wurzel->art, Art::Abbildung);
    ASSERT_EQ(d.wurzel->eintraege.size(), 1u);
    const auto& e = d.wurzel->eintraege[0];
    EXPECT_EQ(e.schluessel, "a");
    EXPECT_EQ(e.schluessel_start, 0u);
    EXPECT_EQ(e.schluessel_ende, 1u);
    EXPECT_EQ(e.wert.art, Art::Skalar);
    EXPECT_EQ(e.wert.text, "1");
    EXPECT_EQ(e.wert.start, 3u);
    EXPECT_EQ(e.wert.ende, 4u);
    EXPECT_EQ(d.format, Format::Yaml);
}

TEST(YamlBaumLesen, ZeichenStattBytes) {
    auto d = lies("\xC3\xA4: \xC3\xB6x\n");
    EXPECT_EQ(d.versatz, (std::vector<std::size_t>{0, 2, 3, 4, 6, 7, 8}));
    const auto* k = d.knoten({S("\xC3\xA4")});
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->start, 3u);
    EXPECT_EQ(k->ende, 5u);
}

TEST(YamlBaumLesen, CrlfUndBom) {
    auto d = lies("a: 1\r\nb: zwei\r\n");
    EXPECT_EQ(d.zeilen_text(0), "a: 1\r");
    const auto* b = d.knoten({S("b")});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->start, 9u);
    EXPECT_EQ(b->ende, 13u);

    // The byte order mark counts as one character of the text.
    auto m = lies("\xEF\xBB\xBF" "a: xy\n");
    const auto* a = m.knoten({S("a")});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->start, 4u);
    EXPECT_EQ(a->ende, 6u);
    EXPECT_EQ(m.wurzel->eintraege[0].schluessel_start, 1u);
}

TEST(YamlBaumLesen, MehrereUndAnker) {
    auto d = lies("a: 1\n---\nb: 2\n");
    EXPECT_TRUE(d.mehrere);
    EXPECT_TRUE(d.knoten({S("a")}));
    EXPECT_FALSE(d.knoten({S("b")}));

    auto a = lies("a: &x 1\nb: *x\n");
    EXPECT_TRUE(a.anker);
    const auto* b = a.knoten({S("b")});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->art, Art::Null);
    EXPECT_EQ(b->start, 11u);
    EXPECT_EQ(b->ende, 13u);
    EXPECT_FALSE(lies("a: 1\n").anker);
}

TEST(YamlBaumLesen, FlussUndStile) {
    auto d = lies("k: [1, 2]\ns: 'x'\nt: \"y\"\nb: |\n  zeile\n\n\nm: {a: 1}\n? [a, b]\n: x\n");
    const auto* k = d.knoten({S("k")});
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->art, Art::Liste);
    EXPECT_TRUE(k->fluss);
    EXPECT_EQ(k->start, 3u);
    EXPECT_EQ(k->ende, 9u);
    EXPECT_EQ(d.knoten({S("s")})->stil, Stil::Einfach);
    EXPECT_EQ(d.knoten({S("s")})->start, 13u);
    EXPECT_EQ(d.knoten({S("s")})->ende, 16u);
    EXPECT_EQ(d.knoten({S("t")})->stil, Stil::Doppelt);
    const auto* b = d.knoten({S("b")});
    EXPECT_EQ(b->stil, Stil::Block);
    EXPECT_EQ(b->text, "zeile\n");
    EXPECT_EQ(d.letzte_zeile(*b), 4u);
    EXPECT_TRUE(d.knoten({S("m")})->fluss);
    EXPECT_EQ(d.wurzel->eintraege.back().schluessel, "?");
    EXPECT_FALSE(d.wurzel->fluss);
}

TEST(YamlBaumLesen, IstNull) {
    auto d = lies("a:\nb: ~\nc: null\nd: Null\ne: NULL\nf: 'null'\ng: nULL\nh: &x 1\ni: *x\n");
    EXPECT_FALSE(d.knoten({S("i")})->ist_null());
    for (const char* k : {"a", "b", "c", "d", "e"}) EXPECT_TRUE(d.knoten({S(k)})->ist_null()) << k;
    for (const char* k : {"f", "g"}) EXPECT_FALSE(d.knoten({S(k)})->ist_null()) << k;
}

TEST(YamlBaumLesen, Pfade) {
    auto d = lies("a:\n  - x\n  - b: 2\n");
    EXPECT_EQ(d.knoten({S("a"), I(0)})->text, "x");
    EXPECT_EQ(d.knoten({S("a"), I(1), S("b")})->text, "2");
    EXPECT_EQ(d.knoten({S("a"), I(2)}), nullptr);
    EXPECT_EQ(d.knoten({S("a"), S("b")}), nullptr);
    EXPECT_EQ(d.knoten({I(0)}), nullptr);
    EXPECT_EQ(d.knoten({}), &*d.wurzel);
    EXPECT_EQ(S("a"), S("a"));
    EXPECT_NE(S("a"), S("b"));
    EXPECT_NE(S("0"), I(0));
}

TEST(YamlBaumLesen, DoppelteSchluesselErsterGilt) {
    auto d = lies("a: 1\na: 2\n");
    EXPECT_EQ(d.wurzel->eintraege.size(), 2u);
    EXPECT_EQ(d.knoten({S("a")})->text, "1");
}

TEST(YamlBaumLesen, StrichVor) {
    auto d = lies("l:\n  -\n    name: x\n  - name: y\n  - [1]\nf: [a, b]\n");
    const auto* l = d.knoten({S("l")});
    auto s0 = d.strich_vor(l->elemente[0]);
    ASSERT_TRUE(s0);
    EXPECT_EQ(d.spalte(*s0), 2u);
    EXPECT_EQ(d.zeile_von(*s0), 1u);
    auto s1 = d.strich_vor(l->elemente[1]);
    ASSERT_TRUE(s1);
    EXPECT_EQ(d.zeile_von(*s1), 3u);
    EXPECT_FALSE(d.strich_vor(d.knoten({S("f")})->elemente[1]));
    // Comments between the dash and its mapping are passed over.
    auto k = lies("l:\n  -  # zu a\n    # mehr\n    a: 1\n");
    auto s = k.strich_vor(k.knoten({S("l")})->elemente[0]);
    ASSERT_TRUE(s);
    EXPECT_EQ(k.spalte(*s), 2u);
    // The byte order mark takes no column.
    auto b = lies("\xEF\xBB\xBF" "a: 1\n");
    EXPECT_EQ(b.spalte(b.wurzel->eintraege[0].schluessel_start), 0u);
    EXPECT_EQ(b.zeilen_text(0), "a: 1");
}

TEST(YamlBaumLesen, Bereich) {
    auto d = lies("a:\n    x: 1\n\n    y: 2\n# c\nb: 3\nl:\n  - name: x\n    pfad: y\n");
    auto b = d.bereich({S("a")});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->einzug, 4u);
    EXPECT_EQ(b->erste, 1u);
    EXPECT_EQ(b->ende, 4u);  // the comment at the key's column ends it, the blank line does not
    auto w = d.bereich({});
    EXPECT_EQ(w->einzug, 0u);
    EXPECT_EQ(w->ende, d.zeilen.size());
    auto i = d.bereich({S("l"), I(0)});
    ASSERT_TRUE(i);
    EXPECT_EQ(i->einzug, 4u);
    EXPECT_EQ(i->erste, 7u);
    EXPECT_EQ(i->ende, d.zeilen.size());
    auto s = d.bereich({S("b")});
    EXPECT_EQ(s->einzug, 2u);
    EXPECT_FALSE(d.bereich({S("fehlt")}));
}

TEST(YamlBaumLesen, TiefeGrenze) {
    std::string ok = std::string(200, '[') + std::string(200, ']');
    auto d = Dokument::lesen(ok);
    ASSERT_TRUE(d) << d.error().meldung;
    EXPECT_TRUE(d->wurzel);
    std::string tief = std::string(201, '[') + std::string(201, ']');
    auto f = Dokument::lesen(tief);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().meldung, "Zeile 1: zu tief verschachtelt");
    // Far deeper nesting must not exhaust the stack either.
    auto sehr = Dokument::lesen(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_FALSE(sehr);
}

TEST(YamlBaumLesen, KaputtesUtf8) {
    auto f = Dokument::lesen("a: \xFF\n");
    ASSERT_FALSE(f);
    EXPECT_FALSE(f.error().meldung.empty());
}

TEST(YamlBaumLesen, FehlerUndAndereFormate) {
    auto f = Dokument::lesen("a: [1, 2\n");
    ASSERT_FALSE(f);
    EXPECT_TRUE(f.error().zeile);
    EXPECT_EQ(Dokument::lesen_als("{}", Format::Json)->format, Format::Json);
    // Any other value counts as XML.
    EXPECT_EQ(Dokument::lesen_als("<a/>", static_cast<Format>(7))->format, Format::Xml);
    EXPECT_TRUE(Dokument::lesen_als("a: 1", Format::Yaml));
}

// A text handed over is read as the same text seen through a view: same tree, lines and characters. JSON
// and XML keep the caller's buffer instead of copying it; a text that does not read stays with the caller.
TEST(YamlBaumLesen, UebergebenerTextWieGelesen) {
    struct Fall {
        Format format;
        std::string text;
    };
    const std::string lang(200, 'x');
    const std::vector<Fall> faelle = {
        {Format::Yaml, "\xEF\xBB\xBF" "a: 1\nb:\n  - Größe\n  - " + lang + "\n"},
        {Format::Json, "{\"a\": [1, \"Größe\"],\n \"b\": \"" + lang + "\"}\n"},
        {Format::Xml, "<?xml version=\"1.0\"?>\n<a x=\"Größe\">\n  <b>" + lang + "</b>\n  <b>2</b>\n</a>\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        const auto gesehen = Dokument::lesen_als(std::string_view(f.text), f.format);
        ASSERT_TRUE(gesehen && gesehen->wurzel);
        std::string t = f.text;
        const char* puffer = t.data();
        auto d = Dokument::lesen_als(std::move(t), f.format);
        ASSERT_TRUE(d && d->wurzel);
        EXPECT_EQ(d->text, f.text);
        EXPECT_EQ(d->format, f.format);
        EXPECT_EQ(d->text.data(), puffer);
        // A text handed over shared (a long text's store holds it) is the document's, not a copy of it.
        const auto geteilt = std::make_shared<const std::string>(f.text);
        const auto g = Dokument::lesen_als(geteilt, f.format);
        ASSERT_TRUE(g && g->wurzel);
        EXPECT_EQ(g->text.data(), geteilt->data());
        EXPECT_TRUE(gleich(*g->wurzel, *gesehen->wurzel));
        EXPECT_EQ(g->zeilen, gesehen->zeilen);
        EXPECT_EQ(Dokument(*g).text.data(), geteilt->data());
        EXPECT_TRUE(gleich(*d->wurzel, *gesehen->wurzel));
        EXPECT_EQ(d->zeilen, gesehen->zeilen);
        EXPECT_EQ(d->versatz.als_liste(), gesehen->versatz.als_liste());
        EXPECT_EQ(d->zeichen_zahl(), gesehen->zeichen_zahl());
        EXPECT_EQ(d->setzen(d->format == Format::Xml ? Pfad{S("a"), S("@x")} : Pfad{S("a"), I(0)}, "7"),
                  gesehen->setzen(d->format == Format::Xml ? Pfad{S("a"), S("@x")} : Pfad{S("a"), I(0)}, "7"));

        std::string kaputt = f.text + (f.format == Format::Yaml ? "c: [1, 2\n" : f.format == Format::Json ? "," : "<");
        const std::string kopie = kaputt;
        const auto fehler = Dokument::lesen_als(std::move(kaputt), f.format);
        ASSERT_FALSE(fehler);
        EXPECT_EQ(fehler.error().meldung, Dokument::lesen_als(std::string_view(kopie), f.format).error().meldung);
        EXPECT_EQ(kaputt, kopie);
    }
    // Any other value counts as XML here too.
    EXPECT_EQ(Dokument::lesen_als(std::string("<a/>"), static_cast<Format>(7))->format, Format::Xml);
}

// ---- comment lines ----

TEST(YamlKommentare, Zeilenarten) {
    struct Fall {
        const char* zeile;
        bool eintrag;
        bool frei;
    };
    for (const Fall& f : {Fall{"# port: 22", true, false}, Fall{"#port: 22", true, false},
                          Fall{"  # a.b-c_d:", true, false}, Fall{"#  port: 22", false, true},
                          Fall{"# Port: 22", false, true}, Fall{"# port:22", false, true},
                          Fall{"# see also: x", false, true}, Fall{"# Neu in 2.1", false, false},
                          Fall{"## Fehlte, Vorgabe gilt: 5", false, false}, Fall{"# \xC3\xBC" "ber: 1", true, false},
                          Fall{"# \xC3\x9C" "ber: 1", false, true}, Fall{"port: 22", false, false},
                          Fall{"# port: 22\r", true, false}})
        EXPECT_EQ(auskommentierter_eintrag(f.zeile).has_value(), f.eintrag) << f.zeile;
    auto e = auskommentierter_eintrag("# port: 22  ");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first, "port");
    EXPECT_EQ(e->second, "22");
    EXPECT_TRUE(freier_kommentar("#  port: 22"));
    EXPECT_FALSE(freier_kommentar("# Neu in 2.1"));
    EXPECT_FALSE(freier_kommentar("# Fehlte, Vorgabe gilt: 5"));
    EXPECT_FALSE(freier_kommentar("# port: 22"));
    EXPECT_TRUE(freier_kommentar("  # Hinweis: hier"));
}

TEST(YamlKommentare, Lesen) {
    auto d = lies("# Erste Zeile\n# zweite Zeile\n# alt: 1\na: 1\n\n# weg\n\nb: 2\nc:\n  port: 22  # Standard\n"
                  "  # port: 23\n  # timeout: 5\n    # tiefer: 1\n  # timeout: 6\nurl: 'a#b'\n");
    EXPECT_EQ(d.kommentar_ueber(3), "Erste Zeile zweite Zeile");
    EXPECT_FALSE(d.kommentar_ueber(7));
    auto a = d.auskommentierte({S("c")});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].schluessel, "timeout");
    EXPECT_EQ(a[0].wert, "5");
    EXPECT_EQ(a[0].zeile, 11u);
    EXPECT_EQ(d.kommentar_dahinter(*d.knoten({S("c"), S("port")})), "Standard");
    EXPECT_FALSE(d.kommentar_dahinter(*d.knoten({S("url")})));
    EXPECT_FALSE(d.kommentar_dahinter(*d.knoten({S("c")})));
    auto wurzel = d.auskommentierte({});
    ASSERT_EQ(wurzel.size(), 1u);
    EXPECT_EQ(wurzel[0].schluessel, "alt");
    EXPECT_EQ(wurzel[0].kommentar, "Erste Zeile zweite Zeile");
    EXPECT_TRUE(d.mit_kommentaren({S("c")}));
}

}  // namespace

namespace {

// Every edit of the tree on one document; each gives nothing or a text.
std::vector<std::optional<std::string>> alle_bearbeitungen(const Dokument& d, const Pfad& schluessel) {
    return {d.setzen(schluessel, "neu"),
            d.setzen({S("ganz_neu")}, "1"),
            d.block_setzen(schluessel, {"- x"}, "[]"),
            d.anhaengen({S("liste_neu")}, {"x"}),
            d.entfernen(schluessel),
            d.glieder_ordnen({}, {1, 0}),
            d.kommentar_anhaengen({}, "Notiz"),
            d.kommentar_einfuegen({}, {"k: 1"})};
}

}  // namespace

TEST(YamlBaumLesen, Utf16BytefolgeWirdNichtUmgedeutet) {
    // A UTF-16 byte order mark does not switch the reader to UTF-16: the text is UTF-8 or nothing.
    for (const std::string text : {std::string("\xFF\xFE" "a\0:\0 \0" "1\0\n\0", 12), std::string("\xFE\xFF\0a\0:\0 \0" "1\0\n", 12)}) {
        auto d = Dokument::lesen(text);
        EXPECT_FALSE(d) << (d && d->wurzel ? d->wurzel->eintraege.size() : 0);
        EXPECT_TRUE(yaml::pruefen(text));
    }
}

TEST(YamlBaumLesen, FremdeZeilenumbruecheSperrenBearbeitungen) {
    // The reader breaks lines at CR, NEL, LS and PS as well; the lines of the tree split at LF only, so a
    // line edit would cut through what the reader holds for two lines.
    for (const std::string bruch : {"\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        for (const std::string text : {"a: 1" + bruch + "b: 2\n", "b: 2\n# x" + bruch + "a: 1\n"}) {
            const Dokument d = lies(text);
            ASSERT_TRUE(d.knoten({S("a")})) << text;
            for (const auto& neu : alle_bearbeitungen(d, {S("a")})) EXPECT_FALSE(neu) << text << " => " << *neu;
        }
    }
    // CR LF stays one line break and does not block anything.
    EXPECT_TRUE(lies("a: 1\r\nb: 2\r\n").entfernen({S("a")}));
}

TEST(YamlBaumLesen, ExpliziteSchluesselSperrenBearbeitungen) {
    for (const std::string text : {"? a\n: 1\nb: 2\n", "b: 2\n? a\n:\n  - x\n", "b: {? a : 1}\na: 3\n"}) {
        const Dokument d = lies(text);
        ASSERT_TRUE(d.knoten({S("a")})) << text;
        for (const auto& neu : alle_bearbeitungen(d, {S("a")})) EXPECT_FALSE(neu) << text << " => " << *neu;
    }
    // A plain key that merely begins with "?" is an ordinary key.
    EXPECT_EQ(lies("?a: 1\nb: 2\n").entfernen({S("b")}), "?a: 1\n");
}

TEST(YamlBaumLesen, NurDasErsteDokument) {
    const Dokument d = lies("a: 1\nb: 2\n---\n# zu c\nc: 3\n");
    auto g = d.glieder({});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->size(), 2u);  // the comment of the second document is no member of the first
    EXPECT_EQ(d.glieder_ordnen({}, {1, 0}), "b: 2\na: 1\n---\n# zu c\nc: 3\n");
    EXPECT_EQ(d.kommentar_anhaengen({}, "x"), "a: 1\nb: 2\n# x\n---\n# zu c\nc: 3\n");
    // The second document never moves up into the first one's place.
    EXPECT_FALSE(lies("a: 1\n---\nb: 2\n").entfernen({S("a")}));
    EXPECT_FALSE(lies("a: 1\n...\n---\nb: 2\n").entfernen({S("a")}));
    EXPECT_EQ(lies("a: 1\nb: 2\n---\nc: 3\n").entfernen({S("a")}), "b: 2\n---\nc: 3\n");
    EXPECT_EQ(lies("a: 1\n...\n").setzen({S("b")}, "2"), "a: 1\nb: 2\n...\n");
}

namespace {

// Characters of UTF-8 text as plainly as they can be decoded: a valid sequence is one character, every
// other byte one U+FFFD.
std::vector<std::pair<std::size_t, char32_t>> zeichen_einfach(const std::string& t) {
    std::vector<std::pair<std::size_t, char32_t>> aus;
    for (std::size_t i = 0; i < t.size();) {
        const auto b = static_cast<unsigned char>(t[i]);
        const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool gut = n > 0 && i + n <= t.size();
        for (std::size_t k = 1; gut && k < n; ++k) {
            const auto f = static_cast<unsigned char>(t[i + k]);
            gut = (f & 0xC0) == 0x80;
            c = (c << 6) | (f & 0x3F);
        }
        const char32_t kleinstes[] = {0, 0, 0x80, 0x800, 0x10000};
        if (gut && n > 1) gut = c >= kleinstes[n] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        aus.emplace_back(i, gut ? c : U'\uFFFD');
        i += gut ? n : 1;
    }
    return aus;
}

TEST(Zeichentabelle, WieEinfachGezaehlt) {
    const std::string a63(63, 'a'), a64(64, 'b'), a65(65, 'c');
    std::vector<std::string> faelle = {
        "", "x", a63, a64, a65, a64 + a64, a64 + a64 + "\n",
        a63 + "\n" + a64 + "\n\n" + a65,
        a63 + "\xC3\xA4" + a65,                      // 2 bytes across a block border
        a63 + "\xF0\x9F\x98\x80" + a64 + "\xE2\x82\xAC",  // astral at the border, 3 bytes at the end
        std::string(62, 'x') + "\xF0\x9D\x94\x98\xF0\x9D\x94\x98" + a64,
        "\xEF\xBB\xBF" "a\r\nb\r\n",
        "\xFF" + a64 + "\xC3",                       // invalid byte, a cut sequence at the end
        a63 + "\xE2\x82" + "z" + a64,                // a cut sequence inside
        "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80" + a65,  // overlong, surrogate, beyond U+10FFFF
    };
    std::mt19937 z(64);
    const char* stuecke[] = {"a", "\n", "\xC3\xB6", "\xE2\x80\x93", "\xF0\x9F\x98\x80", "\xFF", " ", "\r\n"};
    for (int n = 0; n < 20; ++n) {
        std::string t;
        const std::size_t laenge = z() % 600;
        for (std::size_t i = 0; i < laenge; ++i) t += (z() % 4 == 0) ? stuecke[z() % 8] : "q";
        faelle.push_back(t);
    }
    // Long enough that the masks of its blocks beyond ASCII fill several pieces of the table.
    std::string lang;
    while (lang.size() < 400'000) lang += stuecke[z() % 8];
    faelle.push_back(lang);
    for (const std::string& t : faelle) {
        const auto soll = zeichen_einfach(t);
        const Raster r = raster(t);
        ASSERT_EQ(r.versatz.size(), soll.size() + 1) << t;
        std::vector<Zeilenstart> zeilen{0};
        for (std::size_t i = 0; i < soll.size(); ++i) {
            ASSERT_EQ(r.versatz[i], soll[i].first) << i << " in " << t;
            ASSERT_EQ(r.versatz.tabelle()->zeichen(t, i), soll[i].second) << i << " in " << t;
            if (soll[i].second == U'\n') zeilen.push_back(static_cast<Zeilenstart>(i + 1));
        }
        EXPECT_EQ(r.versatz[soll.size()], t.size());
        EXPECT_EQ(r.zeilen, zeilen) << t;
    }
}

// The quick measure of a character gives what the full rule gives, for every lead and second byte,
// third bytes around the continuation range, and texts cut after one, two or three bytes.
TEST(Zeichentabelle, SchnelleLaengeWieDieRegel) {
    std::size_t abweichend = 0;
    std::string erste;
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
            for (const unsigned c : {0x00u, 0x41u, 0x80u, 0xBFu, 0xC0u}) {
                const std::string t{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), 'x'};
                for (std::size_t n = 1; n <= 4; ++n) {
                    const std::string_view v(t.data(), n);
                    if (yaml::zeichen::laenge_schnell(v, 0) != yaml::zeichen::laenge(v, 0) && abweichend++ == 0)
                        erste = fmt::format("{:02X} {:02X} {:02X} (Länge {})", a, b, c, n);
                }
            }
    EXPECT_EQ(abweichend, 0u) << erste;
}

// The node's member list against std::vector, with strings (which do not survive being moved bytewise):
// seeded operations, including appending one of its own elements while it grows.
TEST(Reihe, WieEinVektor) {
    std::mt19937 z(8);
    for (int lauf = 0; lauf < 50; ++lauf) {
        Reihe<std::string> r;
        std::vector<std::string> v;
        for (int schritt = 0; schritt < 200; ++schritt) {
            const std::string neu = std::to_string(z()) + std::string(z() % 40, 'x');
            switch (z() % 9) {
            case 0:
            case 1: r.push_back(neu), v.push_back(neu); break;
            case 2:
                if (!v.empty()) {
                    const std::size_t i = z() % v.size();
                    r.push_back(r[i]), v.push_back(v[i]);
                }
                break;
            case 3: {
                const std::size_t i = v.empty() ? 0 : z() % (v.size() + 1);
                r.insert(r.begin() + i, neu), v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), neu);
                break;
            }
            case 4:
                if (!v.empty()) {
                    const std::size_t i = z() % v.size(), j = i + z() % (v.size() - i + 1);
                    const auto* nach = r.erase(r.begin() + i, r.begin() + j);
                    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(j));
                    EXPECT_EQ(nach, r.begin() + i);
                }
                break;
            case 5:
                if (!v.empty()) r.pop_back(), v.pop_back();
                break;
            case 6: {
                const std::size_t n = z() % 30;
                r.resize(n), v.resize(n);
                break;
            }
            case 7: {
                Reihe<std::string> kopie = r;
                r = std::move(kopie);
                break;
            }
            case 8:
                if (z() % 10 == 0) r.clear(), v.clear();
                break;
            }
            ASSERT_EQ(r.size(), v.size());
            ASSERT_TRUE(std::equal(r.begin(), r.end(), v.begin(), v.end())) << lauf << "/" << schritt;
            ASSERT_LE(r.size(), r.capacity());
        }
    }
    Reihe<std::string> a;
    a.reserve(3);
    EXPECT_EQ(a.capacity(), 3u);  // exactly what was asked for
    a = std::vector<std::string>{"eins", "zwei"};
    EXPECT_EQ(a, (Reihe<std::string>{"eins", "zwei"}));
    EXPECT_EQ(a.capacity(), 2u);
    Reihe<std::string> b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.back(), "zwei");
    b.erase(b.begin());
    EXPECT_EQ(b, Reihe<std::string>{"zwei"});
    EXPECT_EQ(sizeof(Knoten), 28u);
    EXPECT_EQ(sizeof(Eintrag), 44u);
}

// A node's entries and items share one place: each list sees only its own kind, copies and moves keep
// the kind, the list of the other kind reads as empty and stays so when it is cleared, moved from or
// swapped with an empty one; giving it members is refused and changes nothing.
TEST(Reihe, EintraegeUndGliederTeilenDenPlatz) {
    Knoten abb;
    abb.art = Art::Abbildung;
    abb.eintraege.emplace_back().schluessel = "a";
    abb.eintraege.back().wert.text = "ein langer Wert, der nicht in den Knoten passt";
    Knoten liste;
    liste.art = Art::Liste;
    for (int i = 0; i < 3; ++i) liste.elemente.emplace_back().text = std::to_string(i);
    liste.elemente[1] = abb;

    const auto pruefen = [](const Knoten& a, const Knoten& l) {
        ASSERT_EQ(a.eintraege.size(), 1u);
        EXPECT_TRUE(a.elemente.empty());
        EXPECT_EQ(a.elemente.begin(), a.elemente.end());
        EXPECT_EQ(a.eintraege[0].wert.text, "ein langer Wert, der nicht in den Knoten passt");
        ASSERT_EQ(l.elemente.size(), 3u);
        EXPECT_TRUE(l.eintraege.empty());
        EXPECT_EQ(l.elemente[2].text, "2");
        ASSERT_EQ(l.elemente[1].eintraege.size(), 1u);
        EXPECT_EQ(l.elemente[1].eintraege[0].schluessel, "a");
    };
    pruefen(abb, liste);
    Knoten a2 = abb, l2 = liste;
    pruefen(a2, l2);
    Knoten a3 = std::move(a2), l3 = std::move(l2);
    pruefen(a3, l3);
    EXPECT_TRUE(a2.eintraege.empty() && a2.elemente.empty() && l2.eintraege.empty() && l2.elemente.empty());
    a2 = l3;  // a node takes the other kind whole
    l2 = std::move(a3);
    pruefen(l2, a2);

    // The list of the other kind: empty, and it stays empty without touching the node's own members.
    l3.eintraege.clear();
    Reihe<Eintrag> weg = std::move(l3.eintraege);
    EXPECT_TRUE(weg.empty());
    Reihe<Eintrag> leer;
    l3.eintraege.swap(leer);
    l3.eintraege.shrink_to_fit();
    l3.eintraege = Reihe<Eintrag>();
    EXPECT_EQ(l3.elemente.size(), 3u);
    EXPECT_THROW(l3.eintraege.emplace_back(), std::logic_error);
    EXPECT_THROW(l3.eintraege.reserve(4), std::logic_error);
    EXPECT_THROW(l3.eintraege = abb.eintraege, std::logic_error);
    EXPECT_THROW(abb.elemente.push_back(Knoten{}), std::logic_error);
    EXPECT_THROW(abb.elemente.swap(l3.elemente), std::logic_error);
    pruefen(abb, l3);
    // Emptied, the place takes either kind again.
    l3.elemente.clear();
    l3.elemente.shrink_to_fit();
    l3.eintraege.emplace_back().schluessel = "b";
    EXPECT_EQ(l3.eintraege.size(), 1u);
    EXPECT_TRUE(l3.elemente.empty());
}

// Lists and texts placed in a reader's storage behave as the heap's: they outlive the storage, grow out
// of it, are copied, moved and freed anywhere, on any thread; once all are gone, so are its blocks.
TEST(Ablage, ObjekteLebenFuerSich) {
    const auto schluessel = [](int i, int j) { return fmt::format("schluessel {} {}", i, j); };
    const auto text = [](int i) { return std::string(i % 97 == 0 ? 20'000 : i % 40, static_cast<char>('a' + i % 26)); };
    const auto pruefen = [&](const std::vector<Reihe<Eintrag>>& listen, const std::vector<Knotentext>& texte, int schritt) {
        for (std::size_t i = 0; i < listen.size(); i += schritt) {
            const int n = static_cast<int>(i);
            ASSERT_EQ(listen[i].size(), static_cast<std::size_t>(1 + n % 9)) << i;
            for (int j = 0; j <= n % 9; ++j) {
                ASSERT_EQ(listen[i][j].schluessel, schluessel(n, j));
                ASSERT_EQ(listen[i][j].wert.text, text(n + j));
            }
            ASSERT_EQ(texte[i], text(n)) << i;
        }
    };
    const std::size_t vorher = belegt();
    {
        std::vector<Reihe<Eintrag>> listen(4000);
        std::vector<Knotentext> texte;
        {
            Ablage a;
            for (int i = 0; i < 4000; ++i) {
                listen[i].reserve(1 + i % 9, a);
                for (int j = 0; j <= i % 9; ++j) {
                    Eintrag& e = listen[i].emplace_back();
                    e.schluessel = Knotentext(schluessel(i, j), a);
                    e.wert.text = Knotentext(text(i + j), a);
                }
                EXPECT_EQ(listen[i].capacity(), listen[i].size());
                texte.emplace_back(text(i), a);
            }
        }
        pruefen(listen, texte, 1);
        const auto kopie = listen;
        const auto texte_kopie = texte;
        // One list grows out of the storage, others go on another thread.
        listen[3].emplace_back().schluessel = "neu";
        EXPECT_EQ(listen[3].size(), 5u);
        EXPECT_EQ(listen[3][3].schluessel, schluessel(3, 3));
        listen[3].pop_back();
        std::thread([&] {
            for (std::size_t i = 1; i < listen.size(); i += 2) listen[i] = Reihe<Eintrag>();
            for (std::size_t i = 1; i < texte.size(); i += 2) texte[i].clear();
        }).join();
        pruefen(listen, texte, 2);
        pruefen(kopie, texte_kopie, 1);
    }
    // Everything is gone: the blocks went back to the heap (a little room for what the heap keeps).
    EXPECT_LT(belegt(), vorher + (1 << 20));
}

// Positions are 32-bit: a text over 4 GiB is refused before anything of it is read. The text is address
// space that is reserved, never touched.
TEST(YamlBaumLesen, UeberVierGiBAbgelehnt) {
    const std::size_t n = GROESSE_GRENZE + 1;
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) GTEST_SKIP() << "4 GiB Adressraum nicht verfügbar";
    const std::string_view t(static_cast<const char*>(p), n);
    for (Format f : {Format::Yaml, Format::Json, Format::Xml}) {
        const auto d = Dokument::lesen_als(t, f);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().meldung, "Dokument zu groß (über 4 GiB)");
    }
    EXPECT_FALSE(Dokument::lesen(t));
    EXPECT_EQ(json_baum::lesen(t).error().meldung, "Dokument zu groß (über 4 GiB)");
    EXPECT_EQ(xml_baum::lesen(t).error().meldung, "Dokument zu groß (über 4 GiB)");
    ::munmap(p, n);
}

}  // namespace
