#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
bash scripts/bauen.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
