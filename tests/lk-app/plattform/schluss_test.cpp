#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gemeinsam/testordner.h"
#include "lk-app/plattform/schluss.h"

namespace {

// Marks that an exit handler or a static destructor ran (in the child only).
const char* MARKE = nullptr;
void marke_setzen() {
    if (std::FILE* f = std::fopen(MARKE, "w")) std::fclose(f);
}
struct Statisch {
    ~Statisch() {
        if (MARKE) marke_setzen();
    }
};

}  // namespace

// The end of the process keeps its exit code and what was written to its standard output, and runs neither
// exit handlers nor static destructors (the libraries' teardown among them).
TEST(Schluss, EndetSofortMitCodeUndGeleertenStroemen) {
    lktest::TestOrdner t;
    const std::string marke = (t / "marke").string();
    int rohr[2];
    ASSERT_EQ(::pipe(rohr), 0);
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        ::close(rohr[0]);
        ::dup2(rohr[1], STDOUT_FILENO);
        MARKE = marke.c_str();
        static Statisch statisch;
        std::atexit(marke_setzen);
        std::fputs("noch im Puffer", stdout);  // a pipe: fully buffered, nothing written yet
        schluss::sofort(7);
    }
    ::close(rohr[1]);
    std::string aus;
    char puffer[256];
    for (ssize_t n; (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;) aus.append(puffer, static_cast<std::size_t>(n));
    ::close(rohr[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(aus, "noch im Puffer");
    EXPECT_FALSE(std::filesystem::exists(marke));
}
