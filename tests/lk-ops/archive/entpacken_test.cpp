#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-ops/archive/archiv.h"
#include "lk-ops/archivbau.h"
#include "lk-ops/archive/entpacken.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/skript.h"
#include "lk-ops/dateisystem/sys.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using namespace lk_ops::entpacken;
using lktest::Bauart;
using lktest::Roh;
using lktest::Skript;

namespace {
Ergebnis auspacken(Skript& s, std::vector<Entpackauftrag> a, const Abbruch& ab = Abbruch::neu()) {
    return lk_ops::ausfuehren(Auftrag{Auftrag::Entpacken{std::move(a)}}, s, ab);
}
Entpackauftrag auftrag(const fs::path& archiv, const fs::path& ziel) {
    Entpackauftrag a;
    a.archiv = archiv.string();
    a.ziel = ziel.string();
    return a;
}
using lktest::reste;
bool xattr_moeglich(const fs::path& ordner) {
    auto p = ordner / ".probe";
    std::ofstream(p) << "x";
    const bool ja = ::setxattr(p.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(p);
    return ja;
}
}  // namespace

TEST(ArchivArt, ArtStammUndSichererPfad) {
    EXPECT_EQ(art_von("/x/Backup.TAR.GZ"), Art::TarGz);
    EXPECT_EQ(art_von("x.tgz"), Art::TarGz);
    EXPECT_EQ(art_von("x.txz"), Art::TarXz);
    EXPECT_EQ(art_von("a.7z"), Art::SiebenZ);
    EXPECT_EQ(art_von("a.tar"), Art::Tar);
    EXPECT_EQ(art_von("/d/a.zip/"), Art::Zip);
    EXPECT_FALSE(art_von("x.tar.bz2"));
    EXPECT_FALSE(art_von(".zip"));
    EXPECT_FALSE(art_von(""));

    EXPECT_EQ(stamm("Projekt.zip"), "Projekt");
    EXPECT_EQ(stamm("a.b.tar.xz"), "a.b");
    EXPECT_EQ(stamm("x.tgz"), "x");
    EXPECT_EQ(stamm("Fotos.TAR.GZ"), "Fotos");
    EXPECT_EQ(stamm("notes"), "notes");
    EXPECT_EQ(stamm(".tar.gz"), ".tar.gz");

    const std::pair<const char*, std::optional<std::string>> faelle[] = {
        {"a/b/c.txt", "a/b/c.txt"}, {"./a", "a"}, {"/etc/x", std::nullopt}, {"a/../b", std::nullopt},
        {".", std::nullopt},        {"", std::nullopt}, {"a//b/", "a/b"}, {"a/./b", "a/b"},
        {"..\\x", "..\\x"},          {"../x", std::nullopt}};
    for (const auto& [ein, aus] : faelle) EXPECT_EQ(sicherer_pfad(ein), aus) << ein;

    EXPECT_EQ(verschluesselt_text("Wrong password, or the entry is Encrypted"),
              "verschlüsselt (Passwort nötig); das kann Larkspan noch nicht");
    EXPECT_EQ(verschluesselt_text("CRC error"), "CRC error");
}

TEST(ArchivArt, ZipZeitNormalisiert) {
    auto t = zip_zeit(0, 0);
    ASSERT_TRUE(t);
    const std::time_t s = t->sekunden;
    std::tm tm{};
    ::localtime_r(&s, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 1979);
    EXPECT_EQ(tm.tm_mon + 1, 11);
    EXPECT_EQ(tm.tm_mday, 30);
    EXPECT_EQ(tm.tm_hour, 0);
    // 2020-06-01 12:00:02
    t = zip_zeit(static_cast<std::uint16_t>((40 << 9) | (6 << 5) | 1), static_cast<std::uint16_t>((12 << 11) | 1));
    const std::time_t s2 = t->sekunden;
    ::localtime_r(&s2, &tm);
    EXPECT_EQ(tm.tm_sec, 2);
}

// Each hostile archive writes nothing outside its target, leaves no temporary file, names the entry in a note
// and counts one problem for it.
TEST(Entpacken, PfadSicherheit) {
    struct Fall {
        const char* was;
        Bauart art;
        std::vector<Roh> eintraege;
        std::uint64_t probleme;
        std::size_t hinweise;
    };
    const std::vector<Fall> faelle = {
        {"zwei Punkte", Bauart::Tar, {{"../boese.txt", "x"}, {"gut.txt", "g"}}, 1, 1},
        {"absolut", Bauart::Tar, {{"/tmp/aussen-absolut.txt", "x"}}, 1, 1},
        {"Rückstrich", Bauart::Zip, {{"..\\boese.txt", "x"}, {"a\\b.txt", "g"}}, 1, 1},
        {"Verweis nach außen", Bauart::Tar, {{"l", "/etc", Roh::Link}, {"l2", "../draussen", Roh::Link}}, 2, 2},
        {"Datei durch einen Verweis", Bauart::Tar, {{"innen", "sub", Roh::Link}, {"sub/", "", Roh::Ordner}, {"innen/x.txt", "x"}}, 0, 0},
        {"Verweiskette", Bauart::Tar, {{"k1", "k2", Roh::Link}, {"k2", "../..", Roh::Link}, {"k1/x", "x"}}, 2, 1},
        {"harter Verweis", Bauart::Tar, {{"h", "/etc/passwd", Roh::Hardlink}, {"gut.txt", "g"}}, 0, 0},
        {"Verweis im Ziel", Bauart::Zip, {{"raus/x.txt", "x"}}, 1, 1},
    };
    for (const auto& f : faelle) {
        lktest::TestOrdner t;
        const auto wache = t.ordner("wache");
        const auto ziel = t.ordner("wache/ziel");
        fs::create_directory_symlink(t.ordner("draussen"), ziel / "raus");
        const auto archiv = t / (f.art == Bauart::Zip ? "a.zip" : "a.tar");
        lktest::bauen(archiv, f.art, f.eintraege);
        Skript s;
        s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
        auto r = auspacken(s, {auftrag(archiv, ziel)});
        EXPECT_FALSE(r.abgebrochen) << f.was;
        EXPECT_EQ(r.probleme, f.probleme) << f.was;
        EXPECT_EQ(lktest::baum(t / "draussen"), std::vector<std::string>{}) << f.was;
        for (const auto& n : lktest::baum(wache)) EXPECT_TRUE(n.starts_with("ziel")) << f.was << ": " << n;
        EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{}) << f.was;
        EXPECT_FALSE(fs::exists("/tmp/aussen-absolut.txt"));
        for (const auto& h : s.hinweise) EXPECT_NE(h.find("führt aus dem Ziel hinaus, übersprungen"), std::string::npos) << h;
        EXPECT_EQ(s.hinweise.size(), f.hinweise) << f.was;
    }
}

TEST(Entpacken, RueckstrichOrdnerUndRechteOhneSetId) {
    lktest::TestOrdner t;
    const auto archiv = t / "a.tar";
    lktest::bauen(archiv, Bauart::Tar, {{"bin/prog", "#!", Roh::Datei, 06777}, {"x.txt", "x", Roh::Datei, 0640, 1'111'111'111}});
    const auto zip = t / "w.zip";
    lktest::bauen(zip, Bauart::Zip, {{"ordner\\datei.txt", "d"}});
    Skript s;
    const mode_t alt = ::umask(022);
    auto r = auspacken(s, {auftrag(archiv, t / "ziel"), auftrag(zip, t / "ziel")});
    ::umask(alt);
    EXPECT_EQ(r, (Ergebnis{false, 0}));
    struct ::stat st {};
    ASSERT_EQ(::stat((t / "ziel/bin/prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "no set-id, no sticky, the mask applies";
    ASSERT_EQ(::stat((t / "ziel/x.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1'111'111'111);
    EXPECT_EQ(lktest::lesen(t / "ziel/ordner/datei.txt"), "d");
}

TEST(Entpacken, FlachKonflikteUndErsetzen) {
    lktest::TestOrdner t;
    const auto archiv = t / "a.zip";
    lktest::bauen(archiv, Bauart::Zip, {{"a/", "", Roh::Ordner}, {"a/x.txt", "eins"}, {"b/x.txt", "zwei"}, {"leer/", "", Roh::Ordner}});
    auto a = auftrag(archiv, t / "ziel");
    a.flach = true;
    Skript s;
    s.konflikte = {Konflikt::Umbenennen};
    EXPECT_EQ(auspacken(s, {a}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::baum(t / "ziel"), (std::vector<std::string>{"x (2).txt", "x.txt"}));
    EXPECT_EQ(lktest::lesen(t / "ziel/x (2).txt"), "zwei");

    // Replace: the old file goes only once the new data is complete; skip keeps it.
    Skript s2;
    s2.konflikte = {Konflikt::Ueberspringen, Konflikt::Ersetzen};
    auto r = auspacken(s2, {a});
    EXPECT_EQ(r.probleme, 1u);
    EXPECT_EQ(lktest::lesen(t / "ziel/x.txt"), "zwei");

    // A folder of the same name is not replaced.
    fs::remove(t / "ziel/x.txt");
    fs::create_directory(t / "ziel/x.txt");
    Skript s3;
    s3.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
    r = auspacken(s3, {a});
    EXPECT_EQ(r.probleme, 2u);
    EXPECT_NE(s3.fragen.at(0).find("Am Ziel steht ein Ordner gleichen Namens"), std::string::npos);
}

TEST(Entpacken, AuswahlUndBasis) {
    lktest::TestOrdner t;
    const auto archiv = t / "a.tar.gz";
    lktest::bauen(archiv, Bauart::TarGz, {{"docs/sub/f.txt", "f"}, {"docs/sub/g/h.txt", "h"}, {"docs/andere.txt", "a"}, {"oben.txt", "o"}});
    auto a = auftrag(archiv, t / "ziel");
    a.auswahl = {"docs/sub"};
    a.basis = "docs";
    Skript s;
    EXPECT_EQ(auspacken(s, {a}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::baum(t / "ziel"), (std::vector<std::string>{"sub/", "sub/f.txt", "sub/g/", "sub/g/h.txt"}));
}

// `tar -czf x.tgz .` and `bsdtar -cf x.zip .` store the archive's own top folder as "./" and every entry below
// it: that folder is the target itself, nothing that leads out of it, in every kind and also for a selection.
TEST(Entpacken, EigenerKopfordnerPunkt) {
    for (Bauart art : {Bauart::Zip, Bauart::TarGz, Bauart::SiebenZ}) {
        lktest::TestOrdner t;
        const auto archiv = t / (art == Bauart::Zip ? "p.zip" : art == Bauart::TarGz ? "p.tar.gz" : "p.7z");
        lktest::bauen(archiv, art,
                      {{"./", "", Roh::Ordner}, {"./doc/", "", Roh::Ordner}, {"./doc/readme.md", "r"}, {"./a.txt", "a"}});
        Skript s;
        EXPECT_EQ(auspacken(s, {auftrag(archiv, t / "ganz")}), (Ergebnis{false, 0})) << archiv;
        EXPECT_EQ(s.hinweise, std::vector<std::string>{}) << archiv;
        EXPECT_EQ(lktest::baum(t / "ganz"), (std::vector<std::string>{"a.txt", "doc/", "doc/readme.md"})) << archiv;

        auto a = auftrag(archiv, t / "heraus");
        a.auswahl = {"doc/readme.md"};
        a.basis = "doc";
        Skript s2;
        EXPECT_EQ(auspacken(s2, {a}), (Ergebnis{false, 0})) << archiv;
        EXPECT_EQ(s2.hinweise, std::vector<std::string>{}) << archiv;
        EXPECT_EQ(lktest::baum(t / "heraus"), std::vector<std::string>{"readme.md"}) << archiv;
    }
    // Only a name of dots and slashes is that folder: ".." and "/" still lead out.
    EXPECT_TRUE(ist_wurzel("./"));
    EXPECT_TRUE(ist_wurzel("."));
    EXPECT_TRUE(ist_wurzel(".//./"));
    EXPECT_FALSE(ist_wurzel("../"));
    EXPECT_FALSE(ist_wurzel("/"));
    EXPECT_FALSE(ist_wurzel("./a"));
    EXPECT_FALSE(ist_wurzel(""));
}

TEST(Entpacken, AbgeschnitteneArchiveJederArt) {
    for (auto art : {Bauart::Zip, Bauart::Tar, Bauart::TarGz, Bauart::TarXz, Bauart::SiebenZ}) {
        lktest::TestOrdner t;
        const char* namen[] = {"a.zip", "a.zip", "a.tar", "a.tar.gz", "a.tar.xz", "a.7z"};
        const auto archiv = t / namen[static_cast<int>(art)];
        std::string daten;
        for (int i = 0; i < 200000; ++i) daten += std::to_string(i * 7919 % 10007);
        lktest::bauen(archiv, art, {{"eins.txt", daten}, {"zwei.txt", daten}});
        fs::resize_file(archiv, fs::file_size(archiv) * 2 / 3);
        Skript s;
        s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
        auto r = auspacken(s, {auftrag(archiv, t / "ziel")});
        EXPECT_FALSE(r.abgebrochen) << archiv;
        EXPECT_GE(r.probleme, 1u) << archiv;
        EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{}) << archiv;
        ASSERT_FALSE(s.fragen.empty());
        const bool entpacken_text = std::any_of(s.fragen.begin(), s.fragen.end(),
                                                [](const std::string& f) { return f.find("Entpacken: ") != std::string::npos; });
        EXPECT_TRUE(entpacken_text) << archiv << ": " << s.fragen.front();
        // What is written is whole: never a file shorter than its entry.
        for (const auto& n : lktest::baum(t / "ziel")) EXPECT_EQ(lktest::lesen(t / "ziel" / n), daten) << n;
    }
}

TEST(Entpacken, VerschluesseltUndUnbekannt) {
    lktest::TestOrdner t;
    const auto zip = t / "g.zip";
    lktest::bauen(zip, Bauart::Zip, {{"g.txt", "geheim"}}, "pw");
    auto unbekannt = t.datei("x.rar", "x");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
    auto r = auspacken(s, {auftrag(unbekannt, t / "ziel"), auftrag(zip, t / "ziel")});
    EXPECT_EQ(r, (Ergebnis{false, 2}));
    ASSERT_EQ(s.fragen.size(), 2u);
    EXPECT_NE(s.fragen[0].find("Kein bekanntes Archiv (ZIP, TAR, TAR.GZ, TAR.XZ, 7Z)"), std::string::npos);
    EXPECT_NE(s.fragen[1].find("Entpacken: verschlüsselt (Passwort nötig); das kann Larkspan noch nicht"),
              std::string::npos);
}

// Many files in several folders: each batch is synced while the next one is written (the seam hears of each
// sync as it begins), and a file takes its name only after a sync that began after it was written. A name that turns up again while its first file
// still waits (in the batch being written or in the one being synced) is asked about once that file stands.
// Where the file system cannot be synced as a whole, each file is synced by itself and still takes its name.
TEST(Entpacken, DateienInStapelnErstNachIhremSync) {
    lktest::TestOrdner t;
    std::vector<Roh> eintraege;
    for (int i = 0; i < 600; ++i) {
        eintraege.push_back({"o" + std::to_string(i % 3) + "/d" + std::to_string(i), std::to_string(i)});
        if (i == 520) eintraege.push_back({"o0/d300", "wieder 300"});
    }
    eintraege.push_back({"o2/d599", "wieder 599"});
    const auto archiv = t / "viele.tar.gz";
    lktest::bauen(archiv, Bauart::TarGz, eintraege);

    for (const bool sync_geht : {true, false}) {
        const auto ziel = t / (sync_geht ? "ziel" : "ziel-einzeln");
        std::vector<std::pair<std::string, std::string>> aufrufe;
        sys::naht_setzen([&](std::string_view a, std::string_view p) {
            aufrufe.emplace_back(a, p);
            return a == "syncfs" && !sync_geht ? EIO : 0;
        });
        Skript s;
        s.konflikte = {Konflikt::Ueberschreiben, Konflikt::Ueberschreiben};
        const auto r = auspacken(s, {auftrag(archiv, ziel)});
        sys::naht_setzen(nullptr);
        EXPECT_EQ(r, (Ergebnis{false, 0}));
        EXPECT_EQ(s.fragen, (std::vector<std::string>{"konflikt " + (ziel / "o0/d300").string(),
                                                      "konflikt " + (ziel / "o2/d599").string()}));
        EXPECT_EQ(lktest::baum(ziel).size(), 603u);  // three folders, 600 files
        EXPECT_EQ(lktest::lesen(ziel / "o1/d400"), "400");
        EXPECT_EQ(lktest::lesen(ziel / "o0/d300"), "wieder 300");
        EXPECT_EQ(lktest::lesen(ziel / "o2/d599"), "wieder 599");
        EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{});

        // Every rename follows a sync that began after the file was written.
        std::size_t syncs = 0, umbenannt = 0;
        std::map<std::string, std::size_t> bei_schreiben;  // folder/name → syncs begun when it was written
        for (const auto& [a, p] : aufrufe) {
            if (a == "syncfs") ++syncs;
            if (a == "open") {
                const fs::path tp(p);
                const std::string f = tp.filename().string();
                ASSERT_TRUE(f.starts_with('.') && f.find(".lk-") != std::string::npos) << f;
                bei_schreiben[(tp.parent_path() / f.substr(1, f.rfind(".lk-") - 1)).string()] = syncs;
            }
            if (a != "renameat2") continue;
            ++umbenannt;
            ASSERT_TRUE(bei_schreiben.contains(p)) << p;
            EXPECT_GT(syncs, bei_schreiben.at(p)) << p;
        }
        EXPECT_EQ(umbenannt, 602u);
        EXPECT_GE(syncs, 3u);
        // The first batch waited for its sync while the next files were written.
        const auto erster_sync = std::ranges::find(aufrufe, std::string("syncfs"), &std::pair<std::string, std::string>::first);
        const auto erste_umbenennung = std::ranges::find(aufrufe, std::string("renameat2"), &std::pair<std::string, std::string>::first);
        EXPECT_GT(std::count_if(erster_sync, erste_umbenennung, [](const auto& x) { return x.first == "open"; }), 200);
    }
}

// A full batch does not wait for the sync of the one before while that still runs (the seam says it does; the
// test above has it through at once): it grows meanwhile, up to four times its size, or until it holds as many
// folders as a full batch has files (each stays open until its files have their names). Counted: the renames
// between the syncs' starts; every file still takes its name only after a sync that began once it was written.
TEST(Entpacken, StapelWaechstNebenDemSyncDavor) {
    lktest::TestOrdner t;
    struct Fall {
        bool laeuft;
        int dateien;
        int ordner;
        std::vector<std::size_t> erwartet;
    };
    const Fall faelle[] = {
        {true, 1400, 3, {256, 1024, 120}},
        {true, 600, 600, {256, 256, 88}},
    };
    int nr = 0;
    for (const auto& f : faelle) {
        std::vector<Roh> eintraege;
        for (int i = 0; i < f.dateien; ++i)
            eintraege.push_back({"o" + std::to_string(i * f.ordner / f.dateien) + "/d" + std::to_string(i), std::to_string(i)});
        const auto archiv = t / ("viele" + std::to_string(nr) + ".tar.gz");
        const auto ziel = t / ("ziel" + std::to_string(nr++));
        lktest::bauen(archiv, Bauart::TarGz, eintraege);
        std::vector<std::size_t> je_sync;
        std::set<std::string> geoeffnet;  // temporary names written since the last sync began
        std::size_t ohne_sync = 0;
        sys::naht_setzen([&](std::string_view a, std::string_view p) {
            if (a == "sync_laeuft") return f.laeuft ? 1 : 0;
            if (a == "syncfs") {
                je_sync.push_back(0);
                geoeffnet.clear();
            }
            if (a == "open") {
                const fs::path tp(p);
                const std::string n = tp.filename().string();
                geoeffnet.insert((tp.parent_path() / n.substr(1, n.rfind(".lk-") - 1)).string());
            }
            if (a == "renameat2") {
                if (je_sync.empty() || geoeffnet.contains(std::string(p))) ++ohne_sync;
                else ++je_sync.back();
            }
            return 0;
        });
        Skript s;
        const auto r = auspacken(s, {auftrag(archiv, ziel)});
        sys::naht_setzen(nullptr);
        EXPECT_EQ(r, (Ergebnis{false, 0}));
        // The renames of a batch come after its sync began, before the next one begins (or at the end).
        EXPECT_EQ(je_sync, f.erwartet) << nr;
        EXPECT_EQ(ohne_sync, 0u) << nr;
        EXPECT_EQ(lktest::baum(ziel).size(), static_cast<std::size_t>(f.dateien + f.ordner)) << nr;
        EXPECT_EQ(lktest::lesen(ziel / ("o" + std::to_string(f.ordner - 1)) /
                                ("d" + std::to_string(f.dateien - 1))),
                  std::to_string(f.dateien - 1));
        EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{});
    }
}

// ZIP reading jumps to each entry from the start of the file; a jump into what is buffered already reads
// nothing again, so an archive of many small entries is read about once (every byte read counts in the
// progress) rather than once per entry.
TEST(Entpacken, ZipMitVielenKleinenEintraegenWirdEinmalGelesen) {
    lktest::TestOrdner t;
    std::vector<Roh> eintraege;
    for (int i = 0; i < 300; ++i) eintraege.push_back({"o/d" + std::to_string(i) + ".txt", std::string(100 + i, 'a' + i % 26)});
    const auto archiv = t / "viele.zip";
    lktest::bauen(archiv, Bauart::Zip, eintraege);
    Skript s;
    EXPECT_EQ(auspacken(s, {auftrag(archiv, t / "ziel")}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "ziel/o/d299.txt"), std::string(399, 'a' + 299 % 26));
    std::uint64_t hoechstens = 0;
    for (const auto& f : s.staende) hoechstens = std::max(hoechstens, f.bytes);
    EXPECT_LE(hoechstens, 3 * fs::file_size(archiv));
}

TEST(Entpacken, AbbruchMittenInDerDatei) {
    lktest::TestOrdner t;
    const auto archiv = t / "a.tar";
    lktest::bauen(archiv, Bauart::Tar, {{"klein.txt", "k"}, {"gross.bin", std::string(8 << 20, 'g')}});
    auto ab = Abbruch::neu();
    struct Abbrecher : Skript {
        const Abbruch* ab;
        void fortschritt(const Fortschritt& f) override {
            Skript::fortschritt(f);
            if (f.aktuell.ends_with("gross.bin") && f.bytes > 0) ab->abbrechen();
        }
    } s;
    s.ab = &ab;
    auto r = auspacken(s, {auftrag(archiv, t / "ziel")}, ab);
    EXPECT_TRUE(r.abgebrochen);
    EXPECT_EQ(lktest::baum(t / "ziel"), std::vector<std::string>{"klein.txt"}) << "finished files stay, no temporary file";
}

TEST(Entpacken, MetadatenNurAufSelbstGeschriebeneDateien) {
    lktest::TestOrdner t;
    if (!xattr_moeglich(t.pfad())) GTEST_SKIP() << "this file system keeps no user attributes";
    // AppleDouble bytes as our own packer makes them.
    auto quelle = t.datei("q.txt", "q");
    ASSERT_EQ(::setxattr(quelle.c_str(), "user.farbe", "rot", 3, 0), 0);
    auto ad = sys::appledouble(quelle.string());
    ASSERT_TRUE(ad && *ad);
    const auto archiv = t / "a.zip";
    lktest::bauen(archiv, Bauart::Zip, {{"a.txt", "neu"}, {"__MACOSX/._a.txt", **ad}, {"b.txt", "b"}, {"__MACOSX/._b.txt", **ad}});
    t.datei("ziel/a.txt", "alt");
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    auspacken(s, {auftrag(archiv, t / "ziel")});
    char wert[16] = {};
    EXPECT_LT(::getxattr((t / "ziel/a.txt").c_str(), "user.farbe", wert, sizeof wert), 0) << "the kept old file gets nothing";
    EXPECT_EQ(lktest::lesen(t / "ziel/a.txt"), "alt");
    ASSERT_EQ(::getxattr((t / "ziel/b.txt").c_str(), "user.farbe", wert, sizeof wert), 3);
    EXPECT_EQ(std::string(wert, 3), "rot");
    EXPECT_EQ(lktest::baum(t / "ziel"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

namespace {

// Names at the file system's limit and names that are no UTF-8: unpacked byte for byte, listed, fetched one by
// one, and no temporary name runs over the limit.
TEST(Entpacken, LangeUndUngueltigeNamen) {
    const std::string lang(255, 'n');
    for (Bauart art : {Bauart::Tar, Bauart::Zip}) {
        lktest::TestOrdner t;
        const auto archiv = t / (art == Bauart::Zip ? "a.zip" : "a.tar");
        lktest::bauen(archiv, art, {{lang, "lang"}, {"caf\xE9.txt", "latin"}, {"d\xFF/x.txt", "x"}});
        Skript s;
        auto r = auspacken(s, {auftrag(archiv, t / "ziel")});
        EXPECT_EQ(r, (Ergebnis{false, 0})) << (s.hinweise.empty() ? "" : s.hinweise.front());
        EXPECT_EQ(lktest::lesen(t / "ziel" / lang), "lang");
        // A name is its bytes (a ZIP made on Unix has byte names too; only DOS and Windows mean code page 437).
        EXPECT_EQ(lktest::baum(t / "ziel"), (std::vector<std::string>{"caf\xE9.txt", "d\xFF/", "d\xFF/x.txt", lang}));
        EXPECT_EQ(lktest::lesen(t / "ziel" / "caf\xE9.txt"), "latin");
        EXPECT_EQ(lktest::lesen(t / "ziel" / "d\xFF/x.txt"), "x");
        EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{});

        std::atomic<bool> nie{false};
        const auto kopie = t / "kopie" / lang;
        auto h = archiv::datei_holen_bei(archiv::ArchivOrt{archiv::Lokal{archiv.string()}}, lang, kopie.string(), nie);
        ASSERT_TRUE(h) << h.error();
        EXPECT_EQ(lktest::lesen(kopie), "lang");
        EXPECT_EQ(reste(t / "kopie"), std::vector<std::string>{});
    }
}

}  // namespace

// A bomb onto a small file system: the entry that does not fit fails alone with the system's text and leaves no
// temporary file; the entries before and after it are written, nothing lands outside the target.
TEST(Entpacken, BombeAufKleinemDateisystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "nicht root: Einhängen braucht root";
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "unshare(CLONE_NEWNS): " << std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "mount --make-rprivate /: " << std::strerror(errno);
    lktest::TestOrdner t;
    const auto archiv = t / "bombe.tar.gz";
    // 64 MiB of zeros pack into some 64 KiB.
    lktest::bauen(archiv, Bauart::TarGz,
                  {{"vorher.txt", "v"}, {"bombe.bin", std::string(64u << 20, '\0')}, {"nachher.txt", "n"}});
    ASSERT_LT(fs::file_size(archiv), 1u << 20);
    const auto platte = t.ordner("platte");
    ASSERT_EQ(::mount("tmpfs", platte.c_str(), "tmpfs", 0, "size=2m"), 0) << std::strerror(errno);
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(auspacken(s, {auftrag(archiv, platte / "ziel")}), (Ergebnis{false, 1}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_EQ(s.fragen[0], "fehler " + (platte / "ziel/bombe.bin").string() + ": No space left on device (os error 28)");
    EXPECT_EQ(lktest::baum(platte), (std::vector<std::string>{"ziel/", "ziel/nachher.txt", "ziel/vorher.txt"}));
    EXPECT_EQ(lktest::baum(t.pfad()), (std::vector<std::string>{"bombe.tar.gz", "platte/", "platte/ziel/",
                                                                "platte/ziel/nachher.txt", "platte/ziel/vorher.txt"}));
    ::umount2(platte.c_str(), MNT_DETACH);
}

// 7Z with encrypted data and with an encrypted header, made by an independent tool: the German text, no file and
// no temporary file left in the target.
TEST(Entpacken, Verschluesseltes7Z) {
    lktest::TestOrdner t;
    t.datei("roh/geheim.txt", "geheim");
    const auto daten = t / "daten.7z";
    const auto kopf = t / "kopf.7z";
    ASSERT_EQ(lktest::werkzeug("cd '" + (t / "roh").string() + "' && /usr/bin/7z a -pgeheim '" + daten.string() +
                               "' geheim.txt"),
              0);
    ASSERT_EQ(lktest::werkzeug("cd '" + (t / "roh").string() + "' && /usr/bin/7z a -pgeheim -mhe=on '" + kopf.string() +
                               "' geheim.txt"),
              0);
    const std::string text = "verschlüsselt (Passwort nötig); das kann Larkspan noch nicht";
    for (const auto& archiv : {daten, kopf}) {
        Skript s;
        s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
        const auto ziel = t / ("aus-" + archiv.stem().string());
        const auto r = auspacken(s, {auftrag(archiv, ziel)});
        EXPECT_FALSE(r.abgebrochen);
        ASSERT_FALSE(s.fragen.empty()) << archiv;
        EXPECT_EQ(s.fragen.back(), "fehler " + archiv.string() + ": Entpacken: " + text) << archiv;
        for (const auto& f : s.fragen) EXPECT_NE(f.find(text), std::string::npos) << f;
        EXPECT_EQ(r.probleme, s.fragen.size());
        EXPECT_EQ(lktest::baum(ziel), std::vector<std::string>{}) << archiv;
    }
}

namespace {
std::uint32_t crc32(std::string_view d) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : d) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}
void le32_setzen(std::string& s, std::size_t ab, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[ab + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
}  // namespace

// A 7Z whose coder asks for the largest dictionary (4 GiB − 1): the job ends with the archive's own outcome, a
// clear text or the data, and the process stays up. (libarchive hands the size to liblzma without a memory
// limit; the dictionary is allocated lazily, so the small entry unpacks.)
TEST(Entpacken, SiebenZMitRiesigemWoerterbuch) {
    lktest::TestOrdner t;
    t.datei("roh/a.txt", "hallo");
    const auto archiv = t / "gross.7z";
    ASSERT_EQ(lktest::werkzeug("cd '" + (t / "roh").string() + "' && /usr/bin/7z a -m0=lzma2 -mx=1 -mhc=off '" +
                               archiv.string() + "' a.txt"),
              0);
    std::string d = lktest::lesen(archiv);
    ASSERT_GE(d.size(), 32u);
    std::uint64_t ab = 0, laenge = 0;
    for (int i = 7; i >= 0; --i) {
        ab = ab << 8 | static_cast<unsigned char>(d[12 + static_cast<std::size_t>(i)]);
        laenge = laenge << 8 | static_cast<unsigned char>(d[20 + static_cast<std::size_t>(i)]);
    }
    ASSERT_LE(32 + ab + laenge, d.size());
    std::string kopf = d.substr(32 + ab, laenge);
    // The LZMA2 coder: flags 0x21 (one id byte, with properties), id 0x21, one property byte (the dictionary).
    const auto stelle = kopf.find(std::string("\x21\x21\x01", 3));
    ASSERT_NE(stelle, std::string::npos);
    kopf[stelle + 3] = 40;
    d.replace(32 + ab, laenge, kopf);
    le32_setzen(d, 28, crc32(kopf));
    le32_setzen(d, 8, crc32(std::string_view(d).substr(12, 20)));
    std::ofstream(archiv, std::ios::binary | std::ios::trunc) << d;
    // An independent reader sees the archive whole, with the 2^32-byte dictionary.
    ASSERT_EQ(lktest::werkzeug("/usr/bin/7z l -slt '" + archiv.string() + "' | grep -q 'Method = LZMA2:32'"), 0);

    Skript s;
    s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
    const auto r = auspacken(s, {auftrag(archiv, t / "ziel")});
    EXPECT_FALSE(r.abgebrochen);
    if (s.fragen.empty()) {
        EXPECT_EQ(lktest::lesen(t / "ziel/a.txt"), "hallo");
    } else {
        EXPECT_TRUE(s.fragen.back().starts_with("fehler " + archiv.string() + ": Entpacken: ")) << s.fragen.back();
        EXPECT_FALSE(fs::exists(t / "ziel/a.txt"));
    }
    EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{});
}

namespace {
void le16_anhaengen(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void le32_anhaengen(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
// The smallest ZIP with one deflated file whose directory states `angegeben` bytes for `daten` (the CRC is the
// data's own): local header, data, central directory, end record, written by hand.
std::string zip_mit_groesse(const std::string& name, const std::string& daten, std::uint32_t angegeben) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string gepackt(deflateBound(&z, daten.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(daten.data()));
    z.avail_in = static_cast<uInt>(daten.size());
    z.next_out = reinterpret_cast<Bytef*>(gepackt.data());
    z.avail_out = static_cast<uInt>(gepackt.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    gepackt.resize(z.total_out);
    deflateEnd(&z);
    auto kopf = [&](std::string& s) {
        le16_anhaengen(s, 20);    // version needed
        le16_anhaengen(s, 0);     // flags
        le16_anhaengen(s, 8);     // deflated
        le16_anhaengen(s, 0);     // time
        le16_anhaengen(s, 0x21);  // 1 Jan 1980
        le32_anhaengen(s, crc32(daten));
        le32_anhaengen(s, static_cast<std::uint32_t>(gepackt.size()));
        le32_anhaengen(s, angegeben);
        le16_anhaengen(s, static_cast<std::uint16_t>(name.size()));
        le16_anhaengen(s, 0);  // extra field
    };
    std::string zip;
    le32_anhaengen(zip, 0x04034b50);
    kopf(zip);
    zip += name + gepackt;
    std::string verzeichnis;
    le32_anhaengen(verzeichnis, 0x02014b50);
    le16_anhaengen(verzeichnis, 0x031e);  // made on Unix
    kopf(verzeichnis);
    le16_anhaengen(verzeichnis, 0);  // comment
    le16_anhaengen(verzeichnis, 0);  // disk
    le16_anhaengen(verzeichnis, 0);  // internal attributes
    le32_anhaengen(verzeichnis, 0100644u << 16);
    le32_anhaengen(verzeichnis, 0);  // local header at 0
    verzeichnis += name;
    const auto ab = static_cast<std::uint32_t>(zip.size());
    zip += verzeichnis;
    le32_anhaengen(zip, 0x06054b50);
    le16_anhaengen(zip, 0);
    le16_anhaengen(zip, 0);
    le16_anhaengen(zip, 1);
    le16_anhaengen(zip, 1);
    le32_anhaengen(zip, static_cast<std::uint32_t>(verzeichnis.size()));
    le32_anhaengen(zip, ab);
    le16_anhaengen(zip, 0);
    return zip;
}
}  // namespace

// A ZIP entry whose data inflate to fewer or more bytes than its directory states (CRC right): unpacking,
// copying it out and fetching it for the viewer or editor fail with a clear text that names the entry's file,
// and no file takes the entry's name. The stated size is what the listing shows.
TEST(Entpacken, ZipEintragMitFalscherGroesse) {
    const std::string daten = "siebzehn Zeichen!";
    ASSERT_EQ(daten.size(), 17u);
    struct Fall {
        const char* was;
        std::uint32_t angegeben;
        std::string fehler;  // empty: whole
    };
    const Fall faelle[] = {
        {"kürzer", 40, "Eintrag beschädigt: nur 17 der angegebenen 40 Byte"},
        {"länger", 10, "Eintrag beschädigt: Daten länger als die angegebenen 10 Byte"},
        {"stimmt", 17, ""},
    };
    for (const auto& f : faelle) {
        lktest::TestOrdner t;
        const auto archiv = t / "a.zip";
        std::ofstream(archiv, std::ios::binary) << zip_mit_groesse("a.txt", daten, f.angegeben);
        std::atomic<bool> nie{false};
        auto v = archiv::verzeichnis(archiv.string(), nie);
        ASSERT_TRUE(v) << f.was << ": " << v.error();
        ASSERT_NE((*v)->finden("a.txt"), nullptr) << f.was;
        EXPECT_EQ((*v)->finden("a.txt")->groesse, f.angegeben) << f.was;

        auto ganz = auftrag(archiv, t / "ganz");
        auto heraus = auftrag(archiv, t / "heraus");
        heraus.auswahl = {"a.txt"};
        for (const auto& a : {ganz, heraus}) {
            Skript s;
            s.antworten = {BeiFehler::Ueberspringen};
            const auto r = auspacken(s, {a});
            const auto ziel = fs::path(a.ziel) / "a.txt";
            if (f.fehler.empty()) {
                EXPECT_EQ(r, (Ergebnis{false, 0})) << f.was;
                EXPECT_EQ(lktest::lesen(ziel), daten) << f.was;
                continue;
            }
            EXPECT_EQ(r, (Ergebnis{false, 1})) << f.was << " " << a.ziel;
            EXPECT_EQ(s.fragen, std::vector<std::string>{fmt::format("fehler {}: {}", ziel.string(), f.fehler)}) << f.was;
            EXPECT_FALSE(fs::exists(ziel)) << f.was;
            EXPECT_EQ(lktest::baum(a.ziel), std::vector<std::string>{}) << f.was;
        }

        // The copy for the viewer and the editor.
        const auto kopie = t / "kopie/a.txt";
        const auto h = archiv::datei_holen_bei(archiv::ArchivOrt{archiv::Lokal{archiv.string()}}, "a.txt", kopie.string(), nie);
        if (f.fehler.empty()) {
            EXPECT_TRUE(h) << f.was;
            EXPECT_EQ(lktest::lesen(kopie), daten);
        } else {
            ASSERT_FALSE(h) << f.was;
            EXPECT_EQ(h.error(), f.fehler) << f.was;
            EXPECT_EQ(lktest::baum(t / "kopie"), std::vector<std::string>{}) << f.was;
        }
        EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{}) << f.was;
    }
}
