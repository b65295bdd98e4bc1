/*
 * Drives an SFTP client against three kinds of peer: OpenSSH's sftp-server on the local disk, a
 * scripted fake server whose replies are put together byte by byte, and shell commands that fail
 * at once. With the real server the results are checked against the file system directly, because
 * server and test see the same files. With the fake one the script lambda runs on a second thread
 * and has to take requests in exactly the order in which the client sends them, beginning with the
 * REALPATH that opening a session causes. Each test builds its own peer and session, so tests can
 * run in any order.
 */
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "lk-vfs/sftp_datei.h"
#include "lk-vfs/sftp_testhilfe.h"

using namespace lk_vfs;
using namespace lk_vfs::sftp;
namespace fs = std::filesystem;

namespace {

// Collects a download in memory and counts the flushes, so a test can check both the bytes and
// that the transfer flushed exactly once.
class StringSenke : public Senke {
public:
    std::string daten;
    int geleert = 0;
    std::expected<void, IoFehler> schreiben(std::string_view d) override {
        daten.append(d);
        return {};
    }
    std::expected<void, IoFehler> leeren() override {
        ++geleert;
        return {};
    }
};

using sftptest::muster;
using sftptest::StringQuelle;

// The result points into the list, so it is valid only while that vector lives unchanged. A
// missing name gives nullptr, which callers check before they look at fields.
const Eintrag* finde(const std::vector<Eintrag>& l, std::string_view name) {
    for (auto& e : l)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

TEST(SftpSitzung, HeimUndStat) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    // The server child inherits the working folder of the test process, and that is the folder it
    // reports as the login folder.
    EXPECT_EQ(s->heim(), fs::current_path().string());
    // OpenSSH announces its posix-rename extension in the VERSION reply; the rename test later
    // switches the flag to reach the other path too.
    EXPECT_TRUE(s->posix_rename());
    auto d = o.datei("a.txt", "hallo");
    auto a = s->stat(d.string(), true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->groesse, 5u);
    auto fehlt = s->stat((o / "fehlt").string(), false);
    ASSERT_FALSE(fehlt);
    // The message starts with the full path asked for, so it can be shown to a user as it is.
    EXPECT_EQ(fehlt.error().meldung, (o / "fehlt").string() + ": nicht gefunden");
    EXPECT_EQ(fehlt.error().art, IoArt::NotFound);
}

TEST(SftpSitzung, ListeMitVerweisenUndZaehler) {
    lktest::TestOrdner o;
    o.ordner("leer");
    o.ordner("ziel");
    o.datei("datei", std::string(1234, 'x'));
    fs::create_symlink(o / "ziel", o / "l_ordner");
    fs::create_symlink(o / "datei", o / "l_datei");
    // Nothing named "weg" is ever created, so this link dangles.
    fs::create_symlink(o / "weg", o / "l_kaputt");
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);

    auto leer = s->auflisten((o / "leer").string());
    ASSERT_TRUE(leer);
    EXPECT_TRUE(leer->empty());

    std::atomic<std::uint64_t> zaehler{0};
    // The trailing slash checks that entry paths are still joined correctly. Six entries are
    // expected: two folders, one file and three links. The counter must agree with the list, so
    // "." and ".." may not be counted either.
    auto l = s->auflisten(o.pfad().string() + "/", &zaehler);
    ASSERT_TRUE(l) << l.error().meldung;
    EXPECT_EQ(l->size(), 6u);
    EXPECT_EQ(zaehler.load(), 6u);
    auto* lo = finde(*l, "l_ordner");
    ASSERT_TRUE(lo);
    // A link takes the kind of what it points to and is told apart only by ist_link.
    EXPECT_EQ(lo->art, EintragArt::Ordner);
    EXPECT_TRUE(lo->ist_link);
    auto* ld = finde(*l, "l_datei");
    ASSERT_TRUE(ld);
    EXPECT_EQ(ld->art, EintragArt::Datei);
    // 1234 is the size of the target; the link's own size would be the length of the path stored
    // in it.
    EXPECT_EQ(ld->groesse, 1234u);
    auto* lk = finde(*l, "l_kaputt");
    ASSERT_TRUE(lk);
    // Without a target there is no kind to report, but the entry must not vanish or fail the whole
    // listing. Its time can only come from the link itself.
    EXPECT_EQ(lk->art, EintragArt::Sonstiges);
    EXPECT_TRUE(lk->geaendert.has_value());

    // The flag is set before the call, so the outcome doesn't depend on timing.
    std::atomic<bool> abbruch{true};
    auto ab = s->auflisten(o.pfad().string(), nullptr, &abbruch);
    ASSERT_FALSE(ab);
    EXPECT_EQ(ab.error().meldung, "abgebrochen");
    EXPECT_EQ(ab.error().art, IoArt::Interrupted);
    // The session still answers after the cancelled listing.
    EXPECT_TRUE(s->stat(o.pfad().string(), true));

    auto keins = s->auflisten((o / "fehlt").string());
    ASSERT_FALSE(keins);
    EXPECT_EQ(keins.error().art, IoArt::NotFound);
}

TEST(SftpSitzung, UmbenennenOhneUndMitErsetzen) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto a = o.datei("a", "neu").string(), b = o.datei("b", "alt").string();

    // Without permission to replace, the error names the target b, not the source, and b keeps its
    // content.
    auto r = s->umbenennen(a, b, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().art, IoArt::AlreadyExists);
    EXPECT_TRUE(r.error().meldung.starts_with(b + ": gibt es schon ("));
    EXPECT_EQ(lktest::lesen(b), "alt");

    // Replacing has to give the same result with the server's atomic rename and without it, where
    // the old target is moved aside first.
    for (bool posix : {true, false}) {
        SCOPED_TRACE(posix);
        // Both files are written again because the previous pass has moved a onto b.
        o.datei("a", "neu");
        o.datei("b", "alt");
        s->posix_rename_setzen(posix);
        ASSERT_TRUE(s->umbenennen(a, b, true));
        EXPECT_EQ(lktest::lesen(b), "neu");
        EXPECT_FALSE(fs::exists(a));
        // No aside copy stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(o.pfad()), fs::directory_iterator()), 1);
    }

    // A folder at the target refuses the replace; both names stay.
    s->posix_rename_setzen(false);
    // The loop used up a, so it is created anew. Without posix rename the target gets moved aside,
    // and a folder could be moved just as easily as a file, so the refusal is checked in this
    // mode.
    o.datei("a", "x");
    o.ordner("z");
    auto z = (o / "z").string();
    ASSERT_FALSE(s->umbenennen(a, z, true));
    EXPECT_TRUE(fs::is_directory(z));
    EXPECT_EQ(lktest::lesen(a), "x");

    // A failing rename puts the old target back: the source is gone in the meantime.
    o.datei("c", "bleibt");
    auto c = (o / "c").string();
    // Posix rename is still off here. The old target has to step aside before the rename is tried,
    // so when that rename fails c must come back under its own name.
    auto fehl = s->umbenennen((o / "gibtsnicht").string(), c, true);
    ASSERT_FALSE(fehl);
    EXPECT_EQ(lktest::lesen(c), "bleibt");

    // Rename onto a free name with a missing source gives the server's error unchanged.
    auto frei = s->umbenennen((o / "nix").string(), (o / "frei").string(), false);
    ASSERT_FALSE(frei);
    EXPECT_EQ(frei.error().art, IoArt::NotFound);
}

TEST(SftpSitzung, OrdnerVerweiseRechte) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto d = (o / "neu").string();
    ASSERT_TRUE(s->ordner_anlegen(d));
    EXPECT_TRUE(fs::is_directory(d));
    ASSERT_TRUE(s->ordner_loeschen(d));
    EXPECT_FALSE(fs::exists(d));

    auto l = (o / "link").string();
    ASSERT_TRUE(s->verweis_anlegen(l, "ziel/da"));
    // The link text must arrive unchanged, relative and pointing to nothing. Reading it from the
    // disk also shows that link path and target weren't swapped: OpenSSH expects the two in the
    // opposite order to the protocol draft.
    EXPECT_EQ(fs::read_symlink(l).string(), "ziel/da");
    auto gelesen = s->verweis_lesen(l);
    ASSERT_TRUE(gelesen);
    EXPECT_EQ(*gelesen, "ziel/da");

    auto f = o.datei("f", "x").string();
    // The mode carries the regular-file bit 0100000 besides the permissions 0600, as a mode taken
    // from stat would. The pair is access time, then modification time, hence 2000 in st_mtime
    // below.
    ASSERT_TRUE(s->attribute_setzen(f, 0100600, std::pair{1000u, 2000u}));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_mtime, 2000);
    // With neither mode nor times given there is nothing to change, and that counts as success.
    EXPECT_TRUE(s->attribute_setzen(f, std::nullopt, std::nullopt));
    ASSERT_TRUE(s->datei_loeschen(f));
    EXPECT_FALSE(fs::exists(f));
    EXPECT_EQ(s->datei_loeschen(f).error().art, IoArt::NotFound);
}

TEST(SftpTransfer, HerunterladenGroessen) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    // The sizes cover an empty file, one chunk plus a rest (40,000 = 32,768 + 7,232), exactly two
    // chunks, and a longer run with a short last chunk (300,000 = 9 * 32,768 + 5,088).
    for (std::size_t n : {0u, 40'000u, 65'536u, 300'000u}) {
        SCOPED_TRACE(n);
        auto inhalt = muster(n);
        auto p = o.datei("d" + std::to_string(n), inhalt).string();
        StringSenke senke;
        std::vector<std::uint64_t> stand;
        auto r = s->herunterladen(p, senke, nullptr, [&](std::uint64_t x) { stand.push_back(x); });
        ASSERT_TRUE(r) << r.error().meldung;
        EXPECT_EQ(*r, n);
        EXPECT_EQ(senke.daten, inhalt);
        // Exactly one flush is expected, for the empty file as well.
        EXPECT_EQ(senke.geleert, 1);
        if (n == 65'536) {
            // Progress is the running total, not the size of the last chunk, and no extra call
            // follows when the file ends on a chunk border.
            EXPECT_EQ(stand, (std::vector<std::uint64_t>{32'768, 65'536}));
        }
    }
    auto p = o.datei("h", muster(100'000)).string();
    StringSenke senke;
    // Starting at the very end is valid and delivers nothing. The result still counts the skipped
    // part, so it is 100,000 and not 0.
    auto r = s->herunterladen_ab(p, 100'000, senke, nullptr, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 100'000u);
    EXPECT_TRUE(senke.daten.empty());
    // 60,000 is no multiple of the chunk size, so the reads start in the middle of a chunk. The
    // same sink is used again, which works because the call before left it empty.
    auto r2 = s->herunterladen_ab(p, 60'000, senke, nullptr, {});
    ASSERT_TRUE(r2);
    EXPECT_EQ(senke.daten, muster(100'000).substr(60'000));

    std::atomic<bool> abbruch{true};
    auto ab = s->herunterladen(p, senke, &abbruch, {});
    ASSERT_FALSE(ab);
    EXPECT_EQ(ab.error().meldung, "abgebrochen");
    auto fehlt = s->herunterladen((o / "fehlt").string(), senke, nullptr, {});
    ASSERT_FALSE(fehlt);
    EXPECT_EQ(fehlt.error().art, IoArt::NotFound);
}

TEST(SftpTransfer, HochladenUndWeiter) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    // Nothing, exactly one chunk, and 1,000,000 bytes, which are 30 full chunks and 16,960 bytes
    // more.
    for (std::size_t n : {0u, 32'768u, 1'000'000u}) {
        SCOPED_TRACE(n);
        auto p = (o / ("u" + std::to_string(n))).string();
        StringQuelle q(muster(n));
        std::uint64_t letzter = 0;
        auto r = s->hochladen(q, p, 0640, nullptr, [&](std::uint64_t x) { letzter = x; });
        ASSERT_TRUE(r) << r.error().meldung;
        EXPECT_EQ(*r, n);
        EXPECT_EQ(lktest::lesen(p), muster(n));
        // For the empty upload this holds whether or not the callback ran, since letzter starts at
        // 0.
        EXPECT_EQ(letzter, n);
        // 0640 has no bit in common with the usual umask 022, so that umask doesn't alter the
        // expected mode.
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0640));
    }
    // An existing file is refused before any data is sent.
    auto da = o.datei("da", "bleibt").string();
    StringQuelle q("neu");
    ASSERT_FALSE(s->hochladen(q, da, 0644, nullptr, {}));
    EXPECT_EQ(lktest::lesen(da), "bleibt");

    StringQuelle rest("XYZ");
    // The offset 6 is the length of "bleibt". The result is the new total, 6 + 3 = 9, not the
    // number of bytes sent.
    auto w = s->weiter_hochladen(rest, da, 6, nullptr, {});
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, 9u);
    EXPECT_EQ(lktest::lesen(da), "bleibtXYZ");
    // Continuing needs a file that is already there; a missing one is an error even at offset 0.
    ASSERT_FALSE(s->weiter_hochladen(rest, (o / "fehlt").string(), 0, nullptr, {}));

    std::atomic<bool> abbruch{true};
    StringQuelle q2("abc");
    auto ab = s->hochladen(q2, (o / "abgebrochen").string(), 0644, &abbruch, {});
    ASSERT_FALSE(ab);
    EXPECT_EQ(ab.error().art, IoArt::Interrupted);
    // The file is created before the cancel flag takes effect and stays behind empty. Whoever
    // cancels an upload has to expect this leftover.
    EXPECT_EQ(fs::file_size(o / "abgebrochen"), 0u);
}

TEST(SftpDatei, LesenSuchenSchreiben) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto inhalt = muster(200'000);
    auto p = o.datei("r", inhalt).string();
    // The file object gets the shared session itself, where the transfer tests call methods on it.
    auto d = ServerDatei::oeffnen(s, p);
    ASSERT_TRUE(d);
    std::string gelesen;
    char puffer[4096];
    for (;;) {
        auto n = d->lesen(puffer);
        ASSERT_TRUE(n);
        // A read of 0 bytes marks the end of the file. Short reads before that are allowed, which
        // is why the loop appends *n bytes and not the buffer size.
        if (*n == 0) break;
        gelesen.append(puffer, *n);
    }
    EXPECT_EQ(gelesen, inhalt);
    ASSERT_TRUE(d->suchen(Ursprung::Anfang, 70'000));
    auto n = d->lesen(puffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(puffer, *n), inhalt.substr(70'000, *n));
    // The position is at most 70,000 + 4,096 here, so going back 1,000,000 would end below zero.
    auto vor = d->suchen(Ursprung::Position, -1'000'000);
    ASSERT_FALSE(vor);
    EXPECT_EQ(vor.error().text, "Sprung vor den Anfang der Datei");
    EXPECT_EQ(vor.error().art, IoArt::InvalidInput);
    // Going past the end is allowed: the position becomes 1,200,000 and the next read simply
    // reports the end.
    ASSERT_TRUE(d->suchen(Ursprung::Ende, 1'000'000));
    EXPECT_EQ(*d->lesen(puffer), 0u);
    ASSERT_TRUE(d->schliessen());

    auto neu = (o / "w").string();
    auto w = ServerDatei::anlegen(s, neu, 0644);
    ASSERT_TRUE(w);
    auto daten = muster(300'000);
    // One call takes the whole block although it spans ten chunks, so the caller needs no loop of
    // its own.
    ASSERT_EQ(*w->schreiben(daten), 300'000u);
    ASSERT_TRUE(w->suchen(Ursprung::Anfang, 10));
    ASSERT_TRUE(w->schreiben("ABC"));
    ASSERT_TRUE(w->suchen(Ursprung::Anfang, 0));
    // The new handle can also read, and it must show bytes written through it just before. "ABC"
    // sits at 10 to 12, so the first 13 bytes are enough to see it.
    n = w->lesen(puffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(puffer, 13).substr(10), "ABC");
    ASSERT_TRUE(w->schliessen());
    daten.replace(10, 3, "ABC");
    EXPECT_EQ(lktest::lesen(neu), daten);
    // Creating is exclusive: a name that exists is refused, not truncated.
    EXPECT_FALSE(ServerDatei::anlegen(s, neu, 0644));
}

TEST(SftpSitzung, KindGetoetetDannNeuVerbinden) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->lebt());
    ::kill(s->kind_pid(), SIGKILL);
    // The dead child is noticed by this request, which must fail and not wait for an answer that
    // can't come. From then on lebt() reports false.
    auto r = s->stat(o.pfad().string(), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "Verbindung getrennt");
    EXPECT_EQ(r.error().art, IoArt::ConnectionAborted);
    EXPECT_FALSE(s->lebt());
    // Two reconnects at once: one starts the child, the other finds the session alive.
    std::thread t([&] { EXPECT_TRUE(s->neu_verbinden()); });
    EXPECT_TRUE(s->neu_verbinden());
    // The thread has to be joined before the checks below, otherwise they could run in the middle
    // of its reconnect.
    t.join();
    EXPECT_TRUE(s->lebt());
    EXPECT_TRUE(s->stat(o.pfad().string(), true));
}

TEST(SftpFake, KeinSftp) {
    // With version switched off the script itself answers the INIT, here with a STATUS where a
    // VERSION is due. The client must report a peer that doesn't speak the protocol, not a lost
    // connection.
    sftptest::FakeServer f([](sftptest::FakeServer& f) { f.status(0, 4); }, false);
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().meldung, "Server spricht kein SFTP");
    EXPECT_EQ(s.error().art, IoArt::InvalidData);
}

TEST(SftpFake, LaengeUeberGrenzeTrenntVerbindung) {
    sftptest::FakeServer f([](sftptest::FakeServer& f) {
        auto a = f.anfrage();
        EXPECT_EQ(a.typ, REALPATH);
        // The length is one more than 4 MiB (4,194,304), followed by a single type byte. The pipe
        // stays open and the rest never comes, so a client that accepted the length would wait
        // forever.
        f.schreiben(sftptest::be32(4'194'305) + "\x68");
    });
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().meldung, "Verbindung getrennt");
}

TEST(SftpFake, KurzeAntwortUndFremdeId) {
    sftptest::FakeServer f([](sftptest::FakeServer& f) {
        auto a = f.anfrage();
        // A reply nobody waits for is dropped; the real one still arrives.
        f.antwort(NAME, a.id + 1000, sftptest::be32(0));
        // A NAME body holds the count, then per entry the name, its long form and the attributes.
        // Attribute flags of 0 mean that no fields follow.
        f.antwort(NAME, a.id, sftptest::be32(1) + Schreiber().string("/heim").string("").nehmen() + sftptest::be32(0));
        auto b = f.anfrage();
        // The string claims 50 bytes but 2 follow. The frame itself is complete, so the stream
        // stays in step: only this request fails and the next one still works.
        f.antwort(NAME, b.id, sftptest::be32(1) + sftptest::be32(50) + "ab");
        auto c = f.anfrage();
        // This is a well-formed reply of the wrong type, as a HANDLE is no answer to a stat.
        f.antwort(HANDLE, c.id, Schreiber().string("h").nehmen());
    });
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
    ASSERT_TRUE(s) << s.error().meldung;
    EXPECT_EQ((*s)->heim(), "/heim");
    auto r = (*s)->realpath("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "SFTP-Antwort zu kurz");
    auto st = (*s)->stat("y", true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().meldung, "unerwartete Antwort des Servers");
}

TEST(SftpFake, GefaehrlicheNamenWerdenAbgewiesen) {
    std::vector<std::string> gemeldet;
    // The hook collects the warnings that the listing gives for the names it rejects.
    melder_setzen([&](std::string_view t) { gemeldet.emplace_back(t); });
    sftptest::FakeServer f([](sftptest::FakeServer& f) {
        auto rp = f.anfrage();
        f.antwort(NAME, rp.id, sftptest::be32(1) + Schreiber().string("/").string("").nehmen() + sftptest::be32(0));
        auto od = f.anfrage();
        EXPECT_EQ(od.typ, OPENDIR);
        f.antwort(HANDLE, od.id, Schreiber().string("h").nehmen());
        auto rd = f.anfrage();
        Schreiber w;
        // The count must match the number of names in the loop below.
        w.u32(6);
        for (std::string n : {std::string("../../etc"), std::string("ok"), std::string(""), std::string("."),
                              std::string("a\0b", 3), std::string("x/y")})
            w.string(n).string("").u32(0);
        f.antwort(NAME, rd.id, w.nehmen());
        // The client asks again until it gets status 1, end of file, and only then closes the
        // handle.
        auto rd2 = f.anfrage();
        f.status(rd2.id, 1);
        auto zu = f.anfrage();
        EXPECT_EQ(zu.typ, CLOSE);
        f.status(zu.id, 0);
    });
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
    ASSERT_TRUE(s);
    auto l = (*s)->auflisten("/d");
    ASSERT_TRUE(l) << l.error().meldung;
    ASSERT_EQ(l->size(), 1u);
    EXPECT_EQ((*l)[0].name, "ok");
    // Of the six names "ok" is kept and "." is dropped without a word. The other four could lead
    // out of the folder or aren't valid names, so each gives one warning: "../../etc", the empty
    // name, the one with a NUL byte, and "x/y".
    EXPECT_EQ(gemeldet.size(), 4u);
    // Takes the hook out while the vector it writes to still exists.
    melder_setzen({});
}

TEST(SftpFake, SshFehlerAusFehlerausgabe) {
    // Plays an ssh whose login fails: a line on the error output, exit code 255 and no SFTP byte.
    // The message has to be derived from that error output.
    Befehl b{"/bin/sh", {"-c", "echo 'root@h: Permission denied (publickey).' >&2; exit 255"}};
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, b);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().meldung, "Anmeldung abgelehnt");
    EXPECT_EQ(s.error().art, IoArt::PermissionDenied);

    // Here the program can't even be started, which must be told apart from one that starts and
    // then fails.
    auto fehlt = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, Befehl{"/gibt/es/nicht", {}});
    ASSERT_FALSE(fehlt);
    EXPECT_TRUE(fehlt.error().meldung.starts_with("ssh lässt sich nicht starten: ")) << fehlt.error().meldung;
    EXPECT_EQ(fehlt.error().art, IoArt::NotFound);
}

TEST(SftpTransfer, HerunterladenNachLaesstNieHalbesLiegen) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto quelle = o.datei("server/gross", muster(3'000'000)).string();
    auto ziel = (o / "lokal").string();
    // The target gets a folder of its own, so counting its entries later reveals a temporary file
    // left behind.
    o.ordner("lokal");
    auto ziel_datei = ziel + "/kopie";

    ASSERT_TRUE(herunterladen_nach(*s, quelle, ziel_datei, false, nullptr, {}));
    EXPECT_EQ(lktest::lesen(ziel_datei), muster(3'000'000));
    // Without replace an existing file stays.
    o.datei("lokal/kopie", "alt");
    auto da = herunterladen_nach(*s, quelle, ziel_datei, false, nullptr, {});
    ASSERT_FALSE(da);
    EXPECT_EQ(da.error().art, IoArt::AlreadyExists);
    EXPECT_EQ(lktest::lesen(ziel_datei), "alt");

    // The server dies in the middle: the old file is untouched and no temporary file stays.
    bool getoetet = false;
    auto tot = herunterladen_nach(*s, quelle, ziel_datei, true, nullptr, [&](std::uint64_t n) {
        // The kill comes after a third of the 3,000,000 bytes, when data has surely reached the
        // local side. The flag keeps a later progress call from sending the signal to a process
        // that is already gone.
        if (!getoetet && n >= 1'000'000) {
            ::kill(s->kind_pid(), SIGKILL);
            getoetet = true;
        }
    });
    ASSERT_FALSE(tot);
    EXPECT_EQ(tot.error().meldung, "Verbindung getrennt");
    EXPECT_EQ(lktest::lesen(ziel_datei), "alt");
    EXPECT_EQ(std::distance(fs::directory_iterator(ziel), fs::directory_iterator()), 1);

    // The session reconnects and the download goes through.
    ASSERT_TRUE(s->neu_verbinden());
    ASSERT_TRUE(herunterladen_nach(*s, quelle, ziel_datei, true, nullptr, {}));
    EXPECT_EQ(lktest::lesen(ziel_datei), muster(3'000'000));
}

TEST(SftpTransfer, VolleSenkeGibtDeutscheMeldung) {
    lktest::TestOrdner o;
    auto s = sftptest::direkt();
    ASSERT_TRUE(s);
    auto quelle = o.datei("q", muster(100'000)).string();
    // Every write to /dev/full fails with ENOSPC, number 28 on Linux, so the local side fails
    // while the server works normally.
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FdSenke voll(fd);
    auto r = s->herunterladen(quelle, voll, nullptr, {});
    ::close(fd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().meldung, "Kein Speicherplatz mehr frei (os error 28)");
    // The session stays usable.
    EXPECT_TRUE(s->stat(quelle, true));
}

TEST(SftpFake, VorauslesenWirdBreiter) {
    // The vector is filled by the server thread and read by the test, hence the mutex. Both are
    // declared before the server so that they outlive its thread.
    std::vector<std::uint64_t> gelesen;
    std::mutex m;
    sftptest::FakeServer f([&](sftptest::FakeServer& f) {
        auto rp = f.anfrage();
        f.antwort(NAME, rp.id, sftptest::be32(1) + Schreiber().string("/").string("").nehmen() + sftptest::be32(0));
        auto st = f.anfrage();
        EXPECT_EQ(st.typ, STAT);
        // Flag 1 says that only the size follows. At 1,000,000 bytes the end is far beyond what
        // this test reads.
        f.antwort(ATTRS, st.id, Schreiber().u32(1).u64(1'000'000).nehmen());
        auto op = f.anfrage();
        EXPECT_EQ(op.typ, OPEN);
        f.antwort(HANDLE, op.id, Schreiber().string("h").nehmen());
        // Answer every READ in order with a full chunk; note the offsets as they arrive.
        for (;;) {
            auto a = f.anfrage();
            // A closed pipe gives a request of type 0, so the loop ends on that as well as on
            // CLOSE.
            if (a.typ != READ) {
                if (a.typ == CLOSE) f.status(a.id, 0);
                return;
            }
            // A READ body starts with the handle string; the offset comes right after it.
            Leser l(a.body);
            (void)l.string();
            auto ab = *l.u64();
            {
                std::lock_guard g(m);
                gelesen.push_back(ab);
            }
            f.antwort(DATA, a.id, Schreiber().string(std::string(STUECK, 'x')).nehmen());
        }
    });
    auto s = Sitzung::oeffnen(Ziel{"x"}, std::nullopt, f.befehl());
    ASSERT_TRUE(s);
    auto d = ServerDatei::oeffnen(*s, "/d");
    ASSERT_TRUE(d) << d.error().meldung;
    char puffer[4096];
    // Two chunks consumed and a third begun: the reads went out in file order, ahead of the reader.
    for (int i = 0; i < 2 * 8 + 1; ++i) ASSERT_EQ(*d->lesen(puffer), 4096u);
    {
        // The server has surely seen the request whose answer the reader took last.
        std::lock_guard g(m);
        // 17 reads of 4,096 bytes make 69,632, which is past the second chunk border at 65,536.
        // The chunks at 0, 32,768 and 65,536 must therefore have been requested.
        ASSERT_GE(gelesen.size(), 3u);
        for (std::size_t k = 0; k < gelesen.size(); ++k) EXPECT_EQ(gelesen[k], k * STUECK);
    }
    // A jump back starts again with a window of 2 at the new place.
    ASSERT_TRUE(d->suchen(Ursprung::Anfang, 0));
    ASSERT_EQ(*d->lesen(puffer), 4096u);
    ASSERT_TRUE(d->schliessen());
    // The arrow reaches the shared pointer inside the result, so this drops the test's own hold on
    // the session.
    s->reset();
    std::lock_guard g(m);
    auto nullen = std::count(gelesen.begin(), gelesen.end(), 0u);
    // Offset 0 is requested once at the start and once after the jump back, which shows that the
    // first chunk was fetched again and not kept.
    EXPECT_EQ(nullen, 2);
}
