// Test main shared by all test programs: every process gets its own HOME, XDG folders, runtime folder and
// time zone, so no test ever touches the real user's files, and tests can run in parallel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "gemeinsam/testordner.h"

#ifdef LK_TEST_MIT_QT
#include <QApplication>
#endif

namespace fs = std::filesystem;

namespace lktest {

static fs::path& wurzel() {
    static fs::path w;
    return w;
}

const fs::path& prozess_ordner() { return wurzel(); }

}  // namespace lktest

namespace {

void umgebung_anlegen() {
    std::string vorlage = (fs::temp_directory_path() / "lk-test-XXXXXX").string();
    if (!::mkdtemp(vorlage.data())) throw std::runtime_error("mkdtemp failed");
    fs::path w = vorlage;
    lktest::wurzel() = w;
    auto setze = [&](const char* name, const char* unter) {
        fs::path p = w / unter;
        fs::create_directories(p);
        ::chmod(p.c_str(), 0700);
        ::setenv(name, p.c_str(), 1);
    };
    setze("HOME", "home");
    setze("XDG_CONFIG_HOME", "home/.config");
    setze("XDG_CACHE_HOME", "home/.cache");
    setze("XDG_STATE_HOME", "home/.local/state");
    setze("XDG_DATA_HOME", "home/.local/share");
    setze("XDG_RUNTIME_DIR", "run");
    setze("TMPDIR", "tmp");
    ::setenv("TZ", "Europe/Berlin", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LK_SSH_CONFIG");
    ::unsetenv("LK_ASKPASS_SOCKET");
    ::unsetenv("LK_EDITOR_SOCKET");
    ::tzset();
}

}  // namespace

int main(int argc, char** argv) {
    umgebung_anlegen();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef LK_TEST_MIT_QT
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the viewer's web engine needs it first
    QApplication app(argc, argv);
#endif
    int ergebnis = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(lktest::prozess_ordner(), ec);
    return ergebnis;
}
