#!/usr/bin/env bash
# Opening a 100 MB text file to the first drawing of its text: the editor process (larkspan --editor, which
# reads such a file behind the reading card) beside a bare QPlainTextEdit program, both offscreen processes
# that draw the window once into a picture and end; medians of five runs each, in seconds. Then the typing
# bench (key to repaint in 100,000 lines of JSON). Then "Alle ersetzen" and its undo beside sed -i on the same
# files (a generated 200 MB text, real text made of the system's documentation) and words of several densities,
# by turns, five rounds, medians with the load beside them, and the longest pause of the window meanwhile.
#   bash bench/editor.sh [BUILD-ORDNER]
#   ERSETZEN_NUR=1 bash bench/editor.sh [BUILD-ORDNER]   only the replace-all part
set -euo pipefail
bau=${1:-build}
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
export QT_QPA_PLATFORM=offscreen HOME="$ordner/home" XDG_CONFIG_HOME="$ordner/home/.config" \
  XDG_CACHE_HOME="$ordner/home/.cache" XDG_STATE_HOME="$ordner/home/.state" XDG_RUNTIME_DIR="$ordner/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

awk 'BEGIN { for (i = 0; n < 100000000; i++) { z = sprintf("2026-12-15 01:02:03 Zeile %d mit etwas Text, ein paar Zahlen 12345 und Ende\n", i); printf "%s", z; n += length(z) } }' \
  > "$ordner/gross.txt"

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
messen() {  # BEFEHL...
  for _ in 1 2 3 4 5; do
    rm -f "$ordner/bild.png"
    sekunden "$@" 2> /dev/null
    [ -s "$ordner/bild.png" ] || { echo "kein Bild: $*" >&2; exit 1; }
  done | median
}

ersetzen_gegen_sed() {  # DATEI WORT
  local datei=$1 wort=$2 i zeile
  local -a ersetzen=() zurueck=() sed=() pausen=() lasten=()
  local treffer=""
  for i in 1 2 3 4 5; do
    lasten+=("$(last)")
    zeile=$("$bau/bench/bench_editor" --ersetzen "$datei" "$wort" X 2> /dev/null)
    read -r e z p t _ <<<"$zeile"
    ersetzen+=("$e"); zurueck+=("$z"); pausen+=("$p"); treffer=$t
    cp "$datei" "$ordner/sed.txt"; sync
    sed+=("$(sekunden sed -i "s/$wort/X/g" "$ordner/sed.txt")")
  done
  local me mz ms mp
  me=$(printf '%s\n' "${ersetzen[@]}" | median); mz=$(printf '%s\n' "${zurueck[@]}" | median)
  ms=$(printf '%s\n' "${sed[@]}" | median); mp=$(printf '%s\n' "${pausen[@]}" | median)
  printf '%-26s %-8s %9s %8.2f %8.2f %8.2f %6.1f× %6.1f× %8s  Last %s\n' "$(basename "$datei") ($(( $(stat -c %s "$datei") / 1000000 )) MB)" \
    "$wort" "$treffer" "$me" "$mz" "$ms" "$(awk -v a="$me" -v b="$ms" 'BEGIN { print a / b }')" \
    "$(awk -v a="$mz" -v b="$ms" 'BEGIN { print a / b }')" "$mp" "${lasten[*]}"
}

ersetzen_teil() {
  # Real text: the system's documentation, unpacked, about 60 MB, made valid UTF-8 (the editor opens nothing else).
  { find /usr/share/doc -type f -name '*.gz' -print0 | xargs -0 zcat 2> /dev/null
    find /usr/share/doc -type f ! -name '*.gz' -print0 | xargs -0 cat 2> /dev/null; } | head -c 60000000 \
    | perl -MEncode -0777 -pe '$_ = encode("UTF-8", decode("UTF-8", $_))' | tr -d '\000' > "$ordner/doku.txt" || true  # the readers end early when head has enough
  echo
  echo "Alle ersetzen und ein Widerrufen gegen sed -i 's/WORT/X/g' (Sekunden, Mediane aus 5, abwechselnd)"
  printf '%-26s %-8s %9s %8s %8s %8s %7s %7s %8s\n' Datei Wort Treffer ersetzen zurück sed "ers/sed" "zur/sed" "Pause ms"
  ersetzen_gegen_sed "$ordner/gross.txt" etwas
  ersetzen_gegen_sed "$ordner/doku.txt" the
  ersetzen_gegen_sed "$ordner/doku.txt" Debian
  ersetzen_gegen_sed "$ordner/doku.txt" Larkspan
}

if [ -n "${ERSETZEN_NUR:-}" ]; then
  awk 'BEGIN { for (i = 0; n < 200000000; i++) { z = sprintf("2026-12-15 01:02:03 Zeile %d mit etwas Text, ein paar Zahlen 12345 und Ende\n", i); printf "%s", z; n += length(z) } }' \
    > "$ordner/gross.txt"
  ersetzen_teil
  exit 0
fi

wir=$(LARKSPAN_FOTO="$ordner/bild.png" messen "$bau/src/lk-app/larkspan" --editor "$ordner/gross.txt")
nackt=$(messen "$bau/bench/bench_editor" --nackt "$ordner/gross.txt" "$ordner/bild.png")
printf '%-22s %10s %10s %8s\n' Datei larkspan QPlainText Faktor
printf '%-22s %10.3f %10.3f %8.2f\n' "gross.txt ($(stat -c %s "$ordner/gross.txt") B)" "$wir" "$nackt" \
  "$(awk -v a="$wir" -v b="$nackt" 'BEGIN { print a / b }')"
"$bau/bench/bench_editor"
awk 'BEGIN { for (i = 0; n < 200000000; i++) { z = sprintf("2026-12-15 01:02:03 Zeile %d mit etwas Text, ein paar Zahlen 12345 und Ende\n", i); printf "%s", z; n += length(z) } }' \
  > "$ordner/gross.txt"
ersetzen_teil
