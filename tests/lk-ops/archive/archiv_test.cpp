/*
 * Lists archives, splits paths that lead into them, fetches single entries and sums up contents,
 * using archives and broken files that the tests write into temporary folders. Listings go through
 * a cache that outlives a single test: reading an archive fills it, bekannt_bei looks into it
 * without reading, and speicher_leeren empties it, which tests that depend on its state do first.
 * A shared cancel flag that no test sets goes into the ordinary calls, while the cancellation
 * checks bring their own flag. Many failures are compared with the exact German text, so rewording
 * a message breaks tests here.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "gemeinsam/testordner.h"
#include "lk-ops/archive/archiv.h"
#include "lk-ops/archivbau.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using namespace lk_ops::archiv;
using lktest::Bauart;
using lktest::Roh;

namespace {
std::atomic<bool> nie{false};

// Turns a failed listing into a recorded test failure with its error text and returns nullptr
// instead of stopping the test, so a caller has to check the result before using it. The listing
// also lands in the cache, which the test with nine archives relies on.
VerzeichnisPtr lesen(const fs::path& p) {
    auto v = verzeichnis(p.string(), nie);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
    return v ? *v : nullptr;
}

// A missing list and an empty one both come out as an empty vector. Where that difference matters,
// the tests check the optional itself.
std::vector<std::string> namen(const std::optional<std::vector<const ArchivEintrag*>>& k) {
    std::vector<std::string> n;
    if (k)
        for (auto* e : *k) n.push_back(e->pfad);
    return n;
}

// rchar in /proc/self/io is the running total of bytes this process has asked for through read
// calls, including those served from the page cache. It only makes sense as a difference between
// two calls. Without such a line the result is 0.
std::uint64_t gelesen() {
    std::ifstream io("/proc/self/io");
    std::string w;
    while (io >> w)
        if (w == "rchar:") {
            std::uint64_t n = 0;
            io >> n;
            return n;
        }
    return 0;
}
}  // namespace

TEST(ArchivListe, ImpliziteOrdnerUndKinder) {
    lktest::TestOrdner t;
    const auto p = t / "nur.tar";
    // The archive holds a single entry, the file. The folders "a" and "a/b" exist only as parts of
    // its path and have to be derived by the listing.
    lktest::bauen(p, Bauart::Tar, {{"a/b/c.txt", "xyz"}});
    auto v = lesen(p);
    ASSERT_TRUE(v);
    EXPECT_EQ(namen(v->kinder("")), std::vector<std::string>{"a"});
    const auto* a = v->finden("a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ordner);
    // No archive entry stands behind "a", so there is no time or mode to report, and the name as
    // stored in the archive stays empty.
    EXPECT_FALSE(a->geaendert);
    EXPECT_FALSE(a->modus);
    EXPECT_EQ(a->name, "");
    EXPECT_EQ(namen(v->kinder("a/b")), std::vector<std::string>{"a/b/c.txt"});
    EXPECT_EQ(v->finden("a/b/c.txt")->groesse, 3u);
    // A file yields no list at all rather than an empty one, the same answer as for a path that is
    // not there.
    EXPECT_FALSE(v->kinder("a/b/c.txt")) << "a file has no children";
    EXPECT_FALSE(v->kinder("fehlt"));
}

TEST(ArchivListe, MetadatenUnsichereNamenDuplikateUndDateiVorOrdner) {
    lktest::TestOrdner t;
    for (auto art : {Bauart::Zip, Bauart::Tar, Bauart::SiebenZ}) {
        const auto p = t / (art == Bauart::Zip ? "m.zip" : art == Bauart::Tar ? "m.tar" : "m.7z");
        lktest::bauen(p, art,
                      {{"__MACOSX/._x.txt", "ad"},
                       {"._y.txt", "ad"},
                       {"d/._z/", "", Roh::Ordner},
                       {"../boese.txt", "b"},
                       {"x.txt", "alt"},
                       {"a", "datei"},
                       {"a/b", "drunter"},
                       {"x.txt", "neuer"}});
        speicher_leeren();
        auto v = lesen(p);
        ASSERT_TRUE(v);
        std::vector<std::string> alle;
        for (const auto& [k, e] : v->eintraege) alle.push_back(k);
        // The metadata entries and the name leading upwards are gone, and so is "d": a dropped
        // entry does not leave its parent folder behind as an implied one.
        EXPECT_EQ(alle, (std::vector<std::string>{"a", "a/b", "x.txt"})) << p;
        // The sizes tell the duplicates apart: "alt" has 3 bytes, "neuer" has 5.
        EXPECT_EQ(v->finden("x.txt")->groesse, 5u) << "the later duplicate wins";
        // "a" is stored first as a file and then used as a folder by "a/b". It stays a file
        // without children, while "a/b" keeps its own place in the listing.
        EXPECT_FALSE(v->finden("a")->ordner);
        EXPECT_FALSE(v->kinder("a"));
        if (art == Bauart::Zip) {
            EXPECT_TRUE(v->finden("x.txt")->gepackt);
        } else {
            EXPECT_FALSE(v->finden("x.txt")->gepackt);
        }
    }
}

TEST(ArchivListe, ZipMitRueckstrichenUndCp437) {
    lktest::TestOrdner t;
    const auto p = t / "win.zip";
    // Raw bytes without the UTF-8 flag, from Windows: 0x84 is "ä" in code page 437.
    lktest::bauen(p, Bauart::Zip, {{"ordner\\unter\\\x84.txt", "x"}});
    // Without this call the names would be taken as Unix bytes, as the second half of the test
    // shows with an archive that is left as built.
    lktest::zip_koepfe(p, true);
    auto v = lesen(p);
    ASSERT_TRUE(v);
    const auto* e = v->finden("ordner/unter/ä.txt");
    ASSERT_TRUE(e);
    // The lookup path has forward slashes, while name keeps the backslashes of the archive. Both
    // are already converted to UTF-8.
    EXPECT_EQ(e->name, "ordner\\unter\\ä.txt");
    EXPECT_TRUE(v->finden("ordner")->ordner);

    // The same bytes from a Unix system are a file name as it stands.
    const auto u = t / "unix.zip";
    lktest::bauen(u, Bauart::Zip, {{"ordner/\x84.txt", "x"}});
    auto w = lesen(u);
    ASSERT_TRUE(w);
    // A lone 0x84 is not valid UTF-8, yet the entry must be found under exactly these bytes.
    EXPECT_TRUE(w->finden("ordner/\x84.txt"));
}

TEST(ArchivListe, SpeicherTrefferFehlschlagUndDasNeunte) {
    lktest::TestOrdner t;
    speicher_leeren();
    const auto p = t / "a.tar.gz";
    lktest::bauen(p, Bauart::TarGz, {{"f.txt", std::string(100000, 'x')}});
    // Each call gets fresh counters, so a value above zero can only come from that call.
    Lesestand s1{};
    ASSERT_TRUE(verzeichnis_bei(ArchivOrt{Lokal{p.string()}}, nie, s1));
    EXPECT_GT(s1[LESE_BYTES].load(), 0u);
    EXPECT_EQ(s1[LESE_ANZAHL].load(), 1u);
    Lesestand s2{};
    auto zwei = verzeichnis_bei(ArchivOrt{Lokal{p.string()}}, nie, s2);
    ASSERT_TRUE(zwei);
    EXPECT_EQ(s2[LESE_BYTES].load(), 0u) << "an unchanged archive comes from the cache";
    // This compares pointers: the cache hands out the same listing object, not an equal copy.
    EXPECT_EQ(bekannt_bei(ArchivOrt{Lokal{p.string()}}), *zwei);

    // A new modification time makes the next read go to the file again.
    struct timespec z[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), z, 0), 0);
    EXPECT_FALSE(bekannt_bei(ArchivOrt{Lokal{p.string()}}));
    Lesestand s3{};
    ASSERT_TRUE(verzeichnis_bei(ArchivOrt{Lokal{p.string()}}, nie, s3));
    EXPECT_GT(s3[LESE_BYTES].load(), 0u);

    // Eight listings fill the cache; the ninth empties it and stays alone.
    speicher_leeren();
    std::vector<fs::path> neun;
    for (int i = 0; i < 9; ++i) {
        neun.push_back(t / ("n" + std::to_string(i) + ".zip"));
        lktest::bauen(neun.back(), Bauart::Zip, {{"i.txt", std::to_string(i)}});
        ASSERT_TRUE(lesen(neun.back()));
    }
    // Dropping just the oldest listing would leave n1 to n7 known. All eight have to be gone.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(bekannt_bei(ArchivOrt{Lokal{neun[i].string()}})) << i;
    EXPECT_TRUE(bekannt_bei(ArchivOrt{Lokal{neun[8].string()}}));
}

TEST(ArchivListe, AbbruchCachtNichts) {
    lktest::TestOrdner t;
    speicher_leeren();
    const auto p = t / "gross.tar.xz";
    std::vector<Roh> viele;
    for (int i = 0; i < 2000; ++i) viele.push_back({"d/" + std::to_string(i), std::string(1000, 'a' + i % 26)});
    lktest::bauen(p, Bauart::TarXz, viele);
    // The flag is set before the call, so the outcome does not depend on timing.
    std::atomic<bool> abbruch{true};
    Lesestand s{};
    auto v = verzeichnis_bei(ArchivOrt{Lokal{p.string()}}, abbruch, s);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "abgebrochen");
    EXPECT_FALSE(bekannt_bei(ArchivOrt{Lokal{p.string()}}));
}

TEST(ArchivListe, FehlerTexte) {
    lktest::TestOrdner t;
    auto kaputt = t.datei("kaputt.zip", "das ist kein zip");
    auto v = verzeichnis(kaputt.string(), nie);
    ASSERT_FALSE(v);
    EXPECT_FALSE(v.error().empty());
    auto unbekannt = t.datei("x.rar", "x");
    EXPECT_EQ(verzeichnis(unbekannt.string(), nie).error(), "kein bekanntes Archiv");
}

TEST(ArchivZerlegen, PfadInsArchiv) {
    lktest::TestOrdner t;
    const auto p = t / "a.zip";
    lktest::bauen(p, Bauart::Zip, {{"d/x.txt", "1"}});
    EXPECT_TRUE(ist_archiv(p.string()));
    EXPECT_FALSE(ist_archiv(t.pfad().string()));
    auto z = zerlegen((p / "d" / "x.txt").string());
    ASSERT_TRUE(z);
    EXPECT_EQ(z->first, p.string());
    EXPECT_EQ(z->second, "d/x.txt");
    // The path of the archive itself splits too, with an empty inner part. A missing path or a
    // plain folder gives no result.
    EXPECT_EQ(zerlegen(p.string())->second, "");
    EXPECT_FALSE(zerlegen((t / "nichts" / "da").string()));
    EXPECT_FALSE(zerlegen(t.pfad().string()));
}

TEST(ArchivHolen, EinEintragDurchVerstecktenNamen) {
    lktest::TestOrdner t;
    const auto p = t / "a.tar.gz";
    lktest::bauen(p, Bauart::TarGz,
                  {{"a.txt", "inhalt", Roh::Datei, 0644, 1'234'567'890},
                   {"ordner", "", Roh::Ordner},
                   {"l", "b", Roh::Link}});
    // Neither "kopie" nor "tief" exists yet, so fetching has to create both.
    const auto ziel = t / "kopie" / "tief" / "a.txt";
    ASSERT_TRUE(datei_holen_bei(ArchivOrt{Lokal{p.string()}}, "a.txt", ziel.string(), nie));
    EXPECT_EQ(lktest::lesen(ziel), "inhalt");
    struct ::stat st {};
    ASSERT_EQ(::stat(ziel.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1'234'567'890);
    // The full tree is compared, so a leftover temporary file would show up here.
    EXPECT_EQ(lktest::baum(t / "kopie"), (std::vector<std::string>{"tief/", "tief/a.txt"}));
    auto eintrag = lesen(p)->finden("a.txt");
    EXPECT_TRUE(kopie_passt(ziel.string(), *eintrag));

    // Replacing what is there.
    lktest::bauen(p, Bauart::TarGz, {{"a.txt", "neu", Roh::Datei, 0644, 1'300'000'000}});
    ASSERT_TRUE(datei_holen_bei(ArchivOrt{Lokal{p.string()}}, "a.txt", ziel.string(), nie));
    EXPECT_EQ(lktest::lesen(ziel), "neu");

    lktest::bauen(p, Bauart::TarGz, {{"ordner", "", Roh::Ordner}, {"l", "b", Roh::Link}});
    EXPECT_EQ(datei_holen_bei(ArchivOrt{Lokal{p.string()}}, "ordner", ziel.string(), nie).error(), "ordner ist ein Ordner");
    EXPECT_EQ(datei_holen_bei(ArchivOrt{Lokal{p.string()}}, "l", ziel.string(), nie).error(), "l ist ein Verweis auf b");
    EXPECT_EQ(datei_holen_bei(ArchivOrt{Lokal{p.string()}}, "weg", ziel.string(), nie).error(), "weg fehlt im Archiv");
}

TEST(ArchivHolen, VerschluesseltUndZipVerweis) {
    lktest::TestOrdner t;
    const auto p = t / "geheim.zip";
    // The password covers the data, not the ZIP directory, so the entry is still found and the
    // failure comes when its content is fetched.
    lktest::bauen(p, Bauart::Zip, {{"g.txt", "geheim"}}, "pw");
    const auto ziel = t / "k" / "g.txt";
    auto r = datei_holen_bei(ArchivOrt{Lokal{p.string()}}, "g.txt", ziel.string(), nie);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "verschlüsselt (Passwort nötig); das kann Larkspan noch nicht");
    EXPECT_EQ(lktest::baum(t / "k"), std::vector<std::string>{}) << "no temporary file stays";

    const auto z = t / "link.zip";
    lktest::bauen(z, Bauart::Zip, {{"l", "ziel", Roh::Link, 0777}});
    // A ZIP stores a link's target as the entry's data, unlike TAR, which has it in the header.
    // The text therefore names no target here.
    EXPECT_EQ(datei_holen_bei(ArchivOrt{Lokal{z.string()}}, "l", ziel.string(), nie).error(), "l ist ein Verweis");
}

TEST(ArchivHolen, EinEintragAusGrossemZipLiestNurDenEintrag) {
    lktest::TestOrdner t;
    const auto p = t / "gross.zip";
    std::string gross(64 << 20, '\0');
    // Puts one byte into every 4096-byte block, so the content is not just zeros. The value wraps
    // around after 256 blocks.
    for (std::size_t i = 0; i < gross.size(); i += 4096) gross[i] = static_cast<char>(i / 4096);
    // The large entry comes first, so a reader walking through the entries in order would have to
    // pass it to reach the small one.
    lktest::bauen(p, Bauart::ZipGespeichert, {{"gross.bin", gross}, {"klein.txt", "klein"}});
    speicher_leeren();
    // Listing before the counter is taken keeps the cost of this first read out of the
    // measurement.
    ASSERT_TRUE(lesen(p));
    const auto vorher = gelesen();
    ASSERT_TRUE(datei_holen_bei(ArchivOrt{Lokal{p.string()}}, "klein.txt", (t / "k.txt").string(), nie));
    const auto menge = gelesen() - vorher;
    EXPECT_EQ(lktest::lesen(t / "k.txt"), "klein");
    // The limit is 524288 bytes, 1/128 of the 64 MiB entry.
    EXPECT_LT(menge, 512u * 1024) << "only the directory, one header and the entry are read";
}

TEST(ArchivInhalt, Zusammenfassungen) {
    lktest::TestOrdner t;
    Lesestand s{};
    const auto z = t / "p.zip";
    // Expected sums: "12" and "345" make 2 files with 5 bytes. The folders are "Projekt" and
    // "Projekt/sub", the latter implied by its file. "__MACOSX" does not count as a second top
    // folder.
    lktest::bauen(z, Bauart::Zip,
                  {{"Projekt/", "", Roh::Ordner}, {"Projekt/a.txt", "12"}, {"Projekt/sub/b.txt", "345"}, {"__MACOSX/._x", "m"}});
    auto i = entpacken::inhalt_mit(z.string(), nie, s);
    ASSERT_TRUE(i) << i.error();
    EXPECT_EQ(i->einziger_ordner, "Projekt");
    EXPECT_EQ(i->dateien, 2u);
    EXPECT_EQ(i->ordner, 2u);
    EXPECT_EQ(i->bytes, 5u);
    EXPECT_EQ(s[LESE_ANZAHL].load(), 4u) << "metadata entries count as seen";

    lktest::bauen(z, Bauart::Zip, {{"Projekt/a.txt", "1"}, {"readme.txt", "r"}});
    EXPECT_FALSE(entpacken::inhalt_mit(z.string(), nie, s)->einziger_ordner);

    const auto tar = t / "t.tar";
    lktest::bauen(tar, Bauart::Tar, {{"a/b/c.txt", "x"}});
    i = entpacken::inhalt_mit(tar.string(), nie, s);
    EXPECT_EQ(i->ordner, 2u);
    EXPECT_EQ(i->einziger_ordner, "a");
    // A folder entry counts itself but not its implied parent: "a/b/" gives 1, while the file
    // "a/b/c.txt" above gave 2. The single top folder is still "a".
    lktest::bauen(tar, Bauart::Tar, {{"a/b/", "", Roh::Ordner}});
    i = entpacken::inhalt_mit(tar.string(), nie, s);
    EXPECT_EQ(i->ordner, 1u);
    EXPECT_EQ(i->dateien, 0u);
    EXPECT_EQ(i->einziger_ordner, "a");

    // An archive of "." names its entries "./…": the counts and the single top folder are those of the names
    // without it.
    lktest::bauen(tar, Bauart::Tar, {{"./", "", Roh::Ordner}, {"./doc/", "", Roh::Ordner}, {"./doc/r.md", "r"}, {"./a.txt", "a"}});
    i = entpacken::inhalt_mit(tar.string(), nie, s);
    EXPECT_EQ(i->ordner, 1u);
    EXPECT_EQ(i->dateien, 2u);
    EXPECT_FALSE(i->einziger_ordner);
    lktest::bauen(tar, Bauart::Tar, {{"./", "", Roh::Ordner}, {"./Projekt/", "", Roh::Ordner}, {"./Projekt/a.txt", "a"}});
    i = entpacken::inhalt_mit(tar.string(), nie, s);
    EXPECT_EQ(i->ordner, 1u);
    EXPECT_EQ(i->einziger_ordner, "Projekt");

    // The summary of an encrypted ZIP succeeds and just sets a mark, because its directory can be
    // read without the password.
    lktest::bauen(z, Bauart::Zip, {{"g.txt", "geheim"}}, "pw");
    i = entpacken::inhalt_mit(z.string(), nie, s);
    ASSERT_TRUE(i);
    EXPECT_TRUE(i->verschluesselt);
    EXPECT_EQ(i->dateien, 1u);

    // This file is never created, so the name alone decides that the kind is unknown.
    EXPECT_EQ(entpacken::inhalt_mit((t / "x.doc").string(), nie, s).error(), "kein bekanntes Archiv");
    std::atomic<bool> ab{true};
    EXPECT_EQ(entpacken::inhalt_mit(tar.string(), ab, s).error(), "abgebrochen");
}

TEST(ArchivInhalt, SiebenZMitVerschluesseltemKopf) {
    lktest::TestOrdner t;
    auto f = t.datei("x.txt", "geheim");
    const auto p = t / "g.7z";
    // -mhe=on encrypts the header as well, so not even the names can be read and the summary
    // fails, unlike that of the encrypted ZIP. Changing into the folder first stores the entry as
    // plain "x.txt".
    ASSERT_EQ(lktest::werkzeug("cd " + t.pfad().string() + " && /usr/bin/7z a -pgeheim -mhe=on g.7z x.txt"), 0);
    Lesestand s{};
    auto i = entpacken::inhalt_mit(p.string(), nie, s);
    ASSERT_FALSE(i);
    EXPECT_EQ(i.error(), "verschlüsselt (Passwort nötig)");
    auto v = verzeichnis(p.string(), nie);
    ASSERT_FALSE(v);
    // The same condition has two texts: the listing adds a second half that the summary leaves
    // out.
    EXPECT_EQ(v.error(), "verschlüsselt (Passwort nötig); das kann Larkspan noch nicht");
}
