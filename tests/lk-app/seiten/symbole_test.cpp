#include <gtest/gtest.h>

#include <QIcon>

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
    EXPECT_TRUE(symbole::sf("gibt.es.nicht").isNull());
    EXPECT_FALSE(symbole::fuer_eintrag(true, "/x", e("a.txt", false)).isNull());
    EXPECT_FALSE(symbole::fuer_eintrag(false, "/x", e("a.txt", false)).isNull());
    EXPECT_FALSE(symbole::fuer_eintrag(false, "/x", e("ordner", true)).isNull());
}

}  // namespace
