#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "gemeinsam/testordner.h"
#include "lk-app/shell/extern_start.h"

namespace {

TEST(ExternStart, Meldungen) {
    lktest::TestOrdner ordner;
    // A program that cannot be started reports the system's error text.
    EXPECT_EQ(extern_start::ausfuehren("/gibt/es/nicht", {}, "/"), "No such file or directory (os error 2)");
    EXPECT_EQ(extern_start::ausfuehren("/bin/sh", {}, (ordner / "fehlt").string()),
              "No such file or directory (os error 2)");
    // A status other than 0 reports the trimmed error output; standard output is dropped.
    EXPECT_EQ(extern_start::ausfuehren("/bin/sh", {"-c", "echo aus; echo '  kaputt \xFF ' >&2; exit 3"}, "/"),
              "kaputt \xEF\xBF\xBD");
    EXPECT_EQ(extern_start::ausfuehren("/bin/sh", {"-c", "exit 1"}, "/"), "");
    // Success says nothing; the program runs in the given folder.
    EXPECT_EQ(extern_start::ausfuehren("/bin/sh", {"-c", "test \"$(pwd -P)\" = \"$1\"", "sh",
                                                   std::filesystem::canonical(ordner.pfad()).string()},
                                       ordner.pfad().string()),
              std::nullopt);
}

TEST(ExternStart, ProgrammSuchen) {
    EXPECT_EQ(extern_start::suchen("/bin/sh"), "/bin/sh");
    const auto sh = extern_start::suchen("sh");
    ASSERT_TRUE(sh);
    EXPECT_TRUE(sh->starts_with('/') && sh->ends_with("/sh")) << *sh;
    // Nothing relative, nothing that is not there or cannot run.
    EXPECT_EQ(extern_start::suchen("bin/sh"), std::nullopt);
    EXPECT_EQ(extern_start::suchen("gibt-es-sicher-nicht-4711"), std::nullopt);
    lktest::TestOrdner ordner;
    const auto daten = ordner.datei("daten.txt", "x");
    std::filesystem::permissions(daten, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(extern_start::suchen(daten.string()), std::nullopt);
    EXPECT_EQ(extern_start::suchen(""), std::nullopt);
}

TEST(ExternStart, AufEigenemFaden) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> meldung;
    extern_start::starten("/gibt/es/nicht", {}, "/", [&](std::string t) {
        std::lock_guard l(m);
        meldung = std::move(t);
        cv.notify_one();
    });
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return meldung.has_value(); }));
    EXPECT_EQ(*meldung, "No such file or directory (os error 2)");
}

}  // namespace
