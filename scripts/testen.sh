#!/usr/bin/env bash
# Installs what is needed, builds everything (the program, its tests and benchmarks) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
# Line tables are enough for the backtraces of a test run, and cost a third less compile time than full
# debug information.
LK_ZIEL= bash scripts/bauen.sh -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
