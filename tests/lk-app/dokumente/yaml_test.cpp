#include "lk-app/dokumente/yaml.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "lk-app/dokumente/yaml_baum.h"

namespace {

using Paar = std::pair<std::size_t, std::size_t>;

struct SkalarFall {
    std::string ein;
    std::string aus;
};

class SkalarTest : public ::testing::TestWithParam<SkalarFall> {};

TEST_P(SkalarTest, Form) {
    const auto& f = GetParam();
    EXPECT_EQ(yaml::skalar(f.ein), f.aus);
}

// The written form must read back as the same string.
TEST_P(SkalarTest, LiestSichZurueck) {
    const auto& f = GetParam();
    const std::string text = "k: " + yaml::skalar(f.ein) + "\n";
    auto d = yaml_baum::Dokument::lesen(text);
    ASSERT_TRUE(d) << text;
    const auto* k = d->knoten({yaml_baum::Teil::schluessel("k")});
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->art, yaml_baum::Art::Skalar);
    EXPECT_EQ(k->text, f.ein) << text;
    if (k->stil == yaml_baum::Stil::Schlicht) EXPECT_FALSE(k->ist_null());
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, SkalarTest,
    ::testing::Values(
        SkalarFall{"abc", "abc"}, SkalarFall{"", "''"}, SkalarFall{"true", "'true'"}, SkalarFall{"yes", "yes"},
        SkalarFall{"null", "'null'"}, SkalarFall{"~", "'~'"}, SkalarFall{"123", "'123'"}, SkalarFall{"-5", "'-5'"},
        SkalarFall{"0123", "'0123'"}, SkalarFall{"1.5", "'1.5'"}, SkalarFall{"1e3", "'1e3'"},
        SkalarFall{".inf", "'.inf'"}, SkalarFall{"-.Inf", "'-.Inf'"}, SkalarFall{".NaN", "'.NaN'"},
        SkalarFall{"0x1F", "'0x1F'"}, SkalarFall{"+0b101", "'+0b101'"}, SkalarFall{".5", "'.5'"},
        SkalarFall{"5.", "'5.'"}, SkalarFall{"inf", "inf"}, SkalarFall{"nan", "nan"}, SkalarFall{"1_000", "1_000"},
        SkalarFall{"0x", "0x"}, SkalarFall{"1e400", "1e400"}, SkalarFall{"1.2.3", "1.2.3"},
        SkalarFall{" a", "' a'"}, SkalarFall{"a ", "'a '"}, SkalarFall{"a: b", "'a: b'"}, SkalarFall{"a:", "'a:'"},
        SkalarFall{"a #b", "'a #b'"}, SkalarFall{"#a", "'#a'"}, SkalarFall{"- a", "'- a'"}, SkalarFall{"-", "'-'"},
        SkalarFall{"---", "'---'"}, SkalarFall{"...x", "'...x'"}, SkalarFall{"[x", "'[x'"},
        SkalarFall{"{a}", "'{a}'"}, SkalarFall{"*x", "'*x'"}, SkalarFall{"&x", "'&x'"}, SkalarFall{"!x", "'!x'"},
        SkalarFall{"%x", "'%x'"}, SkalarFall{"?", "'?'"}, SkalarFall{"'x", "'''x'"}, SkalarFall{"a:b", "a:b"},
        SkalarFall{"C#", "C#"}, SkalarFall{"-a", "-a"}, SkalarFall{"--", "--"}, SkalarFall{"..x", "..x"},
        SkalarFall{"?x", "?x"}, SkalarFall{"x]", "x]"}, SkalarFall{"12:30", "12:30"}, SkalarFall{"it's", "it's"},
        SkalarFall{"a, b", "a, b"}, SkalarFall{"a\tb", "\"a\\tb\""}, SkalarFall{"a\x01", "\"a\\x01\""},
        SkalarFall{"\xC3\xA4", "\xC3\xA4"}, SkalarFall{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        SkalarFall{"a\nb", "|-\n  a\n  b"}, SkalarFall{"a\nb\n", "|\n  a\n  b"},
        SkalarFall{"a\n\nb", "|-\n  a\n\n  b"}, SkalarFall{" a\nb", "|2-\n   a\n  b"},
        SkalarFall{"a \nb", "\"a \\nb\""}, SkalarFall{"a\nb ", "\"a\\nb \""}, SkalarFall{"\xEF\xBB\xBFx", "\"\\uFEFFx\""},
        SkalarFall{"\xC2\x85", "\"\\N\""}, SkalarFall{"a\\\"", "a\\\""}, SkalarFall{"\"a\\", "'\"a\\'"},
        // Trailing line feeds and trailing no-break spaces are content: they must survive.
        SkalarFall{"a\n\n", "\"a\\n\\n\""},
        SkalarFall{"a\xE2\x80\xA8" "b", "\"a\\Lb\""}, SkalarFall{"\xE2\x80\xA9", "\"\\P\""},
        SkalarFall{"\na", "|2-\n\n  a"}, SkalarFall{"a\nb\xE2\x80\xA8" "c", "\"a\\nb\\Lc\""}, SkalarFall{"a\n b", "|-\n  a\n   b"}, SkalarFall{"\n", "\"\\n\""}, SkalarFall{"a\xC2\xA0", "a\xC2\xA0"},
        SkalarFall{"340282366920938463463374607431768211455", "'340282366920938463463374607431768211455'"},
        SkalarFall{"-170141183460469231731687303715884105728", "'-170141183460469231731687303715884105728'"}));

TEST(Skalar, LiteralBlockFolgtDemEinzug) {
    EXPECT_EQ(yaml::skalar("a\nb", 4), "|-\n      a\n      b");
    EXPECT_EQ(yaml::skalar_einzeilig("a\nb"), "\"a\\nb\"");
    EXPECT_EQ(yaml::skalar_einzeilig("a"), "a");
}

TEST(Leer, Faelle) {
    for (const char* t : {"", "\n\n", "# a\n  # b\n", "---", "---\n# x\n", "\t\n", "\xC2\xA0\n", "\r\n# x\r\n"})
        EXPECT_TRUE(yaml::leer(t)) << t;
    for (const char* t : {"a: 1", "...", "--- # x", "%YAML 1.2", "x"}) EXPECT_FALSE(yaml::leer(t)) << t;
}

TEST(Pruefen, Fehler) {
    EXPECT_FALSE(yaml::pruefen(""));
    EXPECT_FALSE(yaml::pruefen("# nur Kommentar\n"));
    EXPECT_FALSE(yaml::pruefen("a: 1\nb: [1, 2]\n"));

    auto doppelt = yaml::pruefen("a: 1\na: 2\n");
    ASSERT_TRUE(doppelt);
    EXPECT_EQ(doppelt->zeile, 2u);
    EXPECT_TRUE(doppelt->meldung.starts_with("duplicate entry")) << doppelt->meldung;
    EXPECT_NE(doppelt->meldung.find("line 2 column 1"), std::string::npos) << doppelt->meldung;

    auto tief = yaml::pruefen("a:\n  b: 1\n  b: 2\n");
    ASSERT_TRUE(tief);
    EXPECT_TRUE(tief->meldung.starts_with("a: duplicate entry")) << tief->meldung;

    // "1" and 1 are different keys; "a" and 'a' are the same.
    EXPECT_FALSE(yaml::pruefen("1: x\n'1': y\n"));
    EXPECT_TRUE(yaml::pruefen("a: x\n'a': y\n"));

    auto anker = yaml::pruefen("a: *x\n");
    ASSERT_TRUE(anker);
    EXPECT_TRUE(anker->meldung.starts_with("unknown anchor")) << anker->meldung;

    auto syntax = yaml::pruefen("a: [1, 2\n");
    ASSERT_TRUE(syntax);
    ASSERT_TRUE(syntax->zeile);
    EXPECT_NE(syntax->meldung.find(" at line "), std::string::npos) << syntax->meldung;

    auto zweites = yaml::pruefen("a: 1\n---\nb: 1\nb: 2\n");
    ASSERT_TRUE(zweites);
    EXPECT_EQ(zweites->zeile, 4u);
}

// The data segment of this process (heap and private mappings), in bytes.
std::size_t datenbereich() {
    std::ifstream ein("/proc/self/status");
    std::string zeile;
    while (std::getline(ein, zeile))
        if (zeile.starts_with("VmData:")) return std::stoull(zeile.substr(7)) * 1024;
    return 0;
}

// How `pruefen` ends in a child process whose heap may grow by no more than `mehr` bytes: 0 for a text that
// reads, 1 for one with a finding, 2 for memory that ran out.
int pruefen_mit_grenze(const std::string& text, std::size_t mehr) {
    const pid_t kind = ::fork();
    if (kind == 0) {
        const rlimit grenze{datenbereich() + mehr, datenbereich() + mehr};
        ::setrlimit(RLIMIT_DATA, &grenze);
        try {
            const auto f = yaml::pruefen(text);
            ::_exit(!f ? 0 : f->meldung == "out of memory" ? 2 : 1);
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        }
    }
    int status = 0;
    ::waitpid(kind, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The check of a mapping of many keys holds them as hashes, not as strings in a tree: 300,000 keys (a 9 MB
// text) fit in 16 MB, where each key's string and tree node took about 110 bytes. A repeated key is still
// found with its line.
TEST(Pruefen, VieleSchluesselImKleinenSpeicher) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "die Grenze des Datenbereichs gilt nicht für den Heap des Sanitizers";
#endif
    std::string text;
    for (int i = 0; i < 300000; ++i) text += fmt::format("schluessel_{}: Wert {}  # zu {}\n", i, i, i);
    EXPECT_EQ(pruefen_mit_grenze(text, 16u << 20), 0);
    const auto doppelt = yaml::pruefen(text + "schluessel_123456: wieder\n");
    ASSERT_TRUE(doppelt);
    EXPECT_EQ(doppelt->zeile, 300001u);
    EXPECT_EQ(doppelt->meldung.rfind("duplicate entry with key \"schluessel_123456\"", 0), 0u) << doppelt->meldung;
    // Keys that only read alike, and one that repeats in a nested mapping after many others.
    EXPECT_FALSE(yaml::pruefen(text + "'1': a\n1: b\n"));
    const auto innen = yaml::pruefen("aussen:\n  x: 1\n  y: 2\n  'x': 3\n" + text);
    ASSERT_TRUE(innen);
    EXPECT_EQ(innen->zeile, 4u);
    EXPECT_EQ(innen->meldung.rfind("aussen: duplicate entry with key \"x\"", 0), 0u) << innen->meldung;
}

TEST(Pruefen, Grenzen) {
    std::string tief(129, '[');
    tief += std::string(129, ']');
    auto f = yaml::pruefen(tief);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->meldung.starts_with("recursion limit exceeded")) << f->meldung;
    EXPECT_FALSE(yaml::pruefen(std::string(128, '[') + std::string(128, ']')));

    // Each level doubles the expansion: far beyond 100 resolutions per event.
    std::string bombe = "a0: &a0 [x, x]\n";
    for (int i = 1; i < 20; ++i) bombe += fmt::format("a{}: &a{} [*a{}, *a{}]\n", i, i, i - 1, i - 1);
    auto r = yaml::pruefen(bombe);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->meldung.starts_with("repetition limit exceeded")) << r->meldung;
}

// The limit is a hundred resolutions per event of the whole document: the events after an alias count as much
// as those before it, and the first finding in the text's order is the one reported.
TEST(Pruefen, WiederholungsgrenzeUeberDasGanzeDokument) {
    std::string kopf = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (const char* n : {"b", "c", "d"}) {
        const char v = static_cast<char>(n[0] - 1);
        kopf += fmt::format("{}: &{} [", n, n);
        for (int i = 0; i < 10; ++i) kopf += fmt::format("{}*{}", i ? ", " : "", v);
        kopf += "]\n";
    }
    kopf += "e: [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n";
    std::string viele;
    for (int i = 0; i < 1000; ++i) viele += fmt::format("k{}: [1, 2, 3]\n", i);

    const auto zu_viel = yaml::pruefen(kopf);
    ASSERT_TRUE(zu_viel);
    EXPECT_EQ(zu_viel->meldung.rfind("repetition limit exceeded", 0), 0u) << zu_viel->meldung;
    EXPECT_EQ(zu_viel->zeile, 5u);
    // Enough events behind it.
    EXPECT_FALSE(yaml::pruefen(kopf + viele));
    // A later duplicate is found when the limit holds, an earlier one before it.
    const auto spaeter = yaml::pruefen(kopf + "a: 1\n");
    ASSERT_TRUE(spaeter);
    EXPECT_EQ(spaeter->meldung.rfind("repetition limit exceeded", 0), 0u) << spaeter->meldung;
    const auto doppelt = yaml::pruefen(kopf + viele + "k7: 1\n");
    ASSERT_TRUE(doppelt);
    EXPECT_EQ(doppelt->meldung.rfind("duplicate entry with key \"k7\"", 0), 0u) << doppelt->meldung;
    const auto frueher = yaml::pruefen("z: 1\nz: 2\n" + kopf);
    ASSERT_TRUE(frueher);
    EXPECT_EQ(frueher->zeile, 2u);
    // Each document has its own count; one cut off by an error is not checked.
    EXPECT_FALSE(yaml::pruefen("---\n" + kopf + viele + "...\n---\nq: 1\n"));
    const auto zweites = yaml::pruefen("---\nq: 1\n...\n---\n" + kopf + "...\n---\n" + viele);
    ASSERT_TRUE(zweites);
    EXPECT_EQ(zweites->zeile, 9u);
}

TEST(ZeileBereich, Faelle) {
    EXPECT_EQ(yaml::zeile_bereich("ab\ncd", 2), Paar(3, 2));
    EXPECT_EQ(yaml::zeile_bereich("ab\ncd", 0), Paar(0, 2));
    EXPECT_EQ(yaml::zeile_bereich("ab\ncd", 9), Paar(3, 2));
    EXPECT_EQ(yaml::zeile_bereich("ab\n", 2), Paar(3, 0));
    EXPECT_EQ(yaml::zeile_bereich("a\r\nb", 1), Paar(0, 2));
    EXPECT_EQ(yaml::zeile_bereich("\xF0\x9F\x98\x80x\ny", 2), Paar(4, 1));
    EXPECT_EQ(yaml::zeile_bereich("\xF0\x9F\x98\x80x\ny", 1), Paar(0, 3));
}

}  // namespace
