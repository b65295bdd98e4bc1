/*
 * Checks which symbol name an entry gets and that such a name leads to an image. The name depends
 * on the kind of entry, its name or extension, its parent folder and the home folder, which is
 * passed in so that the table does not depend on the machine. The images are checked for being
 * there and, for the star, by counting their opaque pixels.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "lk-app/seiten/symbole.h"

namespace {

lk_vfs::Eintrag e(std::string name, bool ordner) {
    lk_vfs::Eintrag x;
    x.name = std::move(name);
    x.art = ordner ? lk_vfs::EintragArt::Ordner : lk_vfs::EintragArt::Datei;
    return x;
}

TEST(Symbole, NamenNachArtNameUndEndung) {
    const std::optional<std::string> heim = std::string("/home/ute");
    struct Fall {
        std::string ordner, name;
        bool ist_ordner;
        std::optional<std::string> heim;
        std::string_view symbol;
    };
    // The last extension decides, whatever its case: "archive.tar.gz" goes by "gz". A trailing or
    // a leading dot leaves "doc". "Downloads" and "Music" count directly below the home folder and
    // in exact spelling, while "Applications" counts below "/x" too. Without a known home folder
    // even "/home/ute" is a plain folder.
    const Fall faelle[] = {
        {"/x", "Photo.JPG", false, heim, "photo"},
        {"/x", "archive.tar.gz", false, heim, "archivebox"},
        {"/x", "notes", false, heim, "doc"},
        {"/x", "Makefile.", false, heim, "doc"},
        {"/x", ".bashrc", false, heim, "doc"},
        {"/x", "main.cpp", false, heim, "chevron.left.forwardslash.chevron.right"},
        {"/x", "liste.hpp", false, heim, "doc"},
        {"/home/ute", "Downloads", true, heim, "arrow.down.circle"},
        {"/home/ute/", "Music", true, heim, "music.note.list"},
        {"/x", "Downloads", true, heim, "folder"},
        {"/home/ute", "downloads", true, heim, "folder"},
        {"/x", "Applications", true, heim, "square.grid.2x2"},
        {"/home", "ute", true, heim, "house"},
        {"/home", "ute", true, std::nullopt, "folder"},
        {"/home/ute", "Downloads", true, std::nullopt, "folder"},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(symbole::name_fuer(f.ordner, e(f.name, f.ist_ordner), f.heim), f.symbol) << f.ordner << " " << f.name;
}

TEST(Symbole, BilderKommenAuchOhneThema) {
    // Every chosen symbol yields an image: the theme's or our own.
    for (std::string_view n : {"folder", "doc", "photo", "archivebox", "house", "internaldrive", "star", "server.rack"})
        EXPECT_FALSE(symbole::sf(n).isNull()) << n;
    // An unknown name gives a null icon, so a caller can tell that there is no image.
    EXPECT_TRUE(symbole::sf("gibt.es.nicht").isNull());
    EXPECT_FALSE(symbole::fuer_eintrag(true, "/x", e("a.txt", false)).isNull());
    EXPECT_FALSE(symbole::fuer_eintrag(false, "/x", e("a.txt", false)).isNull());
    EXPECT_FALSE(symbole::fuer_eintrag(false, "/x", e("ordner", true)).isNull());
}

// The star of a favourite is filled, the other one hollow, also where no theme has either: with one image for
// both, a page could not tell whether its folder is a favourite.
TEST(Symbole, SternGefuelltOderHohl) {
    // Counts the pixels that are more than half opaque. The loops use the size of the image
    // itself, because an icon may return another size than the one asked for.
    auto gedeckt = [](const QIcon& i) {
        const QImage b = i.pixmap(32, 32).toImage();
        int n = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) n += qAlpha(b.pixel(x, y)) > 128;
        return n;
    };
    const int hohl = gedeckt(symbole::sf("star"));
    // Were the hollow star empty, nearly anything would pass the comparison below.
    ASSERT_GT(hohl, 0);
    // Half as many pixels again are required, in whole numbers: with 101 hollow pixels the limit
    // is 151, so the filled star needs 152.
    EXPECT_GT(gedeckt(symbole::sf("star.fill")), hohl * 3 / 2);
    EXPECT_GT(gedeckt(symbole::getoent("star.fill", QColor(0xff, 0xcc, 0x00))), hohl * 3 / 2);
}

}  // namespace
