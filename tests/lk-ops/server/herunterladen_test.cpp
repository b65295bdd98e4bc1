// Downloads against OpenSSH's sftp-server: trees, times and modes, conflicts, moves, cancel, and the resume
// after a dropped connection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "lk-ops/server/herunterladen.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/server_testhilfe.h"

using namespace lk_ops;
using namespace servertest;
using lktest::Skript;

namespace {
// Runs a download as a whole job, with `s` giving the scripted answers and recording questions,
// log lines and progress. In the expected results the first field is true for a cancelled job, and
// the second counts the problems. "/sftp:srv" is the prefix that server paths carry in the log
// lines.
Ergebnis laden(Skript& s, const SitzungPtr& sitzung, std::vector<std::pair<std::string, lk_vfs::Eintrag>> eintraege,
               const fs::path& ziel, bool verschieben = false, const Abbruch& a = Abbruch::neu()) {
    herunterladen::Herunterladen h{std::move(eintraege), ziel.string(), "/sftp:srv", sitzung, verschieben};
    return ausfuehren(Auftrag{std::move(h)}, s, a);
}

// Looks at a link itself and not at its target. A path that doesn't exist gives 0, as the
// structure starts out zeroed.
mode_t rechte(const fs::path& p) {
    struct ::stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Like `rechte`, it doesn't follow links and gives 0 for a missing path.
time_t mtime(const fs::path& p) {
    struct ::stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mtim.tv_sec;
}
}  // namespace

TEST(Herunterladen, BaumMitZeitenRechtenUndReihenfolge) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/p/a.txt", "klein a");
    t.datei("srv/p/B.txt", "gross B");
    t.datei("srv/p/sub/c", muster(100'000));
    ::chmod((t / "srv/p/sub/c").c_str(), 0444);
    ::chmod((t / "srv/p/sub").c_str(), 0555);
    // Set after the files were created, since each new entry changes the time of its folder.
    mtime_setzen(t / "srv/p/sub", 1'000'000'000);
    mtime_setzen(t / "srv/p", 1'100'000'000);
    t.ordner("ziel");
    Skript s;
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/p")}, t / "ziel"), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "ziel/p/a.txt"), "klein a");
    EXPECT_EQ(lktest::lesen(t / "ziel/p/sub/c"), muster(100'000));
    // The owner gains the write bit: 0444 arrives as 0644 and the folder's 0555 as 0755. Without
    // it nothing could be written into the new folder.
    EXPECT_EQ(rechte(t / "ziel/p/sub/c"), 0644u);
    EXPECT_EQ(rechte(t / "ziel/p/sub"), 0755u);
    // Folder times survive the files written into them.
    EXPECT_EQ(mtime(t / "ziel/p/sub"), 1'000'000'000);
    EXPECT_EQ(mtime(t / "ziel/p"), 1'100'000'000);
    EXPECT_TRUE(reste(t / "ziel").empty());
    // Children in byte order: "B.txt" before "a.txt".
    const auto z = zeilen_mit(s, "Herunterladen /sftp:srv");
    // Files get a line each, the two folders none.
    ASSERT_EQ(z.size(), 3u);
    EXPECT_NE(z[0].find("B.txt"), std::string::npos);
    EXPECT_NE(z[1].find("a.txt"), std::string::npos);
    ASSERT_FALSE(s.staende.empty());
    EXPECT_EQ(s.staende.back().dateien, 3u);
    EXPECT_EQ(s.staende.back().dateien_gesamt, 3u);
    // Two files of 7 bytes and one of 100000.
    EXPECT_EQ(s.staende.back().bytes, 100'014u);
}

TEST(Herunterladen, VerweisSchleifeEndetBeiTiefe32) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/p/f", "x");
    // The link leads back to its own folder, so every listing shows another level with the same
    // file and the walk would not end by itself.
    fs::create_directory_symlink(".", t / "srv/p/schleife");
    t.ordner("ziel");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/p")}, t / "ziel"), (Ergebnis{false, 1}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_NE(s.fragen[0].find("Zu tief verschachtelt (Verweis-Schleife?), nicht geladen"), std::string::npos);
    fs::path tief = t / "ziel/p";
    // `p` and the 31 folders nested below it make 32 levels. The deepest still gets its file, but
    // the link in it is the one that is refused and asked about.
    for (int i = 0; i < 31; ++i) tief /= "schleife";
    EXPECT_EQ(lktest::lesen(tief / "f"), "x");
    EXPECT_FALSE(fs::exists(tief / "schleife"));
}

TEST(Herunterladen, ErsetzenErstWennDasNeueDaIst) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/a.txt", "neu");
    t.datei("ziel/a.txt", "alt");
    Skript s;
    // The old file goes to the trash and not into oblivion, and only after the new one has
    // arrived, as the second half of the test shows.
    s.konflikte = {Konflikt::Ersetzen};
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/a.txt")}, t / "ziel"), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "ziel/a.txt"), "neu");
    EXPECT_EQ(im_korb(), 1u);
    EXPECT_EQ(lktest::lesen(korb() / "a.txt"), "alt");

    // A transfer that fails leaves the old file where it is and puts nothing into the trash.
    auto verweigert = servertest::sitzung({"-P", "open"});
    ASSERT_TRUE(verweigert);
    t.datei("ziel/b.txt", "alt b");
    t.datei("srv/b.txt", "neu b");
    Skript s2;
    s2.konflikte = {Konflikt::Ersetzen};
    s2.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(laden(s2, verweigert, {gewaehlt(*verweigert, t / "srv/b.txt")}, t / "ziel"), (Ergebnis{false, 1}));
    // The first question is the conflict, the second the failed transfer.
    ASSERT_EQ(s2.fragen.size(), 2u);
    EXPECT_NE(s2.fragen[1].find("Herunterladen: "), std::string::npos) << s2.fragen[1];
    EXPECT_EQ(lktest::lesen(t / "ziel/b.txt"), "alt b");
    // Still the one entry from the first half.
    EXPECT_EQ(im_korb(), 1u);
    EXPECT_TRUE(reste(t / "ziel").empty());
}

// A folder meets a file of the same name. The free name "p (2)" is created for the folder, but its
// content is not fetched; that counts as one problem, and the move therefore leaves the source
// alone.
TEST(Herunterladen, OrdnerGegenDateiUnterFreiemNamen) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/p/f", "inhalt");
    t.datei("ziel/p", "eine Datei");
    Skript s;
    s.konflikte = {Konflikt::Umbenennen};
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/p")}, t / "ziel", true), (Ergebnis{false, 1}));
    EXPECT_TRUE(fs::is_directory(t / "ziel/p (2)"));
    EXPECT_TRUE(fs::is_empty(t / "ziel/p (2)"));
    EXPECT_EQ(lktest::lesen(t / "ziel/p"), "eine Datei");
    EXPECT_TRUE(fs::exists(t / "srv/p/f"));  // a move keeps what did not arrive
}

// Deletion is decided for a chosen folder as a whole: "eins" arrived completely and goes, while in
// "zwei" one file was skipped, so even `b`, which did arrive, stays on the server.
TEST(Herunterladen, VerschiebenLoeschtNurWasGanzAngekommenIst) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/eins/a", "1");
    t.datei("srv/zwei/b", "2");
    t.datei("srv/zwei/c", "3");
    t.datei("ziel/zwei/c", "schon da");
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/eins"), gewaehlt(*sitzung, t / "srv/zwei")}, t / "ziel", true),
              (Ergebnis{false, 1}));
    EXPECT_FALSE(fs::exists(t / "srv/eins"));
    EXPECT_EQ(lktest::lesen(t / "srv/zwei/b"), "2");
    EXPECT_EQ(lktest::lesen(t / "srv/zwei/c"), "3");
    EXPECT_EQ(lktest::lesen(t / "ziel/eins/a"), "1");
    EXPECT_EQ(lktest::lesen(t / "ziel/zwei/b"), "2");
}

TEST(Herunterladen, UnlesbarerOrdnerBleibtGanzAufDemServer) {
    lktest::TestOrdner t;
    t.datei("srv/o/x", "x");
    t.ordner("ziel");
    // The entry is looked up through a session without restrictions, before the restricted one
    // takes over for the job.
    auto lesend = servertest::sitzung();
    ASSERT_TRUE(lesend);
    auto e = gewaehlt(*lesend, t / "srv/o");
    // This server refuses every listing.
    auto sitzung = servertest::sitzung({"-P", "opendir"});
    ASSERT_TRUE(sitzung);
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    // Run as a move: a folder that can't be listed must not pass for an empty one, or it would
    // count as done.
    EXPECT_EQ(laden(s, sitzung, {e}, t / "ziel", true), (Ergebnis{false, 1}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_NE(s.fragen[0].find("Ordner lesen: "), std::string::npos) << s.fragen[0];
    EXPECT_TRUE(fs::exists(t / "srv/o/x"));
}

TEST(Herunterladen, AbbruchLaesstKeineTeildatei) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/gross", muster(4 << 20));
    t.ordner("ziel");
    Skript s;
    const Abbruch a = Abbruch::neu();
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // Cancels in the middle of the 4 MiB file, once more than 1 MiB of it has arrived, so that
        // a partial file surely exists.
        if (f.datei_bytes > (1 << 20)) a.abbrechen();
    };
    // A cancel counts neither as a problem nor as something to ask about. Although it is a move,
    // the source stays.
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/gross")}, t / "ziel", true, a), (Ergebnis{true, 0}));
    EXPECT_TRUE(fs::is_empty(t / "ziel"));
    EXPECT_TRUE(fs::exists(t / "srv/gross"));
    EXPECT_TRUE(s.fragen.empty());
}

TEST(Herunterladen, GroesseGeaendertBeimVerschiebenBleibtDieQuelle) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/w", "wenig");
    t.ordner("ziel");
    // The entry remembers the size at this moment, 5 bytes; the file is then replaced by one of 15
    // bytes.
    auto e = gewaehlt(*sitzung, t / "srv/w");
    t.datei("srv/w", "inzwischen mehr");
    Skript s;
    // The new content is loaded in full, but the size differs from the one expected, so the move
    // keeps the source and leaves a hint instead of deleting.
    EXPECT_EQ(laden(s, sitzung, {e}, t / "ziel", true), (Ergebnis{false, 1}));
    EXPECT_EQ(lktest::lesen(t / "ziel/w"), "inzwischen mehr");
    EXPECT_EQ(zeilen_mit(s, "/sftp:srv" + (t / "srv/w").string() + ": 15 statt 5 Byte geladen (auf dem Server geändert?)").size(),
              1u);
    ASSERT_EQ(s.hinweise.size(), 1u);
    EXPECT_TRUE(fs::exists(t / "srv/w"));
}

// ---------------------------------------------------------------------------------------------------------------
// Resume after a dropped connection: the drop falls at 10, 60 or 99 % of the file's data; the source stays as
// it was or changes during the pause.

namespace {
// `anteil` is the share of the file after which the connection drops; `geaendert` says whether the
// source is replaced during the pause.
struct Fall {
    double anteil;
    bool geaendert;
};
class Wiederaufnahme : public ::testing::TestWithParam<Fall> {};
}  // namespace

// Loses the connection at a set byte, lets the job reconnect and compares the point of resumption
// with what was on disk at the time of the loss. An unchanged source continues from there, a
// changed one starts again at 0.
TEST_P(Wiederaufnahme, Herunterladen) {
    const auto [anteil, geaendert] = GetParam();
    lktest::TestOrdner t;
    Abbruchstelle stelle;
    auto sitzung = stelle.sitzung();
    ASSERT_TRUE(sitzung);
    const std::size_t groesse = 3 << 20;
    t.datei("srv/datei", muster(groesse));
    mtime_setzen(t / "srv/datei", 1'500'000'000);
    t.ordner("ziel");
    auto e = gewaehlt(*sitzung, t / "srv/datei");
    // Whole chunks of 32 KiB arrive before the drop.
    const std::uint64_t schnitt = static_cast<std::uint64_t>(anteil * groesse) / 32768 * 32768;
    // Rounded down to whole chunks: 10 % of 3145728 bytes is 314572, which holds 9 chunks, so the
    // cut falls at 294912.
    stelle.scharf(Abbruchstelle::Richtung::Lesen, schnitt);
    Skript s;
    // Progress is reported several times while the connection is down, but the source must be
    // replaced just once.
    bool veraendert = false;
    std::optional<std::uint64_t> teil;  // what the partial file held when the connection was lost
    s.bei_fortschritt = [&](const Fortschritt& f) {
        if (f.verbindung && !teil) teil = teilgroesse(t / "ziel");
        if (geaendert && f.verbindung && !veraendert) {
            veraendert = true;
            t.datei("srv/datei", muster(groesse, 7));
            mtime_setzen(t / "srv/datei", 1'600'000'000);
        }
    };
    const Abbruch a = Abbruch::neu();
    // Drives the job by hand with a clock of its own, so the waiting costs no real time.
    HandLauf hl(s, a, {sitzung});
    herunterladen::Herunterladen h{{e}, (t / "ziel").string(), "/sftp:srv", sitzung, false};
    // False means not cancelled; giving up after a lost server returns true.
    EXPECT_FALSE(hl.lauf.herunterladen(h));
    EXPECT_EQ(hl.lauf.probleme, 0u);
    EXPECT_TRUE(stelle.geschnitten());
    // The first attempt comes after 2 s and succeeds, so no longer wait follows.
    EXPECT_EQ(hl.jetzt.time_since_epoch(), std::chrono::seconds(2));
    const auto weiter = zeilen_mit(s, ": weiter ab ");
    ASSERT_EQ(weiter.size(), 1u);
    // Everything that had arrived stays and is not fetched again; nothing beyond the drop had arrived.
    ASSERT_TRUE(teil);
    // Less than the cut is allowed, as data may have been on its way to the disk when the
    // connection went; a piece of a chunk is not.
    EXPECT_LE(*teil, schnitt);
    EXPECT_EQ(*teil % 32768, 0u);
    // The replacement has the same size, so its later modification time has to give it away.
    // Continuing at the old place would join halves of two different files.
    EXPECT_TRUE(weiter[0].ends_with(fmt::format(": weiter ab {} Byte", geaendert ? 0 : *teil))) << weiter[0];
    // Compared with the source as it is now, which in the changed cases is the replacement.
    EXPECT_EQ(lktest::lesen(t / "ziel/datei"), lktest::lesen(t / "srv/datei"));
    EXPECT_TRUE(reste(t / "ziel").empty());
}

INSTANTIATE_TEST_SUITE_P(Abbruchstellen, Wiederaufnahme,
                         ::testing::Values(Fall{0.10, false}, Fall{0.60, false}, Fall{0.99, false}, Fall{0.10, true},
                                           Fall{0.60, true}, Fall{0.99, true}));

TEST(Herunterladen, NieDurchEinenVerweisImZielordner) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/a.txt", "vom Server");
    t.datei("srv/d/b.txt", "b");
    t.datei("woanders/a.txt", "bleibt");
    t.ordner("woanders/d");
    t.ordner("ziel");
    // One link leads to a file and one to a folder, both outside the target, where a download that
    // followed them would overwrite or add files.
    fs::create_symlink(t / "woanders/a.txt", t / "ziel/a.txt");
    fs::create_symlink(t / "woanders/d", t / "ziel/d");
    Skript s;
    // The link named like the file is replaced (into the trash), the link named like the folder is a conflict
    // answered with a free name: nothing lands where the links point.
    s.konflikte = {Konflikt::Ersetzen, Konflikt::Umbenennen};
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/a.txt"), gewaehlt(*sitzung, t / "srv/d")}, t / "ziel"),
              (Ergebnis{false, 1}));
    // Needed beside the content check: reading goes through links, so the right content alone
    // would not show that the link is gone.
    EXPECT_FALSE(fs::is_symlink(t / "ziel/a.txt"));
    EXPECT_EQ(lktest::lesen(t / "ziel/a.txt"), "vom Server");
    EXPECT_EQ(lktest::lesen(t / "woanders/a.txt"), "bleibt");
    EXPECT_TRUE(fs::is_empty(t / "woanders/d"));
    EXPECT_TRUE(fs::is_directory(t / "ziel/d (2)"));
    EXPECT_TRUE(reste(t / "ziel").empty());
}

// A server that stays away: every attempt of a series fails, the user is asked after each series; a new series
// starts again at 2 s, giving up cancels the job and leaves no partial file.
TEST(Herunterladen, ServerBleibtWegFragtNachJederReihe) {
    lktest::TestOrdner t;
    Abbruchstelle stelle;
    auto sitzung = stelle.sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/datei", muster(1 << 20));
    t.ordner("ziel");
    auto e = gewaehlt(*sitzung, t / "srv/datei");
    // 65536 bytes are two chunks, so a partial file is there when the connection drops.
    stelle.scharf(Abbruchstelle::Richtung::Lesen, 65536);
    Skript s;
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // Starts with the first report of a lost connection, so the transfer begins normally and
        // every reconnect fails.
        if (f.verbindung) stelle.wegbleiben(true);
    };
    // One yes for the question after the first series. The second question finds no answer left
    // and ends the job.
    s.neu_versuchen = {true};
    const Abbruch a = Abbruch::neu();
    HandLauf hl(s, a, {sitzung});
    herunterladen::Herunterladen h{{e}, (t / "ziel").string(), "/sftp:srv", sitzung, false};
    EXPECT_TRUE(hl.lauf.herunterladen(h));
    ASSERT_EQ(s.verluste.size(), 2u);
    EXPECT_TRUE(s.verluste[0].starts_with("srv: ")) << s.verluste[0];
    // Two series of three attempts.
    EXPECT_EQ(zeilen_mit(s, "Neu verbinden mit srv, Versuch ").size(), 6u);
    // Waits of 2, 5 and 15 s make 22 s for a series and 44 s for both. A series that went on with
    // longer waits would miss this sum.
    EXPECT_EQ(hl.jetzt.time_since_epoch(), std::chrono::seconds(2 * (2 + 5 + 15)));
    // The last progress report must not leave the display in the state of reconnecting.
    EXPECT_FALSE(s.staende.back().verbindung);
    EXPECT_FALSE(fs::exists(t / "ziel/datei"));
    EXPECT_TRUE(reste(t / "ziel").empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Many small files: fetched ahead of the worker, still asked about, named and counted in order.

TEST(Herunterladen, VieleKleineDateienInIhrerReihenfolge) {
    // Sizes run from 1000 to 3923 bytes and the contents differ as well, so a result handed to the
    // wrong file would be noticed. The conflict sits in the middle, at number 40, with files
    // before and after it that need no question.
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    for (int i = 0; i < 80; ++i)
        t.datei(fmt::format("srv/p/f{:03}", i), muster(1000 + static_cast<std::size_t>(i) * 37, static_cast<char>(i)));
    t.datei("ziel/p/f040", "alt");
    Skript s;
    s.konflikte = {Konflikt::Umbenennen};
    EXPECT_EQ(laden(s, sitzung, {gewaehlt(*sitzung, t / "srv/p")}, t / "ziel"), (Ergebnis{false, 0}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_TRUE(s.fragen[0].ends_with("/ziel/p/f040")) << s.fragen[0];
    EXPECT_EQ(lktest::lesen(t / "ziel/p/f040"), "alt");
    // The fetched data has to follow the file to its new name, while the old f040 stays as it was.
    EXPECT_EQ(lktest::lesen(t / "ziel/p/f040 (2)"), lktest::lesen(t / "srv/p/f040"));
    for (int i = 0; i < 80; ++i) {
        if (i == 40) continue;
        EXPECT_EQ(lktest::lesen(t / fmt::format("ziel/p/f{:03}", i)), lktest::lesen(t / fmt::format("srv/p/f{:03}", i)));
    }
    const auto z = zeilen_mit(s, "Herunterladen /sftp:srv");
    ASSERT_EQ(z.size(), 80u);
    // The lines must follow the names in the folder, whichever transfer was finished first.
    for (int i = 0; i < 80; ++i) EXPECT_NE(z[static_cast<std::size_t>(i)].find(fmt::format("/f{:03} ", i)), std::string::npos);
    // The renamed file counts like the others.
    EXPECT_EQ(s.staende.back().dateien, 80u);
    EXPECT_TRUE(reste(t / "ziel").empty());
}

// One reconnect with its real wait, through a real sshd on 127.0.0.1: ssh is killed while the file's data flow
// (from inside the job's own progress report, so the file cannot be complete yet); the job counts down 2 s of
// real time, connects anew and finishes the file without a question.
TEST(Herunterladen, EchteWartezeitUndNeueVerbindungZumSshd) {
    sftptest::Sshd sshd;
    // Without a usable sshd there is nothing to connect to, which is no failure of the download.
    if (!sshd.bereit()) GTEST_SKIP() << "sshd startet hier nicht";
    auto o = lk_vfs::sftp::Sitzung::oeffnen(sshd.ziel());
    ASSERT_TRUE(o) << o.error().meldung;
    const SitzungPtr sitzung = *o;
    // The name appears in the log lines about the connection, which are looked for below.
    sitzung->benennen("srv");
    lktest::TestOrdner t;
    const std::size_t groesse = 16 << 20;
    t.datei("srv/datei", muster(groesse));
    t.ordner("ziel");
    auto e = gewaehlt(*sitzung, t / "srv/datei");
    Skript s;
    bool getoetet = false;
    std::vector<std::uint64_t> countdown;
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // Fires once, strictly inside the file: before the first byte there would be nothing to
        // resume, and after the last no need to.
        if (!getoetet && f.datei_bytes > 0 && f.datei_bytes < f.datei_groesse) {
            getoetet = true;
            toeten(sitzung);
        }
        // The same remaining time can be reported repeatedly, so a value is noted only when it
        // differs from the one before.
        if (f.verbindung && f.verbindung->warten &&
            (countdown.empty() || countdown.back() != *f.verbindung->warten))
            countdown.push_back(*f.verbindung->warten);
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(laden(s, sitzung, {e}, t / "ziel"), (Ergebnis{false, 0}));
    const auto dauer = std::chrono::steady_clock::now() - start;
    // Without the kill the remaining checks would say nothing about reconnecting.
    ASSERT_TRUE(getoetet);
    EXPECT_GE(dauer, std::chrono::seconds(2));
    // One entry per second of the wait before the first attempt, and no second series.
    EXPECT_EQ(countdown, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(zeilen_mit(s, "Verbindung zu srv wieder da (Versuch 1)").size(), 1u);
    EXPECT_EQ(zeilen_mit(s, ": weiter ab ").size(), 1u);
    EXPECT_TRUE(s.fragen.empty());
    // The job revives the session it was given, so its holder can go on using the same object.
    EXPECT_TRUE(sitzung->lebt());
    EXPECT_EQ(lktest::lesen(t / "ziel/datei"), lktest::lesen(t / "srv/datei"));
    EXPECT_TRUE(reste(t / "ziel").empty());
}
