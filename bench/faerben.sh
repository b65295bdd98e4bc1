#!/usr/bin/env bash
# Colouring 10,000-line files beside `batcat`, both as processes, run in turns (ours, then batcat, LAEUFE
# times); medians in seconds, with the load average at the end of each file's runs (the machine may be
# shared: compare the factor, not the seconds). The files are real sources joined: this project's C++,
# the C++ library headers, Qt's headers, the C headers in /usr/include, googletest, toml++ and nlohmann-json's
# examples, Python's library, and JavaScript
# that Debian packages put on this machine. With CALLGRIND=1 the instructions of one run each are counted
# as well (independent of the load; slow).
#   bash bench/faerben.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
quellen=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

zusammen() {  # ZIEL MUSTER ORDNER...
  local ziel=$1 muster=$2
  shift 2
  # head stops reading early; the writers' broken pipe is expected here.
  { find "$@" -name "$muster" -type f 2>/dev/null | sort | xargs cat 2>/dev/null || true; } | head -n 10000 > "$ziel"
}
zusammen "$ordner/eigen.cpp" '*.cpp' "$quellen/src"
zusammen "$ordner/stdcpp.h" '*.h' /usr/include/c++/12/bits
zusammen "$ordner/qt.h" '*.h' /usr/include/x86_64-linux-gnu/qt6/QtCore /usr/include/x86_64-linux-gnu/qt6/QtWidgets
{ find /usr/include -maxdepth 1 -name '*.h' -type f | sort | xargs cat 2>/dev/null || true; } | head -n 10000 > "$ordner/c.h"
# C++ of other projects whose sources Debian puts on this machine: googletest's sources, toml++'s headers
# and the examples of nlohmann-json.
zusammen "$ordner/googletest.cc" '*.cc' /usr/src/googletest
zusammen "$ordner/tomlpp.h" '*.h' /usr/include/toml++
zusammen "$ordner/nlohmann.cpp" '*.cpp' /usr/share/doc/nlohmann-json3-dev
zusammen "$ordner/python.py" '*.py' /usr/lib/python3.11
zusammen "$ordner/javascript.js" '*.js' /usr/share/nodejs /usr/lib/node_modules /usr/share/javascript
dateien=()
for f in eigen.cpp stdcpp.h qt.h c.h googletest.cc tomlpp.h nlohmann.cpp python.py javascript.js; do
  [ "$(wc -l < "$ordner/$f")" -ge 1000 ] && dateien+=("$ordner/$f")
done

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
LAEUFE=${LAEUFE:-7}

printf '%-14s %7s %9s %9s %7s  %s\n' Datei Zeilen larkspan batcat Faktor Last
for f in "${dateien[@]}"; do
  : > "$ordner/wir" && : > "$ordner/bat"
  for ((i = 0; i < LAEUFE; i++)); do
    sekunden "$bau/bench/bench_faerben" "$f" >> "$ordner/wir"
    sekunden batcat --color=always --paging=never "$f" >> "$ordner/bat"
  done
  wir=$(median < "$ordner/wir")
  bat=$(median < "$ordner/bat")
  printf '%-14s %7s %9.3f %9.3f %7.2f  %s\n' "$(basename "$f")" "$(wc -l < "$f")" "$wir" "$bat" \
    "$(awk -v a="$wir" -v b="$bat" 'BEGIN { print a / b }')" "$(cut -d' ' -f1-3 /proc/loadavg)"
done

if [ "${CALLGRIND:-0}" = 1 ]; then
  befehle() {  # DATEI: the instructions of one run
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ { print $4 }'
  }
  printf '\n%-14s %15s %15s %7s\n' Datei larkspan-Befehle batcat-Befehle Faktor
  for f in "${dateien[@]}"; do
    wir=$(befehle "$bau/bench/bench_faerben" "$f")
    bat=$(befehle batcat --color=always --paging=never "$f")
    printf '%-14s %15s %15s %7.2f\n' "$(basename "$f")" "$wir" "$bat" "$(awk -v a="$wir" -v b="$bat" 'BEGIN { print a / b }')"
  done
fi

for f in "${dateien[@]}"; do
  "$bau/bench/bench_faerben" --nachfaerben "$f"
  "$bau/bench/bench_faerben" --nachfaerben-am-ende "$f"
done
