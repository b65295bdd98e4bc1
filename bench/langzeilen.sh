#!/usr/bin/env bash
# Very long lines in the editor: files of one line of 1, 4 and 16 MB of minified JSON (and one of 0.9 MB, which is
# coloured), two real JSON files of this computer minified to one line, a long line of real prose (the licences,
# joined), JSON texts with many lines dense with colours, of 8150 bytes and of 1000 (as long as the text view
# takes them), and JSON texts of seven such lines of 8150 bytes, generated and real, which the text view colours
# whole; and real JSON and XML minified into lines of 1000 and 8150 bytes.
#
# Opening: the editor process (larkspan --editor, offscreen, which draws its window once into a picture and ends
# as soon as the text is in) beside vim in a terminal of 120×40 (no vimrc, no plugins, no syntax colours, no swap
# file), which reads the whole file, draws its first screen and quits: both read the file and draw what a user
# sees first; less or vim -es would not draw the line at all. The limit is 1 s. By turns, RUNDEN rounds (5
# unless set), medians, with the load at the start of each run.
#
# Colour spans: per file the most colour spans of one line and of 64 lines in a row, all spans, and the time of the
# test at opening that sends a text too dense with colours to the light view (bench_langzeilen --dichte).
#
# Keys: bench_langzeilen (see bench/langzeilen.cpp) opens the file as the editor process does (in the text view,
# where a JSON text would open in the form) and presses End, Shift+End, ten typed characters, ten Left, ten Right
# and Home at the end of the long line, 50 ms apart; the time of each key up to its repaint, and the longest pause
# of the window (a 10 ms timer's turns) while the keys come and for a second after. The limit is 100 ms. Medians
# of RUNDEN runs, with the load.
#
# Where the limit of the text view lies: the same keys in a bare QPlainTextEdit holding one line of 4 to 64 KiB.
#   bash bench/langzeilen.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
runden=${RUNDEN:-5}
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigene_umgebung "$ordner"
command -v vim > /dev/null && command -v script > /dev/null || { echo "vim und script fehlen" >&2; exit 1; }

# One line of minified JSON of about $1 bytes.
json_zeile() {
  awk -v g="$1" 'BEGIN { printf "[0"; n = 2; for (i = 0; n < g - 1; i++) { z = sprintf(",{\"nr\":%d,\"name\":\"Eintrag %d\",\"wert\":[%d,%d]}", i, i, i * 7, i % 13); printf "%s", z; n += length(z) } print "]" }'
}
json_zeile 1000000 > "$ordner/eins.json"
# Just below the colouring limit: a line the light view colours.
json_zeile 900000 > "$ordner/farbig.json"
json_zeile 4000023 > "$ordner/vier.json"
json_zeile 16000000 > "$ordner/sechzehn.json"
# Real JSON files, minified to one line by Perl's own JSON module.
minify() { perl -MJSON::PP -0777 -ne 'my $j = JSON::PP->new->utf8; print $j->encode($j->decode($_)), "\n"' "$1"; }
for q in /usr/share/vulkan/registry/validusage.json /usr/share/iso-codes/json/iso_639-3.json; do
  [ -r "$q" ] && minify "$q" > "$ordner/$(basename "$q" .json).min.json"
done
# Real prose: the licences of this computer joined to one line, repeated to about 4 MB.
{ cat /usr/share/common-licenses/* 2> /dev/null | perl -MEncode -0777 -pe '$_ = encode("UTF-8", decode("UTF-8", $_)); s/\s+/ /g'; } > "$ordner/quelle.txt"
while [ "$(stat -c %s "$ordner/prosa.txt" 2> /dev/null || echo 0)" -lt 4000000 ]; do cat "$ordner/quelle.txt" >> "$ordner/prosa.txt"; done
echo >> "$ordner/prosa.txt"
rm -f "$ordner/quelle.txt"
# Lines of JSON dense with colours (a string every four bytes), 815 KB, below the colouring limit: of 1000 bytes,
# as long as the text view still takes them (64 in a row stay below 64 KiB), and of 8150 bytes, which the light
# view takes.
dicht() { awk -v l="$1" -v g="${2:-815000}" 'BEGIN { n = int(g / l); print "["; for (z = 0; z < n; z++) { s = "[" z; while (length(s) < l) s = s ",\"a\""; printf "%s]%s\n", s, (z < n - 1 ? "," : "") } print "]" }'; }
dicht 998 > "$ordner/grenze.json"
dicht 8150 > "$ordner/dicht.json"
# Seven such lines of 8150 bytes (57 KB), which stay in the text view, each coloured whole: thousands of spans a line.
dicht 8150 57050 > "$ordner/textdicht.json"
# Real JSON folded after commas into seven lines of at most 8150 bytes, as a generator or a hand might leave them.
[ -s "$ordner/validusage.min.json" ] &&
  perl -ne 'my $n = 0; while (length > 8150 && $n++ < 7) { my $i = rindex($_, ",", 8149); print substr($_, 0, $i + 1), "\n"; $_ = substr($_, $i + 1) }' \
    "$ordner/validusage.min.json" > "$ordner/validusage.7.json"

# The same real JSON of short values folded into lines of 1000 bytes (a screen of them holds about 18,600 colour
# spans), and real XML minified and folded into seven lines of 8150 bytes (about 1,500 spans a line).
[ -s "$ordner/iso_639-3.min.json" ] &&
  perl -ne 'while (length > 1000) { my $i = rindex($_, ",", 999); print substr($_, 0, $i + 1), "\n"; $_ = substr($_, $i + 1) } print' \
    "$ordner/iso_639-3.min.json" > "$ordner/iso_639-3.1000.json"
[ -r /usr/share/vulkan/registry/vk.xml ] &&
  perl -0777 -ne 's/<!--.*?-->//gs; s/\s+/ /g; s/>\s*</></g; my $n = 0; while (length > 8150 && $n++ < 7) { my $i = rindex($_, ">", 8149); print substr($_, 0, $i + 1), "\n"; $_ = substr($_, $i + 1) }' \
    /usr/share/vulkan/registry/vk.xml > "$ordner/vk.7.xml"

dateien=()
for d in eins.json farbig.json vier.json sechzehn.json validusage.min.json iso_639-3.min.json prosa.txt dicht.json grenze.json textdicht.json validusage.7.json iso_639-3.1000.json vk.7.xml; do
  [ -s "$ordner/$d" ] && dateien+=("$d")
done

echo "Farbspannen: die meisten einer Zeile und von 64 Zeilen nacheinander, alle, und die Prüfung beim Öffnen"
"$bau/bench/bench_langzeilen" --dichte "${dateien[@]/#/$ordner/}" 2> /dev/null
echo

laengste() { awk '{ if (length($0) > m) m = length($0) } END { print m }' "$1"; }

echo "Öffnen bis zum ersten Bild des Texts (Sekunden, Median aus $runden, abwechselnd; Grenze 1 s)"
printf '%-22s %10s %10s %8s %8s %8s  %s\n' Datei Bytes "längste" larkspan vim "wir/vim" Last
for d in "${dateien[@]}"; do
  wir=() vim_z=() lasten=()
  for ((i = 0; i < runden; i++)); do
    lasten+=("$(last)")
    rm -f "$ordner/bild.png"
    wir+=("$(LARKSPAN_FOTO="$ordner/bild.png" sekunden "$bau/src/lk-app/larkspan" --editor "$ordner/$d" 2> /dev/null)")
    [ -s "$ordner/bild.png" ] || { echo "kein Bild: $d" >&2; exit 1; }
    vim_z+=("$(sekunden script -qfc "stty rows 40 cols 120; vim -u NONE -N -n -i NONE -c redraw -c 'qa!' '$ordner/$d'" /dev/null)")
  done
  mw=$(printf '%s\n' "${wir[@]}" | median); mv=$(printf '%s\n' "${vim_z[@]}" | median)
  printf '%-22s %10s %10s %8.3f %8.3f %8.2f  %s\n' "$d" "$(stat -c %s "$ordner/$d")" "$(laengste "$ordner/$d")" "$mw" "$mv" \
    "$(awk -v a="$mw" -v b="$mv" 'BEGIN { print a / b }')" "${lasten[*]}"
done

echo
echo "Tasten am Ende der längsten Zeile (ms, Mediane aus $runden Läufen; Grenze 100 ms): Ende, Umschalt+Ende, Tippen"
echo "(Median und größte von 10), Links, Rechts, Pos1; Pause: längste Zeit ohne Antwort des Fensters beim Öffnen und"
echo "während der Tasten"
printf '%-22s %6s %7s %7s %9s %7s %7s %7s %7s %7s %8s %8s  %s\n' Datei Ansicht "öffnen" Ende "U+Ende" Tippen "T. max" Links Rechts Pos1 "P. öff" "P. Tast" Last
for d in "${dateien[@]}"; do
  zeilen=() lasten=()
  for ((i = 0; i < runden; i++)); do
    lasten+=("$(last)")
    zeilen+=("$("$bau/bench/bench_langzeilen" "$ordner/$d" 2> /dev/null)")
  done
  spalte() { printf '%s\n' "${zeilen[@]}" | awk -v k="$1" '{ print $k }' | median; }
  printf '%-22s %6s %7.3f %7.1f %9.1f %7.1f %7.1f %7.1f %7.1f %7.1f %8.0f %8.0f  %s\n' "$d" \
    "$(printf '%s\n' "${zeilen[@]}" | awk '{ print $1 }' | sort -u | tr '\n' ' ')" \
    "$(spalte 2)" "$(spalte 4)" "$(spalte 5)" "$(spalte 6)" "$(spalte 7)" "$(spalte 8)" "$(spalte 9)" "$(spalte 10)" \
    "$(spalte 3)" "$(spalte 11)" "${lasten[*]}"
done

echo
echo "Die Textansicht allein (ein nacktes QPlainTextEdit, eine Zeile JSON; ms, Mediane aus $runden; Grenze 100 ms)"
printf '%-22s %7s %7s %7s %7s %8s  %s\n' "Zeile" Ende Tippen "T. max" Links "P. Tast" Last
for bytes in 4096 8192 16384 32768 65536; do
  zeilen=() lasten=()
  for ((i = 0; i < runden; i++)); do
    lasten+=("$(last)")
    zeilen+=("$("$bau/bench/bench_langzeilen" --textansicht "$bytes" 2> /dev/null)")
  done
  spalte() { printf '%s\n' "${zeilen[@]}" | awk -v k="$1" '{ print $k }' | median; }
  printf '%-22s %7.1f %7.1f %7.1f %7.1f %8.0f  %s\n' "$bytes Bytes" "$(spalte 4)" "$(spalte 6)" "$(spalte 7)" "$(spalte 8)" "$(spalte 11)" "${lasten[*]}"
done
