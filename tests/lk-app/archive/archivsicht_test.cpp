/*
 * Checks how `archivsicht` names and converts things: the path of an extracted copy, the header
 * line, an archive entry turned into a file entry, and a path split into archive and inner path.
 * The server test relies on what the process remembers about entered archives, so its steps must
 * keep their order.
 */
#include <gtest/gtest.h>

#include "gemeinsam/testordner.h"
#include "lk-app/archive/archivsicht.h"

TEST(Archivsicht, KopiePfadStabilUndNormalisiert) {
    const auto a = archivsicht::kopie_pfad("/home/x/a.zip", "d/e.txt");
    EXPECT_EQ(a, archivsicht::kopie_pfad("/home//x/./a.zip", "d/e.txt"));
    EXPECT_NE(a, archivsicht::kopie_pfad("/home/x/b.zip", "d/e.txt"));
    EXPECT_TRUE(a.ends_with("/d/e.txt"));
    // Two steps up from `e.txt` pass `d` and reach the folder of 16 hex digits, which keeps the
    // same inner path of different archives apart.
    const auto ordner = std::filesystem::path(a).parent_path().parent_path().filename().string();
    EXPECT_EQ(ordner.size(), 16u);
    EXPECT_EQ(ordner.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(archivsicht::ist_kopie(a));
    const auto wurzel = std::filesystem::path(a).parent_path().parent_path().parent_path().parent_path();
    EXPECT_FALSE(archivsicht::ist_kopie((wurzel.parent_path() / "larkspan-archiv-nicht").string()));
    EXPECT_FALSE(archivsicht::ist_kopie(wurzel.string()));
}

TEST(Archivsicht, KopfUndEintrag) {
    EXPECT_EQ(archivsicht::kopf("/Users/x/a.zip", "dir/sub"), "/Users/x/a.zip ▸ dir ▸ sub");
    EXPECT_EQ(archivsicht::kopf("/Users/x/a.zip", ""), "/Users/x/a.zip");

    lk_ops::archiv::ArchivEintrag l;
    l.pfad = "d/.l";
    l.verweis = "ziel";
    l.modus = 0777;
    auto e = archivsicht::eintrag(l);
    EXPECT_EQ(e.name, ".l");
    EXPECT_TRUE(e.versteckt);
    EXPECT_TRUE(e.ist_link);
    // The link's type bits join its permissions: 0120000 | 0777 = 0120777.
    EXPECT_EQ(e.modus, 0120777u);
    lk_ops::archiv::ArchivEintrag o;
    o.pfad = "d";
    o.ordner = true;
    o.modus = 0755;
    o.groesse = 9;
    e = archivsicht::eintrag(o);
    EXPECT_EQ(e.modus, 040755u);
    // The 9 bytes given for the folder are dropped.
    EXPECT_EQ(e.groesse, 0u);
    EXPECT_TRUE(e.ist_ordner());
    lk_ops::archiv::ArchivEintrag f;
    f.pfad = "f";
    f.groesse = 3;
    f.gepackt = 2;
    e = archivsicht::eintrag(f);
    EXPECT_EQ(e.modus, 0u);
    EXPECT_EQ(e.gepackt, 2u);
}

TEST(Archivsicht, ServerArchivNurNachBetreten) {
    EXPECT_FALSE(archivsicht::zerlegen("/sftp:web/srv/a.zip/x"));
    EXPECT_EQ(archivsicht::ort("/sftp:web/srv/a.zip").error(), "Archiv auf dem Server unbekannt; neu betreten");
    // Before this call the path cannot be split; afterwards it can, and `ort` fails only on the
    // missing connection.
    archivsicht::server_archiv_merken("/sftp:web/srv/a.zip", 10, std::nullopt);
    auto z = archivsicht::zerlegen("/sftp:web/srv/a.zip/d/x");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->first, "/sftp:web/srv/a.zip");
    EXPECT_EQ(z->second, "d/x");
    EXPECT_EQ(archivsicht::ort("/sftp:web/srv/a.zip").error(), "web: nicht mehr verbunden; Strg+R verbindet neu");
}
