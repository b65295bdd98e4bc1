/*
 * Writes out buffered stdio output first, because _exit would discard it.
 */
#include "lk-app/plattform/schluss.h"

#include <unistd.h>

#include <cstdio>

namespace schluss {

void sofort(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace schluss
