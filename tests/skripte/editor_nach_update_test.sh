#!/usr/bin/env bash
# The real program on a display of its own (Xvfb): an update replaces the program file while the program runs
# (here the file is removed, as a package update unlinks it). F4 then still opens the editor, from the image
# that runs, instead of the dialog "Editor startet nicht" that named the user's file as missing.
#   editor_nach_update_test.sh PROGRAMM
# Skips (77) where Xvfb or xdotool are missing.
set -uo pipefail
quelle=${1:?Programm}
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_programm.sh"
mkdir -p "$t/bin"
cp "$quelle" "$t/bin/larkspan"
for m in "$(dirname "$quelle")"/liblk_webmotor.so; do [ -f "$m" ] && cp "$m" "$t/bin/"; done
prog="$t/bin/larkspan"
printf 'erste Zeile\n' > "$t/d/a.txt"
hauptfenster_starten "$prog" "$t/d"
rm -f "$prog"
fokus_geben "$haupt"
# A second F4 on the same file reaches the editor already started.
editor=
tasten_bis 20 "Down F4" 'editor=$(pgrep -P "$pid" -f -- "--editor $t/d/a.txt" | head -n 1); [ -n "$editor" ]' \
  || fehler "kein Editor gestartet (Prozesse: $(prozesse_zeigen))"
warten 120 'xdotool search --onlyvisible --pid "$editor" --name "^a\.txt" >/dev/null 2>&1' \
  || fehler "kein Editorfenster für a.txt (Fenster des Editors: $(fenster_zeigen "$editor"))"
grep -q "Editor startet nicht" "$t/home/.state/larkspan/app.log" 2>/dev/null && fehler "Editor startet nicht"
echo "ok"
