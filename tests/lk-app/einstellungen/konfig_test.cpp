/*
 * Checks where the configuration, cache and state folders lie, how konfig::ersetzen replaces a
 * file and what konfig::lesen returns. The replace tests look at content, mode and links, and use
 * reste to see whether temporary files stay behind. Others arm a failure for a single step, let
 * two writers and a reader compete, or plant leftovers under the ids of dead and living processes.
 * Environment variables, umask, working folder and armed failures outlast a test, so the tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gemeinsam/testordner.h"
#include "lk-app/einstellungen/konfig.h"
#include "lk-app/einstellungen/konfig_naht.h"

namespace fs = std::filesystem;

namespace {

// Names of the temporary files of the atomic replace left in a folder.
std::vector<std::string> reste(const fs::path& ordner) {
    std::vector<std::string> aus;
    for (const auto& e : fs::directory_iterator(ordner)) {
        std::string n = e.path().filename().string();
        // The suffix alone decides, so files planted by a test are listed along with those of the
        // running replace.
        if (n.ends_with(".lk-tmp")) aus.push_back(n);
    }
    return aus;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. stat
// follows links, so for a link this is the mode of its target.
mode_t modus(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Sets (or unsets) an environment variable for one scope.
class Umgebung {
public:
    Umgebung(const char* name, const char* wert) : name_(name) {
        // Copied into a string before the change, because setenv and unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* alt = std::getenv(name)) alt_ = alt;
        if (wert) ::setenv(name, wert, 1);
        else ::unsetenv(name);
    }
    // An empty optional means the variable was unset, which is different from set to "", so it is
    // unset again rather than emptied.
    ~Umgebung() {
        if (alt_) ::setenv(name_, alt_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> alt_;
};

// Disarms the failure when the scope ends, also when a failed ASSERT returns early or an exception
// leaves the test.
struct NahtAus {
    ~NahtAus() { konfig::naht::fehler_bei(konfig::naht::Schritt::Keiner, 0); }
};

}  // namespace

TEST(Konfig, OrdnerFolgenXdgUndHome) {
    Umgebung heim("HOME", "/home/anna");
    {
        // The inner block ends these three before the second half sets the same variables, so each
        // object restores the value it found.
        Umgebung a("XDG_CONFIG_HOME", "/x/conf");
        Umgebung b("XDG_CACHE_HOME", "/x/cache");
        Umgebung c("XDG_STATE_HOME", "/x/state");
        EXPECT_EQ(konfig::ordner(), fs::path("/x/conf/larkspan"));
        EXPECT_EQ(konfig::cache_ordner(), fs::path("/x/cache/larkspan"));
        EXPECT_EQ(konfig::zustands_ordner(), fs::path("/x/state/larkspan"));
    }
    // Unset, empty or relative XDG values fall back to the home folder.
    Umgebung a("XDG_CONFIG_HOME", nullptr);
    Umgebung b("XDG_CACHE_HOME", "");
    Umgebung c("XDG_STATE_HOME", "relativ/state");
    EXPECT_EQ(konfig::ordner(), fs::path("/home/anna/.config/larkspan"));
    EXPECT_EQ(konfig::cache_ordner(), fs::path("/home/anna/.cache/larkspan"));
    EXPECT_EQ(konfig::zustands_ordner(), fs::path("/home/anna/.local/state/larkspan"));
}

TEST(Konfig, OhneHomeIstDieWurzelDasHeim) {
    Umgebung heim("HOME", nullptr);
    Umgebung a("XDG_CONFIG_HOME", nullptr);
    Umgebung b("XDG_CACHE_HOME", nullptr);
    Umgebung c("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(konfig::ordner(), fs::path("/.config/larkspan"));
    EXPECT_EQ(konfig::cache_ordner(), fs::path("/.cache/larkspan"));
    EXPECT_EQ(konfig::zustands_ordner(), fs::path("/.local/state/larkspan"));
}

TEST(Konfig, OrdnerBeruehrenDieFestplatteNicht) {
    lktest::TestOrdner t;
    // The temporary path is gone after this statement, which is fine because setenv copies the
    // text. The folder "conf" is never created, so the check below shows that asking for the path
    // creates nothing.
    Umgebung a("XDG_CONFIG_HOME", (t / "conf").c_str());
    EXPECT_EQ(konfig::ordner(), t / "conf" / "larkspan");
    EXPECT_FALSE(fs::exists(t / "conf"));
}

TEST(KonfigErsetzen, NeueDateiMitOrdnernUndModusNachUmask) {
    lktest::TestOrdner t;
    // A fixed umask makes the modes below predictable: 0666 without 022 is 0644 for the file, 0777
    // without 022 is 0755 for the folders. The old mask returns before the first ASSERT, which
    // could leave the test early.
    mode_t alt = ::umask(022);
    fs::path ziel = t / "a" / "b" / "einstellungen.yaml";
    auto r = konfig::ersetzen(ziel, "eins: 1\n");
    ::umask(alt);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(lktest::lesen(ziel), "eins: 1\n");
    EXPECT_EQ(modus(ziel), 0644u);
    EXPECT_EQ(modus(t / "a" / "b"), 0755u);
    EXPECT_TRUE(reste(t / "a" / "b").empty());
}

TEST(KonfigErsetzen, BehaeltDenModus) {
    lktest::TestOrdner t;
    fs::path ziel = t.datei("geheim.yaml", "alt");
    ::chmod(ziel.c_str(), 0600);
    ASSERT_TRUE(konfig::ersetzen(ziel, "neu"));
    EXPECT_EQ(lktest::lesen(ziel), "neu");
    // 0600 is not what a new file gets under a umask of 022 (0644), so a replace that did not
    // carry the old mode over would show here.
    EXPECT_EQ(modus(ziel), 0600u);
}

TEST(KonfigErsetzen, SchreibtDurchEinenSymbolischenLink) {
    lktest::TestOrdner t;
    fs::path echt = t.datei("echt/einstellungen.yaml", "alt");
    // The link and its target lie in different folders. Renaming over the link itself would turn
    // it into a plain file and leave the target old, so the replace has to resolve the link first.
    // Both folders are searched for leftovers.
    fs::path link = t.ordner("konf") / "einstellungen.yaml";
    fs::create_symlink(echt, link);
    ASSERT_TRUE(konfig::ersetzen(link, "neu"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), echt);
    EXPECT_EQ(lktest::lesen(echt), "neu");
    EXPECT_TRUE(reste(t / "konf").empty());
    EXPECT_TRUE(reste(t / "echt").empty());
}

TEST(KonfigErsetzen, AlteTempDateiStoertNicht) {
    lktest::TestOrdner t;
    fs::path ziel = t.datei("einstellungen.yaml", "alt");
    // What an earlier process with our id may have left behind, or another writer's file in flight.
    std::string stale_name = ".einstellungen.yaml." + std::to_string(::getpid()) + ".lk-tmp";
    // The id in this name belongs to the running test process, so clearing up after dead writers
    // has to pass the file over, and the replace needs another name for its own temporary file.
    fs::path stale = t.datei(stale_name, "halb");
    ASSERT_TRUE(konfig::ersetzen(ziel, "neu"));
    EXPECT_EQ(lktest::lesen(ziel), "neu");
    // Not ours, so it is left alone.
    EXPECT_EQ(lktest::lesen(stale), "halb");
    EXPECT_EQ(reste(t.pfad()), std::vector<std::string>{stale_name});
}

TEST(KonfigErsetzen, LeereDaten) {
    lktest::TestOrdner t;
    // The old content is not empty, so a file left as it was would show in the size.
    fs::path ziel = t.datei("zustand.yaml", "viel inhalt");
    ASSERT_TRUE(konfig::ersetzen(ziel, ""));
    EXPECT_TRUE(fs::exists(ziel));
    EXPECT_EQ(fs::file_size(ziel), 0u);
}

TEST(KonfigErsetzen, OrdnerNichtAnlegbar) {
    lktest::TestOrdner t;
    // A plain file stands where a folder is needed, so creating "unter" below it fails with
    // ENOTDIR.
    fs::path datei = t.datei("datei", "x");
    auto r = konfig::ersetzen(datei / "unter" / "einstellungen.yaml", "neu");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOTDIR);
    EXPECT_EQ(lktest::lesen(datei), "x");
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// Each failing step leaves the old file and no temporary file, and reports the system's error.
TEST(KonfigErsetzen, FehlerInJedemSchrittLaesstAltesStehen) {
    using konfig::naht::Schritt;
    struct Fall {
        Schritt schritt;
        int fehler;
    };
    // Schritt::Anlegen comes twice with different errors, so the reported code has to be the armed
    // one and not a fixed code for the step.
    const Fall faelle[] = {
        {Schritt::Anlegen, EACCES},     {Schritt::Anlegen, EROFS},  {Schritt::Schreiben, ENOSPC},
        {Schritt::Synchronisieren, EIO}, {Schritt::Rechte, EPERM}, {Schritt::Umbenennen, EACCES},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(static_cast<int>(f.schritt));
        lktest::TestOrdner t;
        fs::path ziel = t.datei("einstellungen.yaml", "alt");
        // The explicit reset below serves the normal path; this object covers an exception thrown
        // by the replace.
        NahtAus aus;
        konfig::naht::fehler_bei(f.schritt, f.fehler);
        auto r = konfig::ersetzen(ziel, "neu");
        konfig::naht::fehler_bei(Schritt::Keiner, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, f.fehler);
        // EACCES also has to arrive as the general kind PermissionDenied, not just as a number.
        if (f.fehler == EACCES) {
            EXPECT_EQ(r.error().art, lk_vfs::IoArt::PermissionDenied);
        }
        EXPECT_EQ(lktest::lesen(ziel), "alt");
        EXPECT_TRUE(reste(t.pfad()).empty());
    }
}

TEST(KonfigErsetzen, SchreibenOhneFortschritt) {
    lktest::TestOrdner t;
    fs::path ziel = t.datei("einstellungen.yaml", "alt");
    NahtAus aus;
    // An armed error of 0 stands for a write that gets no further and gives no system error, so
    // the result is recognised by its text. A loop that simply tried again would not end.
    konfig::naht::fehler_bei(konfig::naht::Schritt::Schreiben, 0);
    auto r = konfig::ersetzen(ziel, "neu");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "failed to write whole buffer");
    EXPECT_EQ(lktest::lesen(ziel), "alt");
    EXPECT_TRUE(reste(t.pfad()).empty());
}

TEST(KonfigErsetzen, SehrLangerName) {
    lktest::TestOrdner t;
    // 250 bytes fit the usual limit of 255 for a file name, but a leading dot and ".lk-tmp" alone
    // would make 258. The temporary name therefore cannot contain the full target name.
    std::string name(250, 'x');
    ASSERT_TRUE(konfig::ersetzen(t / name, "inhalt"));
    EXPECT_EQ(lktest::lesen(t / name), "inhalt");
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// Two threads replace one file again and again while a third reads it: every read sees one complete
// version, no save fails and nothing is left behind.
TEST(KonfigErsetzen, ZweiFaedenEineDatei) {
    lktest::TestOrdner t;
    fs::path ziel = t / "update.json";
    // The two versions differ in letter and length, so a mixed, cut or empty read equals neither.
    const std::string a(20'000, 'a');
    const std::string b(30'000, 'b');
    // The file has to exist before the reader starts, or its first read could find nothing and
    // count as broken.
    ASSERT_TRUE(konfig::ersetzen(ziel, a));
    constexpr int RUNDEN = 60;
    std::atomic<int> fehler{0};
    std::atomic<int> fertig{0};
    // The threads only count failures in atomics; the main thread checks the counters after
    // joining.
    auto schreiber = [&](const std::string& inhalt) {
        for (int i = 0; i < RUNDEN; ++i)
            if (!konfig::ersetzen(ziel, inhalt)) ++fehler;
        ++fertig;
    };
    std::atomic<int> kaputt{0};
    std::atomic<int> gelesen{0};
    std::thread leser([&] {
        // Each writer adds one to `fertig` when its rounds are over, so the reader runs until both
        // have finished.
        while (fertig.load() < 2) {
            std::string s = lktest::lesen(ziel);
            if (s != a && s != b) ++kaputt;
            ++gelesen;
        }
    });
    // std::thread copies its arguments; cref passes the strings by reference, and they outlive the
    // joins below.
    std::thread s1(schreiber, std::cref(a));
    std::thread s2(schreiber, std::cref(b));
    s1.join();
    s2.join();
    leser.join();
    EXPECT_EQ(fehler.load(), 0);
    EXPECT_EQ(kaputt.load(), 0);
    // With no read at all, a count of zero broken reads would prove nothing.
    EXPECT_GT(gelesen.load(), 0);
    // Which writer renames last is open, so either complete version is right.
    std::string ende = lktest::lesen(ziel);
    EXPECT_TRUE(ende == a || ende == b);
    EXPECT_TRUE(reste(t.pfad()).empty());
}

// A relative name without a folder lands in the working folder, never in "/".
TEST(KonfigErsetzen, RelativerNameImArbeitsordner) {
    lktest::TestOrdner t;
    fs::path vorher = fs::current_path();
    fs::current_path(t.pfad());
    auto r = konfig::ersetzen("lokal.yaml", "x");
    // Restored before the ASSERT, which could return early and leave later tests in this folder.
    fs::current_path(vorher);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(lktest::lesen(t / "lokal.yaml"), "x");
    EXPECT_TRUE(reste(t.pfad()).empty());
}

namespace {

// The id of a process that has ended (and been reaped), so nothing runs under it for now.
pid_t toter_prozess() {
    // The child leaves through _exit, so it runs no exit handlers and does not flush output
    // buffered by the parent a second time. Without the waitpid it would remain as a zombie, whose
    // id still counts as existing.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Puts the modification time one hour (3600 s) back and leaves the access time as it is. NOFOLLOW
// would change a link itself and not its target.
void alt_machen(const fs::path& p) {
    timespec zeiten[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), zeiten, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(KonfigErsetzen, RaeumtResteGetoeteterSchreiberWeg) {
    lktest::TestOrdner t;
    fs::path ziel = t.datei("einstellungen.yaml", "alt");
    const std::string tot = std::to_string(toter_prozess());
    // The parent's id belongs to a living process other than this one, without the need to start
    // another.
    const std::string lebt = std::to_string(::getppid());
    // A leftover is removed only if its name is hidden, carries the id of a dead process and the
    // file is old. The first two entries meet all three, the second under another target's name;
    // each of the others misses one condition and stays.
    struct Fall {
        std::string name;
        bool alt;
        bool bleibt;
    } faelle[] = {
        {".einstellungen.yaml." + tot + ".k3j9x0a2mq.lk-tmp", true, false},  // killed writer
        {".zustand.yaml." + tot + ".lk-tmp", true, false},                   // the older form of the name
        {".einstellungen.yaml." + tot + ".0a1b2c3d4e.lk-tmp", false, true},  // fresh: a writer elsewhere
        {".einstellungen.yaml." + lebt + ".k3j9x0a2mq.lk-tmp", true, true},  // its writer still runs
        {".notiz.lk-tmp", true, true},                                      // carries no process id
        {"einstellungen.yaml." + tot + ".lk-tmp", true, true},              // not hidden: not ours
    };
    for (const auto& f : faelle) {
        t.datei(f.name, "halb");
        // Comes after the writing, which would set the time to now again.
        if (f.alt) alt_machen(t / f.name);
    }
    ASSERT_TRUE(konfig::ersetzen(ziel, "neu"));
    EXPECT_EQ(lktest::lesen(ziel), "neu");
    for (const auto& f : faelle) EXPECT_EQ(fs::exists(t / f.name), f.bleibt) << f.name;
}

TEST(KonfigLesen, InhaltUndSystemfehler) {
    lktest::TestOrdner ordner;
    // The explicit length of 7 keeps the NUL byte and the "y" after it; without it the string
    // would end after the 5 bytes up to the line feed.
    const auto datei = ordner.datei("a.yaml", std::string("x: 1\n\0y", 7));
    auto gelesen = konfig::lesen(datei);
    ASSERT_TRUE(gelesen.has_value());
    EXPECT_EQ(*gelesen, std::string("x: 1\n\0y", 7));
    // The system's error text keeps its number, as every message that quotes it.
    auto fehlt = konfig::lesen(ordner / "fehlt.yaml");
    ASSERT_FALSE(fehlt.has_value());
    EXPECT_EQ(fehlt.error().art, lk_vfs::IoArt::NotFound);
    EXPECT_EQ(fehlt.error().anzeige(), "No such file or directory (os error 2)");
    // On Linux a folder can be opened for reading and only the read fails with EISDIR, so errors
    // of both steps have to be reported.
    auto ordner_statt_datei = konfig::lesen(ordner.pfad());
    ASSERT_FALSE(ordner_statt_datei.has_value());
    EXPECT_EQ(ordner_statt_datei.error().anzeige(), "Is a directory (os error 21)");
}
