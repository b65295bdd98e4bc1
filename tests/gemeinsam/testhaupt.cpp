// Test main shared by all test programs: every process gets its own root folder and time zone, and every test
// in it its own HOME, XDG folders, runtime and temporary folder below that root, so no test ever touches the
// real user's files, no test sees what an earlier one of the same process left there, and processes can run in
// parallel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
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

void wurzel_anlegen() {
    std::string vorlage = (fs::temp_directory_path() / "lk-test-XXXXXX").string();
    if (!::mkdtemp(vorlage.data())) throw std::runtime_error("mkdtemp failed");
    lktest::wurzel() = vorlage;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::tzset();
}

// The folders of one test: HOME and the XDG folders, the runtime and the temporary folder.
void umgebung_anlegen(const fs::path& w) {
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
    ::unsetenv("LK_SSH_CONFIG");
    ::unsetenv("LK_ASKPASS_SOCKET");
    ::unsetenv("LK_EDITOR_SOCKET");
}

// ctest runs a whole suite in one process (a process per test would spend most of the run starting
// processes), so each test starts with the environment the process started with, whatever an earlier test
// set, and with fresh folders. The first test keeps the process's own folders, which the application object
// was created with.
class FrischeUmgebung : public ::testing::EmptyTestEventListener {
public:
    FrischeUmgebung() {
        for (char** e = environ; *e; ++e) anfang_.emplace_back(*e);
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        if (++nummer_ == 1) return;
        ::clearenv();
        for (const std::string& eintrag : anfang_) {
            auto gleich = eintrag.find('=');
            if (gleich != std::string::npos)
                ::setenv(eintrag.substr(0, gleich).c_str(), eintrag.c_str() + gleich + 1, 1);
        }
        ::tzset();
        umgebung_anlegen(lktest::wurzel() / ("test-" + std::to_string(nummer_)));
    }

private:
    std::vector<std::string> anfang_;
    int nummer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    wurzel_anlegen();
    umgebung_anlegen(lktest::wurzel());
    ::testing::InitGoogleTest(&argc, argv);
#ifdef LK_TEST_MIT_QT
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the viewer's web engine needs it first
    QApplication app(argc, argv);
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new FrischeUmgebung);
    int ergebnis = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(lktest::prozess_ordner(), ec);
    return ergebnis;
}
