#!/usr/bin/env bash
# Installs what is needed, builds Larkspan and starts it. Arguments go to Larkspan (a start folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/abhaengigkeiten.sh
bash scripts/bauen.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Larkspan ist gebaut (build/src/lk-app/larkspan), braucht zum Starten aber eine grafische Sitzung:" >&2
  echo "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt. Bitte in einer Desktop-Sitzung starten" >&2
  echo "(oder ohne Bildschirm: xvfb-run build/src/lk-app/larkspan)." >&2
  exit 1
fi
exec build/src/lk-app/larkspan "$@"
