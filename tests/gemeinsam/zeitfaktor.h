#pragma once
// The factor a test run stretches its time limits by: LK_ZEITFAKTOR (set for runs under a sanitizer, where
// everything runs several times slower), else 1.
#include <cstdlib>

namespace lktest {

inline int zeitfaktor() {
    const char* f = std::getenv("LK_ZEITFAKTOR");
    const int n = f ? std::atoi(f) : 1;
    return n > 0 ? n : 1;
}

}  // namespace lktest
