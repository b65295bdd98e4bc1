/*
 * Checks where the program's private folder ends up and that it belongs to the user alone. finden
 * tries "larkspan" in the runtime folder, then "larkspan-" plus the user id in the temporary
 * folder, and if both places are taken by something unsuitable, a name with a further suffix
 * there. These tests pass their own folders; the last two go through pfad and temp_datei and need
 * XDG_RUNTIME_DIR to be set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "gemeinsam/testordner.h"
#include "lk-app/plattform/privatordner.h"

namespace fs = std::filesystem;

namespace {

struct Stat {
    bool da = false;
    bool link = false;
    bool ordner = false;
    mode_t modus = 0;
    uid_t besitzer = 0;
};

// lstat looks at the link itself. With stat, a link to a folder of mode 0700 would pass for a
// private folder.
Stat lstat_von(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};
    // The mask drops the file type but keeps the setuid, setgid and sticky bits: 040700 becomes
    // 0700, while a sticky folder gives 01700 and fails the comparison.
    return {true, S_ISLNK(st.st_mode), S_ISDIR(st.st_mode), st.st_mode & 07777, st.st_uid};
}

void erwarte_privat(const fs::path& p) {
    Stat s = lstat_von(p);
    EXPECT_TRUE(s.da && s.ordner && !s.link) << p;
    EXPECT_EQ(s.modus, 0700u) << p;
    EXPECT_EQ(s.besitzer, ::geteuid()) << p;
}

std::string standard_name() { return "larkspan-" + std::to_string(::geteuid()); }

}  // namespace

TEST(Privatordner, LaufzeitordnerWirdMit0700Angelegt) {
    lktest::TestOrdner t;
    t.ordner("run");
    // Under this mask a mkdir with 0700 yields only 0500, a folder its owner can't write to, so
    // the mode has to be set again after creation.
    mode_t alt = ::umask(0277);  // even a strict umask leaves us a usable folder
    auto p = privatordner::finden(t / "run", t / "tmp");
    ::umask(alt);
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(*p, t / "run" / "larkspan");
    erwarte_privat(*p);
}

TEST(Privatordner, OhneLaufzeitordnerEinBenutzerordnerImTemp) {
    lktest::TestOrdner t;
    t.ordner("tmp");
    // None, a relative one (invalid) and one that does not exist.
    for (const std::optional<fs::path>& laufzeit :
         {std::optional<fs::path>{}, std::optional<fs::path>{"relativ"}, std::optional<fs::path>{t / "fehlt"}}) {
        // The temporary folder is shared by the three rounds: the first creates the folder, the
        // later ones have to accept it as it stands.
        auto p = privatordner::finden(laufzeit, t / "tmp");
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_EQ(*p, t / "tmp" / standard_name());
        erwarte_privat(*p);
    }
}

TEST(Privatordner, VorhandenerEigenerOrdnerBleibt) {
    lktest::TestOrdner t;
    fs::path p = t.ordner("run/larkspan");
    ::chmod(p.c_str(), 0700);
    // Shows that the folder was kept: one deleted and made again would be empty.
    t.datei("run/larkspan/sitzung.sock", "x");
    auto r = privatordner::finden(t / "run", t / "tmp");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, p);
    EXPECT_TRUE(fs::exists(p / "sitzung.sock"));
}

// Something that is not our private folder sits where it would be: it is never used, and nothing in it
// or behind it is touched.
TEST(Privatordner, FremdesAnSeinerStelleWirdNichtBenutzt) {
    // In each case just one property is wrong. The link, for example, leads to a folder of our own
    // with mode 0700, so only the link itself gives it away.
    enum class Art { Link, OffenerModus, FremderBesitzer, Datei };
    for (Art art : {Art::Link, Art::OffenerModus, Art::FremderBesitzer, Art::Datei}) {
        SCOPED_TRACE(static_cast<int>(art));
        if (art == Art::FremderBesitzer && ::geteuid() != 0) continue;  // only root can give a folder away
        lktest::TestOrdner t;
        t.ordner("tmp");
        fs::path ziel = t.ordner("woanders");
        ::chmod(ziel.c_str(), 0700);
        // The same trap in both candidate places.
        for (fs::path stelle : {t / "run" / "larkspan", t / "tmp" / standard_name()}) {
            fs::create_directories(stelle.parent_path());
            switch (art) {
                case Art::Link: fs::create_directory_symlink(ziel, stelle); break;
                case Art::OffenerModus:
                    // The mode is set separately because the umask cuts it at creation; with 022,
                    // for example, 0777 would become 0755.
                    fs::create_directory(stelle);
                    ::chmod(stelle.c_str(), 0777);
                    break;
                case Art::FremderBesitzer:
                    fs::create_directory(stelle);
                    ::chmod(stelle.c_str(), 0700);
                    ASSERT_EQ(::chown(stelle.c_str(), 12345, 12345), 0);
                    break;
                case Art::Datei: t.datei(fs::relative(stelle, t.pfad()).string(), "x"); break;
            }
        }
        // Both usual places are now taken, which leaves only the suffixed name; for root it begins
        // with "larkspan-0-".
        auto p = privatordner::finden(t / "run", t / "tmp");
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_EQ(p->parent_path(), t / "tmp");
        EXPECT_TRUE(p->filename().string().starts_with(standard_name() + "-")) << *p;
        erwarte_privat(*p);
        EXPECT_TRUE(fs::is_empty(ziel));
        // The folder with the open mode must be passed over, not repaired, so its mode is still
        // the one set above.
        if (art == Art::OffenerModus) {
            EXPECT_EQ(lstat_von(t / "run" / "larkspan").modus, 0777u);
        }
    }
}

TEST(Privatordner, PfadFolgtDerUmgebung) {
    auto p = privatordner::pfad();
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(*p, fs::path(std::getenv("XDG_RUNTIME_DIR")) / "larkspan");
    erwarte_privat(*p);
    // Removed behind our back: made again on the next use.
    fs::remove_all(*p);
    auto q = privatordner::pfad();
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, *p);
    erwarte_privat(*q);
}

TEST(Privatordner, TempDateiExklusivUndPrivat) {
    // Same prefix and suffix twice, so the names can differ only in the part between them.
    auto a = privatordner::temp_datei("kopie-", ".txt");
    auto b = privatordner::temp_datei("kopie-", ".txt");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->pfad, b->pfad);
    EXPECT_EQ(a->pfad.parent_path(), *privatordner::pfad());
    EXPECT_TRUE(a->pfad.filename().string().starts_with("kopie-"));
    EXPECT_TRUE(a->pfad.filename().string().ends_with(".txt"));
    EXPECT_EQ(lstat_von(a->pfad).modus, 0600u);
    // The descriptor comes back open for writing and belongs to the caller, who has to close it.
    EXPECT_EQ(::write(a->fd, "abc", 3), 3);
    EXPECT_EQ(lktest::lesen(a->pfad), "abc");
    ::close(a->fd);
    ::close(b->fd);
}
