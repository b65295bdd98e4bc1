#!/usr/bin/env bash
# The real editor process on a display of its own (Xvfb), run as the user who runs the tests (root included) and
# without the web engine's sandbox switch: a Markdown file opens with its preview, the engine gets as far as
# starting the page's renderer, the window still stands, and Strg+W ends the editor with exit code 0.
#   editor_vorschau_test.sh PROGRAMM
# Skips (77) where Xvfb or xdotool are missing.
set -uo pipefail
prog=${1:?Programm}
if [ -z "${LK_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "xvfb-run oder xdotool fehlen"; exit 77; }
  LK_IN_XVFB=1 exec xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi
unset QTWEBENGINE_DISABLE_SANDBOX QTWEBENGINE_CHROMIUM_FLAGS
export QT_QPA_PLATFORM=xcb
t=$(mktemp -d)
pid=
aufraeumen() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  for p in $(prozesse_dieses_laufs); do kill -9 "$p" 2>/dev/null; done
  rm -rf "$t"
}
trap aufraeumen EXIT
fehler() { echo "FEHLER: $*"; [ -f "$t/aus" ] && tail -n 20 "$t/aus"; exit 1; }
# Processes of this run carry its home folder in their environment.
prozesse_dieses_laufs() {
  for e in /proc/[0-9]*/environ; do
    { tr "\0" "\n" < "$e"; } 2>/dev/null | grep -qx "HOME=$t/home" && { p=${e#/proc/}; echo "${p%/environ}"; }
  done
}
# The page's renderer is forked by the engine's zygote and keeps its command line: an engine process whose
# parent is one too.
renderer_laeuft() {
  local p eltern
  for p in $(prozesse_dieses_laufs); do
    grep -qa QtWebEngineProcess "/proc/$p/cmdline" 2>/dev/null || continue
    eltern=$(awk '/^PPid:/ { print $2 }' "/proc/$p/status" 2>/dev/null)
    [ -n "$eltern" ] && grep -qa QtWebEngineProcess "/proc/$eltern/cmdline" 2>/dev/null && return 0
  done
  return 1
}
warten() {  # seconds, condition
  local ende=$((SECONDS + $1)); shift
  until eval "$*"; do [ $SECONDS -ge $ende ] && return 1; sleep 0.1; done
}
mkdir -p "$t/home" "$t/lauf" "$t/d"
chmod 700 "$t/lauf"
printf '# Titel\n\nEin *Absatz*.\n\n## Abschnitt\n\n- eins\n- zwei\n' > "$t/d/notiz.md"
env HOME="$t/home" XDG_CONFIG_HOME="$t/home/.config" XDG_CACHE_HOME="$t/home/.cache" XDG_STATE_HOME="$t/home/.state" \
  XDG_RUNTIME_DIR="$t/lauf" "$prog" --editor "$t/d/notiz.md" > "$t/aus" 2>&1 &
pid=$!
fenster=
warten 60 'fenster=$(xdotool search --onlyvisible --pid "$pid" --name "notiz\.md" 2>/dev/null | head -n 1)
  [ -n "$fenster" ] || ! kill -0 "$pid" 2>/dev/null' || fehler "kein Editorfenster für notiz.md"
# The renderer starts once the engine is up and the preview's page loads.
warten 60 'renderer_laeuft || ! kill -0 "$pid" 2>/dev/null' || fehler "die Vorschau startet keinen Renderer"
kill -0 "$pid" 2>/dev/null || { wait "$pid"; fehler "Editor mit der Vorschau beendet (Rückgabewert $?)"; }
xdotool windowfocus "$fenster"
sleep 0.5
xdotool key ctrl+w
warten 60 '! kill -0 "$pid" 2>/dev/null' || fehler "Strg+W beendet den Editor nicht"
wait "$pid"
code=$?
pid=
[ "$code" = 0 ] || fehler "Rückgabewert $code"
echo "ok"
