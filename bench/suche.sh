#!/usr/bin/env bash
# The file search beside grep and find, as processes; medians of five runs each, in seconds, warm cache.
#   bash bench/suche.sh [BUILD-ORDNER]
# Content: a literal over copies of the system's C headers and documentation (about 300 MB), against
# `grep -rlF` (grep stops at a file's first match; the search counts every matching line). Names: one
# million entries, against `find -name`.
set -euo pipefail
bau=${1:-build}
prog=$bau/bench/bench_suche
ordner=${LK_BENCH_ORDNER:-$(mktemp -d)}
[ -n "${LK_BENCH_ORDNER:-}" ] || trap 'rm -rf "$ordner"' EXIT

if [ ! -d "$ordner/inhalt" ]; then
  mkdir -p "$ordner/inhalt"
  cp -r /usr/include "$ordner/inhalt/include"
  cp -r /usr/share/doc "$ordner/inhalt/doc"
fi
if [ ! -d "$ordner/namen" ]; then
  python3 - "$ordner/namen" <<'PY'
import os, sys
wurzel = sys.argv[1]
for i in range(1000):
    d = os.path.join(wurzel, f"ordner-{i:04}")
    os.makedirs(d)
    for j in range(999):
        open(os.path.join(d, f"datei-{j:03}.{'h' if j % 10 == 0 else 'txt'}"), "w").close()
PY
fi

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
messen() {  # BEFEHL...
  "$@" > /dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
  done | median
}

echo "Inhalt: $(du -sh "$ordner/inhalt" | cut -f1), Namen: $(find "$ordner/namen" | wc -l) Einträge"
for text in "Larkspan-nirgends" "define"; do
  s=$(messen "$prog" inhalt "$ordner/inhalt" "$text")
  g=$(messen grep -rlF -- "$text" "$ordner/inhalt")
  echo "Inhalt „$text“: Suche $s s, grep -rlF $g s, Faktor $(awk -v a="$s" -v b="$g" 'BEGIN { printf "%.2f", a / b }')"
done
s=$(messen "$prog" namen "$ordner/namen" "*.h")
f=$(messen find "$ordner/namen" -name "*.h")
echo "Namen „*.h“: Suche $s s, find -name $f s, Faktor $(awk -v a="$s" -v b="$f" 'BEGIN { printf "%.2f", a / b }')"
