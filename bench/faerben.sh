#!/usr/bin/env bash
# Colouring 10,000-line Python, C++ and JavaScript files (joined from source files that Debian packages
# put on this machine) beside `batcat`, both as processes; medians of seven runs each, in seconds.
#   bash bench/faerben.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

zusammen() {  # ZIEL MUSTER ORDNER...
  local ziel=$1 muster=$2
  shift 2
  # head stops reading early; the writers' broken pipe is expected here.
  { find "$@" -name "$muster" -type f 2>/dev/null | sort | xargs cat 2>/dev/null || true; } | head -n 10000 > "$ziel"
}
zusammen "$ordner/probe.py" '*.py' /usr/lib/python3.11
zusammen "$ordner/probe.cpp" '*.h' /usr/include/c++/12/bits
zusammen "$ordner/probe.js" '*.js' /usr/share/nodejs /usr/lib/node_modules /usr/share/javascript

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
LAEUFE=7

printf '%-12s %8s %10s %10s %8s\n' Datei Zeilen larkspan batcat Faktor
for f in "$ordner"/probe.py "$ordner"/probe.cpp "$ordner"/probe.js; do
  wir=$(messen "$bau/bench/bench_faerben" "$f")
  bat=$(messen batcat --color=always --paging=never "$f")
  printf '%-12s %8s %10.3f %10.3f %8.2f\n' "$(basename "$f")" "$(wc -l < "$f")" "$wir" "$bat" "$(awk -v a="$wir" -v b="$bat" 'BEGIN { print a / b }')"
done
for f in "$ordner"/probe.py "$ordner"/probe.cpp "$ordner"/probe.js; do
  "$bau/bench/bench_faerben" --nachfaerben "$f"
  "$bau/bench/bench_faerben" --nachfaerben-am-ende "$f"
done
