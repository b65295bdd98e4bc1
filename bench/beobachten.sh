#!/usr/bin/env bash
# Folder watching, side by side: 10,000 files written steadily over a few seconds into a watched folder while
# the page re-lists it on every report; the page's watch (0.3 s latency, leading edge) against re-listing after
# every read of inotify events. Each run is a process of its own (peak memory per run); the two kinds take
# turns; medians of five runs. Folders of 100,000 entries and, where a listing is cheaper than the latency,
# of 1,000 entries. Then the latency of a single change.
#   bash bench/beobachten.sh [BUILD-ORDNER] [SEKUNDEN]
set -euo pipefail
bau=${1:-build}
sekunden=${2:-8}
prog=$bau/bench/bench_beobachten
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
spalte() { awk -v n="$1" '{ print $n }'; }

echo "Last: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %-7s %11s %9s %10s %9s %10s %10s\n' Einträge Wache Neulistungen Lesungen "Listen s" "Dauer s" "erlaubt" "Spitze MiB"
for n in 100000 1000; do
  "$prog" --anlegen "$ordner/$n" "$n"
  declare -A aus=()
  for _ in 1 2 3 4 5; do
    for art in seite jedes; do
      aus[$art]+="$("$prog" --buendel "$art" "$ordner/$n" "$sekunden")"$'\n'
    done
  done
  for art in seite jedes; do
    werte=$(printf '%s' "${aus[$art]}")
    l=$(spalte 1 <<<"$werte" | median)
    r=$(spalte 2 <<<"$werte" | median)
    z=$(spalte 3 <<<"$werte" | median)
    w=$(spalte 4 <<<"$werte" | median)
    k=$(spalte 5 <<<"$werte" | median)
    printf '%-9s %-7s %11s %9s %10s %9s %10.0f %10.0f\n' "$n" "$art" "$l" "$([ "$art" = jedes ] && echo "$r" || echo -)" \
      "$z" "$w" "$(awk -v w="$w" 'BEGIN { print w / 0.3 + 1 }')" "$(awk -v k="$k" 'BEGIN { print k / 1024 }')"
  done
  unset aus
  rm -rf "${ordner:?}/$n"
done
"$prog"

# Keys on the real page (controller, window, table; offscreen) while 10,000 files arrive over 4 s and every
# tenth leaves again: the wait of each key from being queued until the table takes it.
echo
echo "Tasten (↓↑ alle 0,15 s) während 10.000 Dateien in 4 s kommen und 1.000 gehen; Last: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %10s %10s %10s %12s %9s %13s %7s\n' Lauf "Median ms" "90 % ms" "Max ms" "über 100 ms" verloren "ohne Schritt" Tasten
for i in 1 2 3 4 5; do
  "$prog" --tasten "$ordner/tasten$i" 4 | awk -v i="$i" '{ printf "%-5s %10s %10s %10s %12s %9s %13s %7s\n", i, $1, $2, $3, $4, $5, $6, $7 }'
done
