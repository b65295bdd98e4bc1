#!/usr/bin/env bash
# The CSV table reader alone (bench_csv_tabelle --einmal: the file read, its delimiter found, its table read) on
# 1,000,000 generated records, beside python3's csv module reading the same file, in turns in fresh processes,
# LAEUFE times (five unless set). Ours runs once with the malloc setting that the file manager starts its editors
# with (editorprozess: large pages for the heap) and once without it: the table is several times the text, and
# on a machine where a fresh page is dear the two differ by more than the reader does. Medians of the seconds and
# of the page faults, the factor over python, and the load average beside every figure.
#   bash bench/csv_tabelle.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
LAEUFE=${LAEUFE:-5}
b="$bau/bench/bench_csv_tabelle"
datei="$ordner/million.csv"
"$b" --anlegen "$datei" 1000000

# Seconds and page faults of one run, and the load after it.
lauf() { { /usr/bin/time -f '%e %R' "$@" > /dev/null; } 2>&1 | tail -1 | tr '\n' ' '; last; }
py=(python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], newline=""))))')

for art in editor ohne python; do : > "$ordner/$art"; done
for ((i = 0; i < LAEUFE; i++)); do
  lauf env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$b" --einmal "$datei" >> "$ordner/editor"
  lauf "$b" --einmal "$datei" >> "$ordner/ohne"
  lauf "${py[@]}" "$datei" >> "$ordner/python"
done
spalte() { cut -d' ' -f"$1" "$ordner/$2" | median; }
printf '%-28s %9s %12s %7s  %s\n' Leser Sekunden Seitenfehler Faktor 'Last (Median, alle)'
for art in editor ohne python; do
  printf '%-28s %9.2f %12s %7.2f  %s (%s)\n' "$(case $art in editor) echo 'larkspan (wie im Editor)' ;;
      ohne) echo 'larkspan (ohne Einstellung)' ;; *) echo 'python3 csv' ;; esac)" "$(spalte 1 $art)" "$(spalte 2 $art)" \
    "$(awk -v a="$(spalte 1 $art)" -v b="$(spalte 1 python)" 'BEGIN { print a / b }')" "$(spalte 3 $art)" \
    "$(cut -d' ' -f3 "$ordner/$art" | tr '\n' ' ')"
done
