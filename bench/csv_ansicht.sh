#!/usr/bin/env bash
# The CSV table mode on large files, for several shapes of file and real files: opening 1,000,000 records
# (process, drawn once) as a user gets it, until the text is shown (--gezeigt: the card gone, the first lines
# drawn by the light view) and until it is editable (--oeffnen: such a text is beyond the colouring limit, so
# the text view), and with the table switched on all the same (--tabelle), beside python3's csv module
# reading the same file, run in turns (ours, then python, LAEUFE times; medians in seconds); and a filter
# keystroke, a sort and its reversal over 100,000 records (medians in ms, inside one process). The load
# average stands beside every line: the machine may be shared.
#   bash bench/csv_ansicht.sh [BUILD-ORDNER] [--oeffnen]   (--oeffnen: only shown and editable beside python)
set -euo pipefail
bau=${1:-build}
nur_oeffnen=${2:-}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigener_ordner
LAEUFE=${LAEUFE:-5}
b="$bau/bench/bench_csv_ansicht"
# Ours runs with the malloc setting that the file manager starts its editors with (editorprozess).
tunables=glibc.malloc.hugetlb=1
formen=(gemischt gequotet breit kurz)
for f in /usr/share/distro-info/debian.csv /usr/share/distro-info/ubuntu.csv; do
  [ -s "$f" ] && formen+=("echt:$f") && break
done
# Large real files, read as they are (and their first 100,000 records for the view).
echte=()
for f in /usr/share/package-lists/pypi.tsv /usr/share/package-lists/npm.tsv; do
  [ -s "$f" ] && echte+=("$f")
done
last() { cut -d' ' -f1-3 /proc/loadavg; }
# python3's csv module with the file's separator (tab for .tsv), counting the records.
py() {
  local trenner=','
  [[ $1 == *.tsv ]] && trenner=$'\t'
  python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], newline="", encoding="utf-8"), delimiter=sys.argv[2])))' "$1" "$trenner"
}
endung() { [[ $1 == *.tsv ]] && echo tsv || echo csv; }

# Ours (ARG: --oeffnen as a user gets it, or --tabelle) and python in turns, LAEUFE times; medians.
vergleichen() {
  local art=$1 name=$2 datei=$3
  : > "$ordner/wir" && : > "$ordner/py"
  for ((i = 0; i < LAEUFE; i++)); do
    GLIBC_TUNABLES=$tunables sekunden "$b" "$art" "$datei" >> "$ordner/wir"
    sekunden py "$datei" >> "$ordner/py"
  done
  local wir py_s
  wir=$(median < "$ordner/wir")
  py_s=$(median < "$ordner/py")
  printf '%-10s %-30s %10s %9.3f %9.3f %7.2f  %s\n' "$art" "$name" "$(stat -c %s "$datei")" "$wir" "$py_s" \
    "$(awk -v a="$wir" -v b="$py_s" 'BEGIN { print a / b }')" "$(last)"
}

# Shown, editable and python in turns, LAEUFE times; medians and both factors, each with the load at its
# measuring.
oeffnen() {
  local name=$1 datei=$2 i
  : > "$ordner/gezeigt" && : > "$ordner/last_g" && : > "$ordner/wir" && : > "$ordner/last_w" && : > "$ordner/py" &&
    : > "$ordner/last_p"
  for ((i = 0; i < LAEUFE; i++)); do
    GLIBC_TUNABLES=$tunables sekunden "$b" --gezeigt "$datei" >> "$ordner/gezeigt"
    last | cut -d' ' -f1 >> "$ordner/last_g"
    GLIBC_TUNABLES=$tunables sekunden "$b" --oeffnen "$datei" >> "$ordner/wir"
    last | cut -d' ' -f1 >> "$ordner/last_w"
    sekunden py "$datei" >> "$ordner/py"
    last | cut -d' ' -f1 >> "$ordner/last_p"
  done
  local g w p
  g=$(median < "$ordner/gezeigt")
  w=$(median < "$ordner/wir")
  p=$(median < "$ordner/py")
  printf '%-30s %10s %8.3f (%s) %8.3f (%s) %8.3f (%s) %6.2f %6.2f\n' "$name" "$(stat -c %s "$datei")" \
    "$g" "$(median < "$ordner/last_g")" "$w" "$(median < "$ordner/last_w")" "$p" "$(median < "$ordner/last_p")" \
    "$(awk -v a="$g" -v b="$p" 'BEGIN { print a / b }')" "$(awk -v a="$w" -v b="$p" 'BEGIN { print a / b }')"
}

echo "Öffnen: bis gezeigt und bis bearbeitbar neben python3 csv, Sekunden (Median von $LAEUFE, im Wechsel; Last dabei)"
printf '%-30s %10s %17s %17s %17s %6s %6s\n' 'Form (1.000.000 Zeilen)' Byte gezeigt bearbeitbar python 'g/py' 'b/py'
for form in "${formen[@]}"; do
  datei="$ordner/million.csv"
  "$b" --anlegen "$form" "$datei" 1000000
  oeffnen "$(basename "$form")" "$datei"
done
for f in "${echte[@]}"; do
  oeffnen "$(basename "$f") ($(wc -l < "$f") Zeilen)" "$f"
done
echo
echo "Längste Pause der Ereignisschleife beim Öffnen (ein Lauf je Form)"
for form in "${formen[@]}"; do
  datei="$ordner/million.csv"
  "$b" --anlegen "$form" "$datei" 1000000
  printf '%-30s %s  (%s)\n' "$(basename "$form")" "$(GLIBC_TUNABLES=$tunables "$b" --frei "$datei" 2>/dev/null)" "$(last)"
done
for f in "${echte[@]}"; do
  printf '%-30s %s  (%s)\n' "$(basename "$f")" "$(GLIBC_TUNABLES=$tunables "$b" --frei "$f" 2>/dev/null)" "$(last)"
done
[ "$nur_oeffnen" = --oeffnen ] && exit 0

echo
printf '%-10s %-30s %10s %9s %9s %7s  %s\n' Art 'Form (1.000.000 Zeilen)' Byte larkspan python Faktor Last
for form in "${formen[@]}"; do
  datei="$ordner/million.csv"
  "$b" --anlegen "$form" "$datei" 1000000
  vergleichen --tabelle "$(basename "$form")" "$datei"
done
for f in "${echte[@]}"; do
  vergleichen --tabelle "$(basename "$f") ($(wc -l < "$f") Zeilen)" "$f"
done

echo
for form in "${formen[@]}" "${echte[@]/#/echt:}"; do
  datei="$ordner/hundert.$(endung "$form")"
  "$b" --anlegen "$form" "$datei" 100000
  printf '%-34s %s  %s\n' "$(basename "$form") (100.000)" "$(GLIBC_TUNABLES=$tunables "$b" --ansicht "$datei" "$LAEUFE")" "$(last)"
done
