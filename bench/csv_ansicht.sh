#!/usr/bin/env bash
# The CSV table mode on large files, for several shapes of file: opening 1,000,000 records as a table
# (process, drawn once) beside python3's csv module reading the same file, run in turns (ours, then python,
# LAEUFE times; medians in seconds), and a filter keystroke and a sort over 100,000 records (medians in ms,
# inside one process). The load average stands beside every line: the machine may be shared.
#   bash bench/csv_ansicht.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
export QT_QPA_PLATFORM=offscreen HOME="$ordner/home" XDG_CONFIG_HOME="$ordner/home/.config" \
  XDG_CACHE_HOME="$ordner/home/.cache" XDG_STATE_HOME="$ordner/home/.state" XDG_RUNTIME_DIR="$ordner/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
LAEUFE=${LAEUFE:-5}
b="$bau/bench/bench_csv_ansicht"
formen=(gemischt gequotet breit kurz)
for f in /usr/share/distro-info/debian.csv /usr/share/distro-info/ubuntu.csv; do
  [ -s "$f" ] && formen+=("echt:$f") && break
done
last() { cut -d' ' -f1-3 /proc/loadavg; }

printf '%-34s %10s %9s %9s %7s  %s\n' 'Form (1.000.000 Zeilen)' Byte larkspan python Faktor Last
for form in "${formen[@]}"; do
  datei="$ordner/million.csv"
  "$b" --anlegen "$form" "$datei" 1000000
  : > "$ordner/wir" && : > "$ordner/py"
  for ((i = 0; i < LAEUFE; i++)); do
    sekunden "$b" --oeffnen "$datei" >> "$ordner/wir"
    sekunden python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], newline="", encoding="utf-8"))))' "$datei" >> "$ordner/py"
  done
  wir=$(median < "$ordner/wir")
  py=$(median < "$ordner/py")
  printf '%-34s %10s %9.3f %9.3f %7.2f  %s\n' "$(basename "$form")" "$(stat -c %s "$datei")" "$wir" "$py" \
    "$(awk -v a="$wir" -v b="$py" 'BEGIN { print a / b }')" "$(last)"
done

echo
for form in "${formen[@]}"; do
  datei="$ordner/hundert.csv"
  "$b" --anlegen "$form" "$datei" 100000
  printf '%-34s %s  %s\n' "$(basename "$form") (100.000)" "$("$b" --ansicht "$datei" "$LAEUFE")" "$(last)"
done
