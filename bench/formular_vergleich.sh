#!/usr/bin/env bash
# Two builds of bench_formular_gross side by side on the same files, by turns in fresh processes (LAEUFE
# rounds, five unless set): the reader alone (ms, peak MB of the process) and the form (ms until it shows,
# RSS above the start once it shows, peak MB over the whole run, the file's MB, the peak as the first field edit
# left it and its factor over the file). Medians, with the load average at each file's start and end. For a change of the reader's or the tree's memory against the build
# before it (copy that build's bench_formular_gross aside first).
#   bash bench/formular_vergleich.sh ALT NEU DATEI...
set -euo pipefail
alt=$1 neu=$2
shift 2
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
eigene_umgebung "$ordner"
LAEUFE=${LAEUFE:-5}
export QT_QPA_PLATFORM=offscreen GLIBC_TUNABLES=glibc.malloc.hugetlb=1
spalte() { awk -v s="$1" '{ print $s }' | median; }
printf '%-14s %-4s %9s %9s %9s %9s %9s %7s %9s %7s  %s\n' Datei Bau lesen_ms lesen_MB form_ms form_RSS form_MB Faktor feld_MB Faktor Last
for f in "$@"; do
  l0=$(last)
  : > "$ordner/alt.l"; : > "$ordner/neu.l"; : > "$ordner/alt.f"; : > "$ordner/neu.f"
  for _ in $(seq "$LAEUFE"); do
    for b in alt neu; do
      "${!b}" --lesen "$f" >> "$ordner/$b.l" 2>/dev/null
      LK_BENCH_SCHRITTE=1 "${!b}" --form "$f" > "$ordner/$b.aus" 2> "$ordner/$b.err"
      rss=$(awk '/  Formular: RSS/ { print $3 }' "$ordner/$b.err")
      echo "$(cat "$ordner/$b.aus") ${rss:-0}" >> "$ordner/$b.f"
    done
  done
  for b in alt neu; do
    mb=$(spalte 5 < "$ordner/$b.f")
    feld=$(spalte 6 < "$ordner/$b.f")
    rss=$(spalte 7 < "$ordner/$b.f")
    printf '%-14s %-4s %9s %9s %9s %9s %9s %7s %9s %7s  %s\n' "$(basename "$f")" "$b" "$(spalte 1 < "$ordner/$b.l")" \
      "$(spalte 2 < "$ordner/$b.l")" "$(spalte 1 < "$ordner/$b.f")" "$rss" "$(spalte 4 < "$ordner/$b.f")" \
      "$(awk -v r="$rss" -v m="$mb" 'BEGIN { printf "%.2f", r / m }')" "$feld" \
      "$(awk -v r="$feld" -v m="$mb" 'BEGIN { printf "%.2f", r / m }')" "$l0 → $(last)"
  done
done
