/*
 * Checks the pieces of the SFTP client that work without a server: packet framing, attribute
 * blocks, error texts, directory entries, name rules, the ssh command line and the reading of
 * ssh's output. Input is built with Schreiber or written as literals and handed straight to the
 * function under test; the framing test alone needs a pipe and a second thread. Most cases sit in
 * tables whose rows pair an input with the exact message and error kind expected, so a reworded
 * message has to be changed here too. The ssh argument tests set and clear LK_SSH_CONFIG for the
 * whole process, so they must not run beside each other in one process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "lk-vfs/sftp.h"
#include "lk-vfs/sftp_datei.h"
#include "lk-vfs/sftp_paket.h"
#include "gemeinsam/deutsch.h"

using namespace lk_vfs;
using namespace lk_vfs::sftp;

namespace {

// Builds the length prefix of a packet, high byte first: 10 becomes 00 00 00 0A.
std::string be32(std::uint32_t v) { return Schreiber().u32(v).nehmen(); }

// Writes bytes into a pipe on a thread and reads one packet from the other end.
std::expected<Paket, IoFehler> aus_bytes(std::string bytes) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    // The writer needs its own thread: a pipe holds far less than the 4 MiB packet of the largest
    // case, so writing it all before reading would block forever.
    std::thread t([&] {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            // A write to a pipe may take only part of the bytes, so the loop drops what was taken
            // and goes on with the rest.
            auto w = ::write(p[1], rest.data(), rest.size());
            if (w <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(w));
        }
        ::close(p[1]);
    });
    FdLeser leser(p[0], 4096);
    auto r = paket_lesen(leser);
    // Joined only after the read, because the writer can finish a large packet only while someone
    // empties the pipe.
    t.join();
    return r;
}

}  // namespace

// Tries both sides of each limit: 0 and 4,194,305 are refused, 1 and 4,194,304 (4 * 1024 * 1024)
// are accepted.
TEST(SftpPaket, LaengenGrenzen) {
    struct Fall {
        std::uint32_t laenge;
        bool gut;
    } faelle[] = {{0, false}, {1, true}, {4'194'304, true}, {4'194'305, false}};
    for (auto f : faelle) {
        std::string daten = be32(f.laenge);
        // A refused length is sent without a body. The refusal must therefore come from the number
        // itself; a reader that went on to fetch the body would meet the end of the stream and
        // report UnexpectedEof instead of InvalidData.
        if (f.gut) daten += std::string(f.laenge, '\x65');
        auto r = aus_bytes(daten);
        ASSERT_EQ(r.has_value(), f.gut) << f.laenge;
        if (f.gut) {
            EXPECT_EQ(r->typ, 0x65);
            // The length counts the type byte as well, so a packet of length 1 is valid and has no
            // data.
            EXPECT_EQ(r->daten.size(), f.laenge - 1);
        } else {
            EXPECT_EQ(r.error().text, "SFTP-Paket ungültig");
            EXPECT_EQ(r.error().art, IoArt::InvalidData);
        }
    }
    // The end of the stream in the middle of a packet is an error, not a packet.
    auto abgeschnitten = aus_bytes(be32(10) + "abc");
    // The prefix promises ten bytes and three arrive before the writer closes its end.
    ASSERT_FALSE(abgeschnitten);
    EXPECT_EQ(abgeschnitten.error().art, IoArt::UnexpectedEof);
}

TEST(SftpPaket, AttributeNachFlags) {
    // size, permissions, times: 8 + 4 + 8 bytes after the flags, no owner.
    std::string block = Schreiber().u32(0xD).u64(10).u32(0100644).u32(5).u32(7).nehmen() + "REST";
    // The flags 0xD are 1 + 4 + 8. Bit 2, which announces the owner, is clear, so uid must stay
    // empty and the permissions follow the size directly.
    Leser l(block);
    auto a = attribute(l);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->groesse, 10u);
    EXPECT_EQ(a->rechte, 0100644u);
    EXPECT_EQ(a->atime, 5u);
    EXPECT_EQ(a->mtime, 7u);
    EXPECT_FALSE(a->uid);
    // Exactly 4 + 20 bytes may be consumed. In a listing the next name follows at once, and a
    // wrong count here would shift everything after it.
    EXPECT_EQ(l.rest(), "REST");

    // The top flag bit announces extension pairs: a count of 2 means four strings, which must be
    // read past although no field keeps them.
    std::string ext = Schreiber().u32(0x80000000u).u32(2).string("a").string("b").string("c").string("d").nehmen();
    Leser l2(ext);
    ASSERT_TRUE(attribute(l2));
    EXPECT_EQ(l2.uebrig(), 0u);
    // The count still promises two pairs, but the fourth string is absent.
    std::string kurz = Schreiber().u32(0x80000000u).u32(2).string("a").string("b").string("c").nehmen();
    Leser l3(kurz);
    auto f = attribute(l3);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().meldung, "SFTP-Antwort zu kurz");
    EXPECT_EQ(f.error().art, IoArt::InvalidData);
}

TEST(SftpPaket, StatusFehlerTabelle) {
    struct Fall {
        std::uint32_t code;
        const char* server;
        const char* pfad;
        const char* text;
        IoArt art;
    } faelle[] = {
        {1, "x", "", "Dateiende", IoArt::UnexpectedEof},
        {2, "No such file", "/srv/a", "/srv/a: nicht gefunden", IoArt::NotFound},
        {3, "", "/p", "/p: keine Berechtigung", IoArt::PermissionDenied},
        {4, "", "", "Fehler 4 des Servers", IoArt::Other},
        // The server's English text is followed by what the code means.
        {4, "Failure", "/x", "/x: Failure (Vorgang auf dem Server gescheitert)", IoArt::Other},
        {5, "Bad message", "/l", "/l: Bad message (Anfrage ungültig, etwa ein zu langer Name)", IoArt::Other},
        {8, "Operation unsupported", "", "Operation unsupported (vom Server nicht unterstützt)", IoArt::Other},
        {42, "Odd", "", "Odd (Fehler 42 des Servers)", IoArt::Other},
    };
    // Codes 1 to 3 have fixed texts that replace the server's words. Other codes quote the server
    // and add the meaning in brackets, or give just the number when the server sent no text. An
    // empty path leaves out the "path: " prefix.
    for (auto& f : faelle) {
        auto e = status_fehler(f.code, f.server, f.pfad);
        EXPECT_EQ(e.meldung, f.text);
        EXPECT_EQ(e.art, f.art);
        EXPECT_EQ(e.als_io().text, f.text);
        EXPECT_EQ(e.als_io().art, f.art);
    }
}

// Code 4 is a general failure, so the operation decides the explanation: the same code without
// Vorgang::Schreiben reads "Vorgang auf dem Server gescheitert". Code 3 keeps its text when
// writing.
TEST(SftpPaket, StatusFehlerBeimSchreibenNenntDenVollenSpeicher) {
    auto e = status_fehler(4, "Failure", "/srv/gross.bin", Vorgang::Schreiben);
    EXPECT_EQ(e.meldung, "/srv/gross.bin: Failure (Schreiben auf dem Server gescheitert, vielleicht ist dort kein Platz mehr)");
    EXPECT_EQ(status_fehler(3, "Permission denied", "/p", Vorgang::Schreiben).meldung, "/p: keine Berechtigung");
}

TEST(SftpPaket, SystemfehlerUnabhaengigVomGebietsschema) {
    // Under a German desktop the C library translates its texts; the messages quote the untranslated one.
    lktest::DeutscheMeldungen deutsch;
    // Without the German locale the C library would answer in English anyway, and the test would
    // prove nothing.
    if (!deutsch.gesetzt()) GTEST_SKIP() << "Gebietsschema de_DE.UTF-8 fehlt";
    struct Fall {
        int code;
        const char* text;
        IoArt art;
    } faelle[] = {
        {ENOENT, "No such file or directory (os error 2)", IoArt::NotFound},
        {EACCES, "Permission denied (os error 13)", IoArt::PermissionDenied},
        {EIO, "Input/output error (os error 5)", IoArt::Other},
        {EPIPE, "Broken pipe (os error 32)", IoArt::ConnectionAborted},
        {ECONNRESET, "Connection reset by peer (os error 104)", IoArt::ConnectionAborted},
        {ENOSPC, "Kein Speicherplatz mehr frei (os error 28)", IoArt::Other},
    };
    // ENOSPC is the one row with a German text of its own; the others expect the untranslated
    // system text. The number is appended in both cases.
    for (const auto& f : faelle) {
        const IoFehler e = os_fehler(f.code);
        EXPECT_EQ(e.text, f.text);
        EXPECT_EQ(e.art, f.art) << f.text;
        EXPECT_EQ(e.code, f.code);
    }
}

TEST(SftpPaket, EintragAusAttributen) {
    Attribute link;
    // 0xA1ED is 0120755 in octal: the symbolic link type with permissions 0755.
    link.rechte = 0xA1ED;
    link.mtime = 100, link.atime = 50;
    Attribute ordner;
    ordner.rechte = 040755;
    ordner.groesse = 4096;
    // The third argument holds the attributes of the link's target. The target decides the kind,
    // while ist_link still records the link; a folder reports size 0 despite the 4096 given.
    auto e1 = eintrag("l", link, ordner);
    EXPECT_EQ(e1.art, EintragArt::Ordner);
    EXPECT_TRUE(e1.ist_link);
    EXPECT_EQ(e1.groesse, 0u);

    // With no target attributes the link counts as Sonstiges and keeps its own mode and time. The
    // leading dot makes it hidden.
    auto e2 = eintrag(".kaputt", link, std::nullopt);
    EXPECT_EQ(e2.art, EintragArt::Sonstiges);
    EXPECT_EQ(e2.modus, 0xA1EDu);
    ASSERT_TRUE(e2.geaendert);
    EXPECT_EQ(e2.geaendert->sekunden, 100);
    EXPECT_TRUE(e2.versteckt);

    // Without permissions the type is unknown: the entry is taken as a file with mode 0, and its
    // size is kept.
    Attribute nur_groesse;
    nur_groesse.groesse = 10;
    auto e3 = eintrag("d", nur_groesse, std::nullopt);
    EXPECT_EQ(e3.art, EintragArt::Datei);
    EXPECT_EQ(e3.groesse, 10u);
    EXPECT_EQ(e3.modus, 0u);

    Attribute geraet;
    // 020644 is a character device, so the 99 bytes set below must not show up as a size.
    geraet.rechte = 020644;
    geraet.groesse = 99;
    auto e4 = eintrag("tty", geraet, std::nullopt);
    EXPECT_EQ(e4.art, EintragArt::Sonstiges);
    EXPECT_EQ(e4.groesse, 0u);
}

TEST(SftpPaket, TextErsetztUngueltigesUtf8) {
    EXPECT_EQ(text_aus("a\xC3\xA4" "b"), "a\xC3\xA4" "b");
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    EXPECT_EQ(text_aus("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text_aus("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(text_aus("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(SftpPaket, NamenPruefung) {
    for (const char* gut : {"a", "a b", ".versteckt", "..x", "ä"}) EXPECT_TRUE(name_zulaessig(gut)) << gut;
    // The length 3 is needed for the last name: without it the string would end at the NUL and
    // become the valid name "a".
    for (std::string schlecht : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("/"), std::string("a\0b", 3)})
        EXPECT_FALSE(name_zulaessig(schlecht));
}

TEST(SshArgumente, AgentOhneConfig) {
    ::unsetenv("LK_SSH_CONFIG");
    Ziel z{"host", "", std::nullopt, 2222, Anmeldung::Agent};
    // The whole list is compared, order included. The empty user adds no -l. The "--" keeps a host
    // name that starts with a dash from being read as an option, and -s makes the final "sftp" a
    // subsystem rather than a command.
    std::vector<std::string> erwartet = {
        "-o", "BatchMode=no", "-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15",
        "-o", "ServerAliveCountMax=3", "-o", "ClearAllForwardings=yes", "-o", "ForwardAgent=no",
        "-o", "ForwardX11=no", "-o", "LogLevel=ERROR", "-o", "PreferredAuthentications=publickey",
        "-p", "2222", "-T", "-s", "--", "host", "sftp"};
    EXPECT_EQ(ssh_argumente(z), erwartet);
}

TEST(SshArgumente, SchluesselPasswortUndConfig) {
    ::setenv("LK_SSH_CONFIG", "", 1);
    Ziel z{"h", "u", std::nullopt, 22, Anmeldung::Schluessel};
    auto a = ssh_argumente(z);
    // LK_SSH_CONFIG is set but empty here, which must count as no config file. Likewise no -i
    // appears while the key path is missing, though IdentitiesOnly=yes is still passed.
    EXPECT_EQ(std::count(a.begin(), a.end(), "-F"), 0);
    EXPECT_EQ(std::count(a.begin(), a.end(), "-i"), 0);
    EXPECT_NE(std::find(a.begin(), a.end(), "IdentitiesOnly=yes"), a.end());
    auto l = std::find(a.begin(), a.end(), "-l");
    ASSERT_NE(l, a.end());
    EXPECT_EQ(*(l + 1), "u");

    ::setenv("LK_SSH_CONFIG", "/c/f", 1);
    z.schluessel = "/k/id";
    a = ssh_argumente(z);
    EXPECT_EQ(a[0], "-F");
    EXPECT_EQ(a[1], "/c/f");
    auto i = std::find(a.begin(), a.end(), "-i");
    ASSERT_NE(i, a.end());
    EXPECT_EQ(*(i + 1), "/k/id");

    // The key path stays set in z, yet password login must switch public keys off and ask just
    // once.
    z.anmeldung = Anmeldung::Passwort;
    a = ssh_argumente(z);
    EXPECT_NE(std::find(a.begin(), a.end(), "NumberOfPasswordPrompts=1"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "PubkeyAuthentication=no"), a.end());
    ::unsetenv("LK_SSH_CONFIG");
}

TEST(SshFehler, Tabelle) {
    struct Fall {
        const char* ausgabe;
        const char* text;
        IoArt art;
    } faelle[] = {
        {"@@@\nWARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nOffending ECDSA key in /home/u/.ssh/known_hosts:12\n",
         "Server-Kennung hat sich geändert, Verbindung verweigert. Alter Eintrag: /home/u/.ssh/known_hosts:12",
         IoArt::PermissionDenied},
        {"WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\n",
         "Server-Kennung hat sich geändert, Verbindung verweigert.", IoArt::PermissionDenied},
        {"Host key verification failed.\n", "Server-Kennung nicht bestätigt", IoArt::PermissionDenied},
        {"Connection refused\nroot@h: Permission denied (publickey).", "Anmeldung abgelehnt", IoArt::PermissionDenied},
        {"ssh: Could not resolve hostname x: Name or service not known", "Rechnername unbekannt", IoArt::NotFound},
        {"ssh: connect to host h port 1: Connection refused", "Verbindung abgelehnt (läuft dort ein SSH-Dienst?)",
         IoArt::ConnectionRefused},
        {"ssh: connect to host h port 22: Connection timed out", "Zeitüberschreitung beim Verbinden", IoArt::TimedOut},
        {"subsystem request failed on channel 0", "Server bietet kein SFTP an", IoArt::Unsupported},
        {"  erste\n\n  kex_exchange_identification: read: Connection reset by peer  \n",
         "ssh: kex_exchange_identification: read: Connection reset by peer", IoArt::Other},
        {" \n\t\n", "ssh hat die Verbindung beendet", IoArt::ConnectionAborted},
    };
    // Some rows fix the order of the checks: output with both "Connection refused" and "Permission
    // denied" counts as a refused login. Output with no known phrase yields its last non-blank
    // line, trimmed and prefixed with "ssh: "; blank output gets a general text.
    for (auto& f : faelle) {
        auto e = ssh_fehler(f.ausgabe);
        EXPECT_EQ(e.meldung, f.text) << f.ausgabe;
        EXPECT_EQ(e.art, f.art) << f.ausgabe;
    }
}

TEST(OrdnerUndName, SchneidetNachDemLetztenSchraegstrich) {
    using P = std::pair<std::string_view, std::string_view>;
    // The folder part keeps its slash, so folder plus name gives the path again: "a/b/" has an
    // empty name, and "a" an empty folder.
    const std::vector<std::pair<std::string_view, P>> faelle{
        {"/srv/a b.txt", {"/srv/", "a b.txt"}}, {"a", {"", "a"}},     {"/a", {"/", "a"}},
        {"a/b/", {"a/b/", ""}},                 {"", {"", ""}},       {"//x", {"//", "x"}},
    };
    for (const auto& [pfad, erwartet] : faelle) EXPECT_EQ(lk_vfs::ordner_und_name(pfad), erwartet) << pfad;
    // versteckt_daneben and the upload's temporary names keep the folder and change only the name.
    EXPECT_EQ(lk_vfs::sftp::versteckt_daneben("a/b", "m"), "a/.b.m");
    EXPECT_EQ(lk_vfs::sftp::versteckt_daneben("b", "m"), ".b.m");
    // Only the start is compared, since the rest of a temporary name holds the process number and
    // varies from run to run.
    EXPECT_TRUE(lk_vfs::sftp::zwischenname("/x/a/b").starts_with("/x/a/.b.lk-"));
    EXPECT_TRUE(lk_vfs::sftp::zwischenname("b").starts_with(".b.lk-"));
}
