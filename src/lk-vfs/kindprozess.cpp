#include "lk-vfs/kindprozess.h"

#include <csignal>

namespace kindprozess {

Attribute::Attribute(short flags) {
    posix_spawnattr_init(&attr_);
    sigset_t alle, keins;
    sigfillset(&alle);
    sigemptyset(&keins);
    posix_spawnattr_setsigdefault(&attr_, &alle);
    posix_spawnattr_setsigmask(&attr_, &keins);
    posix_spawnattr_setflags(&attr_, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

Attribute::~Attribute() { posix_spawnattr_destroy(&attr_); }

void im_kind_zuruecksetzen() noexcept {
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    // SIGKILL, SIGSTOP and the C library's own signals refuse; they are at their default anyway.
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &standard, nullptr);
    sigset_t keins;
    sigemptyset(&keins);
    ::sigprocmask(SIG_SETMASK, &keins, nullptr);
}

}  // namespace kindprozess
