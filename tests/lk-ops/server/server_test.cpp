// Writing onto a server against OpenSSH's sftp-server: names, conflicts and backups, uploads with their resume,
// deleting (for good and through this computer's trash) and moving on a server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>

#include <fmt/format.h>

#include "lk-vfs/sftp_datei.h"

#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/server/server.h"
#include "lk-ops/server_testhilfe.h"

using namespace lk_ops;
using namespace servertest;
using lktest::Skript;

namespace {
// Runs one upload job to its end and returns its result. The script is taken by reference, so a
// test can read the questions, lines and progress it collected afterwards. The staging folder
// given to the job is the same one the script holds. XDG_CACHE_HOME has to be set, since its value
// goes straight into a path.
Ergebnis hoch(Skript& s, const SitzungPtr& sitzung, std::vector<std::string> quellen, const fs::path& ziel,
              bool verschieben = false, const Abbruch& a = Abbruch::neu()) {
    s.ablage = (fs::path(std::getenv("XDG_CACHE_HOME")) / "larkspan/Papierkorb").string();
    server::Hochladen h{std::move(quellen), ziel.string(), "/sftp:srv", s.ablage, sitzung, verschieben};
    return ausfuehren(Auftrag{std::move(h)}, s, a);
}

// Must name the same folder as in hoch(): tests that build their job by hand pass it on and then
// check that nothing was left in it.
std::string ablage() { return (fs::path(std::getenv("XDG_CACHE_HOME")) / "larkspan/Papierkorb").string(); }

// Does not follow a link, so it gives the mode of the entry itself. For a path that is not there
// the zeroed struct yields 0, which fails a comparison with real permissions instead of reading
// garbage.
mode_t rechte(const fs::path& p) {
    struct ::stat st {};
    ::lstat(p.c_str(), &st);
    // The mask keeps the setuid, setgid and sticky bits next to the nine permission bits; the
    // check for 04755 further down depends on that.
    return st.st_mode & 07777;
}

// Whole seconds only, and of a link itself rather than its target. A path that is not there gives
// 0.
time_t mtime(const fs::path& p) {
    struct ::stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mtim.tv_sec;
}

// Sets or clears the immutable flag (root, on file systems that have it); false when that is not possible.
bool unveraenderlich(const fs::path& p, bool an) {
    // Opening for reading is enough for the flag calls, and it is the only way in once the flag is
    // set: an immutable file cannot be opened for writing, so it could not be cleared again.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool gut = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (gut) {
        // Setting the flags replaces the whole set, so the current ones are read first and just
        // this one bit is changed.
        flags = an ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        gut = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return gut;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Names and times

TEST(Server, Zwischenname) {
    const std::string a = lk_vfs::sftp::zwischenname("/srv/a b.txt");
    const std::string b = lk_vfs::sftp::zwischenname("/srv/a b.txt");
    const std::string vorne = fmt::format("/srv/.a b.txt.lk-{}-", ::getpid());
    ASSERT_TRUE(a.starts_with(vorne)) << a;
    ASSERT_TRUE(b.starts_with(vorne)) << b;
    // Cuts off the known front and the four characters of ".tmp", which leaves the digits of the
    // counter. It may run only after the checks of the front, because the lengths are subtracted
    // unsigned.
    const auto nr = [&](const std::string& s) { return std::stoull(s.substr(vorne.size(), s.size() - vorne.size() - 4)); };
    EXPECT_EQ(nr(b), nr(a) + 1);
    EXPECT_TRUE(a.ends_with(".tmp"));
    // A name near the limit still leaves room: 40 characters of it, counted as characters.
    std::string lang;
    // The letter takes two bytes in UTF-8, so the name has 120 characters but 240 bytes. A cut
    // that counted bytes would keep 20 letters instead of 40.
    for (int i = 0; i < 120; ++i) lang += "ä";
    const std::string kurz = lk_vfs::sftp::zwischenname("/srv/" + lang);
    std::string vierzig;
    for (int i = 0; i < 40; ++i) vierzig += "ä";
    EXPECT_TRUE(kurz.starts_with("/srv/." + vierzig + ".lk-")) << kurz;
    // The limit holds for the file name alone, so the five bytes of "/srv/" are taken off.
    EXPECT_LT(kurz.size() - 5, 255u);
    // The SFTP layer's own uploads (remote editing) hide their data under the same rule, counted on.
    const std::string hoch = lk_vfs::sftp::Hochladung("/srv/" + lang).zwischen();
    const std::string hoch_vorne = "/srv/." + vierzig + fmt::format(".lk-{}-", ::getpid());
    ASSERT_TRUE(hoch.starts_with(hoch_vorne)) << hoch;
    // The counter is shared by all callers in the process: if a has n, b has n + 1, the shortened
    // name took n + 2 and this one gets n + 3, which is two more than b. Another call in between
    // would shift the number.
    EXPECT_EQ(std::stoull(hoch.substr(hoch_vorne.size(), hoch.size() - hoch_vorne.size() - 4)), nr(b) + 2);
}

TEST(Server, FreierNameAufDemServer) {
    lktest::TestOrdner t;
    auto s = servertest::sitzung();
    ASSERT_TRUE(s);
    t.datei("srv/bericht.pdf");
    t.datei("srv/bericht (2).pdf");
    t.datei("srv/Makefile");
    const std::string srv = (t / "srv").string();
    // The number goes in front of the extension, and since (2) is taken the search ends at (3).
    // The two names below have no extension, a leading dot not counting as one, so there the
    // number goes at the end.
    EXPECT_EQ(server::freier_name_server(*s, srv + "/bericht.pdf"), srv + "/bericht (3).pdf");
    EXPECT_EQ(server::freier_name_server(*s, srv + "/Makefile"), srv + "/Makefile (2)");
    // No .profile was created, and the answer is still (2): the search starts at the numbered
    // names and does not try the plain one.
    EXPECT_EQ(server::freier_name_auf_server(*s, srv + "/.profile"), srv + "/.profile (2)");
    // A name at the 255-byte limit makes room for the number in its stem.
    t.datei("srv/" + std::string(251, 'M') + ".txt");
    // 251 + 4 bytes fill the limit of 255. The " (2)" needs four more, so the stem shrinks to 247:
    // 247 + 4 + 4 = 255.
    EXPECT_EQ(server::freier_name_server(*s, srv + "/" + std::string(251, 'M') + ".txt"),
              srv + "/" + std::string(247, 'M') + " (2).txt");
    // Takes every number from 2 to 999. The plain voll.txt stays free, yet the search has to give
    // up, since it looks for numbered names only.
    for (int n = 2; n <= 999; ++n) t.datei(fmt::format("srv/voll ({}).txt", n));
    auto voll = server::freier_name_server(*s, srv + "/voll.txt");
    ASSERT_FALSE(voll);
    EXPECT_EQ(voll.error().text, "kein freier Name gefunden");
}

TEST(Server, ZeitenFuerDenServer) {
    struct ::stat st {};
    st.st_mtim.tv_sec = 1'700'000'000;
    st.st_atim.tv_sec = 1'700'000'500;
    // The pair holds the access time first and the modification time second, the reverse of the
    // order in which they are set above.
    EXPECT_EQ(server::zeiten(st), (std::pair<std::uint32_t, std::uint32_t>{1'700'000'500, 1'700'000'000}));
    st.st_atim.tv_sec = -5;  // outside the server's range: the modification time twice
    EXPECT_EQ(server::zeiten(st), (std::pair<std::uint32_t, std::uint32_t>{1'700'000'000, 1'700'000'000}));
    st.st_mtim.tv_sec = -1;  // before 1970: no times at all
    EXPECT_FALSE(server::zeiten(st));
    // This is 2^32, the first value that no longer fits into the 32 bits of the server's time; a
    // cast without a check would turn it into 0, the start of 1970.
    st.st_mtim.tv_sec = 0x1'0000'0000ll;
    EXPECT_FALSE(server::zeiten(st));
}

// ---------------------------------------------------------------------------------------------------------------
// Conflicts on the server: the five answers against a file, a folder and a link

namespace {
// One combination of the answer given to the conflict question and the kind of entry that already
// sits at srv/x.txt.
struct KonfliktFall {
    Konflikt antwort;
    const char* art;  // "datei", "ordner", "verweis"
};
class ServerKonflikt : public ::testing::TestWithParam<KonfliktFall> {};
}  // namespace

TEST_P(ServerKonflikt, BeimHochladen) {
    const auto [antwort, art] = GetParam();
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    const auto quelle = t.datei("hier/x.txt", "neu");
    t.datei("woanders/ziel", "Ziel des Verweises");
    // The kind is a plain char pointer, so it is wrapped in a string_view: a bare == would compare
    // addresses instead of text.
    if (std::string_view(art) == "datei") t.datei("srv/x.txt", "alt");
    if (std::string_view(art) == "ordner") t.datei("srv/x.txt/drin", "im Ordner");
    if (std::string_view(art) == "verweis") {
        t.ordner("srv");
        fs::create_symlink(t / "woanders/ziel", t / "srv/x.txt");
    }
    // Empties the trash before counting. An x.txt left there by an earlier case could push the new
    // one to another name, and the check of korb() / "x.txt" would then read the old content.
    fs::remove_all(korb().parent_path());
    const std::size_t korb_vorher = im_korb();
    Skript s;
    s.konflikte = {antwort};
    // Meant for the folder case, where the job reports an error. In the other cases the conflict
    // answer settles the matter.
    s.antworten = {BeiFehler::Ueberspringen};
    const Ergebnis e = hoch(s, sitzung, {quelle.string()}, t / "srv");
    EXPECT_TRUE(reste(t / "srv").empty());
    // Holds for every case: an upload that wrote through the link would have changed this file
    // outside the server folder.
    EXPECT_EQ(lktest::lesen(t / "woanders/ziel"), "Ziel des Verweises");
    if (std::string_view(art) == "ordner") {
        // A folder is never replaced by a file, and nobody is asked about it.
        EXPECT_EQ(e, (Ergebnis{false, 1}));
        // The prepared conflict answer is still in the list, so the conflict question was not put;
        // the one recorded question is the error.
        EXPECT_EQ(s.konflikte.size(), 1u);
        ASSERT_EQ(s.fragen.size(), 1u);
        EXPECT_NE(s.fragen[0].find("Auf dem Server gibt es einen Ordner mit diesem Namen; nicht ersetzt"),
                  std::string::npos);
        EXPECT_EQ(lktest::lesen(t / "srv/x.txt/drin"), "im Ordner");
        return;
    }
    // What a reader of srv/x.txt saw before the upload. For a link that is the text of its target.
    const std::string alt = std::string_view(art) == "datei" ? "alt" : "Ziel des Verweises";
    switch (antwort) {
    case Konflikt::Ersetzen:
        EXPECT_EQ(e, (Ergebnis{false, 0}));
        EXPECT_EQ(lktest::lesen(t / "srv/x.txt"), "neu");
        // The link itself has to give way to a regular file; that its target kept its text was
        // checked above.
        EXPECT_FALSE(fs::is_symlink(t / "srv/x.txt"));
        ASSERT_EQ(im_korb(), korb_vorher + 1);
        EXPECT_EQ(lktest::lesen(korb() / "x.txt"), alt);
        break;
    case Konflikt::Ueberschreiben:
        EXPECT_EQ(e, (Ergebnis{false, 0}));
        EXPECT_EQ(lktest::lesen(t / "srv/x.txt"), "neu");
        // This answer is the one that destroys the old content: the new file is in place, but the
        // trash has not grown.
        EXPECT_EQ(im_korb(), korb_vorher);
        break;
    case Konflikt::Ueberspringen:
        EXPECT_EQ(e, (Ergebnis{false, 1}));
        EXPECT_EQ(lktest::lesen(t / "srv/x.txt"), alt);
        break;
    case Konflikt::Umbenennen:
        EXPECT_EQ(e, (Ergebnis{false, 0}));
        EXPECT_EQ(lktest::lesen(t / "srv/x.txt"), alt);
        // The old entry keeps its name, and the upload takes the first free number, which is 2.
        EXPECT_EQ(lktest::lesen(t / "srv/x (2).txt"), "neu");
        break;
    case Konflikt::Abbrechen:
        EXPECT_EQ(e, (Ergebnis{true, 0}));
        EXPECT_EQ(lktest::lesen(t / "srv/x.txt"), alt);
        break;
    }
}

// The folder appears with one answer only, because the job refuses to replace it before any
// conflict answer is used. Files and links go through all five.
INSTANTIATE_TEST_SUITE_P(
    Antworten, ServerKonflikt,
    ::testing::Values(KonfliktFall{Konflikt::Ersetzen, "datei"}, KonfliktFall{Konflikt::Ueberschreiben, "datei"},
                      KonfliktFall{Konflikt::Ueberspringen, "datei"}, KonfliktFall{Konflikt::Umbenennen, "datei"},
                      KonfliktFall{Konflikt::Abbrechen, "datei"}, KonfliktFall{Konflikt::Ersetzen, "ordner"},
                      KonfliktFall{Konflikt::Ersetzen, "verweis"}, KonfliktFall{Konflikt::Ueberschreiben, "verweis"},
                      KonfliktFall{Konflikt::Ueberspringen, "verweis"}, KonfliktFall{Konflikt::Umbenennen, "verweis"},
                      KonfliktFall{Konflikt::Abbrechen, "verweis"}));

TEST(Server, SicherungNurEinmalWennDasUmbenennenWiederholtWird) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/ziel", "alt");
    const std::string von = (t / "srv/.kommt-noch").string();
    Skript s;
    s.ablage = ablage();
    // The first rename fails (the finished file is not there yet); it is there for the second.
    s.antworten = {BeiFehler::Wiederholen};
    // Runs while the question is being put, so the file exists by the time the answer to retry
    // takes effect.
    s.bei_frage = [&] { t.datei("srv/.kommt-noch", "neu"); };
    const Abbruch a = Abbruch::neu();
    Lauf lauf(s, a, {sitzung});
    const std::size_t vorher = im_korb();
    // Calls the final step directly, without an upload in front of it, so that exactly the rename
    // can be made to fail. The old target is backed up before the rename; the retry must not start
    // again from the backup.
    EXPECT_EQ(lauf.server_unter_namen(*sitzung, "/sftp:srv", s.ablage, "neu", von, (t / "srv/ziel").string(),
                                      server::Altziel::Sichern),
              Ausgang::Erledigt);
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_NE(s.fragen[0].find("Unter den Namen bringen: "), std::string::npos) << s.fragen[0];
    EXPECT_EQ(lktest::lesen(t / "srv/ziel"), "neu");
    // One entry more, not two: the backup made before the failed rename also serves the second
    // try. The single log line below and the empty staging folder say the same.
    EXPECT_EQ(im_korb(), vorher + 1);
    EXPECT_EQ(zeilen_mit(s, "gesichert: ").size(), 1u);
    EXPECT_TRUE(fs::is_empty(s.ablage));
}

// ---------------------------------------------------------------------------------------------------------------
// Upload

TEST(Hochladen, BaumMitRechtenZeitenUndVerweisen) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("hier/p/a", "A");
    t.datei("hier/p/sub/b", muster(200'000));
    t.datei("woanders/w", "verwiesen");
    fs::create_symlink(t / "woanders/w", t / "hier/p/verweis");
    ::chmod((t / "hier/p/a").c_str(), 0640);
    ::chmod((t / "hier/p/sub").c_str(), 0750);
    mtime_setzen(t / "hier/p/a", 1'200'000'000);
    // Set after the folder has been filled, since creating an entry in a folder changes the
    // folder's own modification time.
    mtime_setzen(t / "hier/p/sub", 1'300'000'000);
    t.ordner("srv");
    Skript s;
    EXPECT_EQ(hoch(s, sitzung, {(t / "hier/p").string()}, t / "srv"), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "srv/p/a"), "A");
    EXPECT_EQ(rechte(t / "srv/p/a"), 0640u);
    EXPECT_EQ(mtime(t / "srv/p/a"), 1'200'000'000);
    EXPECT_EQ(lktest::lesen(t / "srv/p/sub/b"), muster(200'000));
    EXPECT_EQ(rechte(t / "srv/p/sub"), 0750u);
    // Also checks the order on the server: the folder's time has to be set after its contents have
    // arrived, or writing sub/b would have replaced it with the current time.
    EXPECT_EQ(mtime(t / "srv/p/sub"), 1'300'000'000);
    // A link uploads what it points to.
    EXPECT_FALSE(fs::is_symlink(t / "srv/p/verweis"));
    EXPECT_EQ(lktest::lesen(t / "srv/p/verweis"), "verwiesen");
    EXPECT_TRUE(reste(t / "srv").empty());
    // The three files are a, sub/b and the target of the link. Their sizes add up to 1 + 200,000 +
    // 9 = 200,010 bytes.
    EXPECT_EQ(s.staende.back().dateien, 3u);
    EXPECT_EQ(s.staende.back().bytes, 200'010u);
}

TEST(Hochladen, VerschiebenLaesstUnvollstaendigeQuellenStehen) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("hier/ganz/a", "1");
    t.datei("hier/teil/b", "2");
    t.datei("hier/teil/c", "3");
    // Produces the one conflict, which is answered with skip. That makes hier/teil incomplete on
    // the server.
    t.datei("srv/teil/c", "schon da");
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(hoch(s, sitzung, {(t / "hier/ganz").string(), (t / "hier/teil").string()}, t / "srv", true),
              (Ergebnis{false, 1}));
    EXPECT_FALSE(fs::exists(t / "hier/ganz"));
    // b did reach the server and stays here all the same: a source goes only as a whole, once
    // everything below it has been uploaded.
    EXPECT_TRUE(fs::exists(t / "hier/teil/b"));
    EXPECT_TRUE(fs::exists(t / "hier/teil/c"));
    EXPECT_EQ(lktest::lesen(t / "srv/teil/b"), "2");
    EXPECT_EQ(lktest::lesen(t / "srv/teil/c"), "schon da");
}

TEST(Hochladen, VerweisSchleifeAufDemRechner) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("hier/p/f", "x");
    // The link points to the folder it lies in, so hier/p/schleife/schleife/... leads on without
    // end. As uploads follow links, only a limit on the depth stops the walk.
    fs::create_directory_symlink(".", t / "hier/p/schleife");
    t.ordner("srv");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(hoch(s, sitzung, {(t / "hier/p").string()}, t / "srv", true), (Ergebnis{false, 1}));
    // One question for the whole loop, not one for each level the walk went down.
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_NE(s.fragen[0].find("Zu tief verschachtelt (Verweis-Schleife?), nicht hochgeladen"), std::string::npos);
    EXPECT_TRUE(fs::exists(t / "hier/p/f"));  // collecting counted a problem: the source stays
}

TEST(Hochladen, AbgelehnteRechteSindNurEinHinweis) {
    lktest::TestOrdner t;
    // The option makes sftp-server refuse the named request. The data still arrive, but the
    // permissions and times cannot be set by path.
    auto sitzung = servertest::sitzung({"-P", "setstat"});
    ASSERT_TRUE(sitzung);
    const auto q = t.datei("hier/a", "inhalt");
    t.ordner("srv");
    Skript s;
    EXPECT_EQ(hoch(s, sitzung, {q.string()}, t / "srv"), (Ergebnis{false, 0}));
    EXPECT_EQ(lktest::lesen(t / "srv/a"), "inhalt");
    // A refusal ends up as a single hint; the result above shows no problem and the file is
    // complete.
    ASSERT_EQ(s.hinweise.size(), 1u);
    EXPECT_NE(s.hinweise[0].find("Rechte oder Datum nicht übernommen: "), std::string::npos) << s.hinweise[0];
    EXPECT_TRUE(reste(t / "srv").empty());
}

TEST(Hochladen, VolleServerplatteLaesstNichtsLiegen) {
    if (::geteuid() != 0) GTEST_SKIP() << "nicht root: Einhängen braucht root";
    // Gives the process its own mount namespace, so that the small file system below stays out of
    // the rest of the system. This lasts for the remaining life of the process, not just for this
    // test.
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "unshare(CLONE_NEWNS): " << std::strerror(errno);
    // A new namespace may still share mount events with the old one. Making every mount private,
    // recursively from the root, keeps the tmpfs from showing up outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "mount --make-rprivate /: " << std::strerror(errno);
    lktest::TestOrdner t;
    const fs::path srv = t.ordner("srv");
    ASSERT_EQ(::mount("tmpfs", srv.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    // The server starts after the mount, inside this namespace.
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    // 1 MiB into a file system of 256 KiB: the upload begins normally and runs out of space
    // partway.
    const auto q = t.datei("hier/gross", muster(1 << 20));
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(hoch(s, sitzung, {q.string()}, srv), (Ergebnis{false, 1}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_NE(s.fragen[0].find("Hochladen: "), std::string::npos) << s.fragen[0];
    // Neither the final name nor a hidden partial file may remain, or the full disk would stay
    // full.
    EXPECT_TRUE(fs::is_empty(srv));
    // Ends the session before its file system is taken away. The lazy unmount then succeeds even
    // if something still holds the folder for a moment.
    sitzung.reset();
    ::umount2(srv.c_str(), MNT_DETACH);
}

// ---------------------------------------------------------------------------------------------------------------
// Delete on a server

TEST(ServerLoeschen, EndgueltigMitVerweisUndUnloeschbarerDatei) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/weg/a", "1");
    t.datei("srv/weg/tief/b", "2");
    t.datei("srv/bleibt/x", "x");
    fs::create_directory_symlink(t / "srv/bleibt", t / "srv/weg/zum_ordner");
    Skript s;
    auto e = gewaehlt(*sitzung, t / "srv/weg");
    // Without a staging folder the job deletes for good. Given one, as in the tests below, it
    // takes the entry into this computer's trash, and the number that follows is the size limit in
    // bytes.
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::ServerLoeschen{{e}, "/sftp:srv", std::nullopt, 0, sitzung}}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(t / "srv/weg"));
    EXPECT_EQ(lktest::lesen(t / "srv/bleibt/x"), "x");  // a link is removed, never followed

    t.datei("srv/halb/a", "1");
    t.datei("srv/halb/fest", "2");
    t.datei("srv/halb/z", "3");
    // Even root cannot remove an immutable file, so this gives a deletion that fails reliably.
    // Where the file system lacks the flag, the second half is skipped.
    if (!unveraenderlich(t / "srv/halb/fest", true)) GTEST_SKIP() << "kein unveränderliches Attribut hier";
    Skript s2;
    s2.antworten = {BeiFehler::Ueberspringen};
    auto h = gewaehlt(*sitzung, t / "srv/halb");
    const Ergebnis r = ausfuehren(Auftrag{Auftrag::ServerLoeschen{{h}, "/sftp:srv", std::nullopt, 0, sitzung}}, s2,
                                  Abbruch::neu());
    // Cleared before any check: a failing ASSERT would leave the test early, and the file could
    // then not be removed with the test folder.
    unveraenderlich(t / "srv/halb/fest", false);
    // One problem for the file that would not go. The folder, which therefore has to stay as well,
    // adds neither a second problem nor a second question.
    EXPECT_EQ(r, (Ergebnis{false, 1}));
    ASSERT_EQ(s2.fragen.size(), 1u);
    EXPECT_NE(s2.fragen[0].find("Löschen: "), std::string::npos) << s2.fragen[0];
    EXPECT_FALSE(fs::exists(t / "srv/halb/a"));
    EXPECT_FALSE(fs::exists(t / "srv/halb/z"));
    EXPECT_TRUE(fs::exists(t / "srv/halb/fest"));
}

TEST(ServerLoeschen, GrenzeDesPapierkorbs) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.ordner("srv/gross");
    // 2,000,000,000 bytes in two sparse files: nothing of them is read.
    for (const char* n : {"srv/gross/a", "srv/gross/b"}) fs::resize_file(t.datei(n), 1'000'000'000);
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen};
    auto e = gewaehlt(*sitzung, t / "srv/gross");
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::ServerLoeschen{{e}, "/sftp:srv", ablage(), 1'073'741'824, sitzung}}, s,
                         Abbruch::neu()),
              (Ergebnis{false, 1}));
    ASSERT_EQ(s.fragen.size(), 1u);
    // The text counts in units of 1,000,000 bytes and drops the rest: 2,000,000,000 becomes 2000,
    // and the limit of 1,073,741,824 becomes 1073.
    EXPECT_EQ(s.fragen[0], "fehler /sftp:srv" + (t / "srv/gross").string() +
                               ": Zu groß für den Papierkorb dieses Rechners (2000 MB, Grenze 1073 MB). Nichts gelöscht; "
                               "⇧F8 löscht endgültig.");
    EXPECT_EQ(fs::file_size(t / "srv/gross/a"), 1'000'000'000u);
    EXPECT_EQ(fs::file_size(t / "srv/gross/b"), 1'000'000'000u);
    // Exactly at the limit it passes.
    t.datei("srv/genau", muster(1000));
    Skript s2;
    auto g = gewaehlt(*sitzung, t / "srv/genau");
    // The file has 1000 bytes and so has the limit; only a larger entry is turned away.
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::ServerLoeschen{{g}, "/sftp:srv", ablage(), 1000, sitzung}}, s2, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(t / "srv/genau"));
}

TEST(ServerLoeschen, UeberDenPapierkorbDesRechners) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/ordner/a", "1");
    t.datei("srv/ordner/sub/b", "2");
    const std::size_t vorher = im_korb();
    Skript s;
    auto e = gewaehlt(*sitzung, t / "srv/ordner");
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::ServerLoeschen{{e}, "/sftp:srv", ablage(), 1 << 30, sitzung}}, s, Abbruch::neu()),
              (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(t / "srv/ordner"));
    ASSERT_EQ(im_korb(), vorher + 1);
    EXPECT_EQ(lktest::lesen(korb() / "ordner/sub/b"), "2");
    EXPECT_TRUE(fs::is_empty(ablage()));

    // A copy that is not complete goes nowhere, and the entry stays whole on the server.
    t.datei("srv/zu/x", "x");
    // Looked up through the working session. The job then runs over one that refuses to open
    // folders, so the failure comes while copying and not while selecting.
    auto zu = gewaehlt(*sitzung, t / "srv/zu");
    auto verweigert = servertest::sitzung({"-P", "opendir"});
    Skript s2;
    s2.antworten = {BeiFehler::Ueberspringen};
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::ServerLoeschen{{zu}, "/sftp:srv", ablage(), 1 << 30, verweigert}}, s2,
                         Abbruch::neu()),
              (Ergebnis{false, 1}));
    // Deletion on the server waits for the complete copy. The trash count and the staging folder
    // below show that the partial copy was not kept either.
    EXPECT_TRUE(fs::exists(t / "srv/zu/x"));
    EXPECT_EQ(im_korb(), vorher + 1);
    EXPECT_TRUE(fs::is_empty(ablage()));
}

// A killed upload's hidden file goes when its file is next uploaded, by the job or by an edited copy: only
// when the process named in it is gone from this computer and the file has been left alone for a while.
TEST(ServerHochladen, ResteAbgebrochenerHochladungenGehen) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    // Yields a process number that belonged to a real process and is now free. The child leaves
    // with _exit so that it runs none of the test program's cleanup. Collecting it below matters:
    // an uncollected child would still count as existing.
    const pid_t tot = ::fork();
    if (tot == 0) ::_exit(0);
    ASSERT_GT(tot, 0);
    ::waitpid(tot, nullptr, 0);
    const std::string lang(60, 'l');
    // alt makes the file an hour old, geht says whether the next upload has to remove it.
    struct Rest {
        std::string name;
        bool alt;
        bool geht;
    };
    // Within this test the list hides the helper function of the same name. The first three rows
    // meet every condition; each later row breaks exactly one of them, the last by having no
    // number where the counter belongs.
    const std::vector<Rest> reste = {
        {fmt::format(".a.txt.lk-{}-0.tmp", tot), true, true},
        {fmt::format(".a.txt.lk-{}-3.tmp", tot), true, true},
        {fmt::format(".{}.lk-{}-0.tmp", lang.substr(0, 40), tot), true, true},  // the name cut to 40 characters
        {fmt::format(".a.txt.lk-{}-4.tmp", tot), false, false},               // written to a moment ago
        {fmt::format(".a.txt.lk-{}-9.tmp", ::getpid()), true, false},         // its writer runs
        {fmt::format(".b.txt.lk-{}-0.tmp", tot), true, false},                // another file's
        {fmt::format("a.txt.lk-{}-0.tmp", tot), true, false},                 // not a hidden file of ours
        {fmt::format(".a.txt.lk-{}-x.tmp", tot), true, false},
    };
    const auto lokal = t.datei("hier/a.txt", "neu");
    const auto lokal_lang = t.datei("hier/" + lang, "lang");
    // Both routes onto the server get the same leftovers in a folder of their own: first the
    // upload job, then the direct replacement that remote editing uses.
    for (const std::string weg : {"auftrag", "ersetzen"}) {
        SCOPED_TRACE(weg);
        const fs::path ordner = t.ordner("srv/" + weg);
        for (const auto& r : reste) {
            const auto p = t.datei("srv/" + weg + "/" + r.name, "halb");
            // An hour back for old leftovers, the present for the one that might still be in use.
            // It is set after the file is written, since writing renews the time.
            const std::int64_t zeit = r.alt ? std::time(nullptr) - 3600 : std::time(nullptr);
            const struct ::timespec z[2] = {{zeit, 0}, {zeit, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), z, 0), 0);
        }
        if (weg == "auftrag") {
            Skript s;
            EXPECT_EQ(hoch(s, sitzung, {lokal.string(), lokal_lang.string()}, ordner), (Ergebnis{false, 0}));
            EXPECT_NE(std::ranges::find(s.zeilen, fmt::format("Rest eines abgebrochenen Hochladens entfernt: /sftp:srv{}/{}",
                                                                  ordner.string(), reste[0].name)),
                      s.zeilen.end());
        } else {
            ASSERT_TRUE(server::datei_ersetzen(*sitzung, lokal.string(), (ordner / "a.txt").string()));
            ASSERT_TRUE(server::datei_ersetzen(*sitzung, lokal_lang.string(), (ordner / lang).string()));
        }
        EXPECT_EQ(lktest::lesen(ordner / "a.txt"), "neu");
        // Checks both directions: what should go is gone, and what fails a single condition is
        // still there.
        for (const auto& r : reste) EXPECT_EQ(fs::exists(ordner / r.name), !r.geht) << r.name;
    }
}

// Whatever route a server entry takes into this computer's trash (deleted, replaced by an upload, backed up
// before an edited copy goes up), its trash entry restores into the home folder, where the user finds it, and
// says which server it came from. The staging folder is empty afterwards.
TEST(ServerLoeschen, PapierkorbEintragNenntHerkunftUndStelltInsHeimZurueck) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    const std::string heim = std::getenv("HOME");
    const fs::path info = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "info";
    // One route into the trash. The action runs inside the loop below, just before its trash entry
    // is read.
    struct Fall {
        std::string name;   // in the trash
        std::string pfad;   // on the server, below srv
        std::function<void()> wegwerfen;
    };
    const std::vector<Fall> faelle = {
        {"ordner mit blank", "ordner mit blank",
         [&] {
             t.datei("srv/ordner mit blank/a", "1");
             Skript s;
             auto e = gewaehlt(*sitzung, t / "srv/ordner mit blank");
             EXPECT_EQ(ausfuehren(Auftrag{Auftrag::ServerLoeschen{{e}, "/sftp:srv", ablage(), 1 << 30, sitzung}}, s,
                                  Abbruch::neu()),
                       (Ergebnis{false, 0}));
         }},
        {"x%.txt", "x%.txt",
         [&] {
             t.datei("srv/x%.txt", "alt");
             Skript s;
             s.konflikte = {Konflikt::Ersetzen};
             EXPECT_EQ(hoch(s, sitzung, {t.datei("hier/x%.txt", "neu").string()}, t / "srv"), (Ergebnis{false, 0}));
         }},
        {"bearbeitet.txt", "bearbeitet.txt",
         [&] {
             t.datei("srv/bearbeitet.txt", "vom Server");
             const std::string p = (t / "srv/bearbeitet.txt").string();
             EXPECT_TRUE(server::datei_sichern(*sitzung, p, ablage(), server::anzeige("/sftp:srv", p)));
         }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        f.wegwerfen();
        // The info file carries the entry's name in the trash, so no entry of the same name may be
        // there already: it would give the new one a different name.
        const std::string text = lktest::lesen(info / (f.name + ".trashinfo"));
        const std::string server_pfad = (t / "srv" / f.pfad).string();
        // Percent encoding as the trash format wants it for paths: "x%.txt" becomes "x%25.txt" and
        // a blank becomes "%20", while slashes stay. The loop goes over unsigned bytes, because
        // isalnum must not get a negative value.
        const auto kodiert = [](std::string s) {
            std::string aus;
            for (unsigned char c : s)
                aus += std::isalnum(c) || std::strchr("-._~/", c) ? std::string(1, static_cast<char>(c))
                                                                   : fmt::format("%{:02X}", c);
            return aus;
        };
        // The path to restore to is the home folder plus the name. The server path would not exist
        // on this computer, so it goes into the line of its own checked next.
        EXPECT_TRUE(text.starts_with("[Trash Info]\nPath=" + kodiert(heim + "/" + f.name) + "\nDeletionDate="))
            << text;
        EXPECT_NE(text.find("\nX-Larkspan-Herkunft=" + kodiert("/sftp:srv" + server_pfad) + "\n"), std::string::npos)
            << text;
        EXPECT_TRUE(fs::exists(korb() / f.name));
        EXPECT_TRUE(fs::is_empty(ablage()));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Move on a server

TEST(ServerVerschieben, UmbenennenKonflikteUndVerbote) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    const std::string srv = (t / "srv").string();
    t.datei("srv/a/b/f", "f");
    t.datei("srv/eins", "1");
    t.datei("srv/zwei", "2");
    t.datei("srv/ordner/drin", "d");
    t.datei("srv/datei", "x");
    Skript s;
    s.antworten = {BeiFehler::Ueberspringen, BeiFehler::Ueberspringen};
    s.konflikte = {Konflikt::Ersetzen};
    const std::size_t vorher = im_korb();
    // Pairs of source and target, in order: a folder into itself (error), a path onto itself
    // (nothing happens), a file onto a file (conflict, replaced), a file onto a folder (error), a
    // plain rename. Moving srv/a comes last because the first two pairs still need srv/a/b.
    const Ergebnis e = ausfuehren(Auftrag{Auftrag::ServerVerschieben{{{srv + "/a/b", srv + "/a/b/c"},
                                                                       {srv + "/a/b", srv + "/a/b"},
                                                                       {srv + "/eins", srv + "/zwei"},
                                                                       {srv + "/datei", srv + "/ordner"},
                                                                       {srv + "/a", srv + "/neu"}},
                                                                      "/sftp:srv",
                                                                      ablage(),
                                                                      sitzung}},
                                  s, Abbruch::neu());
    EXPECT_EQ(e, (Ergebnis{false, 2}));
    // Two errors and one conflict. The move onto itself asks nothing and counts as no problem.
    ASSERT_EQ(s.fragen.size(), 3u);
    EXPECT_EQ(s.fragen[0], "fehler /sftp:srv" + srv + "/a/b: Das Ziel liegt im Ordner selbst");
    EXPECT_EQ(s.fragen[1], "konflikt /sftp:srv" + srv + "/zwei");
    EXPECT_EQ(s.fragen[2], "fehler /sftp:srv" + srv + "/ordner: Auf dem Server gibt es einen Ordner mit diesem Namen; nicht ersetzt");
    EXPECT_EQ(lktest::lesen(t / "srv/zwei"), "1");
    EXPECT_FALSE(fs::exists(t / "srv/eins"));
    // Only the old content of srv/zwei went to the trash; the refused moves left nothing there.
    EXPECT_EQ(im_korb(), vorher + 1);
    EXPECT_EQ(lktest::lesen(t / "srv/neu/b/f"), "f");
    EXPECT_EQ(lktest::lesen(t / "srv/datei"), "x");
    // The two moves that took place: eins onto zwei, and the folder a, counted as one whatever it
    // contains.
    EXPECT_EQ(s.staende.back().dateien, 2u);
}

// ---------------------------------------------------------------------------------------------------------------
// What remote editing uses

TEST(Server, DateiErsetzenUndSichern) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    const auto lokal = t.datei("lokal", "neuer Inhalt");
    ::chmod(lokal.c_str(), 0600);
    t.datei("srv/prog", "alt");
    ::chmod((t / "srv/prog").c_str(), 04755);
    auto a = server::datei_ersetzen(*sitzung, lokal.string(), (t / "srv/prog").string());
    ASSERT_TRUE(a) << a.error().text;
    EXPECT_EQ(lktest::lesen(t / "srv/prog"), "neuer Inhalt");
    // A replaced file keeps the mode it had on the server, including the setuid bit, and not the
    // 0600 of the local copy. A new file, below, has no mode to keep and takes the local one.
    EXPECT_EQ(rechte(t / "srv/prog"), 04755u);
    auto n = server::datei_ersetzen(*sitzung, lokal.string(), (t / "srv/neu").string());
    ASSERT_TRUE(n);
    EXPECT_EQ(rechte(t / "srv/neu"), 0600u);
    t.ordner("srv/ordner");
    auto o = server::datei_ersetzen(*sitzung, lokal.string(), (t / "srv/ordner").string());
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().text, "auf dem Server ist dort ein Ordner");
    EXPECT_TRUE(reste(t / "srv").empty());

    const std::size_t vorher = im_korb();
    ASSERT_TRUE(server::datei_sichern(*sitzung, (t / "srv/prog").string(), ablage(), "/sftp:web/srv/prog"));
    EXPECT_EQ(im_korb(), vorher + 1);
    EXPECT_EQ(lktest::lesen(korb() / "prog"), "neuer Inhalt");
    // Backing up copies: unlike deletion through the trash, the file stays on the server.
    EXPECT_TRUE(fs::exists(t / "srv/prog"));
    // The root has no last part that could name the trash entry, so it is refused.
    auto ohne = server::datei_sichern(*sitzung, "/", ablage(), "/sftp:web");
    ASSERT_FALSE(ohne);
    EXPECT_EQ(ohne.error().text, "kein Dateiname");
}

TEST(Server, InDenPapierkorbLadenUeberschreibtNichts) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    t.datei("srv/f", "vom Server");
    const auto da = t.datei("lokal/f", "schon da");
    // The second attempt goes to a link that leads to the existing file. Opening it for writing
    // would follow the link and change that file, so the link has to be refused as well.
    fs::create_symlink(t / "lokal/f", t / "lokal/v");
    EXPECT_FALSE(server::in_papierkorb_laden(*sitzung, (t / "srv/f").string(), da.string(), nullptr, "/sftp:web/f"));
    EXPECT_FALSE(server::in_papierkorb_laden(*sitzung, (t / "srv/f").string(), (t / "lokal/v").string(), nullptr, "/sftp:web/f"));
    EXPECT_EQ(lktest::lesen(da), "schon da");
}

// ---------------------------------------------------------------------------------------------------------------
// Resume of an upload: the drop falls at 10, 60 or 99 % of the data; the local file stays or changes meanwhile.

namespace {
// anteil is the share of the file after which the connection drops; geaendert says whether the
// local file is replaced before the upload goes on.
struct Fall {
    double anteil;
    bool geaendert;
};
class HochladenWiederaufnahme : public ::testing::TestWithParam<Fall> {};
}  // namespace

TEST_P(HochladenWiederaufnahme, AbEinemMiBVorDemEnde) {
    const auto [anteil, geaendert] = GetParam();
    lktest::TestOrdner t;
    Abbruchstelle stelle;
    auto sitzung = stelle.sitzung();
    ASSERT_TRUE(sitzung);
    const std::size_t groesse = 3 << 20;
    const auto q = t.datei("hier/datei", muster(groesse));
    mtime_setzen(q, 1'500'000'000);
    t.ordner("srv");
    // Rounded down to a multiple of 32,768 so that the position is exact. For 0.60 of 3,145,728
    // bytes that is 57 * 32,768 = 1,867,776, for 0.10 it is 294,912 and for 0.99 it is 3,112,960.
    const std::uint64_t schnitt = static_cast<std::uint64_t>(anteil * groesse) / 32768 * 32768;
    stelle.scharf(Abbruchstelle::Richtung::Schreiben, schnitt);
    Skript s;
    s.ablage = ablage();
    bool veraendert = false;
    std::optional<std::uint64_t> teil;  // what the server held when the connection was lost
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // Keeps the size from the first report of a lost connection only. Later reports may come
        // when the resume has already changed the partial file.
        if (f.verbindung && !teil) teil = teilgroesse(t / "srv");
        if (geaendert && f.verbindung && !veraendert) {
            veraendert = true;
            // Same size, other content: the size alone does not reveal the change, the new
            // modification time does. The flag set above makes this happen once, so the second
            // attempt sees a stable file.
            t.datei("hier/datei", muster(groesse, 9));
            mtime_setzen(q, 1'600'000'000);
        }
    };
    const Abbruch a = Abbruch::neu();
    HandLauf hl(s, a, {sitzung});
    server::Hochladen h{{q.string()}, (t / "srv").string(), "/sftp:srv", s.ablage, sitzung, false};
    EXPECT_FALSE(hl.lauf.hochladen(h));
    EXPECT_EQ(hl.lauf.probleme, 0u);
    EXPECT_TRUE(stelle.geschnitten());
    // The server carried out every write it received before the drop (the relay lets it finish before the
    // next connection): the resume starts 1 MiB before that.
    ASSERT_TRUE(teil);
    EXPECT_LE(*teil, schnitt);
    // For 0.60 that is 1,867,776 - 1,048,576 = 819,200, for 0.99 it is 2,064,384. At 0.10 less
    // than 1 MiB was sent; the minimum keeps the unsigned subtraction from wrapping and gives 0. A
    // changed file also starts at 0, since its beginning no longer matches.
    const std::uint64_t erwartet = geaendert ? 0 : schnitt - std::min<std::uint64_t>(schnitt, 1 << 20);
    const auto weiter = zeilen_mit(s, ": weiter ab ");
    ASSERT_EQ(weiter.size(), 1u);
    EXPECT_TRUE(weiter[0].ends_with(fmt::format(": weiter ab {} Byte", erwartet))) << weiter[0];
    // Compared with the local file as it is now, so in the changed cases a mix of old and new data
    // would show.
    EXPECT_EQ(lktest::lesen(t / "srv/datei"), lktest::lesen(q));
    EXPECT_TRUE(reste(t / "srv").empty());
}

INSTANTIATE_TEST_SUITE_P(Abbruchstellen, HochladenWiederaufnahme,
                         ::testing::Values(Fall{0.10, false}, Fall{0.60, false}, Fall{0.99, false}, Fall{0.10, true},
                                           Fall{0.60, true}, Fall{0.99, true}));

// ---------------------------------------------------------------------------------------------------------------
// Many small files: uploaded ahead of the worker up to their hidden names; questions, names and counts stay in
// order, a lost connection or a cancel leaves nothing hidden on the server.

namespace {
// 80 small files in two folders below hier/p.
void viele_kleine(lktest::TestOrdner& t) {
    // Sizes run from 900 to 4,139 bytes and the fill differs by index, so data that landed under
    // the wrong name is noticed. The three-digit numbers make alphabetical order the same as index
    // order.
    for (int i = 0; i < 80; ++i)
        t.datei(fmt::format("hier/p/{}/f{:03}", i < 40 ? "a" : "b", i),
                muster(900 + static_cast<std::size_t>(i) * 41, static_cast<char>(i)));
}
// Compares each file on the server with its source, except the one with the given index; the
// default of -1 leaves none out.
void gleich_hochgeladen(lktest::TestOrdner& t, int ausser = -1) {
    for (int i = 0; i < 80; ++i) {
        if (i == ausser) continue;
        const auto pfad = fmt::format("p/{}/f{:03}", i < 40 ? "a" : "b", i);
        EXPECT_EQ(lktest::lesen(t / "srv" / pfad), lktest::lesen(t / "hier" / pfad)) << pfad;
    }
}
}  // namespace

TEST(Hochladen, VieleKleineDateienInIhrerReihenfolge) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    viele_kleine(t);
    // Puts the conflict in the middle of the run, where files after it may already be uploaded
    // under hidden names when the question comes.
    t.datei("srv/p/b/f050", "alt");
    Skript s;
    s.konflikte = {Konflikt::Ueberspringen};
    EXPECT_EQ(hoch(s, sitzung, {(t / "hier/p").string()}, t / "srv"), (Ergebnis{false, 1}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_TRUE(s.fragen[0].ends_with("/srv/p/b/f050")) << s.fragen[0];
    EXPECT_EQ(lktest::lesen(t / "srv/p/b/f050"), "alt");
    gleich_hochgeladen(t, 50);
    const auto z = zeilen_mit(s, "Hochladen ");
    // One line for each file but the skipped one. Comparing neighbours as text is enough to prove
    // the order, because folder a sorts before b and the numbers have leading zeros.
    ASSERT_EQ(z.size(), 79u);
    for (std::size_t i = 1; i < z.size(); ++i) EXPECT_LT(z[i - 1], z[i]);
    EXPECT_EQ(s.staende.back().dateien, 79u);
    EXPECT_TRUE(reste(t / "srv").empty());
}

TEST(Hochladen, VieleKleineDateienUeberEinenVerbindungsabbruch) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    viele_kleine(t);
    t.ordner("srv");
    Skript s;
    s.ablage = ablage();
    bool weg = false;
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // Cuts the connection once only. The count may be reported as 20 more than once, and
        // without the flag the new connection would be killed too.
        if (f.dateien == 20 && !weg) {
            weg = true;
            toeten(sitzung);
        }
    };
    const Abbruch a = Abbruch::neu();
    HandLauf hl(s, a, {sitzung});
    server::Hochladen h{{(t / "hier/p").string()}, (t / "srv").string(), "/sftp:srv", s.ablage, sitzung, false};
    EXPECT_FALSE(hl.lauf.hochladen(h));
    // Without this the test could pass even though the connection was never cut.
    EXPECT_TRUE(weg);
    EXPECT_EQ(hl.lauf.probleme, 0u);
    // Reconnecting needs no answer from the user and leaves no problem behind; the log line
    // checked next shows that the connection really came back.
    EXPECT_TRUE(s.fragen.empty());
    EXPECT_FALSE(zeilen_mit(s, "wieder da").empty());
    gleich_hochgeladen(t);
    EXPECT_TRUE(reste(t / "srv").empty());
}

TEST(Hochladen, AbbruchZwischenVielenKleinenDateienLaesstNichtsVersteckt) {
    lktest::TestOrdner t;
    auto sitzung = servertest::sitzung();
    ASSERT_TRUE(sitzung);
    viele_kleine(t);
    t.ordner("srv");
    Skript s;
    const Abbruch a = Abbruch::neu();
    s.bei_fortschritt = [&](const Fortschritt& f) {
        // The same object is handed to the job below, so the cancel comes from inside its own
        // progress report, after the tenth file.
        if (f.dateien == 10) a.abbrechen();
    };
    EXPECT_EQ(hoch(s, sitzung, {(t / "hier/p").string()}, t / "srv", false, a), (Ergebnis{true, 0}));
    // f009 is the tenth file: what was finished before the cancel stays under its real name. Files
    // uploaded ahead but not yet renamed must be gone, which the next check covers.
    EXPECT_TRUE(fs::exists(t / "srv/p/a/f009"));
    EXPECT_TRUE(reste(t / "srv").empty());
    EXPECT_TRUE(s.hinweise.empty());
}
