#!/usr/bin/env bash
# Installs what is needed, builds the program (only what it needs to start; scripts/testen.sh builds the tests
# and benchmarks) and starts it. Arguments go to Larkspan (a start folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
LK_ZIEL=larkspan bash scripts/bauen.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Larkspan ist gebaut (build/src/lk-app/larkspan), braucht zum Starten aber eine grafische Sitzung:" >&2
  echo "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt. Bitte in einer Desktop-Sitzung starten" >&2
  echo "(oder ohne Bildschirm: xvfb-run build/src/lk-app/larkspan)." >&2
  exit 1
fi
exec build/src/lk-app/larkspan "$@"
