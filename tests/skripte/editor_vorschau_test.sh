#!/usr/bin/env bash
# The real editor process on a display of its own (Xvfb), run as the user who runs the tests (root included) and
# without the web engine's sandbox switch: a Markdown file opens with its preview, the engine gets as far as
# starting the page's renderer, the window still stands, and Strg+W ends the editor with exit code 0.
#   editor_vorschau_test.sh PROGRAMM
# Skips (77) where Xvfb or xdotool are missing.
set -uo pipefail
prog=${1:?Programm}
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_programm.sh"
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
printf '# Titel\n\nEin *Absatz*.\n\n## Abschnitt\n\n- eins\n- zwei\n' > "$t/d/notiz.md"
env "${lauf_umgebung[@]}" "$prog" --editor "$t/d/notiz.md" > "$t/aus" 2>&1 &
pid=$!
fenster=
warten 120 'fenster=$(xdotool search --onlyvisible --pid "$pid" --name "notiz\.md" 2>/dev/null | head -n 1)
  [ -n "$fenster" ] || ! kill -0 "$pid" 2>/dev/null' || fehler "kein Editorfenster für notiz.md (Fenster: $(fenster_zeigen "$pid"))"
# The renderer starts once the engine is up and the preview's page loads.
warten 120 'renderer_laeuft || ! kill -0 "$pid" 2>/dev/null' \
  || fehler "die Vorschau startet keinen Renderer (Prozesse: $(prozesse_zeigen))"
kill -0 "$pid" 2>/dev/null || { wait "$pid"; fehler "Editor mit der Vorschau beendet (Rückgabewert $?)"; }
fokus_geben "$fenster"
xdotool key ctrl+w
warten 120 '! kill -0 "$pid" 2>/dev/null' || fehler "Strg+W beendet den Editor nicht (Fenster: $(fenster_zeigen "$pid"))"
wait "$pid"
code=$?
pid=
[ "$code" = 0 ] || fehler "Rückgabewert $code"
echo "ok"
