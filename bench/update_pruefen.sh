#!/usr/bin/env bash
# Checking and unpacking a 200 MiB release archive (signature, SHA-256, libarchive) beside `sha256sum` plus
# `bsdtar -xf` on the same file; medians of five runs each, in seconds.
#   bash bench/update_pruefen.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

# A release-like folder: the program, many small files and some large ones; half of the bytes compress.
mkdir -p "$ordner/quelle/Larkspan/bin" "$ordner/quelle/Larkspan/share"
head -c $((40 * 1024 * 1024)) /dev/urandom > "$ordner/quelle/Larkspan/bin/larkspan"
for i in $(seq 1 400); do head -c 65536 /dev/urandom > "$ordner/quelle/Larkspan/share/d$i.bin"; done
for i in 1 2 3 4; do
  yes "Larkspan Zeile $i mit etwas Text, der sich gut packen lässt" | head -c $((33 * 1024 * 1024)) > "$ordner/quelle/Larkspan/share/text$i.txt"
done
(cd "$ordner/quelle" && bsdtar -a -cf "$ordner/Larkspan.linux-x86_64.zip" Larkspan)
archiv="$ordner/Larkspan.linux-x86_64.zip"
schluessel=$("$bau/bench/bench_update_pruefen" --signieren "$archiv")
echo "Archiv: $(du -m "$archiv" | cut -f1) MiB gepackt, $(du -sm "$ordner/quelle" | cut -f1) MiB ausgepackt"

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
messen() {  # BEFEHL...
  for _ in 1 2 3 4 5; do
    rm -rf "$ordner/ziel"
    mkdir -p "$ordner/ziel"
    sync
    sekunden "$@"
  done | median
}
wir=$(messen "$bau/bench/bench_update_pruefen" "$archiv" "$schluessel" "$ordner/ziel/entpackt")
werkzeuge=$(messen sh -c "sha256sum '$archiv' && bsdtar -xf '$archiv' -C '$ordner/ziel'")
printf '%-28s %8.3f s\n%-28s %8.3f s\n%-28s %8.2f\n' "larkspan (prüfen+entpacken)" "$wir" "sha256sum + bsdtar -xf" "$werkzeuge" \
  "Faktor" "$(awk -v a="$wir" -v b="$werkzeuge" 'BEGIN { print a / b }')"
