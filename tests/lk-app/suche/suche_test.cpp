#include "lk-app/suche/suche.h"
#include "lk-app/suche/suche_inhalt.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "gemeinsam/testordner.h"
#include "gemeinsam/zeitfaktor.h"
#include "lk-ops/archivbau.h"

namespace fs = std::filesystem;

namespace {

// A time zone whose clocks jump forward at midnight (00:00 does not exist on 8.10.2023) and fall back at 01:00
// (00:00–01:00 happens twice on 10.3.2024), so both rules of the start of a day are exercised.
class ZeitzoneMitSprung {
public:
    ZeitzoneMitSprung() {
        const char* alt = std::getenv("TZ");
        alt_ = alt ? std::optional<std::string>(alt) : std::nullopt;
        ::setenv("TZ", "AAA3BBB,M10.2.0/0,M3.2.0/1", 1);
        ::tzset();
    }
    ~ZeitzoneMitSprung() {
        if (alt_) ::setenv("TZ", alt_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> alt_;
};

std::int64_t utc(int y, int m, int d, int h = 0, int min = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = min;
    return ::timegm(&tm);
}

suche::Kriterien mit_muster(std::string muster) {
    suche::Kriterien k;
    k.ordner = {"/"};
    k.muster = std::move(muster);
    return k;
}

// One entry tested against a pattern the way the walk tests it.
bool findet(const std::string& muster, const std::string& name, bool ordner = false) {
    const auto k = mit_muster(muster);
    auto v = suche::vorbereiten(k);
    EXPECT_TRUE(v) << muster;
    if (!v) return false;
    suche::Pruefer p;
    return suche::passt(k, *v, p, name, ordner, 10, suche::Zeit{1000, 0});
}

}  // namespace

TEST(DateisucheMuster, TabelleDerNamensmuster) {
    struct Fall {
        std::string muster, name;
        bool ja;
    };
    const std::vector<Fall> faelle = {
        {"", "alles.txt", true},
        {" ; ;", "alles.txt", true},
        {"bericht", "Monatsbericht.pdf", true},
        {"bericht", "BERICHT.txt", true},
        {"*.rs", "main.RS", true},
        {"*.rs", "main.rs.bak", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"*.rs; !*test*", "main.rs", true},
        {"*.rs; !*test*", "main_test.rs", false},
        {"*.rs; !*test*", "notes.txt", false},
        {"!*.log", "a.txt", true},
        {"!*.log", "a.log", false},
        {"foto&2024", "2024-foto.jpg", true},
        {"foto&2024", "Foto_2024", true},
        {"foto&2024", "foto-2023", false},
        {"{^IMG_\\d{4}\\.jpe?g$}", "img_2024.JPG", true},
        {"{^IMG_\\d{4}\\.jpe?g$}", "IMG_24.jpg", false},
        {"{a;b}", "xa;by", true},
        {"{a;b}", "a", false},
        {"{a&b}", "a&b", true},
        {"{abc", "x{abcy", true},
        {"{abc", "abc", false},
        {"{}", "egal", true},
        {"!", "egal", true},
        {"a;;b", "b", true},
        {"a;;b", "c", false},
        {"{(a+)+$}", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
        {"*.H", "x.h", true},
        {"*a?c*", "xAbCx", true},
        {"*ä*", "HÄUSER", true},
        {"*ß*", "STRASSE", false},
        {"*.h", "\xff.H", true},  // not UTF-8: tested as its text
        {"{a;b*", "bxy", true},     // a ";" inside an open brace still parts the mask
        {"{a;b*", "{a", true},
        {"{a;b*", "{a;bz", false},
    };
    for (const auto& f : faelle) EXPECT_EQ(findet(f.muster, f.name), f.ja) << f.muster << " / " << f.name;
}

TEST(DateisucheMuster, TeilenKenntKlammernUndSchraegstriche) {
    EXPECT_EQ(suche::teilen_an("a; {x;y} ;b", U';'), (std::vector<std::string>{"a", "{x;y}", "b"}));
    EXPECT_EQ(suche::teilen_an("{a\\};b};c", U';'), (std::vector<std::string>{"{a\\};b}", "c"}));
    EXPECT_EQ(suche::teilen_an("a\\;b", U';'), (std::vector<std::string>{"a\\", "b"}));
    EXPECT_EQ(suche::teilen_an("\u00a0a\u3000; ;", U';'), (std::vector<std::string>{"a"}));
    EXPECT_EQ(suche::teilen_an("}a;b", U';'), (std::vector<std::string>{"}a", "b"}));
}

TEST(DateisucheMeldungen, TabelleDerFehler) {
    lktest::TestOrdner t;
    const auto datei = t.datei("datei.txt", "x");
    struct Fall {
        std::function<void(suche::Kriterien&)> setzen;
        std::string meldung;  // prefix of the message
    };
    const std::vector<Fall> faelle = {
        {[](suche::Kriterien& k) { k.ordner.clear(); }, "Kein Ordner zum Suchen angegeben"},
        {[&](suche::Kriterien& k) { k.ordner.push_back(datei.string()); },
         "Ordner nicht gefunden: " + datei.string()},
        {[](suche::Kriterien& k) { k.groesse_ab = 200, k.groesse_bis = 100; }, "Größe: „ab“ ist größer als „bis“"},
        {[](suche::Kriterien& k) { k.geaendert_ab = suche::Zeit{5, 0}, k.geaendert_bis = suche::Zeit{5, 0}; },
         "Geändert: „ab“ liegt nach „bis“"},
        {[](suche::Kriterien& k) { k.muster = "a; {[}"; }, "Suche: Ausdruck {[} ungültig: "},
        {[](suche::Kriterien& k) { k.inhalt = suche::Inhalt{}; }, "Inhalt: kein Text angegeben"},
        {[](suche::Kriterien& k) { k.inhalt = suche::Inhalt{"(", false, false, true}; }, "Inhalt: Ausdruck ungültig: "},
    };
    for (const auto& f : faelle) {
        suche::Kriterien k;
        k.ordner = {t.pfad().string()};
        f.setzen(k);
        const auto v = suche::vorbereiten(k);
        ASSERT_FALSE(v) << f.meldung;
        EXPECT_TRUE(v.error().starts_with(f.meldung)) << v.error();
        if (f.meldung.ends_with(": ")) {
            EXPECT_GT(v.error().size(), f.meldung.size()) << v.error();
        } else {
            EXPECT_EQ(v.error(), f.meldung);
        }
    }
    // Equal size bounds are accepted; a text of one blank is searched for.
    suche::Kriterien k;
    k.ordner = {t.pfad().string()};
    k.groesse_ab = k.groesse_bis = 100;
    k.inhalt = suche::Inhalt{" "};
    EXPECT_TRUE(suche::vorbereiten(k));
}

TEST(DateisucheFelder, GroessenUndDaten) {
    struct G {
        std::string text;
        int einheit;
        std::optional<std::uint64_t> wert;
        std::string fehler;
    };
    const std::vector<G> groessen = {
        {"1,5", 1, 1500, ""},           {"1.000", 0, 1, ""},  {"2,5", 0, 3, ""},
        {"-1", 0, {}, "Größe „-1“ ist keine Zahl"}, {" abc ", 0, {}, "Größe „abc“ ist keine Zahl"},
        {"1e30", 3, 18446744073709551615ull, ""},   {"inf", 0, 18446744073709551615ull, ""},
        {"nan", 0, {}, "Größe „nan“ ist keine Zahl"}, {"0x10", 0, {}, "Größe „0x10“ ist keine Zahl"},
        {"", 2, std::nullopt, ""},      {"100", 9, 100'000'000'000ull, ""}, {"0,5", 0, 1, ""},
    };
    for (const auto& g : groessen) {
        const auto r = suche::groesse(g.text, g.einheit);
        if (!g.fehler.empty()) {
            ASSERT_FALSE(r) << g.text;
            EXPECT_EQ(r.error(), g.fehler);
        } else {
            ASSERT_TRUE(r) << g.text;
            EXPECT_EQ(*r, g.wert) << g.text;
        }
    }
    struct D {
        std::string text;
        std::optional<suche::Datum> datum;
        bool fehler;
    };
    const std::vector<D> daten = {
        {"1.2.24", suche::Datum{2024, 2, 1}, false},     {"01.02.2024 ", suche::Datum{2024, 2, 1}, false},
        {"29.2.2024", suche::Datum{2024, 2, 29}, false}, {"+1.+2.-5", suche::Datum{1995, 2, 1}, false},
        {"–", std::nullopt, false},                      {"", std::nullopt, false},
        {"31.02.2024", {}, true},                        {"1.2", {}, true},
        {"1. 2.2024", {}, true},                         {"1.2.2024.", {}, true},
        {"32.1.2024", {}, true},                         {"1.13.2024", {}, true},
        {"29.2.2023", {}, true},                         {"1.1.99999999999", {}, true},
    };
    for (const auto& d : daten) {
        const auto r = suche::datum(d.text);
        if (d.fehler) {
            ASSERT_FALSE(r) << d.text;
            EXPECT_EQ(r.error(), "Datum „" + std::string(d.text) + "“ nicht lesbar (TT.MM.JJJJ)");
        } else {
            ASSERT_TRUE(r) << d.text;
            EXPECT_EQ(*r, d.datum) << d.text;
        }
    }
    EXPECT_EQ(suche::datum_text(suche::Datum{2025, 3, 5}), "05.03.2025");
    EXPECT_EQ(suche::folgetag(suche::Datum{2024, 12, 31}), (suche::Datum{2025, 1, 1}));
    EXPECT_EQ(suche::folgetag(suche::Datum{2024, 2, 28}), (suche::Datum{2024, 2, 29}));
}

TEST(DateisucheFelder, TagesbeginnUeberDenUhrsprung) {
    ZeitzoneMitSprung tz;
    // An ordinary day: midnight at UTC+3 hours (standard time UTC−3).
    EXPECT_EQ(suche::tagesbeginn({2023, 6, 1})->sekunden, utc(2023, 6, 1, 3));
    // 8.10.2023: at 00:00 the clock jumps to 01:00; the day begins at that instant (03:00 UTC) instead of the
    // search losing its bound.
    EXPECT_EQ(suche::tagesbeginn({2023, 10, 8})->sekunden, utc(2023, 10, 8, 3));
    EXPECT_EQ(suche::lokales_datum(utc(2023, 10, 8, 3)), (suche::Datum{2023, 10, 8}));
    EXPECT_EQ(suche::lokales_datum(utc(2023, 10, 8, 3) - 1), (suche::Datum{2023, 10, 7}));
    // 10.3.2024: 00:00 happens twice (at 02:00 UTC in summer time and 03:00 UTC after falling back): the earlier.
    EXPECT_EQ(suche::tagesbeginn({2024, 3, 10})->sekunden, utc(2024, 3, 10, 2));

    // "ab" and "bis" on the skipped day find exactly that local day.
    lktest::TestOrdner t;
    const auto frueh = t.datei("frueh.txt"), drin = t.datei("drin.txt"), spaet = t.datei("spaet.txt");
    const auto zeit_setzen = [](const fs::path& p, std::int64_t s) {
        const struct timespec z[2] = {{s, 0}, {s, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), z, 0), 0);
    };
    zeit_setzen(frueh, utc(2023, 10, 8, 3) - 1);
    zeit_setzen(drin, utc(2023, 10, 8, 3));
    zeit_setzen(spaet, utc(2023, 10, 9, 2));  // 9.10. 00:00 in summer time (UTC−2)
    suche::Kriterien k;
    k.ordner = {t.pfad().string()};
    k.geaendert_ab = suche::tagesbeginn({2023, 10, 8});
    k.geaendert_bis = suche::tagesbeginn(*suche::folgetag({2023, 10, 8}));
    auto v = suche::vorbereiten(k);
    ASSERT_TRUE(v);
    std::vector<std::string> namen;
    std::atomic<bool> abbruch{false};
    suche::Zaehler z;
    suche::suchen(k, *v, abbruch, z, [&](suche::Fund f) { namen.push_back(f.name()); });
    EXPECT_EQ(namen, std::vector<std::string>{"drin.txt"});
}

TEST(DateisucheMuster, ArtGroesseUndDatumVorDemNamen) {
    suche::Kriterien k = mit_muster("");
    k.art = 2;
    k.groesse_ab = 1;
    auto v = suche::vorbereiten(k);
    ASSERT_TRUE(v);
    suche::Pruefer p;
    EXPECT_FALSE(suche::passt(k, *v, p, "ordner", true, 0, suche::Zeit{}));
    k = mit_muster("");
    k.groesse_ab = k.groesse_bis = 100;
    v = suche::vorbereiten(k);
    EXPECT_TRUE(suche::passt(k, *v, p, "a", false, 100, std::nullopt));
    EXPECT_FALSE(suche::passt(k, *v, p, "a", false, 101, std::nullopt));
    EXPECT_FALSE(suche::passt(k, *v, p, "a", true, 100, std::nullopt));
    k = mit_muster("");
    k.geaendert_ab = suche::Zeit{10, 0};
    v = suche::vorbereiten(k);
    EXPECT_FALSE(suche::passt(k, *v, p, "a", false, 0, std::nullopt));
    EXPECT_TRUE(suche::passt(k, *v, p, "a", false, 0, suche::Zeit{10, 0}));
}

TEST(DateisucheFelder, OrdnerListe) {
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(suche::ordner_liste("~/Projekte; /tmp"), (std::vector<std::string>{home + "/Projekte", "/tmp"}));
    EXPECT_TRUE(suche::ordner_liste(";;").empty());
}

TEST(DateisucheFund, NameUndOrdner) {
    suche::Fund f{"/a/b/c.txt"};
    EXPECT_EQ(f.name(), "c.txt");
    EXPECT_EQ(f.ordner_pfad().first, "/a/b");
    f.im_archiv = "docs/a.txt";
    EXPECT_EQ(f.name(), "a.txt");
    EXPECT_EQ(f.ordner_pfad(), (std::pair<std::string, std::optional<std::string>>{"/a/b/c.txt", "docs"}));
    f.im_archiv = "a.txt";
    EXPECT_EQ(f.ordner_pfad().second, "");
    EXPECT_EQ(suche::Fund{"/"}.name(), "/");
    EXPECT_EQ(suche::Fund{"/x"}.ordner_pfad().first, "/");
    EXPECT_EQ(suche::Fund{std::string("/a/b\xff.txt")}.name(), "b\xEF\xBF\xBD.txt");
    EXPECT_TRUE(suche::ist_paket("Programm.app"));
    EXPECT_TRUE(suche::ist_paket("Daten.PHOTOSLIBRARY"));
    EXPECT_FALSE(suche::ist_paket("app"));
    EXPECT_FALSE(suche::ist_paket(".app"));
}

// --- the walk ---------------------------------------------------------------------------------------------------

namespace {

struct Lauf {
    std::vector<suche::Fund> funde;
    std::uint64_t eintraege = 0, aufgegeben = 0;
    std::vector<std::string> namen() const {
        std::vector<std::string> n;
        for (const auto& f : funde) n.push_back(f.im_archiv ? *f.im_archiv : f.name());
        return n;
    }
};

Lauf laufen(suche::Kriterien k, std::function<bool(const suche::Fund&)> anhalten = {},
           const suche::Grenzen& grenzen = {}) {
    Lauf l;
    auto v = suche::vorbereiten(k);
    EXPECT_TRUE(v) << (v ? "" : v.error());
    if (!v) return l;
    std::atomic<bool> abbruch{false};
    suche::Zaehler z;
    suche::suchen(k, *v, abbruch, z, [&](suche::Fund f) {
        if (anhalten && anhalten(f)) abbruch = true;
        l.funde.push_back(std::move(f));
    }, grenzen);
    l.eintraege = z.eintraege;
    l.aufgegeben = z.aufgegeben;
    return l;
}

suche::Kriterien in(const lktest::TestOrdner& t, std::string muster = "") {
    suche::Kriterien k;
    k.ordner = {t.pfad().string()};
    k.muster = std::move(muster);
    return k;
}

suche::Kriterien inhalt(const lktest::TestOrdner& t, std::string text, bool ausdruck = false) {
    auto k = in(t);
    k.inhalt = suche::Inhalt{std::move(text), false, false, ausdruck};
    return k;
}

// A literal search and the expression that means the same (every ASCII sign that is no letter or digit
// escaped): the expression reads each line whole, so its answer checks the literal's.
std::pair<suche::Kriterien, suche::Kriterien> wort_und_ausdruck(const lktest::TestOrdner& t,
                                                                const std::string& literal, bool gross_klein) {
    auto wort = inhalt(t, literal);
    wort.inhalt->gross_klein = gross_klein;
    auto ausdruck = wort;
    ausdruck.inhalt->ausdruck = true;
    ausdruck.inhalt->text.clear();
    for (char c : literal) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) ausdruck.inhalt->text += '\\';
        ausdruck.inhalt->text += c;
    }
    return {std::move(wort), std::move(ausdruck)};
}

}  // namespace

TEST(DateisucheDurchgang, NatuerlicheOrdnungUndUnterordnerRueckwaerts) {
    lktest::TestOrdner t;
    t.datei("b");
    t.datei("a10");
    t.datei("a2");
    t.datei("x/in_x");
    t.datei("y/in_y");
    const auto l = laufen(in(t));
    EXPECT_EQ(l.namen(), (std::vector<std::string>{"a2", "a10", "b", "x", "y", "in_y", "in_x"}));
    EXPECT_EQ(l.eintraege, 7u);
    auto k = in(t);
    k.unterordner = false;
    EXPECT_EQ(laufen(k).namen(), (std::vector<std::string>{"a2", "a10", "b", "x", "y"}));
}

TEST(DateisucheDurchgang, VersteckteLinksUndPakete) {
    lktest::TestOrdner t;
    t.datei(".git/config");
    t.datei("Programm.app/inhalt.txt");
    t.datei("Daten.PHOTOSLIBRARY/bild.txt");
    t.datei("app/drin.txt");
    fs::create_directory_symlink(t.pfad(), t / "schleife");
    fs::create_symlink(t / "fehlt", t / "kaputt");
    auto l = laufen(in(t));
    EXPECT_EQ(l.namen(), (std::vector<std::string>{"app", "Daten.PHOTOSLIBRARY", "kaputt", "Programm.app", "schleife",
                                                   "drin.txt"}));
    for (const auto& f : l.funde) {
        if (f.name() == "schleife") {
            EXPECT_TRUE(f.ist_ordner);
        }
        if (f.name() == "kaputt") {
            EXPECT_FALSE(f.ist_ordner);
            EXPECT_EQ(f.groesse, 0u);
            EXPECT_TRUE(f.geaendert);
        }
    }
    auto k = in(t, "*.txt");
    k.versteckte = true;
    k.pakete = true;
    EXPECT_EQ(laufen(k).namen(), (std::vector<std::string>{"inhalt.txt", "bild.txt", "drin.txt"}));
    // A link is judged by its target's kind when the kind is asked for.
    k = in(t);
    k.art = 2;
    EXPECT_EQ(laufen(k).namen(), (std::vector<std::string>{"app", "Daten.PHOTOSLIBRARY", "Programm.app", "schleife"}));
    k.art = 1;
    EXPECT_EQ(laufen(k).namen(), (std::vector<std::string>{"kaputt", "drin.txt"}));
    l = laufen(in(t, "schleife;kaputt"));
    ASSERT_EQ(l.namen(), (std::vector<std::string>{"kaputt", "schleife"}));
    EXPECT_FALSE(l.funde[0].ist_ordner);
    EXPECT_TRUE(l.funde[1].ist_ordner);
    EXPECT_EQ(l.eintraege, 7u);  // the hidden folder too, counted but not entered
}

TEST(DateisucheDurchgang, UeberlappendeStartordnerWerdenJederGanzDurchsucht) {
    lktest::TestOrdner t;
    t.datei("namen/a.txt");
    t.datei("namen/unter/b.txt");
    suche::Kriterien k;
    k.ordner = suche::ordner_liste((t / "namen").string() + "; " + (t / "namen/unter").string());
    k.muster = ".txt";
    EXPECT_EQ(laufen(k).namen(), (std::vector<std::string>{"a.txt", "b.txt", "b.txt"}));
    // The same folder twice is walked twice, its hits in the order of the folders.
    k.ordner = {(t / "namen/unter").string(), (t / "namen").string(), (t / "namen/unter").string()};
    const auto l = laufen(k);
    EXPECT_EQ(l.namen(), (std::vector<std::string>{"b.txt", "a.txt", "b.txt", "b.txt"}));
    EXPECT_EQ(l.eintraege, 1u + 3u + 1u);
}

TEST(DateisucheDurchgang, UngueltigeNamenUndZeilenumbrueche) {
    lktest::TestOrdner t;
    t.datei(std::string("kaputt\xff.txt"), "x");
    t.datei("zwei\nzeilen.txt", "x");
    const auto l = laufen(in(t, ".txt"));
    ASSERT_EQ(l.funde.size(), 2u);
    EXPECT_EQ(l.funde[0].pfad, (t / std::string("kaputt\xff.txt")).string());
    EXPECT_EQ(l.funde[0].name(), "kaputt\xEF\xBF\xBD.txt");
    EXPECT_EQ(l.funde[1].name(), "zwei\nzeilen.txt");
}

namespace {

// A file of `groesse` bytes changed at `sekunden`.
void datei_mit(const lktest::TestOrdner& t, const std::string& name, std::size_t groesse, std::int64_t sekunden) {
    const auto p = t.datei(name, std::string(groesse, 'x'));
    const struct timespec z[2] = {{sekunden, 5}, {sekunden, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), z, 0), 0) << name;
}

// The threads of this process with the name the metadata threads of a search carry. A thread that was joined
// leaves the list a moment after the join returns: waited for, within a limit no leftover thread passes.
int metafaeden_da() {
    const auto zaehlen = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/task"))
            if (lktest::lesen(e.path() / "comm") == "lk-suche-meta\n") ++n;
        return n;
    };
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(30) * lktest::zeitfaktor();
    int n = zaehlen();
    while (n > 0 && std::chrono::steady_clock::now() < bis) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = zaehlen();
    }
    return n;
}

std::size_t offene_dateien() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

}  // namespace

// The size and time of a name search's hits are read on threads of their own while the walk goes on: the hits
// come in the same order and with the same size, time and kind as when the walk reads them itself, through every
// way a hit takes (a folder's hits put in order beside the walk, a very large folder's sent in parts, hits whose
// metadata the walk read, hits inside an archive between a folder's own).
TEST(DateisucheDurchgang, GroesseUndZeitAusAnderenFaeden) {
    lktest::TestOrdner t;
    datei_mit(t, "b", 3, 1'600'000'000);
    datei_mit(t, "a10", 10, 1'600'000'010);
    datei_mit(t, "a2", 2, 1'600'000'002);
    datei_mit(t, "A2", 22, 1'600'000'022);  // the same key as "a2": the listing's order decides, as before
    fs::create_symlink("a10", t / "l10");
    fs::create_symlink("fehlt", t / "kaputt");
    ASSERT_EQ(::mkfifo((t / "rohr").c_str(), 0600), 0);
    for (int i = 0; i < 40; ++i) datei_mit(t, fmt::format("x/d{}", i), static_cast<std::size_t>(i), 1'500'000'000 + i);
    for (int i = 0; i < 30; ++i) t.ordner(fmt::format("viele/o{}", i));
    for (int i = 0; i < 300; ++i) datei_mit(t, fmt::format("viele/o{}/f{}", i % 30, i), 1, 1'400'000'000 + i);
    for (int i = 0; i < 9000; ++i) t.datei(fmt::format("gross/e{}", i));  // more than one part holds
    datei_mit(t, "gross/e4711", 4711, 1'300'000'000);
    t.datei("arch/m.txt", "mm");
    lktest::bauen(t / "arch/k.zip", lktest::Bauart::Zip, {{"innen.txt", "I"}, {"u/", "", lktest::Roh::Ordner}});
    t.datei("arch/z.txt", "z");

    auto k = in(t);
    k.archive = true;
    suche::Grenzen selbst;
    selbst.metafaeden = 0;
    const auto erwartet = laufen(k, {}, selbst);
    // the top's 7 entries and 4 folders, then the trees of x, viele, gross and arch (its archive's 2 entries)
    ASSERT_EQ(erwartet.funde.size(), 7u + 4u + 40u + 330u + 9000u + 5u);
    const auto namen = erwartet.namen();
    EXPECT_EQ((std::set<std::string>{namen[0], namen[1]}), (std::set<std::string>{"a2", "A2"}));
    EXPECT_EQ(std::vector(namen.begin() + 2, namen.begin() + 11),
              (std::vector<std::string>{"a10", "arch", "b", "gross", "kaputt", "l10", "rohr", "viele", "x"}));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(namen[11 + static_cast<std::size_t>(i)], fmt::format("d{}", i));
    for (const auto& [faeden, stapel] : std::vector<std::pair<unsigned, std::size_t>>{{1, 1}, {3, 1}, {3, 7}, {4, 256}}) {
        suche::Grenzen g;
        g.metafaeden = faeden;
        g.metastapel = stapel;
        const auto l = laufen(k, {}, g);
        ASSERT_EQ(l.funde.size(), erwartet.funde.size()) << faeden << " Fäden, " << stapel;
        for (std::size_t i = 0; i < l.funde.size(); ++i)
            ASSERT_EQ(l.funde[i], erwartet.funde[i])
                << i << ": " << l.funde[i].pfad << " statt " << erwartet.funde[i].pfad << ", " << faeden << " Fäden";
        EXPECT_EQ(l.eintraege, erwartet.eintraege);
    }
    // And these are the entries' own: a file's size and time, a link's its target's, a folder's size 0.
    for (const auto& f : erwartet.funde) {
        if (f.im_archiv) continue;
        struct stat st {};
        if (::stat(f.pfad.c_str(), &st) != 0) ASSERT_EQ(::lstat(f.pfad.c_str(), &st), 0) << f.pfad;
        EXPECT_EQ(f.ist_ordner, S_ISDIR(st.st_mode)) << f.pfad;
        EXPECT_EQ(f.groesse, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0u) << f.pfad;
        ASSERT_TRUE(f.geaendert) << f.pfad;
        EXPECT_EQ(*f.geaendert, (suche::Zeit{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}))
            << f.pfad;
    }
    const auto gross = std::find_if(erwartet.funde.begin(), erwartet.funde.end(),
                                    [&](const suche::Fund& f) { return f.name() == "e4711"; });
    ASSERT_NE(gross, erwartet.funde.end());
    EXPECT_EQ(gross->groesse, 4711u);
    EXPECT_EQ(gross->geaendert, (suche::Zeit{1'300'000'000, 5}));
}

// A name search that leaves its hits' size and time to be read when they are shown finds the same hits in the same
// order and of the same kind as one that reads them; read then, they are the entry's own (a link's its target's),
// also where the path passes the system's limit, and an entry gone by then has none. With a size bound, or a
// content search, the walk reads them as ever.
TEST(DateisucheDurchgang, GroesseUndZeitBeimZeigen) {
    lktest::TestOrdner t;
    datei_mit(t, "b", 3, 1'600'000'000);
    datei_mit(t, "a10", 10, 1'600'000'010);
    datei_mit(t, "a2", 2, 1'600'000'002);
    fs::create_symlink("a10", t / "l10");
    fs::create_symlink("fehlt", t / "kaputt");
    ASSERT_EQ(::mkfifo((t / "rohr").c_str(), 0600), 0);
    for (int i = 0; i < 40; ++i) datei_mit(t, fmt::format("x/d{}", i), static_cast<std::size_t>(i), 1'500'000'000 + i);
    // Twenty folders of 250-byte names and a file of 7 bytes at the bottom: 5,000 bytes of path.
    {
        int fd = ::open(t.pfad().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 20; ++i) {
            const std::string n = fmt::format("{:02}", i) + std::string(248, 't');
            ASSERT_EQ(::mkdirat(fd, n.c_str(), 0755), 0);
            const int unten = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            ASSERT_GE(unten, 0);
            fd = unten;
        }
        const int d = ::openat(fd, "unten.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ::close(fd);
        ASSERT_GE(d, 0);
        ASSERT_EQ(::write(d, "sieben!", 7), 7);
        ::close(d);
    }

    const auto k = in(t);
    const auto erwartet = laufen(k);
    suche::Grenzen g;
    g.meta_beim_zeigen = true;
    auto l = laufen(k, {}, g);
    ASSERT_EQ(erwartet.funde.size(), 7u + 40u + 21u);
    ASSERT_EQ(l.funde.size(), erwartet.funde.size());
    EXPECT_EQ(l.eintraege, erwartet.eintraege);
    const auto unten = std::find_if(l.funde.begin(), l.funde.end(), [](const suche::Fund& f) { return f.name() == "unten.txt"; });
    ASSERT_NE(unten, l.funde.end());
    EXPECT_GT(unten->pfad.size(), std::size_t{PATH_MAX});
    for (std::size_t i = 0; i < l.funde.size(); ++i) {
        suche::Fund& f = l.funde[i];
        ASSERT_EQ(f.pfad, erwartet.funde[i].pfad) << i;
        EXPECT_EQ(f.ist_ordner, erwartet.funde[i].ist_ordner) << f.pfad;
        // A link's kind is its target's, which only its metadata tells: read by the walk; the listing tells the rest.
        const bool link = f.name() == "l10" || f.name() == "kaputt" || f.name() == "rohr";
        EXPECT_EQ(f.meta, link ? suche::Fund::Meta::Gelesen : suche::Fund::Meta::Offen) << f.pfad;
        if (f.meta == suche::Fund::Meta::Offen) {
            EXPECT_FALSE(f.geaendert) << f.pfad;
            EXPECT_EQ(f.groesse, 0u) << f.pfad;
        }
        EXPECT_TRUE(suche::meta_nachlesen(f)) << f.pfad;
        EXPECT_EQ(f, erwartet.funde[i]) << f.pfad;
        EXPECT_TRUE(suche::meta_nachlesen(f)) << f.pfad;  // read once, kept
    }
    EXPECT_EQ(unten->groesse, 7u);
    const auto a10 = std::find_if(l.funde.begin(), l.funde.end(), [](const suche::Fund& f) { return f.name() == "a10"; });
    ASSERT_NE(a10, l.funde.end());
    EXPECT_EQ(a10->groesse, 10u);
    EXPECT_EQ(a10->geaendert, (suche::Zeit{1'600'000'010, 5}));

    // Gone, or changed, between the walk and the showing.
    l = laufen(k, {}, g);
    fs::remove(t / "b");
    datei_mit(t, "a2", 2000, 1'700'000'002);
    for (auto& f : l.funde) {
        if (f.name() == "b") {
            EXPECT_FALSE(suche::meta_nachlesen(f));
            EXPECT_EQ(f.meta, suche::Fund::Meta::Verschwunden);
            EXPECT_FALSE(f.geaendert);
        } else if (f.name() == "a2") {
            EXPECT_TRUE(suche::meta_nachlesen(f));
            EXPECT_EQ(f.groesse, 2000u);
            EXPECT_EQ(f.geaendert, (suche::Zeit{1'700'000'002, 5}));
        }
    }

    // Where the walk needs the metadata to test an entry, the hits carry it.
    auto mit_grenze = in(t);
    mit_grenze.groesse_ab = 1;
    for (const auto& kk : {mit_grenze, inhalt(t, "sieben")}) {
        const auto m = laufen(kk, {}, g);
        EXPECT_FALSE(m.funde.empty());
        for (const auto& f : m.funde) {
            EXPECT_EQ(f.meta, suche::Fund::Meta::Gelesen) << f.pfad;
            EXPECT_TRUE(f.geaendert) << f.pfad;
        }
    }
}

// A search cancelled while the threads that read its hits' metadata are busy returns with them ended and every
// folder it opened closed, whether the cancel came from the hit callback (no hit comes after it) or another thread.
TEST(DateisucheDurchgang, AbbruchLaesstKeinenFadenZurueck) {
    lktest::TestOrdner t;
    for (int i = 0; i < 2000; ++i) t.datei(fmt::format("o{}/d{}", i % 40, i));
    const auto k = in(t);
    const auto v = suche::vorbereiten(k);
    ASSERT_TRUE(v);
    suche::Grenzen g;
    g.metafaeden = 3;
    g.metastapel = 8;
    const std::size_t offen = offene_dateien();
    {
        std::atomic<bool> abbruch{false};
        suche::Zaehler z;
        std::size_t n = 0;
        suche::durchsuchen(k, *v, abbruch, z, [&](suche::Fund) {
            if (++n == 100) abbruch = true;
        }, g, nullptr);
        EXPECT_EQ(n, 100u);
    }
    EXPECT_EQ(metafaeden_da(), 0);
    EXPECT_EQ(offene_dateien(), offen);
    // From another thread, as the window cancels: the walk returns and the threads are gone.
    for (int runde = 0; runde < 20; ++runde) {
        std::atomic<bool> abbruch{false}, erster{false};
        suche::Zaehler z;
        std::thread lauf([&] {
            suche::durchsuchen(k, *v, abbruch, z, [&](suche::Fund) { erster = true; }, g, nullptr);
        });
        while (!erster) std::this_thread::yield();
        abbruch = true;
        lauf.join();
    }
    EXPECT_EQ(metafaeden_da(), 0);
    EXPECT_EQ(offene_dateien(), offen);
}

TEST(DateisucheInhalt, ZeilenKodierungenUndGrenzen) {
    lktest::TestOrdner t;
    t.datei("drei.txt", "eins\nzwei\nfoo drei\nfoo\n  foo vier  \n");
    t.datei("lang.txt", std::string(301, 'a') + "\n" + std::string(300, 'b') + "\n");
    t.datei("latin1.txt", "Gr\xfc\xdf" "e\n");
    t.datei("utf16le.txt", std::string("\xff\xfe" "a\0b\0\r\0\n\0G\0r\0\xfc\0\xdf\0" "e\0", 20));
    t.datei("utf16cr.txt", std::string("\xff\xfe" "a\0b\0\r\0", 8));
    t.datei("utf16be.txt", std::string("\xfe\xff\0G\0r\0\xfc\0\xdf\0" "e", 12));
    t.datei("ohne_bom.txt", std::string("G\0r\0\xfc\0\xdf\0" "e\0", 10));
    t.datei("leer.txt", "");
    std::string nul_8191(8191, 'x');
    nul_8191 += '\0';
    nul_8191 += "\nfoo Grüße aaa\n";
    t.datei("nul8191.txt", nul_8191);
    std::string nul_8192(8192, 'x');
    nul_8192 += '\0';
    nul_8192 += "\nfoo\n";
    t.datei("nul8192.txt", nul_8192);
    t.datei("cr.txt", "abc\r\nabc\r");
    t.datei("vt.txt", "\n\x0b\n\x0b\n\n\n\n\n\n\n\nfoo foo\n");  // line feeds next to vertical tabs

    auto l = laufen(inhalt(t, "foo"));
    EXPECT_EQ(l.namen(), (std::vector<std::string>{"drei.txt", "nul8192.txt", "vt.txt"}));
    ASSERT_EQ(l.funde.size(), 3u);
    EXPECT_EQ(l.funde[2].zeile->first, 11u);
    EXPECT_EQ(l.funde[0].treffer, 3u);
    EXPECT_EQ(l.funde[0].zeile, (std::pair<std::uint64_t, std::string>{3, "foo drei"}));
    EXPECT_EQ(l.funde[1].zeile->first, 2u);

    l = laufen(inhalt(t, "Grüße"));
    EXPECT_EQ(l.namen(), (std::vector<std::string>{"latin1.txt", "utf16be.txt", "utf16le.txt"}));
    EXPECT_EQ(l.funde[2].zeile->first, 2u);

    l = laufen(inhalt(t, "^a+$", true));
    ASSERT_EQ(l.namen(), (std::vector<std::string>{"lang.txt"}));
    EXPECT_EQ(l.funde[0].zeile->second, std::string(299, 'a') + "…");
    l = laufen(inhalt(t, "^b+$", true));
    EXPECT_EQ(l.funde.at(0).zeile->second, std::string(300, 'b'));

    // "abc" with CR LF, and a last line with a lone CR, are "abc" in 8-bit files; UTF-16 keeps the final CR.
    l = laufen(inhalt(t, "^abc$", true));
    ASSERT_EQ(l.namen(), (std::vector<std::string>{"cr.txt"}));
    EXPECT_EQ(l.funde[0].treffer, 2u);
    EXPECT_EQ(laufen(inhalt(t, "^ab\\r$", true)).namen(), (std::vector<std::string>{"utf16cr.txt"}));
    EXPECT_EQ(laufen(inhalt(t, "^ab$", true)).namen(), (std::vector<std::string>{"utf16le.txt"}));

    // Literal text: a.b does not find axb; as an expression it does. Whole words; letter case.
    t.datei("axb.txt", "axb foobar\n");
    EXPECT_TRUE(laufen(inhalt(t, "a.b")).funde.empty());
    EXPECT_EQ(laufen(inhalt(t, "a.b", true)).namen(), std::vector<std::string>{"axb.txt"});
    auto k = inhalt(t, "bar");
    k.inhalt->wort = true;
    EXPECT_TRUE(laufen(k).funde.empty());
    k = inhalt(t, "FOOBAR");
    EXPECT_EQ(laufen(k).namen(), std::vector<std::string>{"axb.txt"});
    k.inhalt->gross_klein = true;
    EXPECT_TRUE(laufen(k).funde.empty());
}

TEST(DateisucheInhalt, AbbruchNachDerZeileUndLimitDesAusdrucks) {
    lktest::TestOrdner t;
    // Matches on line 1 and on every line after 4096: a run cancelled early keeps the lines before 4096.
    std::string text;
    for (int i = 1; i <= 10000; ++i) text += (i == 1 || i > 4096 ? "treffer\n" : "nichts\n");
    t.datei("a.txt", text);
    t.datei("b.txt", "treffer\n");
    std::atomic<bool> abbruch{false};
    auto k = inhalt(t, "treffer");
    auto v = suche::vorbereiten(k);
    ASSERT_TRUE(v);
    suche::Zaehler z;
    std::vector<suche::Fund> funde;
    // Cancel from the callback: the first hit stops the walk; the second file is not looked at.
    suche::suchen(k, *v, abbruch, z, [&](suche::Fund f) {
        funde.push_back(std::move(f));
        abbruch = true;
    });
    ASSERT_EQ(funde.size(), 1u);
    EXPECT_EQ(funde[0].treffer, 10000u - 4096u + 1u);

    // Catastrophic backtracking is bounded: the file counts as no match and the run goes on.
    lktest::TestOrdner u;
    u.datei("boese.txt", std::string(40, 'a') + "!\n");
    u.datei("gut.txt", "aaa\n");
    const auto l = laufen(inhalt(u, "^(a+)+$", true));
    EXPECT_EQ(l.namen(), std::vector<std::string>{"gut.txt"});
    EXPECT_EQ(l.aufgegeben, 1u);
}

// A line on which the expression gives up (too much backtracking) is no match; the lines before and after it
// count as always, in 8-bit and UTF-16 files, and each such line is counted for the log.
TEST(DateisucheInhalt, AufgegebeneZeileIstKeinTrefferDieAnderenZaehlen) {
    const std::string boese = std::string(40, 'a') + "!";
    const auto utf16 = [](const std::string& s) {
        std::string r = "\xff\xfe";
        for (char c : s) r += std::string{c, '\0'};
        return r;
    };
    struct Fall {
        std::string name, text;
        std::uint64_t treffer, erste;
    };
    const std::vector<Fall> faelle = {
        {"davor_danach.txt", "aaa\n" + boese + "\naaaa\n", 2, 1},
        {"zuerst.txt", boese + "\n" + boese + "\r\nnichts\naa", 1, 4},
        {"utf16.txt", utf16("aaa\n" + boese + "\naaaa\n"), 2, 1},
        {"nur_boese.txt", boese + "\n", 0, 0},
    };
    lktest::TestOrdner t;
    for (const auto& f : faelle) t.datei(f.name, f.text);
    const auto l = laufen(inhalt(t, "^(a+)+$", true));
    EXPECT_EQ(l.aufgegeben, 5u);
    for (const auto& f : faelle) {
        const auto it = std::find_if(l.funde.begin(), l.funde.end(), [&](const suche::Fund& x) { return x.name() == f.name; });
        if (f.treffer == 0) {
            EXPECT_EQ(it, l.funde.end()) << f.name;
            continue;
        }
        ASSERT_NE(it, l.funde.end()) << f.name;
        EXPECT_EQ(it->treffer, f.treffer) << f.name;
        ASSERT_TRUE(it->zeile) << f.name;
        EXPECT_EQ(it->zeile->first, f.erste) << f.name;
    }
}

TEST(DateisucheInhalt, KeineFifosKeineGeraeteKeinProc) {
    lktest::TestOrdner t;
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", t / "null");
    fs::create_symlink("/proc/self/status", t / "status");
    t.datei("echt.txt", "Name\n");
    const auto l = laufen(inhalt(t, "Name"));
    EXPECT_EQ(l.namen(), std::vector<std::string>{"echt.txt"});
    EXPECT_TRUE(suche::pseudo_dateisystem(0x9fa0));
}

TEST(DateisucheInhalt, DuenneRiesendateiWirdNichtGanzGelesen) {
    lktest::TestOrdner t;
    const auto p = t.datei("riesig.bin");
    ASSERT_EQ(::truncate(p.c_str(), 10LL * 1024 * 1024 * 1024), 0);
    const auto l = laufen(inhalt(t, "x"));  // all zero bytes: binary after the first read
    EXPECT_TRUE(l.funde.empty());
}

// A literal is looked for in the raw bytes, an expression line by line: both must give the same hits, also
// where a match straddles a read, after line 4096, in CR LF and Latin-1 lines and in lines that outgrow the
// part of a line the literal search keeps whole.
TEST(DateisucheInhalt, LiteralUndAusdruckFindenDasselbe) {
    lktest::TestOrdner t;
    std::string text;
    const auto auffuellen = [&](std::size_t bis) {
        while (text.size() + 40 < bis) text += "nichts als Füllung in dieser Zeile\n";
    };
    auffuellen(65536 - 20);
    text += std::string(65536 - 3 - text.size(), 'y');
    text += "TREFFER mitten\r\n";  // crosses the end of the first read
    auffuellen(100000);
    text += "Gr\xfc\xdf" "e treffer in Latin-1\n";
    auffuellen(131072 - 5);
    text += "   treffer\t\n";
    for (int i = 0; i < 5000; ++i) text += "z\n";
    text += "\xE2\x84\xAAunde ist ein Treffer\n";  // Kelvin sign
    text += std::string(3000, 'w') + "treffer" + std::string(3000, 'v') + "\n";
    text += "treffer am Ende ohne Zeilenvorschub";
    t.datei("gemischt.txt", text);
    t.datei("nichts.txt", "treff er\n");
    for (const std::string literal : {"treffer", "Treffer", "kunde", "Grüße", "ist ein", "r\xc3\xbc", "er am"}) {
        for (const bool gross_klein : {false, true}) {
            const auto [wort, ausdruck] = wort_und_ausdruck(t, literal, gross_klein);
            const auto a = laufen(wort), b = laufen(ausdruck);
            ASSERT_EQ(a.funde.size(), b.funde.size()) << literal << gross_klein;
            for (std::size_t i = 0; i < a.funde.size(); ++i) {
                EXPECT_EQ(a.funde[i].treffer, b.funde[i].treffer) << literal << gross_klein;
                EXPECT_EQ(a.funde[i].zeile, b.funde[i].zeile) << literal << gross_klein;
            }
        }
    }
    const auto l = laufen(inhalt(t, "treffer"));
    ASSERT_EQ(l.namen(), std::vector<std::string>{"gemischt.txt"});
    EXPECT_EQ(l.funde[0].treffer, 6u);
    EXPECT_EQ(l.funde[0].groesse, text.size());
    EXPECT_TRUE(l.funde[0].geaendert);
}

// The literal is looked for many starts at a time: it is found at every place of such a block, near misses
// (its rare bytes without the rest) are not, and letter case is ignored when asked.
TEST(DateisucheInhalt, LiteralAnJederStelleEinesBlocks) {
    lktest::TestOrdner t;
    for (std::size_t stelle = 0; stelle < 70; ++stelle) {
        std::string zeile = std::string(stelle, 'a') + "Zi-e_l fast " + std::string(stelle, 'b') + "Zi-el" +
                            std::string(70 - stelle, 'c');
        t.datei(fmt::format("f{:02}.txt", stelle), "Zi-e\n" + zeile + "\n" + zeile + " ZI-EL\n");
    }
    for (const bool gross_klein : {true, false}) {
        auto k = inhalt(t, gross_klein ? "Zi-el" : "zI-eL");
        k.inhalt->gross_klein = gross_klein;
        const auto l = laufen(k);
        ASSERT_EQ(l.funde.size(), 70u) << gross_klein;
        for (const auto& f : l.funde) {
            EXPECT_EQ(f.treffer, 2u) << f.name() << gross_klein;
            ASSERT_TRUE(f.zeile) << f.name();
            EXPECT_EQ(f.zeile->first, 2u) << f.name() << gross_klein;
        }
    }
}

// The literal's rarest byte is looked for alone many starts at a time, the rest only where it occurs. The table
// puts a piece at every place of a line across several such blocks, with a filler that is (or is not) that rare
// byte: both letter cases, letters whose other case lies outside ASCII (Kelvin sign, sharp s), and near misses.
// Each answer is also the expression's, which reads every line whole.
TEST(DateisucheInhalt, SeltenesByteAnJederStelleMehrererBloecke) {
    struct Fall {
        std::string literal;
        bool gross_klein;
        std::string stueck;  // put into lines 2 and 3
        char fuellung;
        bool trifft;
    };
    const std::vector<Fall> faelle = {
        {"Zi-el", true, "Zi-el", 'a', true},
        {"Zi-el", true, "zi-el", 'a', false},
        {"Zi-el", false, "zI-EL", 'a', true},
        {"Zi-el", true, "Zi-e_l", 'Z', false},   // the rare byte everywhere, the text nowhere
        {"Zi-el", false, "ZI-EL", 'z', true},    // the rare byte in the other case everywhere
        {"Zi-el", false, "Zi-e", '-', false},    // all but its last letter
        {"ab", false, "AB", 'a', true},
        {"Kunde", false, "\xE2\x84\xAAUNDE", 'u', true},  // Kelvin sign
        {"Kunde", true, "\xE2\x84\xAAunde", 'u', false},
        {"Kunde", false, "Hunde", 'k', false},
        {"Grüße", false, "GRÜßE", 'r', true},
        {"Grüße", false, "GRÜSSE", 'r', false},
        {"Grüße", true, "grüße", 'g', false},
        {"Maße x", false, "MA\xC5\xBF\xC5\xBF\x20X", 'x', false},  // long s is not sharp s
        {"Haus-x", false, "HAU\xC5\xBF-X", 'x', true},             // long s is s
    };
    for (const auto& fall : faelle) {
        lktest::TestOrdner t;
        constexpr std::size_t STELLEN = 150;
        for (std::size_t stelle = 0; stelle < STELLEN; ++stelle) {
            const std::string zeile = std::string(stelle, fall.fuellung) + fall.stueck + std::string(STELLEN - stelle, fall.fuellung);
            t.datei(fmt::format("f{:03}.txt", stelle), std::string(STELLEN, fall.fuellung) + "\n" + zeile + "\n" + zeile +
                                                          " " + fall.stueck);
        }
        const auto [wort, ausdruck] = wort_und_ausdruck(t, fall.literal, fall.gross_klein);
        const std::string was = fmt::format("{} in {} ({})", fall.literal, fall.stueck, fall.gross_klein);
        const auto l = laufen(wort), a = laufen(ausdruck);
        ASSERT_EQ(l.funde.size(), fall.trifft ? STELLEN : 0u) << was;
        ASSERT_EQ(a.funde.size(), l.funde.size()) << was;
        for (std::size_t i = 0; i < l.funde.size(); ++i) {
            EXPECT_EQ(l.funde[i].treffer, 2u) << was << " " << l.funde[i].name();
            ASSERT_TRUE(l.funde[i].zeile) << was;
            EXPECT_EQ(l.funde[i].zeile->first, 2u) << was << " " << l.funde[i].name();
            EXPECT_EQ(l.funde[i].zeile, a.funde[i].zeile) << was;
            EXPECT_EQ(l.funde[i].treffer, a.funde[i].treffer) << was;
        }
    }
}

// A line far longer than the buffer and than what is kept of a line: the literal is found wherever it lies, as
// the line arrives, and the first part of the line shows.
TEST(DateisucheInhalt, RiesenzeileWirdGetestetWieSieKommt) {
    lktest::TestOrdner t;
    const std::string drei_mib(3u << 20, 'x');
    t.datei("vorn.txt", "Treffer " + drei_mib);
    t.datei("hinten.txt", drei_mib + "treffer\nzweite Zeile treffer\n");
    const auto l = laufen(inhalt(t, "treffer"));
    ASSERT_EQ(l.namen(), (std::vector<std::string>{"hinten.txt", "vorn.txt"}));
    EXPECT_EQ(l.funde[0].treffer, 2u);
    EXPECT_EQ(l.funde[0].zeile, (std::pair<std::uint64_t, std::string>{1, std::string(299, 'x') + "…"}));
    EXPECT_EQ(l.funde[1].treffer, 1u);
    EXPECT_EQ(l.funde[1].zeile, (std::pair<std::uint64_t, std::string>{1, "Treffer " + std::string(291, 'x') + "…"}));
}

// Once a file's first matching line is known, the lines after it are only counted and none of their bytes stays
// in the buffer. The table puts the piece across the borders of the reads (64 KiB, then every 256 KiB): twice in
// one line that spans several reads, at a line's end before CR LF, at a line's start, and in a last line without
// a line feed; in either letter case, with letters whose other case lies outside ASCII, and in Latin-1 lines.
// Each answer is also the expression's, which reads every line whole.
TEST(DateisucheInhalt, NachDerErstenTrefferzeileWirdNurGezaehlt) {
    struct Fall {
        std::string literal;
        bool gross_klein;
        std::string stueck;
        std::uint64_t treffer;
    };
    const std::vector<Fall> faelle = {
        {"treffer", true, "treffer", 5},
        {"treffer", false, "TrEfFeR", 5},
        {"Treffer", true, "treffer", 0},
        {"ist ein", false, "IST EIN", 5},
        {"Kunde", false, "\xE2\x84\xAAUNDE", 5},  // Kelvin sign
        {"Grüße", false, "GRÜßE", 5},
        {"Grüße", false, "GR\xDC\xDF" "E", 5},     // Latin-1
        {"Grüße", false, "GRÜSSE", 0},
    };
    constexpr std::size_t ERST = 65536, NACH = 262144;
    const auto ueber = [](std::size_t grenze, const std::string& stueck) { return grenze - stueck.size() / 2; };
    for (const auto& fall : faelle) {
        const std::string& st = fall.stueck;
        std::string text = "  erste Zeile: " + st + "  \r\n";
        while (text.size() < 30000) text += "nichts\n";
        // One line over three reads, the piece across the first and the third border.
        text += std::string(ueber(ERST, st) - text.size(), 'x') + st;
        text += std::string(ueber(ERST + 2 * NACH, st) - text.size(), 'y') + st + "zz\r\n";
        // A line that ends with the piece across the next border.
        text += "eine Zeile";
        text += std::string(ueber(ERST + 3 * NACH, st) - text.size(), 'x') + st + "\r\n";
        // A line that begins with the piece across the next border.
        while (text.size() + 7 < ueber(ERST + 4 * NACH, st)) text += "nichts\n";
        text += std::string(ueber(ERST + 4 * NACH, st) - text.size() - 1, 'w') + "\n" + st + " am Anfang\n";
        text += "und am Ende ohne Zeilenvorschub " + st;
        lktest::TestOrdner t;
        t.datei("datei.txt", text);
        t.datei("leer.txt", std::string(ERST + NACH, 'x'));
        const auto [wort, ausdruck] = wort_und_ausdruck(t, fall.literal, fall.gross_klein);
        const std::string was = fmt::format("{} in {} ({})", fall.literal, fall.stueck, fall.gross_klein);
        const auto l = laufen(wort), a = laufen(ausdruck);
        ASSERT_EQ(l.funde.size(), fall.treffer ? 1u : 0u) << was;
        ASSERT_EQ(a.funde.size(), l.funde.size()) << was;
        if (!fall.treffer) continue;
        EXPECT_EQ(l.funde[0].treffer, fall.treffer) << was;
        EXPECT_EQ(a.funde[0].treffer, fall.treffer) << was;
        ASSERT_TRUE(l.funde[0].zeile) << was;
        EXPECT_EQ(l.funde[0].zeile->first, 1u) << was;
        EXPECT_EQ(l.funde[0].zeile, a.funde[0].zeile) << was;
        EXPECT_TRUE(l.funde[0].zeile->second.starts_with("erste Zeile: ")) << was;
    }
}

// A line longer than `Grenzen::zeile` is tested in overlapping windows as it arrives, however it arrived (past
// the first read or inside it): a match is found anywhere in it, "^" only at its start and "$" only at its end,
// and its first part shows. A match longer than a window is not seen.
TEST(DateisucheInhalt, ZeileUeberDerGrenzeWirdInFensternGetestet) {
    for (const std::size_t laenge : {5000u, 100000u}) {
        lktest::TestOrdner t;
        t.datei("vorn.txt", "treffer" + std::string(laenge, 'x') + "\nzwei treffer\n");
        t.datei("hinten.txt", std::string(laenge, 'x') + "treffer\n");
        t.datei("nur_c.txt", std::string(laenge, 'c') + "X\n");
        const suche::Grenzen grenzen{1000, 100};
        auto l = laufen(inhalt(t, "tr.ffer", true), {}, grenzen);
        ASSERT_EQ(l.namen(), (std::vector<std::string>{"hinten.txt", "vorn.txt"})) << laenge;
        EXPECT_EQ(l.funde[1].treffer, 2u);
        EXPECT_EQ(l.funde[0].zeile, (std::pair<std::uint64_t, std::string>{1, std::string(299, 'x') + "…"}));
        EXPECT_EQ(l.funde[1].zeile,
                  (std::pair<std::uint64_t, std::string>{1, "treffer" + std::string(292, 'x') + "…"}));
        EXPECT_TRUE(laufen(inhalt(t, "^c+$", true), {}, grenzen).funde.empty()) << laenge;
        EXPECT_EQ(laufen(inhalt(t, "c{50}X$", true), {}, grenzen).namen(), std::vector<std::string>{"nur_c.txt"});
        EXPECT_EQ(laufen(inhalt(t, "^x{20}", true), {}, grenzen).namen(), std::vector<std::string>{"hinten.txt"});
        EXPECT_TRUE(laufen(inhalt(t, "^x{1200}", true), {}, grenzen).funde.empty()) << laenge;
        l = laufen(inhalt(t, "treffer"), {}, grenzen);
        EXPECT_EQ(l.namen(), (std::vector<std::string>{"hinten.txt", "vorn.txt"})) << laenge;
        EXPECT_EQ(l.funde.at(1).treffer, 2u);
    }
}

// Which decoding a line in windows is tested in follows the whole line, as for a short line: a literal and the
// expression that means the same find a text that lies past many windows in UTF-8 and in Latin-1 lines, not the
// UTF-8 bytes of a line that turns out to be Latin-1, and find it across every border of the windows.
TEST(DateisucheInhalt, FensterFolgenDerKodierungDerGanzenZeile) {
    const suche::Grenzen grenzen{1000, 100};
    const std::string x(5000, 'x');
    lktest::TestOrdner t;
    t.datei("utf8.txt", x + "Grüße und ein Wort\n");
    t.datei("latin1.txt", x + "Gr\xfc\xdf" "e und ein Wort\n");
    t.datei("utf8_dann_latin1.txt", "Grüße " + x + "\xfc\n");
    // The text at every place around the first windows' borders, one line each.
    std::string grenzen_text;
    for (std::size_t i = 0; i < 60; ++i) grenzen_text += std::string(880 + 2 * i, 'y') + "Grüße" + std::string(300, 'y') + "\n";
    t.datei("grenzen.txt", grenzen_text);
    for (const bool ausdruck : {false, true}) {
        for (const auto& [text, gross_klein] : std::vector<std::pair<std::string, bool>>{
                 {"grüße", false}, {"Grüße", true}, {"GRÜSSE", false}}) {
            auto k = inhalt(t, text, ausdruck);
            k.inhalt->gross_klein = gross_klein;
            const auto l = laufen(k, {}, grenzen);
            const std::string was = fmt::format("{} {} {}", text, gross_klein, ausdruck);
            if (text == "GRÜSSE") {
                EXPECT_TRUE(l.funde.empty()) << was;
                continue;
            }
            ASSERT_EQ(l.namen(), (std::vector<std::string>{"grenzen.txt", "latin1.txt", "utf8.txt"})) << was;
            EXPECT_EQ(l.funde[0].treffer, 60u) << was;
            EXPECT_EQ(l.funde[1].treffer, 1u) << was;
            EXPECT_EQ(l.funde[2].treffer, 1u) << was;
        }
        auto k = inhalt(t, "wort", ausdruck);
        k.inhalt->wort = true;
        EXPECT_EQ(laufen(k, {}, grenzen).namen(), (std::vector<std::string>{"latin1.txt", "utf8.txt"})) << ausdruck;
    }
}

// A text after 257 MiB of one line, past the largest window an expression is tested against at once, with the
// search's own limits: literals of every kind (looked for as bytes, or only by the expression: letters whose
// other case lies outside ASCII, whole words, a single character, Latin-1) and short expression matches are
// found, "^" only at the line's start, "$" at its end. The line is mostly a hole of the file (zero bytes past
// its first 9 KB): the files take no room on disk, and reading them costs little. A suite of its own: it reads
// more than 2 GiB.
TEST(DateisucheRiesenzeile, TextNach257MiBEinerZeile) {
    const off_t weit = 257ll << 20;
    // One file in a folder of its own, so that each search reads one.
    const auto riesig = [&](const lktest::TestOrdner& t, const std::string& ende) {
        // No zero byte where the test for a binary file looks.
        const auto p = t.datei("riesig.txt", "Anfang der Zeile " + std::string(9000, '-'));
        ASSERT_EQ(::truncate(p.c_str(), weit), 0);
        const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, ende.data(), ende.size()), static_cast<ssize_t>(ende.size()));
        ::close(fd);
    };
    lktest::TestOrdner utf8, latin1;
    riesig(utf8, "Suchwort, Schlüssel; Nadel x§y\nzweite Zeile\n");
    riesig(latin1, "Gr\xfc\xdf" "e\r\n");
    struct Fall {
        const lktest::TestOrdner& t;
        std::string text;
        bool ausdruck, wort, trifft;
    };
    const std::vector<Fall> faelle = {
        {utf8, "nadel", false, false, true},      // bytes that alone decide
        {utf8, "SCHLÜSSEL", false, false, true},  // s may be the long s: only the expression decides
        {utf8, "suchwort", false, true, true},
        {utf8, "§", false, false, true},
        {latin1, "grüße", false, false, true},
        {utf8, "Na+del x§y$", true, false, true},
        {latin1, "Gr..e$", true, false, true},
        {latin1, "^Anfang", true, false, true},
        {utf8, "^Suchwort", true, false, false},
    };
    for (const auto& fall : faelle) {
        auto k = inhalt(fall.t, fall.text, fall.ausdruck);
        k.inhalt->wort = fall.wort;
        const auto l = laufen(k);
        ASSERT_EQ(l.funde.size(), fall.trifft ? 1u : 0u) << fall.text;
        if (!fall.trifft) continue;
        const auto& f = l.funde[0];
        EXPECT_EQ(f.treffer, 1u) << fall.text;
        ASSERT_TRUE(f.zeile) << fall.text;
        EXPECT_EQ(f.zeile->first, 1u) << fall.text;
        EXPECT_TRUE(f.zeile->second.starts_with("Anfang der Zeile ---")) << fall.text;
    }
}

// Cancel is read before every read, also in the middle of one line: a set flag ends the file after its first read.
TEST(DateisucheInhalt, AbbruchWirdVorJedemLesenGesehen) {
    lktest::TestOrdner t;
    const auto p = t.datei("riesenzeile.txt", std::string(70000, 'x') + "treffer");
    ASSERT_EQ(::truncate(p.c_str(), 300LL << 20), 0);
    for (const bool ausdruck : {false, true}) {
        const auto k = inhalt(t, "treffer", ausdruck);
        const auto v = suche::vorbereiten(k);
        ASSERT_TRUE(v);
        std::atomic<bool> abbruch{true};
        suche::Pruefer pruefer;
        suche::Inhaltsleser leser(*v, pruefer, abbruch, {});
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        suche::Fund f;
        EXPECT_TRUE(leser.lesen(fd, f));
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 65536) << ausdruck;
        EXPECT_EQ(f.treffer, 0u);
        ::close(fd);
    }
}

TEST(DateisucheArchive, TrefferInZipUndTarGz) {
    lktest::TestOrdner t;
    lktest::bauen(t / "x.zip", lktest::Bauart::Zip,
                  {{"a.txt", "A"}, {"docs/", "", lktest::Roh::Ordner}, {"docs/b.txt", "BB"}, {"docs/.cache/c.txt", "C"}});
    lktest::bauen(t / "y.tar.gz", lktest::Bauart::TarGz, {{"z/d.txt", "DDD"}});
    t.datei("kaputt.zip", "das ist kein zip");
    auto k = in(t, ".txt");
    k.archive = true;
    auto l = laufen(k);
    EXPECT_EQ(l.namen(), (std::vector<std::string>{"a.txt", "docs/b.txt", "z/d.txt"}));
    ASSERT_EQ(l.funde.size(), 3u);
    EXPECT_EQ(l.funde[1].pfad, (t / "x.zip").string());
    EXPECT_EQ(l.funde[1].groesse, 2u);
    EXPECT_EQ(l.funde[1].ordner_pfad().second, "docs");
    k.unterordner = false;
    EXPECT_EQ(laufen(k).namen(), (std::vector<std::string>{"a.txt"}));
    k = in(t, "zip");
    k.archive = true;
    EXPECT_EQ(laufen(k).namen(), (std::vector<std::string>{"kaputt.zip", "x.zip"}));
    // With a content search archives stay shut.
    k = inhalt(t, "A");
    k.archive = true;
    l = laufen(k);
    EXPECT_EQ(l.namen(), (std::vector<std::string>{"kaputt.zip"}));
}

// Without archive readers the walk never looks into an archive; `suchen` brings the program's.
TEST(DateisucheArchive, OhneArchivleserBleibenArchiveZu) {
    lktest::TestOrdner t;
    lktest::bauen(t / "x.zip", lktest::Bauart::Zip, {{"a.txt", "A"}});
    auto k = in(t, ".txt");
    k.archive = true;
    const auto v = suche::vorbereiten(k);
    ASSERT_TRUE(v);
    std::atomic<bool> abbruch{false};
    suche::Zaehler z;
    std::vector<std::string> namen;
    suche::durchsuchen(k, *v, abbruch, z, [&](suche::Fund f) { namen.push_back(f.name()); }, {}, nullptr);
    EXPECT_TRUE(namen.empty());
    EXPECT_EQ(z.eintraege, 1u);
    EXPECT_EQ(laufen(k).namen(), std::vector<std::string>{"a.txt"});
}
