// Copy, move and trash on real file systems of their own: a small tmpfs (full disk), a read-only bind mount,
// an XFS image with reflink, an NTFS image through lowntfs-3g (no exclusive rename). Each test mounts as root in
// a private mount namespace of its own process and skips, saying why, where that is not possible.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gemeinsam/testordner.h"
#include "lk-ops/auftraege/lauf.h"
#include "lk-ops/skript.h"
#include "lk-ops/dateisystem/sys.h"

namespace fs = std::filesystem;
using namespace lk_ops;
using lktest::Skript;

namespace {

// Moves this test process into a mount namespace of its own; the reason when that is not possible.
std::optional<std::string> eigener_namensraum() {
    if (::geteuid() != 0) return "nicht root: Einhängen braucht root";
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    return std::nullopt;
}

int sh(const std::string& befehl) { return std::system((befehl + " >/dev/null 2>&1").c_str()); }

bool programm(const char* pfad) { return ::access(pfad, X_OK) == 0; }

std::vector<std::string> reste(const fs::path& p) {
    std::vector<std::string> r;
    for (auto& e : fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied))
        if (e.path().filename().string().find(".lk-") != std::string::npos) r.push_back(e.path().string());
    return r;
}

Ergebnis kopieren(Skript& s, const fs::path& q, const fs::path& z) {
    return ausfuehren(Auftrag{Auftrag::Kopieren{{{q.string(), z.string()}}}}, s, Abbruch::neu());
}

}  // namespace

TEST(Einhaengen, VolleKleineTmpfsLaesstNichtsLiegen) {
    if (auto grund = eigener_namensraum()) GTEST_SKIP() << *grund;
    lktest::TestOrdner t;
    const fs::path klein = t.ordner("klein");
    ASSERT_EQ(::mount("tmpfs", klein.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    const auto q = t.datei("gross", std::string(1 << 20, 'x'));
    Skript s;
    s.antworten = {lk_ops::BeiFehler::Ueberspringen};
    EXPECT_EQ(kopieren(s, q, klein / "gross"), (Ergebnis{false, 1}));
    ASSERT_EQ(s.fragen.size(), 1u);
    EXPECT_NE(s.fragen[0].find("Kopieren: No space left on device"), std::string::npos) << s.fragen[0];
    EXPECT_FALSE(fs::exists(klein / "gross"));
    EXPECT_TRUE(reste(klein).empty());
    ::umount2(klein.c_str(), MNT_DETACH);
}

// A file of 10 GiB with next to nothing in it (as a disk image holds it) goes onto a file system of 4 MiB, by
// a copy and by a move: its holes stay holes, the copy takes the room of its data.
TEST(Einhaengen, LoechrigeDateiAufKleinesLaufwerk) {
    if (auto grund = eigener_namensraum()) GTEST_SKIP() << *grund;
    lktest::TestOrdner t;
    const fs::path klein = t.ordner("klein");
    ASSERT_EQ(::mount("tmpfs", klein.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    constexpr off_t GROESSE = 10LL << 30;
    for (const bool verschieben : {false, true}) {
        const auto q = t / "bild";
        const int fd = ::open(q.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, GROESSE), 0);
        ASSERT_EQ(::pwrite(fd, "mitte", 5, GROESSE / 2), 5);
        ::close(fd);
        const fs::path z = klein / (verschieben ? "verschoben" : "kopiert");
        Skript s;
        const Paar p{q.string(), z.string()};
        const auto e = verschieben ? ausfuehren(Auftrag{Auftrag::Verschieben{{p}}}, s, Abbruch::neu())
                                   : kopieren(s, q, z);
        EXPECT_EQ(e, (Ergebnis{false, 0})) << z;
        EXPECT_EQ(s.fragen, std::vector<std::string>{}) << z;
        struct ::stat st {};
        ASSERT_EQ(::stat(z.c_str(), &st), 0) << z;
        EXPECT_EQ(st.st_size, GROESSE);
        EXPECT_LE(st.st_blocks * 512, 64 << 10) << z;
        char b[6] = {};
        const int zfd = ::open(z.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(zfd, b, 5, GROESSE / 2), 5);
        ::close(zfd);
        EXPECT_STREQ(b, "mitte");
        EXPECT_EQ(fs::exists(q), !verschieben);
        EXPECT_TRUE(reste(klein).empty());
        fs::remove(z);
    }
    ::umount2(klein.c_str(), MNT_DETACH);
}

TEST(Einhaengen, NurLesendesZiel) {
    if (auto grund = eigener_namensraum()) GTEST_SKIP() << *grund;
    lktest::TestOrdner t;
    const fs::path ro = t.ordner("ro");
    t.datei("ro/drin", "alt");
    ASSERT_EQ(::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const auto q = t.datei("q", "neu");
    Skript s;
    s.antworten = {lk_ops::BeiFehler::Ueberspringen};
    EXPECT_EQ(kopieren(s, q, ro / "q"), (Ergebnis{false, 1}));
    EXPECT_NE(s.fragen.at(0).find("Read-only file system"), std::string::npos) << s.fragen.at(0);
    // Trash and delete on a read-only volume ask as well and keep everything.
    Skript k;
    k.antworten = {lk_ops::BeiFehler::Ueberspringen, lk_ops::BeiFehler::Ueberspringen};
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Papierkorb{{(ro / "drin").string()}}}, k, Abbruch::neu()), (Ergebnis{false, 1}));
    EXPECT_EQ(ausfuehren(Auftrag{Auftrag::Loeschen{{(ro / "drin").string()}}}, k, Abbruch::neu()), (Ergebnis{false, 1}));
    EXPECT_EQ(lktest::lesen(ro / "drin"), "alt");
    ::umount2(ro.c_str(), MNT_DETACH);
}

// A volume of its own: the table of copy and move cases with the five conflict answers, and the volume's own
// trash folder for what is replaced.
namespace {
struct Laufwerk {
    fs::path punkt;
    std::string art;
};

void faelle_auf(const Laufwerk& lw, const fs::path& heim_ordner) {
    struct Fall {
        bool verschieben;
        bool quelle_daheim;  // the source lies on the home volume (another device) or on the volume itself
        Konflikt antwort;
        std::string ziel_danach;
        std::uint64_t probleme;
        bool quelle_bleibt;
    };
    const std::vector<Fall> faelle = {
        {false, false, Konflikt::Ersetzen, "neu", 0, true},       {false, true, Konflikt::Ersetzen, "neu", 0, true},
        {false, false, Konflikt::Ueberschreiben, "neu", 0, true}, {false, true, Konflikt::Ueberspringen, "alt", 1, true},
        {true, false, Konflikt::Umbenennen, "alt", 0, false},     {true, true, Konflikt::Ersetzen, "neu", 0, false},
        {true, true, Konflikt::Ueberschreiben, "neu", 0, false},  {true, false, Konflikt::Abbrechen, "alt", 0, true},
    };
    int n = 0;
    for (const auto& f : faelle) {
        const std::string nr = std::to_string(n++);
        const fs::path q = (f.quelle_daheim ? heim_ordner : lw.punkt) / ("q" + nr);
        const fs::path z = lw.punkt / ("z" + nr);
        std::ofstream(q) << "neu";
        std::ofstream(z) << "alt";
        Skript s;
        s.konflikte = {f.antwort};
        const Auftrag a = f.verschieben ? Auftrag{Auftrag::Verschieben{{{q.string(), z.string()}}}}
                                        : Auftrag{Auftrag::Kopieren{{{q.string(), z.string()}}}};
        const auto e = ausfuehren(a, s, Abbruch::neu());
        const std::string was = lw.art + " Fall " + nr;
        EXPECT_EQ(e.abgebrochen, f.antwort == Konflikt::Abbrechen) << was;
        EXPECT_EQ(e.probleme, f.probleme) << was;
        EXPECT_EQ(lktest::lesen(z), f.ziel_danach) << was;
        EXPECT_EQ(fs::exists(q), f.quelle_bleibt) << was;
        if (f.antwort == Konflikt::Umbenennen) EXPECT_EQ(lktest::lesen(lw.punkt / ("z" + nr + " (2)")), "neu") << was;
        if (f.antwort == Konflikt::Ersetzen) {
            const fs::path korb = lw.punkt / (".Trash-" + std::to_string(::geteuid())) / "files" / ("z" + nr);
            EXPECT_EQ(lktest::lesen(korb), "alt") << was;
        }
        EXPECT_TRUE(reste(lw.punkt).empty()) << was;
    }
}
}  // namespace

TEST(Einhaengen, XfsMitReflink) {
    if (!programm("/sbin/mkfs.xfs") && !programm("/usr/sbin/mkfs.xfs")) GTEST_SKIP() << "mkfs.xfs fehlt (xfsprogs)";
    if (auto grund = eigener_namensraum()) GTEST_SKIP() << *grund;
    lktest::TestOrdner t;
    const fs::path bild = t / "xfs.img";
    const fs::path punkt = t.ordner("xfs");
    ASSERT_EQ(sh("truncate -s 320M " + bild.string()), 0);
    ASSERT_EQ(sh("mkfs.xfs -q -m reflink=1 " + bild.string()), 0);
    if (sh("mount -o loop " + bild.string() + " " + punkt.string()) != 0) GTEST_SKIP() << "kein Loop-Gerät zum Einhängen";
    // A clone shares the blocks: the copy of 64 MiB takes no new room.
    const auto q = punkt / "gross";
    ASSERT_EQ(sh("head -c 67108864 /dev/urandom > " + q.string()), 0);
    sync();
    struct ::statvfs vorher {};
    ::statvfs(punkt.c_str(), &vorher);
    Skript s;
    EXPECT_EQ(kopieren(s, q, punkt / "klon"), (Ergebnis{false, 0}));
    struct ::statvfs nachher {};
    ::statvfs(punkt.c_str(), &nachher);
    const double belegt_mb = static_cast<double>(vorher.f_bfree - nachher.f_bfree) * vorher.f_frsize / 1048576.0;
    EXPECT_LT(belegt_mb, 8.0);
    EXPECT_EQ(sh("cmp " + q.string() + " " + (punkt / "klon").string()), 0);
    faelle_auf({punkt, "xfs"}, t.ordner("daheim"));
    sh("umount -l " + punkt.string());
}

TEST(Einhaengen, NtfsOhneExklusivesUmbenennen) {
    if (!programm("/usr/bin/lowntfs-3g") && !programm("/bin/lowntfs-3g")) GTEST_SKIP() << "lowntfs-3g fehlt (ntfs-3g)";
    if (!programm("/sbin/mkntfs") && !programm("/usr/sbin/mkntfs")) GTEST_SKIP() << "mkntfs fehlt (ntfs-3g)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse fehlt";
    if (auto grund = eigener_namensraum()) GTEST_SKIP() << *grund;
    lktest::TestOrdner t;
    const fs::path bild = t / "ntfs.img";
    const fs::path punkt = t.ordner("ntfs");
    ASSERT_EQ(sh("truncate -s 64M " + bild.string()), 0);
    ASSERT_EQ(sh("mkntfs -q -F -f " + bild.string()), 0);
    if (sh("lowntfs-3g " + bild.string() + " " + punkt.string()) != 0) GTEST_SKIP() << "lowntfs-3g hängt nicht ein";
    // The exclusive rename is refused there (EINVAL); files take the link way and still never replace.
    std::ofstream(punkt / "a") << "1";
    std::ofstream(punkt / "b") << "2";
    auto r = sys::umbenennen_ohne_ueberschreiben((punkt / "a").string(), (punkt / "b").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().art, lk_vfs::IoArt::AlreadyExists);
    EXPECT_EQ(lktest::lesen(punkt / "b"), "2");
    faelle_auf({punkt, "ntfs"}, t.ordner("daheim"));
    sh("umount -l " + punkt.string());
}

// A folder moved to another file system is emptied entry by entry at its source; each folder keeps the
// modification time it had before the move, at every depth.
TEST(Einhaengen, VerschobeneOrdnerBehaltenIhreZeit) {
    if (auto grund = eigener_namensraum()) GTEST_SKIP() << *grund;
    lktest::TestOrdner t;
    const fs::path anderes = t.ordner("anderes");
    ASSERT_EQ(::mount("tmpfs", anderes.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    t.datei("d/a", "a");
    t.datei("d/sub/b", "b");
    t.datei("d/sub/tief/c", "c");
    const std::vector<std::pair<std::string, time_t>> zeiten = {
        {"d/sub/tief", 1'000'000'000}, {"d/sub", 1'100'000'000}, {"d", 1'200'000'000}};
    for (const auto& [pfad, zeit] : zeiten) {
        const struct ::timespec ts[2] = {{zeit, 0}, {zeit, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (t / pfad).c_str(), ts, 0), 0);
    }
    Skript s;
    const Auftrag a{Auftrag::Verschieben{{{(t / "d").string(), (anderes / "d").string()}}}};
    EXPECT_EQ(ausfuehren(a, s, Abbruch::neu()), (Ergebnis{false, 0}));
    EXPECT_FALSE(fs::exists(t / "d"));
    EXPECT_EQ(lktest::lesen(anderes / "d/sub/tief/c"), "c");
    for (const auto& [pfad, zeit] : zeiten) {
        struct ::stat st {};
        ASSERT_EQ(::lstat((anderes / pfad).c_str(), &st), 0) << pfad;
        EXPECT_EQ(st.st_mtim.tv_sec, zeit) << pfad;
    }
    EXPECT_TRUE(reste(anderes).empty());
    ::umount2(anderes.c_str(), MNT_DETACH);
}
