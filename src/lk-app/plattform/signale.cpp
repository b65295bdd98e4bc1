/*
 * Both settings hold process-wide, and ignored signals stay ignored across exec.
 */
#include "lk-app/plattform/signale.h"

#include <csignal>

namespace signale {

void einrichten() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace signale
