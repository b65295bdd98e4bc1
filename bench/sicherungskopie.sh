#!/usr/bin/env bash
# The window's longest pause while a long text is edited and its recovery snapshot is kept every 5 s: the 50 MB
# JSON, YAML and XML of the package index in the form (bench/formular_gross.sh writes them) and a 100 MB text in
# the light view, each edited for SEKUNDEN seconds (30 unless set) by bench_sicherungskopie. With a second build
# folder (an older build with the same bench) both run by turns in fresh processes, LAEUFE rounds (five unless
# set). Medians of the longest pause of the event loop (a 10 ms timer) and of the longest time from a key to the
# next repaint, the worst of each, the snapshots written in a run, and the median of the most processor time the
# window's thread spent between two turns of the timer (Rechnen-ms: the pause the window's own work makes on an
# idle machine); the load average beside every line.
# DATEIEN=ORDNER keeps the generated files there (else a temporary folder, removed at the end).
#   bash bench/sicherungskopie.sh [BUILD-ORDNER] [VORHER-BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
vorher=${2:-}
hier=$(dirname "${BASH_SOURCE[0]}")
. "$hier/zeit.sh"
LAEUFE=${LAEUFE:-5}
SEKUNDEN=${SEKUNDEN:-30}
if [ -n "${DATEIEN:-}" ]; then
  dateien=$DATEIEN
  mkdir -p "$dateien"
else
  dateien=$(mktemp -d)
  trap 'rm -rf "$dateien"' EXIT
fi
[ -s "$dateien/pakete.json" ] || NUR_DATEIEN="$dateien" bash "$hier/formular_gross.sh" "$bau"
[ -s "$dateien/gross.txt" ] ||
  awk 'BEGIN { for (i = 0; n < 100000000; i++) { z = sprintf("2026-12-15 01:02:03 Zeile %d mit etwas Text, ein paar Zahlen 12345 und Ende\n", i); printf "%s", z; n += length(z) } }' \
    > "$dateien/gross.txt"
umgebung=$(mktemp -d)
trap 'rm -rf "$umgebung"; [ -n "${DATEIEN:-}" ] || rm -rf "$dateien"' EXIT
eigene_umgebung "$umgebung"
export GLIBC_TUNABLES=glibc.malloc.hugetlb=1  # as the file manager starts its editors

spalte() { cut -d' ' -f"$1" | median; }
groesste() { cut -d' ' -f"$1" | sort -n | tail -1; }
printf '%-12s %-7s %9s %9s %9s %9s %7s %10s  %s\n' Datei Bau Pause-ms Pause-max Taste-ms Taste-max Kopien Rechnen-ms Last
for name in ${NAMEN:-pakete.json pakete.yaml pakete.xml gross.txt}; do
  f="$dateien/$name"
  [ -s "$f" ] || { echo "$name fehlt" >&2; continue; }
  bauten=(neu)
  [ -z "$vorher" ] || bauten=(vorher neu)
  declare -A last=()
  for b in "${bauten[@]}"; do : > "$umgebung/$b"; done
  for ((i = 0; i < LAEUFE; i++)); do
    for b in "${bauten[@]}"; do
      ordner=$bau
      [ "$b" = neu ] || ordner=$vorher
      last[$b]+="$(last) "
      "$ordner/bench/bench_sicherungskopie" "$f" "$SEKUNDEN" >> "$umgebung/$b"
    done
  done
  for b in "${bauten[@]}"; do
    printf '%-12s %-7s %9.1f %9.1f %9.1f %9.1f %7s %10s  %s\n' "$name" "$b" "$(spalte 1 < "$umgebung/$b")" \
      "$(groesste 1 < "$umgebung/$b")" "$(spalte 2 < "$umgebung/$b")" "$(groesste 2 < "$umgebung/$b")" \
      "$(spalte 3 < "$umgebung/$b")" "$(spalte 4 < "$umgebung/$b")" "${last[$b]}"
  done
  unset last
done
