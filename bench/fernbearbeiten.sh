#!/usr/bin/env bash
# Remote editing beside OpenSSH's sftp over the same throw-away sshd on 127.0.0.1 (whole processes, alternating,
# medians), with the machine's load beside each figure:
#   bash bench/fernbearbeiten.sh BUILD_ORDNER [WIEDERHOLUNGEN]
# Two shapes of file: text (lines of prose) and a real file (the start of a shared library of the system).
# F4 on a server file until the editor gets the copy, beside `sftp get` of it (1 MiB and 50 MiB); a save of a
# 1 MiB copy until the server holds the new bytes (the real 1.5 s poll), beside `sftp put` of it.
set -euo pipefail
bau=${1:?Bauordner}
n=${2:-5}
prog="$bau/bench/bench_fernbearbeiten"
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigener_sshd "$bau"
# The 1-minute load as `uptime` shows it.
last() { uptime | sed 's/.*load average: *//; s/,.*//'; }
sftp_b() { printf '%s\n' "$1" > "$d/batch"; sftp -q -F "$cfg" -b "$d/batch" bench >/dev/null; }

# The real file: a shared library of the system that holds more than 50 MiB.
echt=$(find /usr/lib -name '*.so*' -type f -size +52M 2>/dev/null | head -n 1)
[ -n "$echt" ] || { echo "keine Bibliothek mit 50 MiB gefunden" >&2; exit 1; }
text_zeilen() {
  awk 'BEGIN { for (i = 1; ; i++) printf "%07d Über die Brücke gehen die Leute, jeder in seiner Zeile; %s\n", i, \
           (i % 7 ? "nichts Besonderes." : "eine längere Bemerkung mit Umlauten: äöü ÄÖÜ ß, und Zahlen 3,14.") }'
}
for groesse in 1 50; do
  (text_zeilen || true) | head -c $((groesse << 20)) > "$d/text$groesse.bin"
  head -c $((groesse << 20)) "$echt" > "$d/echt$groesse.bin"
done
mkdir -p "$d/runter" "$d/ablage"
echo "Echte Datei: $echt"

for form in text echt; do
  for groesse in 1 50; do
    f="$form$groesse.bin"
    : > "$d/a"; : > "$d/b"; : > "$d/la"; : > "$d/lb"
    for _ in $(seq "$n"); do
      rm -f "$d/runter/$f"; sync; last >> "$d/la"
      sekunden sftp_b "get $d/$f $d/runter/$f" >> "$d/a"
      rm -rf "$d/fern-privat"; sync; last >> "$d/lb"
      sekunden "$prog" oeffnen "$d" "$d/$f" >> "$d/b"
    done
    printf '%-52s %8.3f s   (Last %s)\n' "F4 $groesse MiB $form: sftp get" "$(median < "$d/a")" "$(median < "$d/la")"
    printf '%-52s %8.3f s   (Last %s)\n' "F4 $groesse MiB $form: bis der Editor die Kopie hat" "$(median < "$d/b")" "$(median < "$d/lb")"
  done

  : > "$d/a"; : > "$d/b"; : > "$d/la"; : > "$d/lb"
  for _ in $(seq "$n"); do
    last >> "$d/la"
    sekunden sftp_b "put $d/${form}1.bin $d/hoch1.bin" >> "$d/a"
    rm -rf "$d/fern-privat"; cp "$d/${form}1.bin" "$d/s1.bin"  # fresh bytes on the server for every round
    last >> "$d/lb"
    "$prog" sichern "$d" "$d/s1.bin" 1 >> "$d/b"
  done
  printf '%-52s %8.3f s   (Last %s)\n' "1 MiB $form hochladen: sftp put" "$(median < "$d/a")" "$(median < "$d/la")"
  printf '%-52s %8.3f s   (Last %s)\n' "1 MiB $form sichern bis auf dem Server" "$(median < "$d/b")" "$(median < "$d/lb")"
done
