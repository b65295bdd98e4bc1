#!/usr/bin/env bash
# Whole-process medians of the file jobs beside cp, mv and rm on the same data:
#   bash bench/dateiauftraege.sh BUILD_ORDNER [ARBEITSORDNER] [WIEDERHOLUNGEN]
# The work folder decides the file system (ext4 by default: /var/tmp). Needs about 4.5 GiB free.
set -euo pipefail
bau=${1:?Bauordner}
ort=${2:-/var/tmp}
n=${3:-5}
prog="$bau/bench/bench_dateiauftraege"
w=$(mktemp -d "$ort/lk-bench-XXXXXX")
trap 'rm -rf "$w"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
zeit() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
reihe() {  # name vorbereiten befehl…
    local name=$1 vor=$2; shift 2
    for _ in $(seq "$n"); do eval "$vor"; sync; zeit "$@"; done | median | xargs printf '%-40s %8.3f s\n' "$name"
}

# 1. One file of 2 GiB.
head -c 2147483648 /dev/urandom > "$w/gross"
reihe "2 GiB: cp --reflink=never" "rm -f $w/z" cp --reflink=never "$w/gross" "$w/z"
reihe "2 GiB: Kopieren" "rm -f $w/z" "$prog" kopieren "$w/gross" "$w/z"
rm -f "$w/gross" "$w/z"

# 2. 10,000 files of 4 KiB in 100 folders.
mkdir -p "$w/klein"
for d in $(seq 100); do mkdir "$w/klein/$d"; for f in $(seq 100); do head -c 4096 /dev/zero > "$w/klein/$d/$f"; done; done
reihe "10.000 × 4 KiB: cp -a" "rm -rf $w/k2" cp -a "$w/klein" "$w/k2"
reihe "10.000 × 4 KiB: Kopieren" "rm -rf $w/k2" "$prog" kopieren "$w/klein" "$w/k2"
# 3. Moved within the file system.
reihe "10.000 verschoben: mv" "rm -rf $w/k2 $w/k3; cp -a $w/klein $w/k2" mv "$w/k2" "$w/k3"
reihe "10.000 verschoben: Verschieben" "rm -rf $w/k2 $w/k3; cp -a $w/klein $w/k2" "$prog" verschieben "$w/k2" "$w/k3"
rm -rf "$w/k2" "$w/k3"

# 4. 100,000 files deleted.
mkdir -p "$w/viele"
for d in $(seq 100); do mkdir "$w/viele/$d"; (cd "$w/viele/$d" && touch $(seq 1000)); done
reihe "100.000 gelöscht: rm -rf" "rm -rf $w/v2; cp -a $w/viele $w/v2" rm -rf "$w/v2"
reihe "100.000 gelöscht: Löschen" "rm -rf $w/v2; cp -a $w/viele $w/v2" "$prog" loeschen "$w/v2"
