/*
 * Checks SMB shares from the settings entry to the mounted folder. The first part works on plain
 * text and lists: addresses, the /smb:name paths shown to the user, mount table sources, share
 * lists and error messages. The second part starts a real smbd and, for mounting, gvfs as well,
 * and skips its tests with a reason where these cannot run. The list of entries comes from a
 * process-wide source set with smb::quelle_setzen(), so tests that replace it set it back to
 * nullptr.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gemeinsam/testordner.h"
#include "lk-app/orte/smb.h"
#include "lk-app/orte/smb_testhilfe.h"
#include "lk-vfs/lib.h"

#include <fmt/format.h>

namespace fs = std::filesystem;
using smb::Verbindung;

namespace {

// Builds an entry with the fields these tests need; without a fourth argument it is an SMB entry,
// and nullopt gives one without a kind.
Verbindung eintrag(std::string name, std::string host, std::optional<std::string> freigabe, std::optional<std::string> art = "smb") {
    Verbindung v;
    v.name = std::move(name);
    v.host = std::move(host);
    v.freigabe = std::move(freigabe);
    v.art = std::move(art);
    return v;
}

TEST(Smb, WasEinSmbEintragIst) {
    // Blanks and letter case around the kind do not matter, but a missing kind does not count as
    // SMB, and an entry with a blank name is not usable.
    EXPECT_TRUE(smb::ist_smb(eintrag("nas", "h", "f", " SMB ")));
    EXPECT_TRUE(smb::ist_smb(eintrag("nas", "h", "f", "Smb")));
    EXPECT_FALSE(smb::ist_smb(eintrag("nas", "h", "f", std::nullopt)));
    EXPECT_FALSE(smb::ist_smb(eintrag("nas", "h", "f", "sftp")));
    EXPECT_FALSE(smb::ist_smb(eintrag("nas", "h", "f", "trenner")));
    EXPECT_FALSE(smb::ist_smb(eintrag("   ", "h", "f")));
}

TEST(Smb, VerbindungNachNamenAusDemZwischenspeicher) {
    int gelesen = 0;
    smb::quelle_setzen([&] {
        ++gelesen;
        // "nas" and "Nas" differ only in case and are two entries; "srv" is dropped because of its
        // kind.
        return std::vector<Verbindung>{eintrag("nas", "a", "x"), eintrag("Nas", "b", "y"), eintrag("srv", "c", "z", "sftp")};
    });
    EXPECT_EQ(smb::verbindung("nas")->host, "a");
    EXPECT_FALSE(smb::verbindung("NAS"));
    EXPECT_FALSE(smb::verbindung("srv"));
    EXPECT_EQ(smb::verbindungen().size(), 2u);
    EXPECT_EQ(gelesen, 1);  // within 2 s the list is not read again
    // The source holds a reference to the local counter, so it has to be gone before this test
    // returns.
    smb::quelle_setzen(nullptr);
}

TEST(Smb, AdresseUndProzent) {
    // Blanks around the host are cut, the blank user is left out with its "@", and without a share
    // the address ends after the slash.
    Verbindung v = eintrag("nas", "  nas.heim ", std::nullopt);
    v.benutzer = "   ";
    EXPECT_EQ(smb::url(v), "smb://nas.heim/");
    v.benutzer = "anna b";
    v.freigabe = "Fotos & Ä/x";
    // A slash within the share name becomes %2F, so it cannot be mistaken for the start of a
    // folder.
    EXPECT_EQ(smb::url(v), "smb://anna%20b@nas.heim/Fotos%20%26%20%C3%84%2Fx");
    v.port = 4455;
    EXPECT_EQ(smb::url(v), "smb://anna%20b@nas.heim:4455/Fotos%20%26%20%C3%84%2Fx");
    std::string alle;
    // Runs through each byte value once, the zero byte included.
    for (int c = 0; c < 256; ++c) alle += static_cast<char>(c);
    const std::string p = smb::prozent(alle);
    // Letters, digits and "-._~" make 26 + 26 + 10 + 4 = 66 bytes that stay single; the other 190
    // take three characters each, 636 in all.
    EXPECT_EQ(p.size(), 66u + 3u * 190u);
    EXPECT_NE(p.find("%2B%2C"), std::string::npos);
    // The bytes from 128 up are not valid UTF-8 in this order, so reading them back gives the
    // repaired text and not the exact bytes.
    EXPECT_EQ(smb::prozent_lesen(p), lk_vfs::utf8_reparieren(alle));
    EXPECT_EQ(smb::prozent_lesen("a%20b"), "a b");
    // A percent sign without two hex digits after it is kept as plain text.
    EXPECT_EQ(smb::prozent_lesen("a%"), "a%");
    EXPECT_EQ(smb::prozent_lesen("a%2"), "a%2");
    EXPECT_EQ(smb::prozent_lesen("%zz"), "%zz");
    EXPECT_EQ(smb::prozent_lesen("%c3%a4"), "ä");
    // %FF can be decoded but is no UTF-8 on its own, so the replacement character comes out.
    EXPECT_EQ(smb::prozent_lesen("%FF"), "\xEF\xBF\xBD");
}

TEST(Smb, GleicherHost) {
    EXPECT_TRUE(smb::gleicher_host("NAS", "nas"));
    // A bare name matches a full one with the same first part. Two full names have to agree as a
    // whole, so equal first parts are not enough.
    EXPECT_TRUE(smb::gleicher_host("nas", "NAS.fritz.box"));
    EXPECT_FALSE(smb::gleicher_host("nas.a.de", "nas.b.de"));
    // Cutting at the first dot would make both addresses "10", so numeric addresses are compared
    // in full.
    EXPECT_FALSE(smb::gleicher_host("10.0.0.1", "10.0.0.2"));
    // Two missing hosts are not the same host.
    EXPECT_FALSE(smb::gleicher_host("", ""));
    EXPECT_FALSE(smb::gleicher_host("nas", "nas2"));
}

TEST(Smb, PfadeUndZerlegen) {
    // The ".." is dropped and not resolved, so "a" stays and the path cannot climb out of the
    // share.
    EXPECT_EQ(smb::pfad("nas", "/a/../b"), "/smb:nas/a/b");
    EXPECT_EQ(smb::pfad("nas", ""), "/smb:nas");
    EXPECT_EQ(smb::pfad("nas", "/"), "/smb:nas");
    // Taking a path apart leaves ".." as it stands; only pfad() removes it.
    EXPECT_EQ(smb::zerlegen("/smb:nas/a/../b"), (smb::Ort{"nas", "/a/../b"}));
    EXPECT_EQ(smb::zerlegen("/smb:nas"), (smb::Ort{"nas", "/"}));
    // Extra slashes at the front, in between and at the end fall away, but the blank in the next
    // name is kept.
    EXPECT_EQ(smb::zerlegen("//smb:nas//a///"), (smb::Ort{"nas", "/a"}));
    EXPECT_EQ(smb::zerlegen("/smb: nas/x"), (smb::Ort{" nas", "/x"}));
    // Refused are a path without a leading slash, an empty name, and the mark in a later part of
    // the path.
    EXPECT_FALSE(smb::zerlegen("smb:nas/x"));
    EXPECT_FALSE(smb::zerlegen("/smb:/x"));
    EXPECT_FALSE(smb::zerlegen("/x/smb:nas"));
    // Building and taking apart must be exact opposites, also for names with a blank, an umlaut or
    // a colon.
    for (std::string name : {"nas", "Büro", "a b", "x:y"}) {
        auto o = smb::zerlegen(smb::pfad(name, "/p/q"));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->name, name);
        EXPECT_EQ(o->innen, "/p/q");
    }
    Verbindung v = eintrag("nas", "h", "f");
    v.verzeichnis = "/Projekte/2024";
    // The entry's folder starts with a slash but is meant within the share, so it is hung below
    // the mount point and does not replace it.
    EXPECT_EQ(smb::start(v, "/mnt/Daten"), "/mnt/Daten/Projekte/2024");
    v.verzeichnis = "///";
    // Slashes alone or blanks alone mean no folder, so the start is the mount point itself.
    EXPECT_EQ(smb::start(v, "/mnt/Daten"), "/mnt/Daten");
    v.verzeichnis = "   ";
    EXPECT_EQ(smb::start(v, "/mnt/Daten"), "/mnt/Daten");
}

TEST(Smb, UnsichereNamenErreichenKeinProgramm) {
    // A host starting with "-" would be read as an option by a command line tool; slashes, blanks
    // and line breaks would break the address apart.
    EXPECT_FALSE(smb::host_gueltig("-oProxyCommand=x"));
    EXPECT_FALSE(smb::host_gueltig("a/b"));
    EXPECT_FALSE(smb::host_gueltig("a b"));
    EXPECT_FALSE(smb::host_gueltig("a\nb"));
    EXPECT_TRUE(smb::host_gueltig("nas.heim"));
    EXPECT_FALSE(smb::freigabe_gueltig("-x"));
    EXPECT_FALSE(smb::freigabe_gueltig("a/b"));
    EXPECT_FALSE(smb::freigabe_gueltig("a\tb"));
    // Unlike hosts, share names may hold blanks.
    EXPECT_TRUE(smb::freigabe_gueltig("Meine Fotos"));
    // The check comes before the mounting, and the message shows the address as it would have been
    // used.
    auto r = smb::einbinden(eintrag("x", "-evil", "f"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "smb://-evil/f ist keine gültige Adresse");
    EXPECT_EQ(smb::einbinden(eintrag("x", " ", "f")).error(), "Host und Freigabe eintragen");
    EXPECT_EQ(smb::freigaben("-L", "").error(), "-L ist keine gültige Adresse");
    EXPECT_EQ(smb::freigaben("  ", "").error(), "Zuerst den Host eintragen");
}

TEST(Smb, QuellenDerEinhaengetabelle) {
    // One case of the table: a source and the mount it should give, or nullopt if it names no
    // share.
    struct Fall {
        std::string quelle;
        std::optional<smb::Einbindung> erwartet;
    };
    // The domain before ";" is dropped, and the user ends at the last "@", so "a@b@nas" gives user
    // "a@b". Percent signs are decoded, a slash at the end is cut, and a folder below the share
    // stays part of it. Without a share or a host there is no result.
    const std::vector<Fall> faelle = {
        {"//nutzer@nas/Fotos", smb::Einbindung{"nutzer", "nas", "Fotos", "/m", std::nullopt}},
        {"//nas/Fotos", smb::Einbindung{"", "nas", "Fotos", "/m", std::nullopt}},
        {"//DOM;nutzer@nas/Fotos", smb::Einbindung{"nutzer", "nas", "Fotos", "/m", std::nullopt}},
        {"//nutzer@nas:445/Fotos", smb::Einbindung{"nutzer", "nas", "Fotos", "/m", 445}},
        {"//a@b@nas/Fotos", smb::Einbindung{"a@b", "nas", "Fotos", "/m", std::nullopt}},
        {"//nas/Fotos%20Urlaub/", smb::Einbindung{"", "nas", "Fotos Urlaub", "/m", std::nullopt}},
        {"//nas/Team/Projekte", smb::Einbindung{"", "nas", "Team/Projekte", "/m", std::nullopt}},
        {"//nas", std::nullopt},
        {"//nas/", std::nullopt},
        {"//@/x", std::nullopt},
        {"nas/Fotos", std::nullopt},
    };
    for (const auto& f : faelle) EXPECT_EQ(smb::aus_quelle(f.quelle, "/m"), f.erwartet) << f.quelle;
    // The fields are found by name, so port and server may come in another order than the one gvfs
    // uses elsewhere.
    EXPECT_EQ(smb::aus_gvfs("smb-share:port=4455,server=127.0.0.1,share=gast,user=anna", "/g/x"),
              (smb::Einbindung{"anna", "127.0.0.1", "gast", "/g/x", 4455}));
    EXPECT_FALSE(smb::aus_gvfs("sftp:host=x", "/g/x"));
    EXPECT_FALSE(smb::aus_gvfs("smb-share:server=x", "/g/x"));
    EXPECT_FALSE(smb::aus_gvfs("smb-share:share=x", "/g/x"));

    // The cifs source names no user, so "anna" has to come from the username option. The last row
    // looks like a share but is ext4, and the type decides.
    const auto tabelle = laufwerke::einhaengungen_aus(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 0:40 / /mnt/fotos rw - cifs //NAS.fritz.box/FOTOS rw,username=anna,vers=3\n"
        "3 1 0:41 / /mnt/andere rw - ext4 //nas/x rw\n");
    const auto liste = smb::einbindungen_aus(tabelle, std::nullopt);
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].benutzer, "anna");
    // Host and share are compared without regard to case, and "nas" matches the full name in the
    // table.
    EXPECT_EQ(smb::einbindung_in(eintrag("f", "nas", "fotos"), liste), "/mnt/fotos");
    EXPECT_FALSE(smb::einbindung_in(eintrag("f", "nas.other.de", "fotos"), liste));
    // An entry without a share must not match just because its host does.
    EXPECT_FALSE(smb::einbindung_in(eintrag("f", "nas", ""), liste));
}

TEST(Smb, AnzeigeUndSymbolischerName) {
    lktest::TestOrdner t;
    const fs::path gvfs = t.ordner("run/gvfs");
    const fs::path punkt = t.ordner("run/gvfs/smb-share:server=nas,share=fotos");
    t.ordner("run/gvfs/smb-share:server=nas,share=fotos/2024/Urlaub");
    // Only the entries decide; without one the mount table is not read.
    smb::quelle_setzen([] { return std::vector<Verbindung>{}; });
    EXPECT_EQ(smb::als_name("/x/y"), "/x/y");
    smb::quelle_setzen(nullptr);
    const auto tabelle = laufwerke::einhaengungen_aus("2 1 0:40 / " + gvfs.string() + " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n");
    // For gvfs the table names only the parent folder; the share is found by listing that folder
    // and reading the names in it. The folders below the share are not taken for mounts.
    const auto liste = smb::einbindungen_aus(tabelle, gvfs.string());
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].einhaengepunkt, punkt.string());
    EXPECT_EQ(smb::einbindung_in(eintrag("F", "NAS", "Fotos"), liste), punkt.string());
}

TEST(Smb, NeueEintraege) {
    ::setenv("USER", "anna", 1);
    // The first entry has the share name "Daten" but another host, so it does not cover the mounts
    // below; it only makes the name "Daten" taken. The sftp entry covers no share either, yet its
    // name "srv" is taken as well.
    const std::vector<Verbindung> alle = {eintrag("Daten", "dritter", "Daten"), eintrag("x", "nas.fritz.box", "Fotos"),
                                          eintrag("srv", "web", std::nullopt, "sftp")};
    const std::vector<smb::Einbindung> liste = {
        {"anna", "nas", "fotos", "/a", std::nullopt},    // covered by x: bare host against the domain
        {"anna", "eins", "Daten", "/b", std::nullopt},
        {"bob", "zwei", "Daten", "/c", std::nullopt},
        {"bob", "zwei", "Daten", "/d", std::nullopt},    // the same share twice
        {"", "drei", "srv", "/e", std::nullopt},
    };
    // Names already given to new entries count too: the first "Daten" becomes "Daten (2)" and the
    // next "Daten (3)". The second mount of zwei/Daten adds nothing.
    const auto v = smb::neue_eintraege(alle, liste);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "Daten (2)");
    EXPECT_EQ(v[1].name, "Daten (3)");
    EXPECT_EQ(v[2].name, "srv (2)");
    // The user anna is the one in USER, so the field stays empty, while bob below differs and is
    // written out.
    EXPECT_EQ(v[0].zeilen, (std::vector<std::string>{"name: Daten (2)", "art: smb", "host: eins", "freigabe: Daten",
                                                      "benutzer: \"\"", "verzeichnis: \"\""}));
    EXPECT_EQ(v[1].zeilen[4], "benutzer: bob");
}

TEST(Smb, FreigabelisteLesen) {
    // The table form with "Share" and "Type" and its closing line.
    const std::string tabelle =
        "Share                                           Type    Comments\n"
        "-------------------------------\n"
        "Public                                          Disk\n"
        "IPC$                                            Pipe    IPC Service\n"
        "print$                                          Disk    Printer Drivers\n"
        "Home                                            Disk\n"
        "\n"
        "4 shares listed\n"
        "Spaet                                           Disk\n";
    // Only rows of type Disk count, names ending in "$" are hidden shares, and a row after the
    // closing line is no longer part of the table.
    EXPECT_EQ(smb::freigaben_aus(tabelle), (std::vector<std::string>{"Public", "Home"}));
    // Without a heading that has both "Share" and "Type" there is no telling the columns apart, so
    // nothing is read.
    EXPECT_TRUE(smb::freigaben_aus("Public   Disk\n").empty());
    EXPECT_TRUE(smb::freigaben_aus("Share  Comments\nPublic   Disk\n").empty());
    // What smbclient -L prints.
    const std::string smbclient =
        "\n\tSharename       Type      Comment\n\t---------       ----      -------\n"
        "\tgast            Disk      Gast Disk Freigabe\n\tDiskette        Disk      \n"
        "\tdrucker         Printer   Disk-Drucker\n\tIPC$            IPC       IPC Service (Samba 4.17.12-Debian)\n"
        "SMB1 disabled -- no workgroup available\n";
    // The type is taken from its column: "Disk" within the name "Diskette" or in the printer's
    // comment has no effect.
    EXPECT_EQ(smb::freigaben_aus(smbclient), (std::vector<std::string>{"gast", "Diskette"}));
}

TEST(Smb, MeldungenDesEinbindens) {
    // The message is chosen by the text after the address; both of these have exit code 2.
    EXPECT_EQ(smb::mount_meldung("gio: smb://h/x/: Failed to mount Windows share: No such file or directory\n", 2),
              "Freigabe gibt es auf dem Server nicht");
    EXPECT_EQ(smb::mount_meldung("gio: smb://h/x/: Failed to mount Windows share: Connection refused\n", 2),
              "Server nicht erreichbar");
    // The text counts even with exit code 0.
    EXPECT_EQ(smb::mount_meldung("gio: smb://h/x/: Anonymous access denied\n", 0), "Anmeldung abgelehnt");
    EXPECT_EQ(smb::mount_meldung("gio: smb://h/x/: Operation was cancelled\n", 2), "abgebrochen");
    EXPECT_EQ(smb::mount_meldung("gio: smb://h/x/: Etwas Neues\n", 2), "Das System meldet Fehler: Etwas Neues");
    // The exit code appears only when the tool printed nothing; otherwise an unknown text is
    // passed on, as above.
    EXPECT_EQ(smb::mount_meldung("", 3), "Das System meldet Fehler 3");
}

// --- against a real smbd ---------------------------------------------------------------------------------------

struct SmbServer : ::testing::Test {
    // One server is shared by the tests of a suite, since starting it is slow work. The derived
    // fixture inherits these functions, so its suite starts and ends a server of its own.
    static lktest::Smbd* server;
    static void SetUpTestSuite() {
        // smbd forks for every client; on a busy machine the first answer can take longer than a user waits.
        smb::naht::listenfrist_setzen(120);
        server = new lktest::Smbd;
    }
    static void TearDownTestSuite() {
        // The limit is process-wide, so it is lowered again for the tests that follow.
        smb::naht::listenfrist_setzen(10);
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // If the server has a reason not to run, the test is skipped with that reason.
        if (server->grund()) GTEST_SKIP() << *server->grund();
    }
    // Builds an entry for the test server; its port is not the usual one, so it has to be entered
    // each time.
    Verbindung eintrag_zu(std::string name, std::string freigabe) const {
        Verbindung v = eintrag(name, "127.0.0.1", freigabe);
        v.port = static_cast<std::uint16_t>(server->port());
        return v;
    }
};
lktest::Smbd* SmbServer::server = nullptr;

TEST_F(SmbServer, FreigabenDesServers) {
    // The port is passed along, as the server does not listen on the usual one.
    auto r = smb::freigaben("127.0.0.1", "", static_cast<std::uint16_t>(server->port()));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (std::vector<std::string>{"gast", "privat"}));
    // A port where nobody listens: the tool's own error, with the hint.
    auto zu = smb::freigaben("127.0.0.1", "", static_cast<std::uint16_t>(lktest::freier_port()));
    ASSERT_FALSE(zu);
    EXPECT_NE(zu.error().find(" – die Freigabe lässt sich auch von Hand eintragen"), std::string::npos) << zu.error();
}

TEST_F(SmbServer, Verbindungstest) {
    auto z = smb::pruefen(eintrag_zu("g", "gast"));
    ASSERT_EQ(z.size(), 2u);
    EXPECT_TRUE(z[0].first);
    EXPECT_TRUE(z[0].second.starts_with("127.0.0.1 erreichbar (SMB, Port ")) << z[0].second;
    // Not being mounted is no failure here, so the line is marked true.
    EXPECT_EQ(z[1], (std::pair<bool, std::string>{true, "Nicht eingebunden; das Laufwerksmenü bindet beim Öffnen ein"}));
    auto ohne = smb::pruefen(eintrag_zu("g", " "));
    // A missing share adds a line in front, and the other checks still run, since the host can be
    // tested without it.
    ASSERT_EQ(ohne.size(), 3u);
    EXPECT_EQ(ohne[0], (std::pair<bool, std::string>{false, "Keine Freigabe eingetragen."}));
    Verbindung zu = eintrag_zu("g", "gast");
    zu.port = static_cast<std::uint16_t>(lktest::freier_port());
    EXPECT_EQ(smb::pruefen(zu)[0], (std::pair<bool, std::string>{false, fmt::format("127.0.0.1: keine Antwort auf Port {}", *zu.port)}));
    // Without a host there is nothing more to test, so this is the only line.
    EXPECT_EQ(smb::pruefen(eintrag("g", "", "x")), (std::vector<std::pair<bool, std::string>>{{false, "Kein Host eingetragen."}}));
}

// Mounting needs a session bus with gvfs and FUSE; without them the tests say why and do not pass.
struct SmbEinbinden : SmbServer {
    std::unique_ptr<lktest::Gvfs> gvfs;
    void SetUp() override {
        SmbServer::SetUp();
        // GTEST_SKIP() in the base class leaves only that function, so without this check gvfs
        // would be started although the test is already skipped.
        if (IsSkipped()) return;
        gvfs = std::make_unique<lktest::Gvfs>();
        if (gvfs->grund()) GTEST_SKIP() << *gvfs->grund();
    }
};

TEST_F(SmbEinbinden, GastFreigabeEinbindenZeigenTrennen) {
    const Verbindung v = eintrag_zu("gast", "gast");
    // als_name() knows a share only through its entry, so the entry has to be in the source before
    // the paths are translated.
    smb::quelle_setzen([v] { return std::vector<Verbindung>{v}; });
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the share is mounted.
    std::ofstream(server->ordner() / "gast" / "datei.txt") << "hallo";
    auto punkt = smb::einbinden(v);
    ASSERT_TRUE(punkt) << punkt.error();
    EXPECT_TRUE(fs::exists(fs::path(*punkt) / "datei.txt"));
    // The mount is found again from the entry alone, by host, share and port as gvfs names its
    // folder.
    EXPECT_EQ(smb::einbindung(v), *punkt);
    EXPECT_EQ(smb::als_name(*punkt + "/a/b"), "/smb:gast/a/b");
    EXPECT_EQ(smb::als_name(*punkt), "/smb:gast");
    // A second call finds the mount and mounts nothing again.
    EXPECT_EQ(smb::einbinden(v), *punkt);
    auto weg = smb::trennen(*punkt);
    EXPECT_TRUE(weg) << weg.error();
    // After the unmount the lookup must find nothing; a stale result would send the user to a
    // folder that is gone.
    EXPECT_FALSE(smb::einbindung(v));
    smb::quelle_setzen(nullptr);
}

TEST_F(SmbEinbinden, AnmeldungUndFehler) {
    Verbindung v = eintrag_zu("privat", "privat");
    int gefragt = 0;
    // A wrong login ends the attempt: the question comes once and is not repeated in a loop.
    auto falsch = smb::einbinden(v, [&](const smb::Anmeldefrage& f) {
        ++gefragt;
        EXPECT_EQ(f.freigabe, "privat");
        return std::optional<smb::Anmeldung>(smb::Anmeldung{"root", "falsch"});
    });
    ASSERT_FALSE(falsch);
    EXPECT_EQ(falsch.error(), "Anmeldung abgelehnt");
    EXPECT_EQ(gefragt, 1);
    // An empty answer means that the user cancelled, which is reported differently from a refused
    // login.
    auto abgebrochen = smb::einbinden(v, [](const smb::Anmeldefrage&) { return std::optional<smb::Anmeldung>(); });
    EXPECT_EQ(abgebrochen.error(), "abgebrochen");
    auto gut = smb::einbinden(v, [](const smb::Anmeldefrage&) { return std::optional<smb::Anmeldung>(smb::Anmeldung{"root", "geheim"}); });
    ASSERT_TRUE(gut) << gut.error();
    // Unmounted again, so that the share does not stay mounted after the test.
    EXPECT_TRUE(smb::trennen(*gut));
    EXPECT_EQ(smb::einbinden(eintrag_zu("fehlt", "fehlt")).error(), "Freigabe gibt es auf dem Server nicht");
    Verbindung zu = eintrag_zu("zu", "gast");
    zu.port = static_cast<std::uint16_t>(lktest::freier_port());
    EXPECT_EQ(smb::einbinden(zu).error(), "Server nicht erreichbar");
}

TEST_F(SmbEinbinden, ServerStirbtWaehrendDerAnmeldung) {
    Verbindung v = eintrag_zu("privat", "privat");
    auto r = smb::einbinden(v, [&](const smb::Anmeldefrage&) {
        // The server goes away while the question is open, after the connection was made and
        // before the login is sent. The call must come back with some error instead of waiting;
        // the wording is left open. The server is shared by the suite and is not started again
        // here, so a test that needs it belongs before this one.
        server->anhalten();
        return std::optional<smb::Anmeldung>(smb::Anmeldung{"root", "geheim"});
    });
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

}  // namespace
