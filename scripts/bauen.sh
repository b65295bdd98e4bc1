#!/usr/bin/env bash
# Configures and builds Larkspan into build/ (Release with debug info).
set -euo pipefail
cd "$(dirname "$0")/.."
typ=${LK_BAUTYP:-RelWithDebInfo}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$typ" "$@"
cmake --build build --parallel "$(nproc)"
