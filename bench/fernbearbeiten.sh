#!/usr/bin/env bash
# Remote editing beside OpenSSH's sftp over the same throw-away sshd on 127.0.0.1 (whole processes, alternating,
# medians), with the machine's load beside each figure:
#   bash bench/fernbearbeiten.sh BUILD_ORDNER [WIEDERHOLUNGEN]
# F4 on a server file until the editor gets the copy, beside `sftp get` of it (1 MiB and 50 MiB); a save of a
# 1 MiB copy until the server holds the new bytes (the real 1.5 s poll), beside `sftp put` of it.
set -euo pipefail
bau=${1:?Bauordner}
n=${2:-5}
prog="$bau/bench/bench_fernbearbeiten"
d=$("$bau/bench/bench_sftp_uebertragung" --aufsetzen)
trap 'kill $(cat "$d/sshd.pid") 2>/dev/null || true; rm -rf "$d"' EXIT
cfg="$d/ssh_config"
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
last() { cut -d' ' -f1 /proc/loadavg; }
sftp_b() { printf '%s\n' "$1" > "$d/batch"; sftp -q -F "$cfg" -b "$d/batch" bench >/dev/null; }
head -c $((50 << 20)) /dev/urandom > "$d/f50.bin"
head -c $((1 << 20)) /dev/urandom > "$d/f1.bin"
mkdir -p "$d/runter" "$d/ablage"

for groesse in 1 50; do
  : > "$d/a"; : > "$d/b"; : > "$d/l"
  for _ in $(seq "$n"); do
    rm -f "$d/runter/f$groesse.bin"; sync; last >> "$d/l"
    sekunden sftp_b "get $d/f$groesse.bin $d/runter/f$groesse.bin" >> "$d/a"
    rm -rf "$d/fern-privat"; sync
    sekunden "$prog" oeffnen "$d" "$d/f$groesse.bin" >> "$d/b"
  done
  printf '%-46s %8.3f s   (Last %s)\n' "F4 $groesse MiB: sftp get" "$(median < "$d/a")" "$(median < "$d/l")"
  printf '%-46s %8.3f s   (Last %s)\n' "F4 $groesse MiB: bis der Editor die Kopie hat" "$(median < "$d/b")" "$(median < "$d/l")"
done

: > "$d/a"; : > "$d/b"; : > "$d/l"
for _ in $(seq "$n"); do
  last >> "$d/l"
  sekunden sftp_b "put $d/f1.bin $d/hoch1.bin" >> "$d/a"
  rm -rf "$d/fern-privat"; cp "$d/f1.bin" "$d/s1.bin"  # fresh bytes on the server for every round
  "$prog" sichern "$d" "$d/s1.bin" 1 >> "$d/b"
done
printf '%-46s %8.3f s   (Last %s)\n' "1 MiB hochladen: sftp put" "$(median < "$d/a")" "$(median < "$d/l")"
printf '%-46s %8.3f s   (Last %s)\n' "1 MiB sichern bis auf dem Server" "$(median < "$d/b")" "$(median < "$d/l")"
