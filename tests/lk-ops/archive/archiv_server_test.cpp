// Packing and unpacking where the sources, the archive or the target lie on a server: a throw-away sshd on
// 127.0.0.1 is the server, and its folders are folders of the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "gemeinsam/testordner.h"
#include "lk-ops/archive/archiv.h"
#include "lk-ops/archivbau.h"
#include "lk-ops/archive/entpacken.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/archive/packen.h"
#include "lk-ops/skript.h"
#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_testhilfe.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using lktest::Bauart;
using lktest::Skript;
using packen::Archiv;
using packen::Format;
using packen::ServerOrt;
using packen::Staerke;

using lktest::reste;
using lktest::zufall;
using lktest::zeit_setzen;

namespace {

unsigned rechte(const fs::path& p) {
    struct ::stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

long mtime(const fs::path& p) {
    struct ::stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mtime;
}

struct ArchivServer : ::testing::Test {
    sftptest::Sshd sshd;
    lktest::TestOrdner t;
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;

    void SetUp() override {
        if (!sshd.bereit()) GTEST_SKIP() << "sshd startet hier nicht";
        auto s = lk_vfs::sftp::Sitzung::oeffnen(sshd.ziel());
        ASSERT_TRUE(s) << s.error().meldung;
        sitzung = *s;
        sitzung->benennen("srv");
    }
    ServerOrt ort() const {
        return ServerOrt{"/sftp:srv", (fs::path(std::getenv("XDG_CACHE_HOME")) / "larkspan/Papierkorb").string(), sitzung};
    }
    // A small tree with the kinds an archive has to carry.
    fs::path baum(const std::string& name) {
        auto b = t.ordner(name);
        t.datei(name + "/text.txt", "Grüße\n");
        t.datei(name + "/unter/zufall.bin", zufall(700'000, 5));
        t.datei(name + "/unter/skript.sh", "#!/bin/sh\n");
        ::chmod((b / "unter/skript.sh").c_str(), 0750);
        t.ordner(name + "/leer");
        fs::create_symlink("text.txt", b / "verweis");
        zeit_setzen(b / "text.txt", 1'600'000'000);
        return b;
    }
    Ergebnis packen(Skript& s, std::vector<Archiv> a, const Abbruch& ab = Abbruch::neu()) {
        return lk_ops::ausfuehren(Auftrag{Auftrag::Packen{std::move(a), false}}, s, ab);
    }
    Ergebnis entpacken(Skript& s, std::vector<entpacken::Entpackauftrag> a, const Abbruch& ab = Abbruch::neu()) {
        return lk_ops::ausfuehren(Auftrag{Auftrag::Entpacken{std::move(a)}}, s, ab);
    }
    // Unpacks a local archive with our own reader (the way back of a round trip).
    void auspacken_lokal(const fs::path& archiv, const fs::path& ziel) {
        entpacken::Entpackauftrag e;
        e.archiv = archiv.string();
        e.ziel = ziel.string();
        Skript s;
        ASSERT_EQ(entpacken(s, {e}), (Ergebnis{false, 0}));
    }
};

Archiv packauftrag(std::vector<fs::path> quellen, const fs::path& ziel, Format f) {
    Archiv a;
    for (auto& q : quellen) a.quellen.push_back(q.string());
    a.ziel = ziel.string();
    a.format = f;
    a.staerke = Staerke::Normal;
    a.metadaten = true;
    return a;
}

// A session on sftp-server that logs every request it serves into a file before it answers, so that a test can
// count what a job asked of the server (no sshd needed).
struct Mitschrift {
    fs::path datei;
    std::shared_ptr<lk_vfs::sftp::Sitzung> sitzung;

    explicit Mitschrift(fs::path log) : datei(std::move(log)) {
        const lk_vfs::sftp::Befehl b{
            "/bin/sh", {"-c", "exec " + sftptest::sftp_server().programm + " -e -l VERBOSE 2>>\"$0\"", datei.string()}};
        auto s = lk_vfs::sftp::Sitzung::oeffnen(lk_vfs::sftp::Ziel{"lokal"}, std::nullopt, b);
        EXPECT_TRUE(s) << (s ? "" : s.error().meldung);
        if (s) sitzung = *s;
    }
    ServerOrt ort() const { return ServerOrt{"/sftp:srv", (lktest::prozess_ordner() / "ablage").string(), sitzung}; }
    // How often each path was asked for with a request of this kind ("lstat", "stat", "mkdir", "open", …).
    std::map<std::string, int> anfragen(std::string_view art) const {
        std::map<std::string, int> n;
        std::istringstream ein(lktest::lesen(datei));
        const std::string kopf = fmt::format("{} name \"", art);
        for (std::string zeile; std::getline(ein, zeile);) {
            if (!zeile.starts_with(kopf)) continue;
            const auto ende = zeile.find('"', kopf.size());
            ++n[zeile.substr(kopf.size(), ende - kopf.size())];
        }
        return n;
    }
};

}  // namespace

// Sources on this computer, archive on the server, in every format: an independent tool accepts it and our
// reader gives the tree back; nothing hidden is left beside it.
TEST_F(ArchivServer, PackenAufDenServer) {
    const auto b = baum("baum");
    const auto srv = t.ordner("srv");
    for (auto f : {Format::Zip, Format::TarGz, Format::TarXz, Format::SiebenZ}) {
        const std::string endung(packen::id(f));
        const auto ziel = srv / ("paket." + endung);
        auto a = packauftrag({b}, ziel, f);
        a.ziel_ort = ort();
        Skript s;
        ASSERT_EQ(packen(s, {a}), (Ergebnis{false, 0})) << endung;
        switch (f) {
        case Format::Zip: EXPECT_EQ(lktest::werkzeug("/usr/bin/unzip -tq '" + ziel.string() + "'"), 0); break;
        case Format::TarGz: EXPECT_EQ(lktest::werkzeug("/bin/tar -tzf '" + ziel.string() + "'"), 0); break;
        case Format::TarXz: EXPECT_EQ(lktest::werkzeug("/bin/tar -tJf '" + ziel.string() + "'"), 0); break;
        case Format::SiebenZ: EXPECT_EQ(lktest::werkzeug("/usr/bin/7z t '" + ziel.string() + "'"), 0); break;
        }
        EXPECT_EQ(rechte(ziel), 0644u) << endung;
        const auto aus = t / ("aus-" + endung);
        auspacken_lokal(ziel, aus);
        EXPECT_EQ(lktest::lesen(aus / "baum/unter/zufall.bin"), zufall(700'000, 5)) << endung;
        EXPECT_EQ(lktest::lesen(aus / "baum/text.txt"), "Grüße\n") << endung;
        if (f != Format::SiebenZ) {
            EXPECT_EQ(fs::read_symlink(aus / "baum/verweis"), "text.txt") << endung;
        }
    }
    EXPECT_EQ(reste(srv), std::vector<std::string>{});
}

// Sources on the server: folder entries end in "/", modes and times come from the server's attributes, links
// stay links, and no macOS metadata entry is written whatever the order says.
TEST_F(ArchivServer, PackenVomServer) {
    const auto b = baum("baum");
    // Metadata a local packer would carry along; from a server it stays behind.
    (void)::setxattr((b / "text.txt").c_str(), "user.larkspan.probe", "1", 1, 0);
    for (auto f : {Format::Zip, Format::TarGz, Format::SiebenZ}) {
        const std::string endung(packen::id(f));
        const auto ziel = t / ("vom-server." + endung);
        auto a = packauftrag({b}, ziel, f);
        a.quell_ort = ort();
        Skript s;
        ASSERT_EQ(packen(s, {a}), (Ergebnis{false, 0})) << endung;
        // The totals come from the collected items: three files and a link; the bytes of the files.
        ASSERT_FALSE(s.staende.empty());
        EXPECT_EQ(s.staende.back().dateien_gesamt, 4u) << endung;
        EXPECT_EQ(s.staende.back().bytes_gesamt, 700'000u + std::string("Grüße\n").size() + 10u) << endung;

        // The inner names as written (libarchive lists them as they are stored).
        std::vector<std::string> namen;
        archive* r = archive_read_new();
        archive_read_support_format_all(r);
        archive_read_support_filter_all(r);
        ASSERT_EQ(archive_read_open_filename(r, ziel.c_str(), 65536), ARCHIVE_OK);
        archive_entry* e = nullptr;
        while (archive_read_next_header(r, &e) == ARCHIVE_OK) namen.emplace_back(archive_entry_pathname(e));
        archive_read_free(r);
        std::sort(namen.begin(), namen.end());
        std::vector<std::string> erwartet = {"baum/",        "baum/leer/",           "baum/text.txt", "baum/unter/",
                                             "baum/unter/skript.sh", "baum/unter/zufall.bin", "baum/verweis"};
        if (f == Format::SiebenZ) erwartet.pop_back();  // 7Z keeps no links
        EXPECT_EQ(namen, erwartet) << endung;

        const auto aus = t / ("aus-" + endung);
        auspacken_lokal(ziel, aus);
        EXPECT_EQ(lktest::lesen(aus / "baum/unter/zufall.bin"), zufall(700'000, 5)) << endung;
        if (f != Format::SiebenZ) {
            EXPECT_EQ(rechte(aus / "baum/unter/skript.sh"), 0750u) << endung;
        }
        if (f == Format::Zip) {
            EXPECT_NEAR(mtime(aus / "baum/text.txt"), 1'600'000'000, 2);
        } else {
            EXPECT_EQ(mtime(aus / "baum/text.txt"), 1'600'000'000) << endung;
        }
        if (f != Format::SiebenZ) {
            EXPECT_EQ(fs::read_symlink(aus / "baum/verweis"), "text.txt") << endung;
        }
    }
}

// Server to server on the same connection; the archive may not land inside a packed folder (compared by
// components: /x/baum/… is refused, /x/baumzwei.zip is not).
TEST_F(ArchivServer, PackenAufDemselbenServerUndImGepacktenOrdner) {
    const auto b = baum("baum");
    auto a = packauftrag({b}, b / "innen.zip", Format::Zip);
    a.quell_ort = ort();
    a.ziel_ort = ort();
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(packen(s, {a}), (Ergebnis{false, 1, {"Archiv „innen.zip“ nicht geschrieben"}}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_EQ(s.fragen[0], "fehler /sftp:srv" + b.string() + ": Das Archiv läge im gepackten Ordner selbst");
    EXPECT_FALSE(fs::exists(b / "innen.zip"));

    auto neben = packauftrag({b}, t / "baumzwei.tar.xz", Format::TarXz);
    neben.quell_ort = ort();
    neben.ziel_ort = ort();
    Skript s2;
    ASSERT_EQ(packen(s2, {neben}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::werkzeug("/bin/tar -tJf '" + (t / "baumzwei.tar.xz").string() + "'"), 0);
    EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{});
}

// An existing archive on the server: the server's conflict question settles it. "Umbenennen" finds a free
// name, "Ersetzen" backs the old file up into this computer's trash once, "Ueberspringen" leaves it alone.
TEST_F(ArchivServer, KonflikteAmServerZiel) {
    const auto q = t.ordner("q");
    t.datei("q/a.txt", "a");
    const auto alt = t.datei("srv/archiv.zip", "alt");
    auto a = packauftrag({q}, alt, Format::Zip);
    a.ziel_ort = ort();

    Skript s;
    s.konflikte = {Konflikt::Umbenennen};
    ASSERT_EQ(packen(s, {a}), (Ergebnis{false, 0}));
    EXPECT_EQ(s.fragen, std::vector<std::string>{"konflikt /sftp:srv" + alt.string()});
    EXPECT_EQ(lktest::lesen(alt), "alt");
    EXPECT_EQ(lktest::werkzeug("/usr/bin/unzip -tq '" + (t / "srv/archiv (2).zip").string() + "'"), 0);

    Skript s2;
    s2.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(packen(s2, {a}), (Ergebnis{false, 1, {"Archiv „archiv.zip“ nicht geschrieben"}}));
    EXPECT_EQ(lktest::lesen(alt), "alt");

    const fs::path korb = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files";
    Skript s3;
    s3.konflikte = {Konflikt::Ersetzen};
    ASSERT_EQ(packen(s3, {a}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::werkzeug("/usr/bin/unzip -tq '" + alt.string() + "'"), 0);
    EXPECT_EQ(lktest::lesen(korb / "archiv.zip"), "alt") << "the old archive went into this computer's trash";

    // A folder of the archive's name is never replaced.
    auto ordner = packauftrag({q}, t.ordner("srv/ordner.zip"), Format::Zip);
    ordner.ziel_ort = ort();
    Skript s4;
    s4.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(packen(s4, {ordner}), (Ergebnis{false, 1, {"Archiv „ordner.zip“ nicht geschrieben"}}));
    ASSERT_EQ(s4.fragen.size(), 1u);
    EXPECT_NE(s4.fragen[0].find("Auf dem Server gibt es einen Ordner mit diesem Namen; nicht ersetzt"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(t / "srv/ordner.zip"));
    EXPECT_EQ(reste(t / "srv"), std::vector<std::string>{});
}

// Cancelling while a large file is packed onto the server removes the hidden file and reports nothing.
TEST_F(ArchivServer, AbbruchBeimPackenAufDenServer) {
    t.datei("gross.bin", zufall(6 << 20, 9));
    const auto srv = t.ordner("srv");
    auto ab = Abbruch::neu();
    struct Abbrecher : Skript {
        const Abbruch* ab;
        void fortschritt(const Fortschritt& f) override {
            Skript::fortschritt(f);
            if (f.bytes > (1u << 20)) ab->abbrechen();
        }
    } s;
    s.ab = &ab;
    auto a = packauftrag({t / "gross.bin"}, srv / "a.tar.gz", Format::TarGz);
    a.ziel_ort = ort();
    EXPECT_TRUE(packen(s, {a}, ab).abgebrochen);
    EXPECT_EQ(lktest::baum(srv), std::vector<std::string>{});
    for (const auto& f : s.fragen) EXPECT_EQ(f.find("Packen:"), std::string::npos) << f;
}

// Unpacking onto a server: every entry goes under a hidden name and is renamed into place; set-id bits are
// dropped, times are set, links made, macOS metadata entries left out, and nothing leads out of the target.
TEST_F(ArchivServer, EntpackenAufDenServer) {
    const auto archiv_pfad = t / "a.tar";
    lktest::bauen(archiv_pfad, Bauart::Tar,
                  {{"proj/", "", lktest::Roh::Ordner, 0755},
                   {"proj/lies.txt", "hallo", lktest::Roh::Datei, 0640, 1'500'000'000},
                   {"proj/bin/start", "#!", lktest::Roh::Datei, 04755},
                   {"proj/verweis", "lies.txt", lktest::Roh::Link},
                   {"proj/raus", "../../etc/passwd", lktest::Roh::Link},
                   {"../weg.txt", "x"},
                   {"proj/._lies.txt", "AppleDouble"}});
    const auto ziel = t / "srv/ziel";
    entpacken::Entpackauftrag e;
    e.archiv = archiv_pfad.string();
    e.ziel = ziel.string();
    e.ziel_ort = ort();
    Skript s;
    EXPECT_EQ(entpacken(s, {e}), (Ergebnis{false, 2})) << "the link out and the name out are refused";
    EXPECT_EQ(lktest::baum(ziel),
              (std::vector<std::string>{"proj/", "proj/bin/", "proj/bin/start", "proj/lies.txt", "proj/verweis"}));
    EXPECT_EQ(lktest::lesen(ziel / "proj/lies.txt"), "hallo");
    EXPECT_EQ(rechte(ziel / "proj/lies.txt"), 0640u);
    EXPECT_EQ(mtime(ziel / "proj/lies.txt"), 1'500'000'000);
    EXPECT_EQ(rechte(ziel / "proj/bin/start"), 0755u) << "no set-id bit from an archive";
    EXPECT_EQ(fs::read_symlink(ziel / "proj/verweis"), "lies.txt");
    EXPECT_FALSE(fs::exists(t / "srv/weg.txt"));
    EXPECT_EQ(s.hinweise.size(), 2u);
    for (const auto& h : s.hinweise) EXPECT_NE(h.find("führt aus dem Ziel hinaus, übersprungen"), std::string::npos) << h;
    ASSERT_FALSE(s.staende.empty());
    EXPECT_EQ(s.staende.back().dateien, 3u) << "files and links that took their names";
}

// Conflicts on the server target: "Ueberspringen" leaves the old file and removes the hidden one, "Ersetzen"
// saves the old one into this computer's trash, a folder of the same name is refused.
TEST_F(ArchivServer, EntpackenAufDenServerKonflikte) {
    const auto archiv_pfad = t / "a.zip";
    lktest::bauen(archiv_pfad, Bauart::Zip, {{"a.txt", "neu a"}, {"b.txt", "neu b"}, {"c.txt", "neu c"}});
    const auto ziel = t.ordner("srv");
    t.datei("srv/a.txt", "alt a");
    t.datei("srv/b.txt", "alt b");
    t.ordner("srv/c.txt");
    entpacken::Entpackauftrag e;
    e.archiv = archiv_pfad.string();
    e.ziel = ziel.string();
    e.ziel_ort = ort();
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen, Konflikt::Ersetzen};
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(entpacken(s, {e}), (Ergebnis{false, 2}));
    EXPECT_EQ(s.fragen.at(0), "konflikt /sftp:srv" + (ziel / "a.txt").string());
    EXPECT_EQ(s.fragen.at(1), "konflikt /sftp:srv" + (ziel / "b.txt").string());
    EXPECT_EQ(s.fragen.at(2), "fehler /sftp:srv" + (ziel / "c.txt").string() +
                                  ": Auf dem Server gibt es einen Ordner mit diesem Namen; nicht ersetzt");
    EXPECT_EQ(lktest::lesen(ziel / "a.txt"), "alt a");
    EXPECT_EQ(lktest::lesen(ziel / "b.txt"), "neu b");
    EXPECT_EQ(lktest::lesen(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files/b.txt"), "alt b");
    EXPECT_TRUE(fs::is_directory(ziel / "c.txt"));
    EXPECT_EQ(reste(ziel), std::vector<std::string>{});
}

// Archive and target both on the server: read as a stream from one place, written to the other.
TEST_F(ArchivServer, EntpackenVomServerAufDenServer) {
    const auto archiv_pfad = t / "srv/a.7z";
    fs::create_directories(archiv_pfad.parent_path());
    lktest::bauen(archiv_pfad, Bauart::SiebenZ, {{"d/", "", lktest::Roh::Ordner, 0755}, {"d/x.bin", zufall(300'000, 2)}});
    entpacken::Entpackauftrag e;
    e.archiv = archiv_pfad.string();
    e.ziel = (t / "srv/aus").string();
    e.archiv_ort = ort();
    e.ziel_ort = ort();
    Skript s;
    ASSERT_EQ(entpacken(s, {e}), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "srv/aus/d/x.bin"), zufall(300'000, 2));
    EXPECT_EQ(reste(t / "srv"), std::vector<std::string>{});
}

// Cancelling while a large entry is written onto the server deletes its hidden file; finished entries stay.
TEST_F(ArchivServer, AbbruchBeimEntpackenAufDenServer) {
    const auto archiv_pfad = t / "a.tar";
    lktest::bauen(archiv_pfad, Bauart::Tar, {{"klein.txt", "k"}, {"gross.bin", std::string(8 << 20, 'g')}});
    auto ab = Abbruch::neu();
    struct Abbrecher : Skript {
        const Abbruch* ab;
        void fortschritt(const Fortschritt& f) override {
            Skript::fortschritt(f);
            if (f.aktuell.ends_with("gross.bin") && f.bytes > (1u << 20)) ab->abbrechen();
        }
    } s;
    s.ab = &ab;
    entpacken::Entpackauftrag e;
    e.archiv = archiv_pfad.string();
    e.ziel = (t / "srv").string();
    e.ziel_ort = ort();
    EXPECT_TRUE(entpacken(s, {e}, ab).abgebrochen);
    EXPECT_EQ(lktest::baum(t / "srv"), std::vector<std::string>{"klein.txt"});
}

// An archive that lies on the server: listed and summarised straight from there (a TAR kind gives no summary,
// it would have to be read whole), and one entry fetched.
TEST_F(ArchivServer, ServerArchivListenZusammenfassenHolen) {
    const auto zip = t / "srv/a.zip";
    fs::create_directories(zip.parent_path());
    lktest::bauen(zip, Bauart::Zip, {{"d/", "", lktest::Roh::Ordner, 0755}, {"d/x.txt", "xx"}, {"y.txt", "yyy"}});
    lktest::bauen(t / "srv/b.tar.gz", Bauart::TarGz, {{"z.txt", "z"}});
    archiv::Server server{zip.string(), "/sftp:srv" + zip.string(), fs::file_size(zip), std::nullopt, sitzung};
    std::atomic<bool> nie{false};
    Lesestand stand{};
    auto v = archiv::verzeichnis_bei(archiv::ArchivOrt{server}, nie, stand);
    ASSERT_TRUE(v) << v.error();
    std::vector<std::string> pfade;
    for (const auto& [p, e] : (*v)->eintraege) pfade.push_back(p);
    EXPECT_EQ(pfade, (std::vector<std::string>{"d", "d/x.txt", "y.txt"}));
    EXPECT_GT(stand[LESE_BYTES].load(), 0u);

    auto inhalt = entpacken::inhalt_server_mit(sitzung, zip.string(), nie, stand);
    ASSERT_TRUE(inhalt) << inhalt.error();
    ASSERT_TRUE(inhalt->has_value());
    EXPECT_EQ((*inhalt)->dateien, 2u);
    EXPECT_EQ((*inhalt)->bytes, 5u);
    auto tar = entpacken::inhalt_server_mit(sitzung, (t / "srv/b.tar.gz").string(), nie, stand);
    ASSERT_TRUE(tar) << tar.error();
    EXPECT_FALSE(tar->has_value());

    const auto kopie = t / "kopie/x.txt";
    fs::create_directories(kopie.parent_path());
    ASSERT_TRUE(archiv::datei_holen_bei(archiv::ArchivOrt{server}, "d/x.txt", kopie.string(), nie));
    EXPECT_EQ(lktest::lesen(kopie), "xx");
    EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{});
}

// The server drops while its archive is unpacked: the walk does not reconnect; the entry being read fails, the
// walk stops with "Entpacken: …", entries finished before stay, nothing half-written is left.
TEST_F(ArchivServer, ServerFaelltMittenImArchivWeg) {
    const auto archiv_pfad = t / "srv/gross.tar";
    fs::create_directories(archiv_pfad.parent_path());
    lktest::bauen(archiv_pfad, Bauart::Tar,
                  {{"eins.bin", zufall(4 << 20, 1)}, {"zwei.bin", zufall(4 << 20, 2)}, {"drei.bin", zufall(4 << 20, 3)}});
    entpacken::Entpackauftrag e;
    e.archiv = archiv_pfad.string();
    e.ziel = (t / "ziel").string();
    e.archiv_ort = ort();
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
    bool weg = false;
    // After the first entry the ssh child dies; the data of the others cannot have arrived yet.
    s.bei_fortschritt = [&](const Fortschritt& f) {
        if (!weg && f.bytes > (4u << 20)) {
            weg = true;
            ::kill(sitzung->kind_pid(), SIGKILL);
        }
    };
    const auto r = entpacken(s, {e});
    ASSERT_TRUE(weg);
    EXPECT_FALSE(r.abgebrochen);
    ASSERT_FALSE(s.fragen.empty());
    EXPECT_TRUE(s.fragen.back().starts_with("fehler /sftp:srv" + archiv_pfad.string() + ": Entpacken: "))
        << s.fragen.back();
    EXPECT_EQ(r.probleme, s.fragen.size());
    EXPECT_EQ(lktest::lesen(t / "ziel/eins.bin"), zufall(4 << 20, 1));
    EXPECT_FALSE(fs::exists(t / "ziel/drei.bin"));
    EXPECT_EQ(reste(t / "ziel"), std::vector<std::string>{});
}

// Entries of one folder unpacked onto a server: each folder on the way is looked up or made once for the
// whole archive, not once an entry.
TEST(ArchivServerAnfragen, EntpackenFragtJedenOrdnerNurEinmal) {
    lktest::TestOrdner t;
    Mitschrift m(t / "anfragen.log");
    ASSERT_TRUE(m.sitzung);
    const auto archiv_pfad = t / "a.zip";
    lktest::bauen(archiv_pfad, Bauart::Zip,
                  {{"d/", "", lktest::Roh::Ordner, 0755},
                   {"d/e/eins.txt", "1"},
                   {"d/e/zwei.txt", "2"},
                   {"d/e/drei.txt", "3"},
                   {"d/vier.txt", "4"},
                   {"d/e/fuenf.txt", "5"},
                   {"d/g/sechs.txt", "6"}});
    const auto ziel = t.ordner("srv") / "ziel";
    entpacken::Entpackauftrag e;
    e.archiv = archiv_pfad.string();
    e.ziel = ziel.string();
    e.ziel_ort = m.ort();
    Skript s;
    ASSERT_EQ(lk_ops::ausfuehren(Auftrag{Auftrag::Entpacken{{e}}}, s, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::baum(ziel), (std::vector<std::string>{"d/", "d/e/", "d/e/drei.txt", "d/e/eins.txt",
                                                             "d/e/fuenf.txt", "d/e/zwei.txt", "d/g/", "d/g/sechs.txt",
                                                             "d/vier.txt"}));
    const auto gefragt = m.anfragen("lstat");
    for (const auto* ordner : {"", "/d", "/d/e", "/d/g"})
        EXPECT_EQ(gefragt.contains(ziel.string() + ordner) ? gefragt.at(ziel.string() + ordner) : 0, 1) << ordner;
    for (const auto& [pfad, n] : m.anfragen("mkdir")) EXPECT_EQ(n, 1) << pfad;
    EXPECT_EQ(m.anfragen("mkdir").size(), 4u) << "ziel, d, d/e and d/g";
}

// Packing from a server takes what each folder's listing says of its entries: only the sources themselves and
// links (whose listing shows their targets) are asked for one by one. Modes, times and links come out as
// they are on the server.
TEST(ArchivServerAnfragen, PackenVomServerFragtNurQuellenUndVerweise) {
    lktest::TestOrdner t;
    Mitschrift m(t / "anfragen.log");
    ASSERT_TRUE(m.sitzung);
    const auto b = t.ordner("baum");
    t.datei("baum/text.txt", "Grüße\n");
    t.datei("baum/unter/eins.txt", "1");
    t.datei("baum/unter/skript.sh", "#!/bin/sh\n");
    ::chmod((b / "unter/skript.sh").c_str(), 0750);
    t.ordner("baum/leer");
    fs::create_symlink("text.txt", b / "verweis");
    zeit_setzen(b / "text.txt", 1'600'000'000);
    const auto ziel = t / "vom-server.tar.gz";
    auto a = packauftrag({b}, ziel, Format::TarGz);
    a.quell_ort = m.ort();
    Skript s;
    ASSERT_EQ(lk_ops::ausfuehren(Auftrag{Auftrag::Packen{{a}, false}}, s, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_EQ(m.anfragen("lstat"), (std::map<std::string, int>{{b.string(), 1}, {(b / "verweis").string(), 1}}));

    const auto aus = t / "aus";
    entpacken::Entpackauftrag e;
    e.archiv = ziel.string();
    e.ziel = aus.string();
    Skript s2;
    ASSERT_EQ(lk_ops::ausfuehren(Auftrag{Auftrag::Entpacken{{e}}}, s2, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::baum(aus), (std::vector<std::string>{"baum/", "baum/leer/", "baum/text.txt", "baum/unter/",
                                                            "baum/unter/eins.txt", "baum/unter/skript.sh",
                                                            "baum/verweis"}));
    EXPECT_EQ(rechte(aus / "baum/unter/skript.sh"), 0750u);
    EXPECT_EQ(mtime(aus / "baum/text.txt"), 1'600'000'000);
    EXPECT_EQ(fs::read_symlink(aus / "baum/verweis"), "text.txt");
}
