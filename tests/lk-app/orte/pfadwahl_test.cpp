/*
 * Checks the helpers behind a field that takes a path from a file dialog. lang() expands "~",
 * eintrag() turns a chosen path back into the short form for the field, start() picks the folder
 * where the dialog opens, and erlaubt() says which files may be chosen. The first argument of the
 * last three is the kind of field, and the rules differ by that number. The results depend on
 * HOME, which the tests set for themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gemeinsam/testordner.h"
#include "lk-app/orte/pfadwahl.h"

namespace {

// Changes HOME for the life of the object. The member is filled before the constructor's body
// calls setenv(), so it holds the earlier value, and it holds a copy because setenv() may
// overwrite what getenv() points to.
struct Heim {
    std::string alt = std::getenv("HOME") ? std::getenv("HOME") : "";
    explicit Heim(const std::string& neu) { ::setenv("HOME", neu.c_str(), 1); }
    ~Heim() { ::setenv("HOME", alt.c_str(), 1); }
};

TEST(Pfadwahl, LangUndEintrag) {
    Heim h("/home/anna");
    EXPECT_EQ(pfadwahl::lang("~"), "/home/anna");
    EXPECT_EQ(pfadwahl::lang("~/"), "/home/anna/");
    EXPECT_EQ(pfadwahl::lang("~/x/y"), "/home/anna/x/y");
    // "~bert" means another user's home, so it is left as it is.
    EXPECT_EQ(pfadwahl::lang("~bert/x"), "~bert/x");
    EXPECT_EQ(pfadwahl::eintrag(1, "/home/anna"), "~");
    EXPECT_EQ(pfadwahl::eintrag(1, "/home/anna/.ssh/id"), "~/.ssh/id");
    // "/home/anna2" only begins like the home folder and must not become "~2/x".
    EXPECT_EQ(pfadwahl::eintrag(1, "/home/anna2/x"), "/home/anna2/x");
    EXPECT_EQ(pfadwahl::eintrag(1, "/etc/hosts"), "/etc/hosts");
    // In field 3 a .desktop file from an applications folder shrinks to its name without the
    // ending; one from elsewhere keeps its path, since the name alone would not find it.
    EXPECT_EQ(pfadwahl::eintrag(3, "/usr/share/applications/org.gnome.Rechner.desktop"), "org.gnome.Rechner");
    EXPECT_EQ(pfadwahl::eintrag(3, "/home/anna/.local/share/applications/meins.desktop"), "meins");
    EXPECT_EQ(pfadwahl::eintrag(3, "/home/anna/bin/werkzeug.desktop"), "~/bin/werkzeug.desktop");
}

TEST(Pfadwahl, OhneAbsolutesHeim) {
    Heim h("relativ");
    // A HOME that is not absolute counts as none: nothing is expanded or shortened, and start()
    // has no folder to offer.
    EXPECT_EQ(pfadwahl::lang("~/x"), "~/x");
    EXPECT_EQ(pfadwahl::eintrag(1, "relativ/x"), "relativ/x");
    EXPECT_EQ(pfadwahl::start(1, ""), pfadwahl::Start{});
}

TEST(Pfadwahl, Startort) {
    lktest::TestOrdner t;
    Heim h(t.pfad().string());
    // Key file: .ssh when it exists, else the home folder.
    EXPECT_EQ(pfadwahl::start(0, " "), (pfadwahl::Start{t.pfad().string(), std::nullopt}));
    t.ordner(".ssh");
    EXPECT_EQ(pfadwahl::start(0, ""), (pfadwahl::Start{(t / ".ssh").string(), std::nullopt}));
    t.ordner("Projekte");
    EXPECT_EQ(pfadwahl::start(2, "~/Projekte"), (pfadwahl::Start{(t / "Projekte").string(), std::nullopt}));
    // A path that does not exist falls back to the home folder.
    EXPECT_EQ(pfadwahl::start(2, "~/gibtsnicht"), (pfadwahl::Start{t.pfad().string(), std::nullopt}));
    const auto f = t.datei("Projekte/a.txt", "x");
    // An existing file opens its folder, and the second value carries the file name to be selected
    // there.
    EXPECT_EQ(pfadwahl::start(1, f.string()), (pfadwahl::Start{(t / "Projekte").string(), std::string("a.txt")}));
    EXPECT_EQ(pfadwahl::start(3, ""), (pfadwahl::Start{std::string("/usr/share/applications"), std::nullopt}));
}

TEST(Pfadwahl, Erlaubt) {
    // Key fields refuse public keys, whatever the case of the ending. The last argument marks a
    // folder, and folders stay allowed so that one can walk through them.
    EXPECT_FALSE(pfadwahl::erlaubt(0, "/k/id.PUB", false));
    EXPECT_TRUE(pfadwahl::erlaubt(0, "/k/id", false));
    EXPECT_TRUE(pfadwahl::erlaubt(0, "/k/ordner.pub", true));
    EXPECT_TRUE(pfadwahl::erlaubt(3, "/a/x.desktop", false));
    EXPECT_FALSE(pfadwahl::erlaubt(3, "/a/x.txt", false));
    EXPECT_TRUE(pfadwahl::erlaubt(3, "/a", true));
    EXPECT_TRUE(pfadwahl::erlaubt(1, "/a/x.pub", false));
}

}  // namespace
