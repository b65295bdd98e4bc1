#!/usr/bin/env bash
# The real editor process started on its own (Xvfb), with a fresh home and no settings file: the function keys
# are the file manager's first assignment. F3 closes the locked window (exit code 0), F4 unlocks it; no settings
# file is written on the way.
#   editor_ftasten_test.sh PROGRAMM
# Skips (77) where Xvfb or xdotool are missing.
set -uo pipefail
prog=${1:?Programm}
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_programm.sh"
printf '{\n  "a": 1\n}\n' > "$t/d/kurz.json"
einstellungen=$t/home/.config/larkspan/einstellungen.yaml
# Starts the editor on the file, locked, and gives its window the focus (its id in `fenster`).
editor_starten() {
  env "${lauf_umgebung[@]}" "$prog" --editor "$t/d/kurz.json" --nur-lesen > "$t/aus" 2>&1 &
  pid=$!
  fenster=
  warten 120 'fenster=$(xdotool search --all --onlyvisible --pid "$pid" --name "^kurz\.json – nur lesen" 2>/dev/null | head -n 1)
    [ -n "$fenster" ] || ! kill -0 "$pid" 2>/dev/null' \
    || fehler "kein gesperrtes Editorfenster für kurz.json (Fenster: $(fenster_zeigen "$pid"))"
  [ -n "$fenster" ] || fehler "der Editor endete vor seinem Fenster"
  fokus_geben "$fenster"
}
# The editor ends by itself with exit code 0.
endet() {  # what ended it
  warten 60 '! kill -0 "$pid" 2>/dev/null' || fehler "$1 beendet den Editor nicht (Fenster: $(fenster_zeigen "$pid"))"
  wait "$pid"
  local code=$?
  pid=
  [ "$code" = 0 ] || fehler "$1: Rückgabewert $code"
}

editor_starten
xdotool key F3
endet F3

editor_starten
xdotool key F4
warten 60 'name=$(xdotool getwindowname "$fenster" 2>/dev/null); [ -n "$name" ] && [[ "$name" != *"nur lesen"* ]]' \
  || fehler "F4 gibt nicht frei (Titel: „$(xdotool getwindowname "$fenster" 2>/dev/null)“)"
xdotool key ctrl+w
endet Strg+W
[ -e "$einstellungen" ] && fehler "der Editor schrieb $einstellungen"
echo "ok"
