/*
 * Checks how a kernel mount table becomes a list of drives for the user and a description of the
 * drive behind a path. Text goes through einhaengungen_aus() into rows; liste_aus() filters, names
 * and sorts them, while info_aus() finds the row a path belongs to and beschreibung() words the
 * result. Most tests feed fixed table text, so their results do not depend on what is mounted;
 * only the info() calls look at the real system. The last tests cover plain lists of drives:
 * finding one by path and putting them in the saved order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "gemeinsam/testordner.h"
#include "lk-app/orte/laufwerke.h"

namespace fs = std::filesystem;
using namespace laufwerke;

namespace {

// A mount table as the kernel writes it: blanks in names as \040, optional fields before "-".
constexpr std::string_view TABELLE =
    "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "22 21 0:5 / /proc rw,nosuid - proc proc rw\n"
    "23 21 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "24 21 8:17 / /media/anna/Mein\\040Stick rw,nosuid master:3 - vfat /dev/sdb1 rw\n"
    "25 21 0:40 / /mnt/nas ro,relatime - cifs //anna@nas.heim:445/Fotos rw,vers=3.1.1\n"
    "26 21 0:41 / /mnt/export rw - nfs4 server:/export rw\n"
    "27 21 0:42 / /home/anna/Wolke-anna@web.de rw - fuse.rclone Wolke: rw\n"
    "28 21 0:43 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "29 21 8:2 /var/lib/docker/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
    "kaputt\n"
    "30 21 0:44 / /mnt/ohne_strich rw ext4 /dev/sdc1 rw\n"
    "31 21 8:33 / /mnt/Alpha rw - ext4 /dev/sdc1 rw\n"
    "32 21 8:34 / /mnt/beta rw - ext4 /dev/sdc2 rw\n"
    "33 21 8:35 / /mnt/\\303\\204rger rw - ext4 /dev/sdc3 rw\n";

// Stands in for the function that sorts a local drive into a kind. Its answer is fixed, so
// Art::Extern in a result shows that the callback was asked, and another kind shows that the mount
// itself settled it.
Art immer_extern(const Einhaengung&) { return Art::Extern; }

TEST(Laufwerke, TabelleLesen) {
    const auto t = einhaengungen_aus(TABELLE);
    // The broken line and the one without "-" are left out.
    ASSERT_EQ(t.size(), 12u);
    // Index 3 is the fourth row of the table; the \040 in its mount point has become a blank.
    EXPECT_EQ(t[3].punkt, "/media/anna/Mein Stick");
    EXPECT_EQ(t[4].typ, "cifs");
    EXPECT_EQ(t[4].quelle, "//anna@nas.heim:445/Fotos");
    // Row 4 has "ro" in its mount options but "rw" in the options after the "-", so the mount's
    // own field is enough to make it read-only.
    EXPECT_TRUE(t[4].nur_lesen);
    EXPECT_FALSE(t[0].nur_lesen);
    // A root other than "/" marks a bind mount; liste_aus() needs this field to leave /etc/hosts
    // out.
    EXPECT_EQ(t[8].wurzel, "/var/lib/docker/hosts");
    // The kernel escapes single bytes, so \303\204 has to come together again as the two UTF-8
    // bytes of Ä.
    EXPECT_EQ(t[11].punkt, "/mnt/Ärger");
    // An escape needs three octal digits: \134 is a backslash and \011 a tab, while the short \12
    // at the end stays as it is.
    EXPECT_EQ(entschluesseln("a\\134b\\011c\\12"), "a\\b\tc\\12");
}

TEST(Laufwerke, ListeOhneSystemordnerWurzelZuerst) {
    // Without a gvfs folder in the second argument, only rows of the table can become drives.
    const auto l = liste_aus(einhaengungen_aus(TABELLE), std::nullopt);
    std::vector<std::string> pfade;
    for (const auto& w : l) pfade.push_back(w.pfad);
    // "/" first, then by lower-cased UTF-8 bytes (Ä after the ASCII letters); no /proc, /boot/efi, bind mounts,
    // gvfs's own mount or rclone (a cloud storage).
    const std::vector<std::string> erwartet = {"/", "/mnt/Alpha", "/mnt/beta", "/mnt/export", "/media/anna/Mein Stick",
                                               "/mnt/nas", "/mnt/Ärger"};
    // The order goes by the shown name and not by the path: "Mein Stick" under /media stands
    // between "export" and "nas" under /mnt.
    EXPECT_EQ(pfade, erwartet);
    EXPECT_EQ(l[4].name, "Mein Stick");
}

TEST(Laufwerke, GleicheNamenBehaltenIhreReihenfolge) {
    // "Daten" and "daten" are equal once lower-cased, so the order of the table has to survive the
    // sort.
    const auto l = liste_aus(einhaengungen_aus("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                "2 1 8:2 / /mnt/a/Daten rw - ext4 /dev/sda2 rw\n"
                                                "3 1 8:3 / /mnt/b/daten rw - ext4 /dev/sda3 rw\n"),
                             std::nullopt);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1].pfad, "/mnt/a/Daten");
    EXPECT_EQ(l[2].pfad, "/mnt/b/daten");
}

TEST(Laufwerke, GvfsOrdnerSindLaufwerke) {
    lktest::TestOrdner t;
    const fs::path gvfs = t.ordner("gvfs");
    // gvfs makes one folder per connection and puts the connection's data into its name; %20 is a
    // blank within a field.
    t.ordner("gvfs/smb-share:server=nas,share=fotos%20alt,user=anna");
    t.ordner("gvfs/sftp:host=web.example");
    // The path goes into the table without escapes, so it must hold no blank or backslash, or the
    // fields of this row would shift.
    const std::string tab = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "2 1 0:50 / " + gvfs.string() + " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    const auto l = liste_aus(einhaengungen_aus(tab), gvfs.string());
    // The three are "/" and the two connections; the gvfs mount that holds them is no drive of its
    // own.
    ASSERT_EQ(l.size(), 3u);
    // A share is named after share and server, the sftp folder after its host alone.
    EXPECT_EQ(l[1].name, "fotos alt auf nas");
    EXPECT_EQ(l[2].name, "web.example");
    // Without gvfs mounted there, its folder is not looked at.
    EXPECT_EQ(liste_aus(einhaengungen_aus("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"), gvfs.string()).size(), 1u);

    // The path lies below the connection's folder, and the mount table knows only the gvfs folder
    // above it. The connection's folder still has to come out as the mount point, with the server
    // read from its name. The kind is Netz although the callback would say Extern.
    const auto i = info_aus(gvfs.string() + "/smb-share:server=nas,share=fotos%20alt,user=anna/2024",
                            einhaengungen_aus(tab), gvfs.string(), immer_extern);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->art, Art::Netz);
    EXPECT_EQ(i->quelle, "nas");
    EXPECT_EQ(i->einhaengepunkt, gvfs.string() + "/smb-share:server=nas,share=fotos%20alt,user=anna");
    EXPECT_EQ(kurzname(i->dateisystem), "SMB");
}

TEST(Laufwerke, GvfsNamen) {
    // Refused in turn: no colon, nothing after the colon, a field without "=", and an empty
    // scheme.
    EXPECT_FALSE(gvfs_zerlegen("ohne-doppelpunkt"));
    EXPECT_FALSE(gvfs_zerlegen("smb-share:"));
    EXPECT_FALSE(gvfs_zerlegen("smb-share:server"));
    EXPECT_FALSE(gvfs_zerlegen(":server=x"));
    // Fields are looked up by name, so the extra domain in front does not disturb the others. A
    // field that is not there gives nullopt and not an empty text.
    auto o = gvfs_zerlegen("smb-share:domain=HEIM,server=nas,share=daten,user=anna");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->schema, "smb-share");
    EXPECT_EQ(o->feld("share"), "daten");
    EXPECT_EQ(o->feld("port"), std::nullopt);
}

TEST(Laufwerke, Einordnen) {
    const auto t = einhaengungen_aus(TABELLE);
    // The deepest mount point above the path wins, here /mnt/nas over "/". The path itself is no
    // row of the table.
    auto i = info_aus("/mnt/nas/2024/Urlaub", t, std::nullopt, immer_extern);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->art, Art::Netz);
    EXPECT_EQ(i->einhaengepunkt, "/mnt/nas");
    EXPECT_EQ(i->quelle, "nas.heim");
    EXPECT_TRUE(i->nur_lesen);
    EXPECT_EQ(beschreibung(*i), "SMB-Freigabe auf nas.heim (cifs), eingebunden unter /mnt/nas, schreibgeschützt");

    i = info_aus("/mnt/export/x", t, std::nullopt, immer_extern);
    // NFS writes its source as "server:/export", so here the host ends at the colon.
    EXPECT_EQ(i->quelle, "server");
    EXPECT_EQ(beschreibung(*i), "NFS-Freigabe auf server (nfs4), eingebunden unter /mnt/export");

    // The root is never read-only and always internal.
    const auto ro = einhaengungen_aus("1 0 8:1 / / ro - ext4 /dev/sda1 ro\n");
    i = info_aus("/home/anna", ro, std::nullopt, lokale_art);
    EXPECT_EQ(i->art, Art::Intern);
    // The row says "ro" in both places, and the result is still false because the mount point is
    // "/".
    EXPECT_FALSE(i->nur_lesen);
    EXPECT_EQ(beschreibung(*i), "Internes Laufwerk (ext4), eingebunden unter /");

    // A sibling whose name begins with the mount point's name is not inside it.
    i = info_aus("/mnt/nasbackup", t, std::nullopt, immer_extern);
    EXPECT_EQ(i->einhaengepunkt, "/");

    i = info_aus("/home/anna/Wolke-anna@web.de/Dokumente/a.txt", t, std::nullopt, immer_extern);
    EXPECT_EQ(i->art, Art::Cloud);
    EXPECT_EQ(beschreibung(*i), "Cloud-Ablage Wolke  –  anna@web.de unter /home/anna/Wolke-anna@web.de");

    i = info_aus("/mnt/Alpha", t, std::nullopt, immer_extern);
    // A row backed by a local device is where the callback decides, so its Extern comes through.
    EXPECT_EQ(i->art, Art::Extern);
    EXPECT_EQ(kurzname(i->dateisystem), "EXT4");

    // The length 4 is needed, since a string built from the literal alone would end at the zero
    // byte. Such a path is refused.
    EXPECT_FALSE(info_aus(std::string("/a\0b", 4), t, std::nullopt, immer_extern));
    // info() asks the real system, where a path that does not exist gives no result.
    EXPECT_FALSE(info((lktest::prozess_ordner() / "gibt-es-nicht").string()));
    auto echt = info("/");
    ASSERT_TRUE(echt);
    EXPECT_EQ(echt->einhaengepunkt, "/");
    EXPECT_FALSE(echt->nur_lesen);
}

TEST(Laufwerke, QuelleAusEinhaengequelle) {
    // The host is what remains once scheme, domain with ";", user with "@", port and path are
    // gone. "//@/x" leaves an empty host, and a device path or a program name holds none, so these
    // give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> faelle = {
        {"//anna@nas:445/Fotos", "nas"},
        {"smb://DOM;anna@nas.heim:139/x", "nas.heim"},
        {"https://anna@dav.example.org/remote.php/webdav", "dav.example.org"},
        {"server:/export/home", "server"},
        {"anna@web.example:/srv", "web.example"},
        {"//@/x", std::nullopt},
        {"gvfsd-fuse", std::nullopt},
        {"/dev/sda1", std::nullopt},
    };
    for (const auto& [q, host] : faelle) EXPECT_EQ(quelle_aus(q), host) << q;
}

TEST(Laufwerke, NamenUndKurznamen) {
    EXPECT_EQ(ablage_name("/x/com~apple~CloudDocs"), "iCloud Drive");
    // The name splits at the first hyphen that has text on both sides: "a-b-c" becomes "a" and
    // "b-c", while a hyphen at the start or the end stays part of the name.
    EXPECT_EQ(ablage_name("/x/Ablage"), "Ablage");
    EXPECT_EQ(ablage_name("/x/-Ablage"), "-Ablage");
    EXPECT_EQ(ablage_name("/x/Ablage-"), "Ablage-");
    EXPECT_EQ(ablage_name("/x/a-b-c"), "a  –  b-c");
    // The root has no last part to take a name from, so the result is empty.
    EXPECT_EQ(ablage_name("/"), "");
    EXPECT_EQ(kurzname("nfs"), "NFS");
    EXPECT_EQ(kurzname("cifs"), "SMB");
    EXPECT_EQ(kurzname("smb3"), "SMB");
    EXPECT_EQ(kurzname("smbfs"), "SMB");
    EXPECT_EQ(kurzname("afpfs"), "AFP");
    EXPECT_EQ(kurzname("webdav"), "WebDAV");
    EXPECT_EQ(kurzname("davfs"), "WebDAV");
    // A type without a name of its own is put in capitals.
    EXPECT_EQ(kurzname("btrfs"), "BTRFS");
    // Without a source the words "auf ..." drop out of the description instead of leaving a gap.
    Info netz{"cifs", "/mnt/x", std::nullopt, false, Art::Netz};
    EXPECT_EQ(beschreibung(netz), "SMB-Freigabe (cifs), eingebunden unter /mnt/x");
    Info wechsel{"vfat", "/media/s", std::nullopt, true, Art::Wechsel};
    EXPECT_EQ(beschreibung(wechsel), "Wechseldatenträger (vfat), eingebunden unter /media/s, schreibgeschützt");
}

TEST(Laufwerke, ZuPfadTiefsterTreffer) {
    const std::vector<Laufwerk> l = {{"Rechner", "/"}, {"Daten", "/Volumes/Daten"}, {"Daten2", "/Volumes/Daten/"}};
    // The result points into the list that was passed in, so it is valid only as long as that list
    // lives unchanged. The trailing slash of the third entry does not make it deeper.
    EXPECT_EQ(zu_pfad("/Volumes/Daten/Projekte", l), &l[2]);  // equally deep: the last one
    // "/Volumes/Daten" is only the beginning of a longer name here, so the match falls back to
    // "/".
    EXPECT_EQ(zu_pfad("/Volumes/Datenbank/x", l), &l[0]);
    const std::vector<Laufwerk> ohne = {{"Daten", "/Volumes/Daten"}};
    // Without an entry for "/" a path may belong to no drive, and callers have to expect nullptr.
    EXPECT_EQ(zu_pfad("/Users/anna", ohne), nullptr);
}

TEST(Laufwerke, Reihenfolge) {
    const std::vector<Laufwerk> l = {{"Rechner", "/"}, {"A", "/mnt/a"}, {"B", "/mnt/b"}};
    auto namen = [](const std::vector<Laufwerk>& v) {
        std::string s;
        for (auto& w : v) s += w.name + ",";
        return s;
    };
    EXPECT_EQ(namen(nach_reihenfolge(l, {})), "Rechner,A,B,");
    // Saved paths come first in their saved order; "A", which was not saved, follows at the end.
    EXPECT_EQ(namen(nach_reihenfolge(l, {"/mnt/b", "/"})), "B,Rechner,A,");
    // A saved path with no drive is passed over here, while geordnet() below keeps it.
    EXPECT_EQ(namen(nach_reihenfolge(l, {"/mnt/b", "/mnt/fehlt", "/mnt/a"})), "B,A,Rechner,");
    // "/mnt/a/" and "/mnt//a" mean the same drive, which must appear once; the blank entry is
    // ignored.
    EXPECT_EQ(namen(nach_reihenfolge(l, {"/mnt/a/", "/mnt//a", "   ", "/mnt/b"})), "A,B,Rechner,");
    // The second value of each pair tells whether the drive is present. The result is B, the
    // placeholder "Archiv" with false, A, and then Rechner, which was not saved.
    const auto g = geordnet(l, {"/mnt/b", "/mnt/fehlt/Archiv", "/mnt/a"}, platzhalter_name);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[1].first.name, "Archiv");
    EXPECT_FALSE(g[1].second);
    EXPECT_TRUE(g[2].second);
    // The function passed in names the missing entries, so cloud folders can get their split name
    // where drives get the plain one.
    const auto c = geordnet({}, {"/x/Wolke-konto"}, [](const std::string& p) { return ablage_name(p); });
    EXPECT_EQ(c[0].first.name, "Wolke  –  konto");
}

}  // namespace
