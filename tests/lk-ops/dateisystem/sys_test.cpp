/*
 * Exercises the file system helpers in `sys` against real files in throwaway folders: temporary
 * names, copies, renames that must not replace anything, folder removal and the trash. Failures
 * that a healthy disk doesn't give are staged with an `Eingriff`, which puts a hook into the
 * helpers for as long as it lives and claims an errno for a named call. Results are checked from
 * two sides, by the returned value or error and by what is then on disk. The hook, the umask and
 * the trash folder outlive a single statement or test, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lib.h"
#include "lk-ops/dateisystem/sys.h"

namespace fs = std::filesystem;
using namespace lk_ops;

namespace {
// Claims an error number for one call (on any path containing `teil`) as long as it lives.
struct Eingriff {
    // The hook is asked with the name of a call and its path and answers with the errno to claim,
    // or 0 to claim none. An empty `teil` is found in every path. `mal` limits the claims: 2 fails
    // two matching calls and lets the third pass, while -1 never counts down to 0 and so has no
    // limit. The counter sits behind a shared_ptr because a lambda's by-value captures are const
    // inside its body.
    Eingriff(std::string aufruf, int fehler, std::string teil = "", int mal = -1) {
        sys::naht_setzen([=, rest = std::make_shared<int>(mal)](std::string_view a, std::string_view p) {
            if (a != aufruf || p.find(teil) == std::string_view::npos || *rest == 0) return 0;
            if (*rest > 0) --*rest;
            return fehler;
        });
    }
    // Clears the hook instead of restoring an earlier one, so two of these must not overlap: the
    // end of the first would also end the other.
    ~Eingriff() { sys::naht_setzen(nullptr); }
};

// XDG_DATA_HOME has to be set before the tests run, as a path can't be built from the null pointer
// that getenv gives for a missing variable.
fs::path korb() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }
}  // namespace

// The temporary name stays in the target's folder and is hidden by a leading dot. Of the 50
// characters of the target's name 40 are kept, followed by the process id and a part that differs
// between two calls for the same target.
TEST(Temp, NameNebenDemZielGekuerzt) {
    const std::string ziel = "/o/" + std::string(50, 'x');
    auto a = sys::Temp::neben(ziel);
    auto b = sys::Temp::neben(ziel);
    const std::string pid = std::to_string(::getpid());
    EXPECT_TRUE(a.pfad().starts_with("/o/." + std::string(40, 'x') + ".lk-" + pid + "-")) << a.pfad();
    EXPECT_TRUE(a.pfad().ends_with(".tmp"));
    EXPECT_NE(a.pfad(), b.pfad());
    // No file was created under these names, so both are disarmed before their destructors run.
    a.freigeben();
    b.freigeben();
}

TEST(Temp, LoeschtBeimAbbauNurWennScharf) {
    lktest::TestOrdner t;
    std::string behalten;
    {
        // The inner block ends the life of both objects: `a` is still armed and takes its file
        // along, `b` was released and leaves its file behind.
        auto a = sys::Temp::neben((t / "a").string());
        auto b = sys::Temp::neben((t / "b").string());
        std::ofstream(a.pfad()) << "x";
        std::ofstream(b.pfad()) << "y";
        b.freigeben();
        // Copied out because `b` is gone by the time the file is looked for.
        behalten = b.pfad();
        EXPECT_TRUE(fs::exists(a.pfad()));
    }
    EXPECT_TRUE(fs::exists(behalten));
    // One entry left means that the file of `a` was removed, as the one of `b` was just seen.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.pfad()), fs::directory_iterator()), 1);
}

TEST(Kopie, DatenRechteZeitenUndAttribute) {
    lktest::TestOrdner t;
    const auto q = t.datei("q.bin", std::string(3 << 20, 'a'));
    ::chmod(q.c_str(), 0640);
    ASSERT_EQ(::setxattr(q.c_str(), "user.farbe", "rot", 3, 0), 0);
    // Index 0 is the access time, index 1 the modification time. Both lie far in the past, so a
    // copy that merely got the current time can't pass.
    struct ::timespec zeiten[2] = {{1000000000, 0}, {1200000000, 5000}};
    ::utimensat(AT_FDCWD, q.c_str(), zeiten, 0);
    std::uint64_t zuletzt = 0;
    // The callback gets the bytes copied so far and returns true to go on; its last value must be
    // the full size, 3 << 20 = 3145728.
    auto r = sys::copyfile_alles(q.string(), (t / "z.bin").string(), [&](std::uint64_t n) {
        zuletzt = n;
        return true;
    });
    ASSERT_TRUE(r) << r.error().text;
    // The result has two layers: the outer one says whether the copy succeeded, the inner optional
    // holds a hint about something that was not carried over. Empty means that everything came
    // along.
    EXPECT_FALSE(*r);
    EXPECT_EQ(zuletzt, 3u << 20);
    EXPECT_EQ(lktest::lesen(t / "z.bin"), lktest::lesen(q));
    struct ::stat st {};
    ::stat((t / "z.bin").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    char wert[8] = {};
    EXPECT_EQ(::getxattr((t / "z.bin").c_str(), "user.farbe", wert, sizeof wert), 3);
}

// An existing target is an error, and its content must be untouched afterwards.
TEST(Kopie, ZielWirdNieUeberschrieben) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "neu");
    const auto z = t.datei("z", "alt");
    auto r = sys::copyfile_alles(q.string(), z.string(), [](std::uint64_t) { return true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().art, lk_vfs::IoArt::AlreadyExists);
    EXPECT_EQ(lktest::lesen(z), "alt");
}

TEST(Kopie, ErweiterteAttributeVerweigertGibtHinweis) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "x");
    // The source needs a real attribute, otherwise the copy would have nothing to lose and no
    // reason for a hint.
    ASSERT_EQ(::setxattr(q.c_str(), "user.a", "1", 1, 0), 0);
    Eingriff e("fsetxattr", ENOTSUP);
    auto r = sys::copyfile_alles(q.string(), (t / "z").string(), [](std::uint64_t) { return true; });
    ASSERT_TRUE(r);
    // A refused attribute doesn't fail the copy: the outer result is good, the inner one carries
    // the hint, and the data is complete.
    ASSERT_TRUE(*r);
    EXPECT_TRUE(r->value().starts_with("Erweiterte Attribute nicht übernommen (")) << **r;
    EXPECT_EQ(lktest::lesen(t / "z"), "x");
}

// Counterpart to the test above: with the same refusal in place, a source without an attribute of
// its own must not produce a hint.
TEST(Kopie, OhneAttributeKeinHinweis) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "x");
    Eingriff e("fsetxattr", ENOTSUP);
    auto r = sys::copyfile_alles(q.string(), (t / "z").string(), [](std::uint64_t) { return true; });
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
}

TEST(Kopie, RechteVerweigertGibtStufeDrei) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "x");
    // A mode the creation alone does not give: the umask takes the write bits of group and others.
    fs::permissions(q, fs::perms(0666));
    // With this umask a file created as 0666 comes out as 0644, so the copy has to call fchmod,
    // which is then refused. The umask belongs to the whole process and is put back before the
    // ASSERT below can leave the test.
    const mode_t vorher = ::umask(022);
    Eingriff e("fchmod", EPERM);
    auto r = sys::copyfile_alles(q.string(), (t / "z").string(), [](std::uint64_t) { return true; });
    ::umask(vorher);
    ASSERT_TRUE(r && *r);
    EXPECT_TRUE(r->value().starts_with("Rechte, Eigentümer und ACL nicht übernommen")) << **r;
}

// The mode comes over whether the creation gives it (no change needed) or not (umask, set-id bits).
TEST(Kopie, RechteKommenMitOderWerdenGesetzt) {
    lktest::TestOrdner t;
    const mode_t vorher = ::umask(077);
    // Under umask 077 a creation with 0644 gives 0600 and needs a change afterwards, while 0600
    // comes out right at once. 02755 adds the set-group-id bit, and 0444 a file that its owner
    // can't open for writing again.
    for (const auto modus : {0644, 0600, 0666, 0755, 02755, 0444}) {
        // to_string writes the mode in decimal, so 0644 becomes "q420"; it merely keeps the names
        // apart.
        const auto q = t.datei("q" + std::to_string(modus), "x");
        // chmod ignores the umask, so the source gets exactly the listed mode.
        ASSERT_EQ(::chmod(q.c_str(), static_cast<mode_t>(modus)), 0);
        const auto z = t / ("z" + std::to_string(modus));
        auto r = sys::copyfile_alles(q.string(), z.string(), [](std::uint64_t) { return true; });
        ASSERT_TRUE(r) << r.error().text;
        struct ::stat st {};
        ASSERT_EQ(::lstat(z.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(modus)) << std::oct << modus;
    }
    ::umask(vorher);
}

TEST(Kopie, AbbruchDurchRueckruf) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", std::string(40 << 20, 'b'));
    // A callback that returns false stops the copy at its first report. The cancel comes back as
    // an error of its own kind, and the target already begun must be gone.
    auto r = sys::copyfile_alles(q.string(), (t / "z").string(), [](std::uint64_t) { return false; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "abgebrochen");
    EXPECT_EQ(r.error().art, lk_vfs::IoArt::Interrupted);
    EXPECT_FALSE(fs::exists(t / "z"));
}

TEST(Kopie, VolleSchreibfehlerLassenNichtsLiegen) {
    lktest::TestOrdner t;
    const auto q = t.datei("q", "abc");
    // Every write claims a full disk. The errno has to reach the caller unchanged, and no empty or
    // partial target may stay.
    Eingriff e("write", ENOSPC);
    auto r = sys::copyfile_alles(q.string(), (t / "z").string(), [](std::uint64_t) { return true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOSPC);
    EXPECT_FALSE(fs::exists(t / "z"));
}

TEST(Kopie, VerweisBleibtVerweis) {
    lktest::TestOrdner t;
    // The link points nowhere, so a copy that followed it would fail. Its text must be taken over
    // as it is, still relative.
    fs::create_symlink("ziel/irgendwo", t / "v");
    auto r = sys::copyfile_alles((t / "v").string(), (t / "w").string(), [](std::uint64_t) { return true; });
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(fs::is_symlink(t / "w"));
    EXPECT_EQ(fs::read_symlink(t / "w"), "ziel/irgendwo");
}

TEST(Kopie, NullbyteImPfad) {
    // The length is given because a string built from the bare literal would end at the null byte
    // as "/a". System calls would cut the path in the same place and work on another file, hence
    // the refusal.
    auto r = sys::copyfile_alles(std::string("/a\0b", 4), "/x", [](std::uint64_t) { return true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Pfad enthält ein Nullbyte");
    EXPECT_EQ(r.error().art, lk_vfs::IoArt::InvalidInput);
}

TEST(Umbenennen, NieUeberschreiben) {
    lktest::TestOrdner t;
    const auto a = t.datei("a", "1");
    const auto b = t.datei("b", "2");
    auto r = sys::umbenennen_ohne_ueberschreiben(a.string(), b.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().art, lk_vfs::IoArt::AlreadyExists);
    EXPECT_EQ(lktest::lesen(a), "1");
    EXPECT_EQ(lktest::lesen(b), "2");
    ASSERT_TRUE(sys::umbenennen_ohne_ueberschreiben(a.string(), (t / "c").string()));
    EXPECT_EQ(lktest::lesen(t / "c"), "1");
}

// A file system without exclusive rename (EINVAL as lowntfs-3g gives it): files take the link way, which
// stays atomic; folders are checked first.
TEST(Umbenennen, OhneExklusivesUmbenennen) {
    lktest::TestOrdner t;
    // Stays in force to the end of the test, so the files and the folders below all go without the
    // exclusive rename.
    Eingriff e("renameat2", EINVAL);
    const auto a = t.datei("a", "1");
    const auto b = t.datei("b", "2");
    auto r = sys::umbenennen_ohne_ueberschreiben(a.string(), b.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().art, lk_vfs::IoArt::AlreadyExists);
    EXPECT_EQ(lktest::lesen(b), "2");
    ASSERT_TRUE(sys::umbenennen_ohne_ueberschreiben(a.string(), (t / "c").string()));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(lktest::lesen(t / "c"), "1");
    t.ordner("o1");
    t.ordner("o2");
    // `o2` is empty, and a plain rename would silently replace an empty folder, so the target has
    // to be checked beforehand.
    EXPECT_EQ(sys::umbenennen_ohne_ueberschreiben((t / "o1").string(), (t / "o2").string()).error().art,
              lk_vfs::IoArt::AlreadyExists);
    EXPECT_TRUE(sys::umbenennen_ohne_ueberschreiben((t / "o1").string(), (t / "o3").string()));
}

TEST(OrdnerEntfernen, BaumUndRunden) {
    lktest::TestOrdner t;
    t.datei("weg/a/b/c", "x");
    // The link must be removed as a link; following it would start deleting in /etc.
    fs::create_symlink("/etc", t / "weg/verweis");
    ASSERT_TRUE(sys::ordner_entfernen((t / "weg").string()));
    EXPECT_FALSE(fs::exists(t / "weg"));
    EXPECT_TRUE(fs::exists("/etc/hostname") || fs::exists("/etc"));

    // A share that keeps saying "not empty" although it lists nothing: the NAS message in round 2.
    t.ordner("nas");
    {
        // Claimed without limit, so that repeating the removal doesn't help and the message has to
        // come.
        Eingriff e("rmdir", ENOTEMPTY);
        auto r = sys::ordner_entfernen((t / "nas").string());
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().text.find("für den Rechner leer, der Server meldet aber „nicht leer“"), std::string::npos);
    }
}

TEST(Papierkorb, HeimPapierkorbMitInfoDatei) {
    lktest::TestOrdner t;
    const auto p = t.datei("a b%ü.txt", "inhalt");
    ASSERT_TRUE(sys::papierkorb(p.string()));
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(lktest::lesen(korb() / "files" / "a b%ü.txt"), "inhalt");
    const std::string info = lktest::lesen(korb() / "info" / "a b%ü.txt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=")) << info;
    // The info file holds the path percent-encoded byte by byte: the space becomes %20, the
    // percent sign %25 and the two UTF-8 bytes of ü become %C3%BC, while slashes stay. The name
    // under "files" is not encoded.
    const std::string kodiert = fs::canonical(t.pfad()).string() + "/a%20b%25%C3%BC.txt";
    EXPECT_NE(info.find("Path=" + kodiert + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);

    // The same name again gets a name of its own; nothing in the trash is replaced.
    const auto p2 = t.datei("a b%ü.txt", "zweiter");
    ASSERT_TRUE(sys::papierkorb(p2.string()));
    EXPECT_EQ(lktest::lesen(korb() / "files" / "a b%ü.txt"), "inhalt");
    EXPECT_EQ(lktest::lesen(korb() / "files" / "a b%ü.txt.2"), "zweiter");
    EXPECT_TRUE(fs::exists(korb() / "info" / "a b%ü.txt.2.trashinfo"));
}

TEST(Papierkorb, LangerNamePasstNochHinein) {
    lktest::TestOrdner t;
    // 255 bytes is the longest file name Linux file systems commonly take. ".trashinfo" needs 10
    // of them, so the name is cut to 245 for the info file to fit.
    const std::string name(255, 'n');
    const auto p = t.datei(name, "x");
    ASSERT_TRUE(sys::papierkorb(p.string()));
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(fs::exists(korb() / "info" / (std::string(245, 'n') + ".trashinfo")));
}

TEST(Papierkorb, VerweisAlsPapierkorbOrdnerWirdAbgelehnt) {
    lktest::TestOrdner t;
    const auto p = t.datei("bleibt", "x");
    t.ordner("fremd");
    fs::create_directories(korb());
    // Earlier tests may have left a real "files" folder, which would be in the way of the link.
    fs::remove_all(korb() / "files");
    fs::create_directory_symlink(t / "fremd", korb() / "files");
    auto r = sys::papierkorb(p.string());
    // Removed before the first ASSERT, so that later tests find a usable trash even if this one
    // fails.
    fs::remove(korb() / "files");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with("Papierkorb: ")) << r.error().text;
    EXPECT_TRUE(fs::exists(p));
    // Nothing may have been moved through the link into the folder it points to.
    EXPECT_TRUE(fs::is_empty(t / "fremd"));
}

TEST(Papierkorb, AnderesLaufwerkBekommtTrashUid) {
    // /dev/shm is a tmpfs of its own on this system; without it there is nothing to test here.
    if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "kein /dev/shm";
    // The path must itself be a mount point; as a plain folder of another file system it would not
    // get a trash of its own.
    auto e = sys::einhaengung("/dev/shm");
    if (!e || e->punkt != "/dev/shm") GTEST_SKIP() << "/dev/shm ist kein eigenes Laufwerk";
    const std::string name = "lk-korb-" + std::to_string(::getpid());
    const fs::path p = fs::path("/dev/shm") / name;
    std::ofstream(p) << "x";
    ASSERT_TRUE(sys::papierkorb(p.string()));
    // Moving into the home trash would cross file systems, so the entry stays on its volume, in a
    // trash folder named after the user id.
    const fs::path korb_shm = fs::path("/dev/shm") / (".Trash-" + std::to_string(::geteuid()));
    EXPECT_TRUE(fs::exists(korb_shm / "files" / name));
    const std::string info = lktest::lesen(korb_shm / "info" / (name + ".trashinfo"));
    // In a volume's own trash the path is relative to the mount point, so here it is the bare file
    // name and not "/dev/shm/...".
    EXPECT_NE(info.find("Path=" + name + "\n"), std::string::npos) << info;
    // /dev/shm outlives the test folder, so the entry is taken out again by hand.
    fs::remove(korb_shm / "files" / name);
    fs::remove(korb_shm / "info" / (name + ".trashinfo"));
}

