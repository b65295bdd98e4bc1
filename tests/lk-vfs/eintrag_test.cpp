/*
 * Checks how local folder listings and single-path lookups turn file system data into Eintrag
 * values, and how errno values become error kinds and texts. The listing tests build a temporary
 * folder, stamp entries with fixed times, list it and compare the fields with a separate statx
 * call or with the values they set. Entries are looked up by their raw name, and each pointer
 * points into the listing it came from. The mount point checks rely on the running Linux system:
 * /proc must be a mount of its own, and /etc must lie on the root device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "gemeinsam/testordner.h"
#include "lk-vfs/lib.h"

using lk_vfs::Eintrag;
using lk_vfs::EintragArt;

namespace {

// The result points into the given vector, so it is valid only while that listing lives unchanged.
// A missing name gives null, which is why the tests assert the pointer before they read through
// it.
const Eintrag* finden(const std::vector<Eintrag>& liste, std::string_view name) {
    auto it = std::find_if(liste.begin(), liste.end(), [&](const Eintrag& e) { return e.name == name; });
    return it == liste.end() ? nullptr : &*it;
}

// With folgen false a link is described itself, with true its target. A failed call is recorded
// but does not stop the test, and the caller then gets the zeroed struct.
struct statx status(const std::string& pfad, bool folgen) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, pfad.c_str(), folgen ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                      &sx),
              0)
        << pfad;
    return sx;
}

// A fixed, odd time so that the entry can only have it from the right inode.
void zeit_setzen(const std::string& pfad, std::int64_t sekunden, bool link_selbst) {
    // The first element is the access time, the second the modification time. They differ in
    // seconds and nanoseconds so that mixed-up fields show: 1'600'000'000 gives an access time of
    // 1'600'000'000 s + 123 ns and a modification time of 1'600'000'001 s + 456'789 ns.
    struct timespec t[2] = {{sekunden, 123}, {sekunden + 1, 456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pfad.c_str(), t, link_selbst ? AT_SYMLINK_NOFOLLOW : 0), 0) << pfad;
}

}  // namespace

// One listing covers a plain file, a folder, a hidden file, three kinds of link and a name with an
// invalid byte. The times are set before listing, so each expected time can be traced to one
// inode.
TEST(Auflisten, DateiOrdnerUndLinks) {
    lktest::TestOrdner t;
    const std::string datei = t.datei("datei.txt", "12345").string();
    const std::string ordner = t.ordner("unter").string();
    t.datei(".versteckt");
    zeit_setzen(datei, 1'600'000'000, false);
    zeit_setzen(ordner, 1'500'000'000, false);
    ASSERT_EQ(::symlink("datei.txt", (t / "zur_datei").c_str()), 0);
    ASSERT_EQ(::symlink(ordner.c_str(), (t / "zum_ordner").c_str()), 0);
    ASSERT_EQ(::symlink("fehlt/nirgends", (t / "kaputt").c_str()), 0);
    // The link itself has to be stamped here: following it would fail, because its target does not
    // exist.
    zeit_setzen((t / "kaputt").string(), 1'400'000'000, true);
    // The byte 0xFF can occur nowhere in valid UTF-8, yet Linux accepts it in a file name.
    const std::string roh = std::string("roh\xFF") + ".bin";
    t.datei(roh);

    auto liste = lk_vfs::Lokal::auflisten(t.pfad().string());
    ASSERT_TRUE(liste.has_value()) << liste.error().anzeige();
    // Three files, one folder and three links make seven; the broken link counts too, and "." and
    // ".." do not.
    EXPECT_EQ(liste->size(), 7u);
    EXPECT_FALSE(finden(*liste, ".") || finden(*liste, ".."));

    const Eintrag* d = finden(*liste, "datei.txt");
    ASSERT_TRUE(d);
    const auto dsx = status(datei, false);
    EXPECT_EQ(d->art, EintragArt::Datei);
    EXPECT_FALSE(d->ist_link || d->versteckt || d->einhaengepunkt);
    EXPECT_EQ(d->groesse, 5u);
    EXPECT_EQ(d->modus, dsx.stx_mode);
    EXPECT_EQ(d->inode, dsx.stx_ino);
    EXPECT_EQ(d->besitzer, ::getuid());
    EXPECT_EQ(d->gruppe, ::getgid());
    EXPECT_EQ(d->hardlinks, 1u);
    // statx counts blocks in units of 512 bytes, whatever block size the file system uses. The
    // space taken can therefore differ from the 5 bytes of content.
    EXPECT_EQ(d->belegt, dsx.stx_blocks * 512);
    EXPECT_EQ(d->flags, 0u);
    // This is the second time set by zeit_setzen, hence the extra second.
    EXPECT_EQ(d->geaendert, (lk_vfs::Zeitpunkt{1'600'000'001, 456'789}));
    EXPECT_EQ(d->geoeffnet, (lk_vfs::Zeitpunkt{1'600'000'000, 123}));
    ASSERT_TRUE(d->status_geaendert.has_value());
    // The change time cannot be set through utimensat, so the expected value is read back from the
    // inode.
    EXPECT_EQ(d->status_geaendert->sekunden, dsx.stx_ctime.tv_sec);
    // Birth time where the file system gives one, absent otherwise.
    if (dsx.stx_mask & STATX_BTIME) {
        ASSERT_TRUE(d->erstellt.has_value());
        EXPECT_EQ(d->erstellt->sekunden, dsx.stx_btime.tv_sec);
        EXPECT_EQ(d->erstellt->nanos, dsx.stx_btime.tv_nsec);
    } else {
        EXPECT_FALSE(d->erstellt.has_value());
    }
    EXPECT_FALSE(d->linkziel.has_value());
    EXPECT_FALSE(d->gepackt.has_value());

    const Eintrag* o = finden(*liste, "unter");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->art, EintragArt::Ordner);
    // statx may report a size for the directory itself; the entry gives 0 instead.
    EXPECT_EQ(o->groesse, 0u);
    EXPECT_FALSE(o->ist_link || o->einhaengepunkt);

    const Eintrag* v = finden(*liste, ".versteckt");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->versteckt);

    // A link to a file: the target's kind, size and data; its own stored target.
    const Eintrag* ld = finden(*liste, "zur_datei");
    ASSERT_TRUE(ld);
    EXPECT_EQ(ld->art, EintragArt::Datei);
    EXPECT_TRUE(ld->ist_link);
    EXPECT_EQ(ld->groesse, 5u);
    // The same inode as datei.txt proves that the link was followed for the data, while ist_link
    // and linkziel still describe the link.
    EXPECT_EQ(ld->inode, dsx.stx_ino);
    EXPECT_TRUE(S_ISREG(ld->modus));
    EXPECT_EQ(ld->linkziel, "datei.txt");
    // The link was created after the file was stamped and was never stamped itself, so the old
    // time can only come from the target.
    EXPECT_EQ(ld->geaendert, d->geaendert);

    // A link to a folder: Ordner, size 0, never a mount point.
    const Eintrag* lo = finden(*liste, "zum_ordner");
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->art, EintragArt::Ordner);
    EXPECT_TRUE(lo->ist_link);
    EXPECT_EQ(lo->groesse, 0u);
    EXPECT_FALSE(lo->einhaengepunkt);
    // The target is kept as stored: absolute here, relative for "zur_datei".
    EXPECT_EQ(lo->linkziel, ordner);
    EXPECT_EQ(lo->geaendert, (lk_vfs::Zeitpunkt{1'500'000'001, 456'789}));

    // A broken link: Sonstiges with the link's own data.
    const Eintrag* k = finden(*liste, "kaputt");
    ASSERT_TRUE(k);
    const auto ksx = status((t / "kaputt").string(), false);
    EXPECT_EQ(k->art, EintragArt::Sonstiges);
    EXPECT_TRUE(k->ist_link);
    // The link's own size would be 14, the length of "fehlt/nirgends", but the entry reports 0.
    EXPECT_EQ(k->groesse, 0u);
    EXPECT_EQ(k->linkziel, "fehlt/nirgends");
    EXPECT_TRUE(S_ISLNK(k->modus));
    EXPECT_EQ(k->inode, ksx.stx_ino);
    EXPECT_EQ(k->geaendert, (lk_vfs::Zeitpunkt{1'400'000'001, 456'789}));

    // A name that is not UTF-8 stays as it is; only its display text is repaired.
    const Eintrag* r = finden(*liste, roh);
    ASSERT_TRUE(r);
    // The invalid byte is shown as U+FFFD, which takes the three bytes EF BF BD. The lookup above
    // used the raw name, so the stored name was left alone.
    EXPECT_EQ(r->anzeigename(), "roh\xEF\xBF\xBD.bin");
}

TEST(Auflisten, EinhaengepunktNurFuerOrdnerAufAnderemGeraet) {
    // Listing the root gives both cases at once: a folder on another device than its parent, and
    // one on the same device.
    auto wurzel = lk_vfs::Lokal::auflisten("/");
    ASSERT_TRUE(wurzel.has_value()) << wurzel.error().anzeige();
    const Eintrag* proc = finden(*wurzel, "proc");
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->art, EintragArt::Ordner);
    EXPECT_TRUE(proc->einhaengepunkt);
    const Eintrag* etc = finden(*wurzel, "etc");
    ASSERT_TRUE(etc);
    EXPECT_FALSE(etc->einhaengepunkt);

    // The same folder reached through a link is not a mount point.
    lktest::TestOrdner t;
    ASSERT_EQ(::symlink("/proc", (t / "proc_link").c_str()), 0);
    auto liste = lk_vfs::Lokal::auflisten(t.pfad().string());
    ASSERT_TRUE(liste.has_value());
    const Eintrag* l = finden(*liste, "proc_link");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->art, EintragArt::Ordner);
    EXPECT_FALSE(l->einhaengepunkt);

    // lokaler_eintrag compares with the device it is given.
    auto sx = status("/", true);
    // statx gives the device as two numbers, while lokaler_eintrag takes one combined value. The
    // root's device stands for the parent folder, so /proc differs from it; with its own device,
    // below, the same path is no mount point.
    const std::uint64_t geraet = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    EXPECT_TRUE(lk_vfs::lokaler_eintrag("/proc", "proc", geraet).einhaengepunkt);
    auto psx = status("/proc", true);
    EXPECT_FALSE(lk_vfs::lokaler_eintrag("/proc", "proc", ::makedev(psx.stx_dev_major, psx.stx_dev_minor))
                     .einhaengepunkt);
}

TEST(LokalerEintrag, VerschwundenerEintragIstSonstiges) {
    lktest::TestOrdner t;
    // lokaler_eintrag returns a plain Eintrag, so a path that is gone is not reported as an error.
    // The caller gets the name with zero numbers, no times and no link target.
    Eintrag e = lk_vfs::lokaler_eintrag((t / "weg").string(), "weg", 0);
    EXPECT_EQ(e.name, "weg");
    EXPECT_EQ(e.art, EintragArt::Sonstiges);
    EXPECT_FALSE(e.ist_link || e.versteckt || e.einhaengepunkt);
    EXPECT_EQ(e.modus, 0u);
    EXPECT_EQ(e.inode, 0u);
    EXPECT_FALSE(e.geaendert || e.erstellt || e.geoeffnet || e.status_geaendert || e.linkziel);
}

TEST(EintragFuer, WurzelFehlenUndVersteckt) {
    auto wurzel = lk_vfs::eintrag_fuer("/", "/");
    ASSERT_TRUE(wurzel.has_value());
    EXPECT_EQ(wurzel->art, EintragArt::Ordner);
    // The root is its own parent, so comparing the two devices alone could not make it a mount
    // point.
    EXPECT_TRUE(wurzel->einhaengepunkt);
    EXPECT_FALSE(wurzel->versteckt);

    lktest::TestOrdner t;
    // Here a missing path gives no value at all, unlike lokaler_eintrag, which returns an entry of
    // kind Sonstiges.
    EXPECT_FALSE(lk_vfs::eintrag_fuer((t / "fehlt").string(), "fehlt").has_value());

    // A broken link exists on its own and is found.
    ASSERT_EQ(::symlink("nichts", (t / "kaputt").c_str()), 0);
    auto k = lk_vfs::eintrag_fuer((t / "kaputt").string(), "kaputt");
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->art, EintragArt::Sonstiges);
    EXPECT_TRUE(k->ist_link);

    // Hidden follows the path, not the name given.
    t.datei(".geheim", "x");
    auto g = lk_vfs::eintrag_fuer((t / ".geheim").string(), "Anzeige");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->name, "Anzeige");
    EXPECT_TRUE(g->versteckt);
    EXPECT_EQ(g->groesse, 1u);
    t.datei("offen");
    // The reverse case: the given name starts with a dot but the path's last part does not, so the
    // entry is not hidden.
    auto o = lk_vfs::eintrag_fuer((t / "offen").string(), ".punkt");
    ASSERT_TRUE(o.has_value());
    EXPECT_FALSE(o->versteckt);

    // A folder on the same device as its parent is no mount point, also with a trailing slash.
    t.ordner("u");
    auto u = lk_vfs::eintrag_fuer((t / "u").string() + "/", "u");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->art, EintragArt::Ordner);
    EXPECT_FALSE(u->einhaengepunkt);
    EXPECT_TRUE(lk_vfs::eintrag_fuer("/proc", "proc")->einhaengepunkt);
}

// A folder error carries the path as well as the cause. "Not found" and "no permission" get German
// wording, while the ENOTDIR case keeps the system's text and number.
TEST(VfsFehler, Texte) {
    lktest::TestOrdner t;
    const std::string fehlt = (t / "fehlt").string();
    auto a = lk_vfs::Lokal::auflisten(fehlt);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().pfad, fehlt);
    EXPECT_EQ(a.error().fehler.art, lk_vfs::IoArt::NotFound);
    EXPECT_EQ(a.error().fehler.code, ENOENT);
    EXPECT_EQ(a.error().anzeige(), fehlt + ": nicht gefunden");

    const std::string datei = t.datei("datei").string();
    auto b = lk_vfs::Lokal::auflisten(datei);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().fehler.code, ENOTDIR);
    EXPECT_EQ(b.error().anzeige(), datei + ": Not a directory (os error 20)");

    // The permission text; root reads every folder, so the error is made directly.
    lk_vfs::VfsFehler c{"/geschützt", lk_vfs::IoFehler::aus_errno(EACCES)};
    EXPECT_EQ(c.anzeige(), "/geschützt: keine Berechtigung");
    // EPERM and EACCES are different codes but share the kind PermissionDenied, and both show the
    // same wording.
    EXPECT_EQ(lk_vfs::VfsFehler({"/x", lk_vfs::IoFehler::aus_errno(EPERM)}).anzeige(), "/x: keine Berechtigung");
    // A path that is not UTF-8 is shown repaired.
    EXPECT_EQ(lk_vfs::VfsFehler({"/a\xFF", lk_vfs::IoFehler::aus_errno(ENOENT)}).anzeige(),
              "/a\xEF\xBF\xBD: nicht gefunden");
}

// IoFehler alone keeps the system's message, so ENOENT reads "No such file or directory (os error
// 2)" here but "nicht gefunden" inside a VfsFehler. The numbers are those of Linux, and the texts
// are in English as in the C locale.
TEST(IoFehler, ArtUndText) {
    struct Fall {
        int err;
        lk_vfs::IoArt art;
        const char* text;
    };
    const Fall faelle[] = {
        {ENOENT, lk_vfs::IoArt::NotFound, "No such file or directory (os error 2)"},
        {EACCES, lk_vfs::IoArt::PermissionDenied, "Permission denied (os error 13)"},
        {EPERM, lk_vfs::IoArt::PermissionDenied, "Operation not permitted (os error 1)"},
        {EEXIST, lk_vfs::IoArt::AlreadyExists, "File exists (os error 17)"},
        {ECONNREFUSED, lk_vfs::IoArt::ConnectionRefused, "Connection refused (os error 111)"},
        {EINVAL, lk_vfs::IoArt::InvalidInput, "Invalid argument (os error 22)"},
        {EINTR, lk_vfs::IoArt::Interrupted, "Interrupted system call (os error 4)"},
        {ETIMEDOUT, lk_vfs::IoArt::TimedOut, "Connection timed out (os error 110)"},
        {ENOSPC, lk_vfs::IoArt::Other, "No space left on device (os error 28)"},
    };
    for (const auto& f : faelle) {
        auto e = lk_vfs::IoFehler::aus_errno(f.err);
        EXPECT_EQ(e.art, f.art) << f.err;
        // The code survives even where the kind is only Other, as with ENOSPC, so a caller can
        // still tell such errors apart.
        EXPECT_EQ(e.code, f.err);
        EXPECT_EQ(e.anzeige(), f.text);
    }
    // An error made without an errno has code 0, and its text is shown without an "(os error …)"
    // suffix.
    auto eigen = lk_vfs::IoFehler::eigen(lk_vfs::IoArt::InvalidData, "kaputt");
    EXPECT_EQ(eigen.code, 0);
    EXPECT_EQ(eigen.anzeige(), "kaputt");
}
