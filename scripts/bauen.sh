#!/usr/bin/env bash
# Configures and builds Larkspan into build/ (Release with debug info). LK_ZIEL names one target to build
# (the program alone: larkspan); without it everything is built, tests and benchmarks included.
# Further arguments go to the configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
typ=${LK_BAUTYP:-RelWithDebInfo}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$typ" "$@"
if [ -n "${LK_ZIEL:-}" ]; then
  cmake --build build --parallel "$(nproc)" --target "$LK_ZIEL"
else
  cmake --build build --parallel "$(nproc)"
fi
