#!/usr/bin/env bash
# Opening a 100 MB text file to the first drawing of its text: the editor process (larkspan --editor, which
# reads such a file behind the reading card) beside a bare QPlainTextEdit program, both offscreen processes
# that draw the window once into a picture and end; medians of five runs each, in seconds. Then the typing
# bench (key to repaint in 100,000 lines of JSON). "Alle ersetzen" beside sed: bench/ersetzen.sh.
#   bash bench/editor.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigener_ordner

awk 'BEGIN { for (i = 0; n < 100000000; i++) { z = sprintf("2026-12-15 01:02:03 Zeile %d mit etwas Text, ein paar Zahlen 12345 und Ende\n", i); printf "%s", z; n += length(z) } }' \
  > "$ordner/gross.txt"

messen() {  # BEFEHL...
  for _ in 1 2 3 4 5; do
    rm -f "$ordner/bild.png"
    sekunden "$@" 2> /dev/null
    [ -s "$ordner/bild.png" ] || { echo "kein Bild: $*" >&2; exit 1; }
  done | median
}

wir=$(LARKSPAN_FOTO="$ordner/bild.png" messen "$bau/src/lk-app/larkspan" --editor "$ordner/gross.txt")
nackt=$(messen "$bau/bench/bench_editor" --nackt "$ordner/gross.txt" "$ordner/bild.png")
printf '%-22s %10s %10s %8s\n' Datei larkspan QPlainText Faktor
printf '%-22s %10.3f %10.3f %8.2f\n' "gross.txt ($(stat -c %s "$ordner/gross.txt") B)" "$wir" "$nackt" \
  "$(awk -v a="$wir" -v b="$nackt" 'BEGIN { print a / b }')"
"$bau/bench/bench_editor"
