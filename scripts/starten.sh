#!/usr/bin/env bash
# Installs what is needed, builds Larkspan and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
bash scripts/bauen.sh
exec build/src/lk-app/larkspan "$@"
