// Runs this test program again under Xvfb (xvfb-run) with one test filter, for tests that need a real display.
// The child finds the variable `kind` set and runs the tests the parent skips.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace lktest {

inline bool im_kind(const char* kind) { return std::getenv(kind) != nullptr; }

// The child's exit code, or nothing when xvfb-run is missing. `mit_schalter` false runs it the way a user
// starts the program: without the tests' sandbox switch of the web engine.
inline std::optional<int> unter_xvfb(const char* kind, const std::string& filter, bool mit_schalter = true) {
    if (::access("/usr/bin/xvfb-run", X_OK) != 0) return std::nullopt;
    const std::string selbst = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::setenv(kind, "1", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        if (mit_schalter) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        else ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        const std::string f = "--gtest_filter=" + filter;
        ::execl("/usr/bin/xvfb-run", "xvfb-run", "-a", selbst.c_str(), f.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace lktest
