#!/usr/bin/env bash
# The real program on a display of its own (Xvfb), driven by keys as its user drives it, run as the user who runs
# the tests (root included) and without the web engine's sandbox switch: F3 on a text file shows it in the viewer,
# then Strg+Q, pressed while the viewer is open, ends the whole program: exit code 0, a clean end in the log, and
# no process of the web engine left behind.
#   betrachter_beenden_test.sh PROGRAMM
# Skips (77) where Xvfb or xdotool are missing.
set -uo pipefail
prog=${1:?Programm}
if [ -z "${LK_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "xvfb-run oder xdotool fehlen"; exit 77; }
  # A display number of its own, so that runs beside other tests on displays do not pick the same one.
  LK_IN_XVFB=1 exec xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi
unset QTWEBENGINE_DISABLE_SANDBOX QTWEBENGINE_CHROMIUM_FLAGS
export QT_QPA_PLATFORM=xcb
t=$(mktemp -d)
pid=
aufraeumen() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  # Processes of the engine carry this run's home folder in their environment: ended by their ids.
  for p in $(engine_prozesse); do kill -9 "$p" 2>/dev/null; done
  rm -rf "$t"
}
trap aufraeumen EXIT
fehler() { echo "FEHLER: $*"; [ -f "$t/aus" ] && tail -n 20 "$t/aus"; exit 1; }
engine_prozesse() {
  for e in /proc/[0-9]*/environ; do
    { tr "\0" "\n" < "$e"; } 2>/dev/null | grep -qx "HOME=$t/home" && { p=${e#/proc/}; echo "${p%/environ}"; }
  done
}
mkdir -p "$t/home" "$t/lauf" "$t/d"
chmod 700 "$t/lauf"
printf 'erste Zeile\nzweite Zeile\n' > "$t/d/a.txt"
env HOME="$t/home" XDG_CONFIG_HOME="$t/home/.config" XDG_CACHE_HOME="$t/home/.cache" XDG_STATE_HOME="$t/home/.state" \
  XDG_RUNTIME_DIR="$t/lauf" "$prog" "$t/d" > "$t/aus" 2>&1 &
pid=$!

warten() {  # seconds, condition
  local ende=$((SECONDS + $1)); shift
  until eval "$*"; do [ $SECONDS -ge $ende ] && return 1; sleep 0.1; done
}
haupt=
warten 60 'haupt=$(xdotool search --onlyvisible --pid "$pid" --name "^Larkspan" 2>/dev/null | head -n 1); [ -n "$haupt" ]' \
  || fehler "kein Hauptfenster"
xdotool windowfocus "$haupt"
sleep 0.5
xdotool key Down
xdotool key F3
blick=
warten 60 'blick=$(xdotool search --onlyvisible --pid "$pid" --name "^a\.txt" 2>/dev/null | head -n 1); [ -n "$blick" ]' \
  || fehler "kein Betrachter für a.txt"
sleep 0.5
start=$(date +%s.%N)
xdotool key ctrl+q
warten 60 '! kill -0 "$pid" 2>/dev/null' || fehler "Strg+Q beendet das Programm nicht"
ende=$(date +%s.%N)
wait "$pid"
code=$?
pid=
echo "beendet nach $(awk -v a="$start" -v b="$ende" 'BEGIN { printf "%.2f", b - a }') s"
[ "$code" = 0 ] || fehler "Rückgabewert $code"
grep -q " Beenden$" "$t/home/.state/larkspan/app.log" || fehler "kein Beenden im Protokoll"
# The engine's helpers end once their connection to the program is gone.
warten 20 '[ -z "$(engine_prozesse)" ]' || fehler "Prozesse der Web-Ansicht bleiben: $(engine_prozesse)"
echo "ok"
