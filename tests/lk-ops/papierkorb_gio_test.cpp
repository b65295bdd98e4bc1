// What this program puts into the trash, the desktop's own tools list: gio (with gvfs on a session bus of its
// own) must show every entry with its original path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gemeinsam/testordner.h"
#include "lk-ops/sys.h"

namespace fs = std::filesystem;

namespace {
// Runs a shell command and collects its standard output until the end. A failed popen gives an
// empty string, just like a command that prints nothing; the exit status is not looked at.
std::string ausgabe(const std::string& befehl) {
    std::string aus;
    if (FILE* f = ::popen(befehl.c_str(), "r")) {
        std::array<char, 4096> puffer{};
        while (std::size_t n = std::fread(puffer.data(), 1, puffer.size(), f)) aus.append(puffer.data(), n);
        ::pclose(f);
    }
    return aus;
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
    // The path is free again once the first file is in the trash, so a second one with the same
    // original path can follow it.
    const auto b2 = t.datei("doppelt", "3");
    ASSERT_TRUE(lk_ops::sys::papierkorb(b2.string()));
    // The time limit keeps a hanging bus session from blocking the tests.
    const std::string liste = ausgabe("timeout 30 /usr/bin/dbus-run-session -- /usr/bin/gio trash --list 2>/dev/null");
    if (liste.empty()) GTEST_SKIP() << "gio trash --list gibt nichts aus (kein gvfs auf dem Sitzungsbus)";
    const std::string ordner = fs::canonical(t.pfad()).string();
    EXPECT_NE(liste.find("\t" + ordner + "/mit Leerzeichen & 100%.txt\n"), std::string::npos) << liste;
    // A listed line holds the address in the trash, a tab and the original path. Both entries show
    // the same original path, but the second one is stored as "doppelt.2".
    EXPECT_NE(liste.find("/doppelt\t" + ordner + "/doppelt\n"), std::string::npos) << liste;
    EXPECT_NE(liste.find("/doppelt.2\t" + ordner + "/doppelt\n"), std::string::npos) << liste;
}
