#!/usr/bin/env bash
# Installs what is needed, builds the program and its tests and runs every test. The benchmarks are left out:
# they are no tests, and on a machine of two cores their thirty programs cost minutes of the run (build them
# with `bash scripts/bauen.sh -DLK_BENCH=ON`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
# Line tables are enough for the backtraces of a test run, and cost a third less compile time than full
# debug information.
# The application library is compiled in batches of sources (LK_STAPEL), which saves a good part of a build
# on two cores.
LK_ZIEL= bash scripts/bauen.sh -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DLK_BENCH=OFF -DLK_STAPEL=ON
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
