#!/usr/bin/env bash
# One read of a generated 50 MB JSON and XML text in a fresh process each (the way a file is opened): the
# document tree beside nlohmann::json::parse and expat, run in turns; medians of five runs of the CPU time
# (ms), the wall time (ms) and the page faults of the read alone. Then the repeated reads of bench_dokumente.
#   bash bench/dokumente.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
for ((i = 0; i < ${LAEUFE:-5}; i++)); do
  for was in json nlohmann xml expat; do "$bau/bench/bench_dokumente" --erste "$was" >> "$ordner/$was"; done
done
printf '%-10s %10s %10s %10s\n' Leser CPU-ms Wand-ms Seitenfehler
for was in json nlohmann xml expat; do
  printf '%-10s %10s %10s %10s\n' "$was" "$(cut -d' ' -f1 "$ordner/$was" | median)" \
    "$(cut -d' ' -f2 "$ordner/$was" | median)" "$(cut -d' ' -f3 "$ordner/$was" | median)"
done
"$bau/bench/bench_dokumente"
