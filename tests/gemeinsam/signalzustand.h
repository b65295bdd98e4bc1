#pragma once
// The signal state a started program finds, and a caller that would hand on the worst one: SIGPIPE and
// SIGXFSZ ignored (as this program has them), SIGUSR1 and SIGPIPE blocked on the calling thread.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <pthread.h>

#include "gemeinsam/testordner.h"

namespace lktest {

// The program a test starts as the child: dd, copying the child's own status (with its SigIgn and SigBlk
// lines) to `datei`. Not a shell: a shell empties its signal mask when it starts.
inline const std::string STATUS_KOPIERER = "/bin/dd";
inline std::vector<std::string> status_kopieren(const std::filesystem::path& datei,
                                                const std::string& status = "/proc/self/status") {
    return {"if=" + status, "of=" + datei.string(), "status=none"};
}

struct Signalzustand {
    bool gelesen = false;
    std::uint64_t ignoriert = 0;
    std::uint64_t blockiert = 0;
    bool ist_ignoriert(int signal) const { return (ignoriert >> (signal - 1)) & 1u; }
    bool ist_blockiert(int signal) const { return (blockiert >> (signal - 1)) & 1u; }
};

inline Signalzustand signalzustand(const std::filesystem::path& datei) {
    Signalzustand z;
    std::istringstream zeilen(lesen(datei));
    std::string name, wert;
    bool ign = false, blk = false;
    while (zeilen >> name >> wert) {
        if (name == "SigIgn:") ign = true, z.ignoriert = std::stoull(wert, nullptr, 16);
        if (name == "SigBlk:") blk = true, z.blockiert = std::stoull(wert, nullptr, 16);
    }
    z.gelesen = ign && blk;
    return z;
}

// Ignores SIGPIPE and SIGXFSZ for the process (for good: parts of the program rely on SIGPIPE staying ignored
// once they set it) and blocks SIGUSR1 and SIGPIPE on this thread until the end of the scope.
class GeerbterZustand {
public:
    GeerbterZustand() {
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
        sigset_t maske;
        sigemptyset(&maske);
        sigaddset(&maske, SIGUSR1);
        sigaddset(&maske, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &maske, &alt_);
    }
    ~GeerbterZustand() { pthread_sigmask(SIG_SETMASK, &alt_, nullptr); }
    GeerbterZustand(const GeerbterZustand&) = delete;
    GeerbterZustand& operator=(const GeerbterZustand&) = delete;

private:
    sigset_t alt_;
};

// What a child started as from a shell must find: both signals at their default action, nothing blocked.
inline void erwarte_wie_aus_der_shell(const Signalzustand& z, bool sigpipe_pruefen = true) {
    ASSERT_TRUE(z.gelesen);
    if (sigpipe_pruefen) EXPECT_FALSE(z.ist_ignoriert(SIGPIPE));
    EXPECT_FALSE(z.ist_ignoriert(SIGXFSZ));
    EXPECT_EQ(z.blockiert, 0u);
}

}  // namespace lktest
