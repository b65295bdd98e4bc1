#!/usr/bin/env bash
# The real program on a display of its own (Xvfb), driven by keys as its user drives it, run as the user who runs
# the tests (root included) and without the web engine's sandbox switch: F3 on a text file shows it in the viewer,
# then Strg+Q, pressed while the viewer is open, ends the whole program: exit code 0, a clean end in the log, and
# no process of the web engine left behind.
#   betrachter_beenden_test.sh PROGRAMM
# Skips (77) where Xvfb or xdotool are missing.
set -uo pipefail
prog=${1:?Programm}
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_programm.sh"
printf 'erste Zeile\nzweite Zeile\n' > "$t/d/a.txt"
hauptfenster_starten "$prog" "$t/d"
fokus_geben "$haupt"
blick=
tasten_bis 20 "Down F3" 'blick=$(xdotool search --onlyvisible --pid "$pid" --name "^a\.txt" 2>/dev/null | head -n 1); [ -n "$blick" ]' \
  || fehler "kein Betrachter für a.txt (Fenster: $(fenster_zeigen "$pid"))"
# Strg+Q goes to the viewer window.
fokus_geben "$blick"
start=$(date +%s.%N)
xdotool key ctrl+q
warten 120 '! kill -0 "$pid" 2>/dev/null' || fehler "Strg+Q beendet das Programm nicht (Fenster: $(fenster_zeigen "$pid"))"
ende=$(date +%s.%N)
wait "$pid"
code=$?
pid=
echo "beendet nach $(awk -v a="$start" -v b="$ende" 'BEGIN { printf "%.2f", b - a }') s"
[ "$code" = 0 ] || fehler "Rückgabewert $code"
grep -q " Beenden$" "$t/home/.state/larkspan/app.log" || fehler "kein Beenden im Protokoll"
# The engine's helpers end once their connection to the program is gone; on a loaded machine that takes a while.
# The message names what the last look saw.
rest=
warten 180 'rest=$(prozesse_dieses_laufs); [ -z "$rest" ]' \
  || fehler "Prozesse der Web-Ansicht bleiben 180 s nach dem Ende: $(prozesse_zeigen $rest)"
echo "ok"
