# Timing shared by the benchmark scripts (sourced, not run).

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Seconds one run of BEFEHL takes; its standard output is dropped.
sekunden() {  # BEFEHL...
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

# The median of LAEUFE runs (five unless set).
messen() {  # BEFEHL...
  local i
  for ((i = 0; i < ${LAEUFE:-5}; i++)); do sekunden "$@"; done | median
}
