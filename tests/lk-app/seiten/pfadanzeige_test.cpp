/*
 * Tests how paths are turned into text for display: tilde expansion, names, server paths, icons,
 * tab titles, header and share lines. The functions are called directly with literal paths. Some
 * results depend on HOME, so those tests set it through a scope object that puts the old value
 * back.
 */
#include <gtest/gtest.h>

#include <QVariant>

#include <cstdlib>

#include "lk-app/seiten/pfadanzeige.h"

using namespace pfadanzeige;

namespace {

// Sets HOME (or removes it) for one scope.
class Home {
public:
    explicit Home(const char* wert) {
        // Copied into a string before the change, since setenv may invalidate the pointer that
        // getenv returned.
        if (const char* alt = std::getenv("HOME")) alt_ = alt;
        if (wert) ::setenv("HOME", wert, 1);
        else ::unsetenv("HOME");
    }
    ~Home() {
        if (alt_) ::setenv("HOME", alt_->c_str(), 1);
        else ::unsetenv("HOME");
    }

private:
    // Empty means HOME was not set before; the destructor then removes it instead of setting an
    // empty value.
    std::optional<std::string> alt_;
};

}  // namespace

TEST(Pfadanzeige, TildeMitUndOhneHome) {
    {
        Home h("/Users/ab");
        EXPECT_EQ(tilde("~"), "/Users/ab");
        EXPECT_EQ(tilde("~/Documents"), "/Users/ab/Documents");
        EXPECT_EQ(tilde("~/"), "/Users/ab/");
        // Only the user's own tilde at the start is expanded; another user's "~bob" stays as
        // typed.
        EXPECT_EQ(tilde("~bob/x"), "~bob/x");
        EXPECT_EQ(tilde("a/~"), "a/~");
        EXPECT_EQ(tilde("/x"), "/x");
    }
    {
        Home h(nullptr);
        EXPECT_EQ(tilde("~"), "~");
        EXPECT_EQ(tilde("~/Documents"), "~/Documents");
    }
}

TEST(Pfadanzeige, NameVonUndServerAnzeige) {
    EXPECT_EQ(name_von("/Users/ab/notes.txt"), "notes.txt");
    EXPECT_EQ(name_von("/"), "/");
    EXPECT_EQ(name_von("/a/b/"), "b");
    // ".." is no name, so the whole path is shown.
    EXPECT_EQ(name_von("/a/.."), "/a/..");
    // The byte 0xFF is not valid UTF-8 and becomes the replacement character U+FFFD.
    EXPECT_EQ(name_von("/a/kaputt\xff"), "kaputt\xEF\xBF\xBD");
    EXPECT_EQ(server_anzeige("/sftp:nas", "/srv/x"), "/sftp:nas/srv/x");
    // Exactly one slash joins the parts, whether both or neither bring one.
    EXPECT_EQ(server_anzeige("/sftp:nas/", "srv"), "/sftp:nas/srv");
    EXPECT_EQ(server_anzeige("/sftp:nas", "/"), "/sftp:nas");
    EXPECT_EQ(pfad_aus(QVariant(QStringLiteral("/a b"))), "/a b");
    // QVariant could convert 5 to the text "5"; only a real string counts as a path.
    EXPECT_EQ(pfad_aus(QVariant(5)), std::nullopt);
    EXPECT_EQ(pfad_aus(QVariant()), std::nullopt);
}

TEST(Pfadanzeige, SymbolMitUndOhneHome) {
    {
        Home h("/tmp");
        EXPECT_EQ(symbol("/"), "internaldrive");
        EXPECT_EQ(symbol("/Volumes/Backup"), "internaldrive");
        EXPECT_EQ(symbol("/tmp"), "house");
        EXPECT_EQ(symbol("/tmp/"), "house");
        EXPECT_EQ(symbol("/usr/share"), "folder");
        EXPECT_EQ(symbol("/proc"), "internaldrive");  // a mounted file system
    }
    {
        Home h(nullptr);
        // The same /tmp that was "house" above is a plain folder once HOME is missing.
        EXPECT_EQ(symbol("/tmp"), "folder");
    }
    EXPECT_EQ(themen_symbol("house"), "user-home");
}

TEST(Pfadanzeige, ReiterTitel) {
    // 21 characters and the ellipsis make 22, the greatest length.
    EXPECT_EQ(titel_kuerzen("Ein sehr langer Ordnername mit vielen Worten"), "Ein sehr langer Ordne…");
    EXPECT_EQ(titel_kuerzen("1234567890123456789012"), "1234567890123456789012");    // 22 stays
    EXPECT_EQ(titel_kuerzen("12345678901234567890123"), "123456789012345678901…");   // 23 is cut
    EXPECT_EQ(titel_kuerzen("ääääääääääääääääääääää"), "ääääääääääääääääääääää");   // counted in characters
    EXPECT_EQ(titel_kuerzen("äääääääääääääääääääääää"), "äääääääääääääääääääää…");
    EXPECT_EQ(reiter_titel("/home/ab/Projekte", std::nullopt), "Projekte");
    EXPECT_EQ(reiter_titel("/sftp:nas", std::nullopt), "nas");
    EXPECT_EQ(reiter_titel("/sftp:nas/", std::nullopt), "nas");
    // The path is normalised first, so ".." leads back to the connection root and its name.
    EXPECT_EQ(reiter_titel("/sftp:nas/srv/..", std::nullopt), "nas");
    EXPECT_EQ(reiter_titel("/sftp:nas/srv", std::nullopt), "srv");
    // A given title wins over the path and is shortened in the same way.
    EXPECT_EQ(reiter_titel("/x", std::string("Suche: *.txt in einem sehr langen Ordner")), "Suche: *.txt in einem…");
    EXPECT_FALSE(reiter_titel("/", std::nullopt).empty());
    EXPECT_EQ(verbindungs_wurzel("/sftp:"), std::nullopt);
    EXPECT_EQ(verbindungs_wurzel("/home"), std::nullopt);
}

TEST(Pfadanzeige, KopfUndSmbZeile) {
    auto k = kopf_text("/home/ab", true, "SFTP · getrennt");
    EXPECT_TRUE(k.fett);
    EXPECT_EQ(k.groesse_plus, 2);
    EXPECT_EQ(k.zusatz_text(), "   SFTP · getrennt");
    EXPECT_EQ(kopf_text("/", false, "").zusatz_text(), "");
    // The first host line counts, and its quotes are removed.
    EXPECT_EQ(smb_zeile("Daten", {"name: Daten", "host: \"nas.local\"", "host: zwei"}), "• Daten (nas.local)");
    EXPECT_EQ(smb_zeile("Daten", {"name: Daten"}), "• Daten ()");
}
