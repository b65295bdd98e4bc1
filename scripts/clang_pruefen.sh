#!/usr/bin/env bash
# Builds Larkspan and its tests with clang into build-clang/ and runs the tests there, to keep the tree free
# of what only GCC accepts. The README's test command stays with GCC (scripts/testen.sh). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
bash scripts/abhaengigkeiten.sh pakete_clang.txt
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DLK_BENCH=OFF
cmake --build build-clang --parallel "$(nproc)"
cd build-clang
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
