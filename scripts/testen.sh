#!/usr/bin/env bash
# Installs what is needed, builds everything (the program, its tests and benchmarks) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
LK_ZIEL= bash scripts/bauen.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
