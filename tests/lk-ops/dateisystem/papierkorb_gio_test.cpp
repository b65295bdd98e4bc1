// What this program puts into the trash, the desktop's own tools list: gio (with gvfs on a session bus of its
// own) must show every entry with its original path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>

#include "gemeinsam/testordner.h"
#include "lk-ops/dateisystem/sys.h"

namespace fs = std::filesystem;

namespace {
// The output goes to a file, not a pipe: when timeout stops dbus-run-session, the bus daemon it started lives
// on with the output open, and a pipe would never reach its end.
std::string ausgabe(const std::string& befehl, const fs::path& datei) {
    const std::string ganz = befehl + " < /dev/null > '" + datei.string() + "' 2>/dev/null";
    if (std::system(ganz.c_str()) == -1) return {};
    std::ifstream f(datei, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
}  // namespace

TEST(PapierkorbGio, GioListetWasWirHineinlegten) {
    if (::access("/usr/bin/gio", X_OK) != 0 || ::access("/usr/bin/dbus-run-session", X_OK) != 0)
        GTEST_SKIP() << "gio oder dbus-run-session fehlt (libglib2.0-bin, dbus)";
    lktest::TestOrdner t;
    const auto a = t.datei("mit Leerzeichen & 100%.txt", "1");
    const auto b = t.datei("doppelt", "2");
    ASSERT_TRUE(lk_ops::sys::papierkorb(a.string()));
    ASSERT_TRUE(lk_ops::sys::papierkorb(b.string()));
    const auto b2 = t.datei("doppelt", "3");
    ASSERT_TRUE(lk_ops::sys::papierkorb(b2.string()));
    lktest::TestOrdner aus;
    const std::string liste =
        ausgabe("timeout -k 5 30 /usr/bin/dbus-run-session -- /usr/bin/gio trash --list", aus.pfad() / "liste.txt");
    if (liste.empty()) GTEST_SKIP() << "gio trash --list gibt nichts aus (kein gvfs auf dem Sitzungsbus)";
    const std::string ordner = fs::canonical(t.pfad()).string();
    EXPECT_NE(liste.find("\t" + ordner + "/mit Leerzeichen & 100%.txt\n"), std::string::npos) << liste;
    EXPECT_NE(liste.find("/doppelt\t" + ordner + "/doppelt\n"), std::string::npos) << liste;
    EXPECT_NE(liste.find("/doppelt.2\t" + ordner + "/doppelt\n"), std::string::npos) << liste;
}

// A copy of a server entry put into the trash from a staging folder: the desktop lists it at the home folder and
// restores it there (not into the staging folder, which is gone), with its content.
TEST(PapierkorbGio, KopieVomServerKommtInsHeimZurueck) {
    if (::access("/usr/bin/gio", X_OK) != 0 || ::access("/usr/bin/dbus-run-session", X_OK) != 0)
        GTEST_SKIP() << "gio oder dbus-run-session fehlt (libglib2.0-bin, dbus)";
    lktest::TestOrdner t;
    const auto kopie = t.datei("ablage/1-0/vom Server.txt", "vom Server");
    ASSERT_TRUE(lk_ops::sys::papierkorb_von(kopie.string(), "/sftp:web/srv/vom Server.txt"));
    fs::remove_all(t / "ablage");
    const fs::path heim = std::getenv("HOME");
    lktest::TestOrdner aus;
    const std::string liste =
        ausgabe("timeout -k 5 30 /usr/bin/dbus-run-session -- /usr/bin/gio trash --list", aus.pfad() / "liste.txt");
    if (liste.empty()) GTEST_SKIP() << "gio trash --list gibt nichts aus (kein gvfs auf dem Sitzungsbus)";
    EXPECT_NE(liste.find("\t" + (heim / "vom Server.txt").string() + "\n"), std::string::npos) << liste;
    ASSERT_FALSE(fs::exists(heim / "vom Server.txt"));
    ausgabe("timeout -k 5 30 /usr/bin/dbus-run-session -- /usr/bin/gio trash --restore 'trash:///vom%20Server.txt'",
            aus.pfad() / "zurueck.txt");
    EXPECT_EQ(lktest::lesen(heim / "vom Server.txt"), "vom Server");
    fs::remove(heim / "vom Server.txt");
}

// An entry whose path passes the system's limit: the desktop lists it with its whole original path.
TEST(PapierkorbGio, TiefesZielMitGanzemPfad) {
    if (::access("/usr/bin/gio", X_OK) != 0 || ::access("/usr/bin/dbus-run-session", X_OK) != 0)
        GTEST_SKIP() << "gio oder dbus-run-session fehlt (libglib2.0-bin, dbus)";
    lktest::TestOrdner t;
    std::string pfad = fs::canonical(t.pfad()).string();
    // Removed beneath open folders, as the tree is too deep to be removed by its paths.
    struct Weg {
        std::string ordner;
        ~Weg() { (void)lk_ops::sys::ordner_entfernen(ordner); }
    } weg{pfad + "/" + std::string(200, 'a') + "00"};
    int fd = ::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 20; ++i) {
        const std::string name = std::string(200, static_cast<char>('a' + i)) + (i < 10 ? "0" : "") + std::to_string(i);
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int n = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(n, 0);
        fd = n;
        pfad += "/" + name;
    }
    const int d = ::openat(fd, "tief unten.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(d, 0);
    ::close(d);
    pfad += "/tief unten.txt";
    ASSERT_GT(pfad.size(), static_cast<std::size_t>(PATH_MAX));
    ASSERT_TRUE(lk_ops::sys::papierkorb(pfad));
    lktest::TestOrdner aus;
    const std::string liste =
        ausgabe("timeout -k 5 30 /usr/bin/dbus-run-session -- /usr/bin/gio trash --list", aus.pfad() / "liste.txt");
    if (liste.empty()) GTEST_SKIP() << "gio trash --list gibt nichts aus (kein gvfs auf dem Sitzungsbus)";
    EXPECT_NE(liste.find("\t" + pfad + "\n"), std::string::npos) << liste.substr(0, 300);
}
