#!/usr/bin/env bash
# "Alle ersetzen" and one undo in the editor window beside sed -i 's/WORT/X/g' on a copy of the same file, by
# turns, RUNDEN rounds (5 unless set), medians with the load average beside each figure, on texts of 200 MB:
# short lines with about three million matches, a match every three bytes, a few hundred matches, and real
# text (the licences and C headers of this computer, repeated). Also how long until each result could be read in
# the window, the longest pause of the window's event loop during each (a 10 ms timer's turns), and how long
# opening the file took (read, and put into the document as the editor process does with a large file) beside
# the same sed.
#   bash bench/ersetzen.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
runden=${RUNDEN:-5}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigener_ordner

groesse=200000000
# Lines of about 66 bytes, each with one "etwas": 3.05 million matches.
awk -v g=$groesse 'BEGIN { for (i = 0; n < g; i++) { z = sprintf("2026-12-15 01:02:03 Zeile %d mit etwas Text und Schluss Ende\n", i); printf "%s", z; n += length(z) } }' > "$ordner/kurz.txt"
# "ab " 26 times a line: a match every three bytes.
awk -v g=$groesse 'BEGIN { z = ""; for (k = 0; k < 26; k++) z = z "ab "; z = z "\n"; for (n = 0; n < g; n += length(z)) printf "%s", z }' > "$ordner/dicht.txt"
# One line in 20,000 holds "Seltenes".
awk -v g=$groesse 'BEGIN { for (i = 0; n < g; i++) { z = (i % 20000 == 0) ? "hier steht Seltenes\n" : sprintf("Zeile %d mit etwas Text und Schluss, Ende\n", i); printf "%s", z; n += length(z) } }' > "$ordner/selten.txt"
# Real text: the licences and the C headers, valid UTF-8 (the editor opens nothing else), repeated.
{ cat /usr/share/common-licenses/*; find /usr/include -type f -name '*.h' -print0 | sort -z | xargs -0 cat; } 2> /dev/null \
  | perl -MEncode -0777 -pe '$_ = encode("UTF-8", decode("UTF-8", $_))' | tr -d '\000\r' > "$ordner/quelle.txt"
while [ "$(stat -c %s "$ordner/echt.txt" 2> /dev/null || echo 0)" -lt $groesse ]; do cat "$ordner/quelle.txt" >> "$ordner/echt.txt"; done
head -c $groesse "$ordner/echt.txt" | sed '$d' > "$ordner/quelle.txt" && mv "$ordner/quelle.txt" "$ordner/echt.txt"

# One shape: our program and sed by turns; the medians with the loads at the start of each run.
gegen_sed() {  # DATEI WORT
  local datei=$1 wort=$2 i zeile e pe z pz n gleich1 gleich2 l pl ge gz pt
  local -a ers=() zur=() pers=() pzur=() sed=() oeff=() poeff=() gers=() gzur=() ptip=() last_wir=() last_sed=()
  cp "$datei" "$ordner/soll.txt"
  sed -i "s/$wort/X/g" "$ordner/soll.txt"
  for ((i = 0; i < runden; i++)); do
    last_wir+=("$(last)")
    zeile=$("$bau/bench/bench_ersetzen" "$datei" "$wort" X "$ordner/soll.txt" 2> /dev/null)
    read -r e pe z pz n gleich1 gleich2 l pl ge gz pt <<<"$zeile"
    [ "$gleich1 $gleich2" = "gleich gleich" ] || { echo "falscher Text: $zeile" >&2; exit 1; }
    ers+=("$e"); zur+=("$z"); pers+=("$pe"); pzur+=("$pz"); oeff+=("$l"); poeff+=("$pl"); gers+=("$ge"); gzur+=("$gz"); ptip+=("$pt")
    cp "$datei" "$ordner/sed.txt"; sync
    last_sed+=("$(last)")
    sed+=("$(sekunden sed -i "s/$wort/X/g" "$ordner/sed.txt")")
  done
  rm -f "$ordner/sed.txt" "$ordner/soll.txt"
  local me mz ms mpe mpz mo mge mgz
  me=$(printf '%s\n' "${ers[@]}" | median); mz=$(printf '%s\n' "${zur[@]}" | median)
  mge=$(printf '%s\n' "${gers[@]}" | median); mgz=$(printf '%s\n' "${gzur[@]}" | median)
  mo=$(printf '%s\n' "${oeff[@]}" | median)
  ms=$(printf '%s\n' "${sed[@]}" | median)
  mpe=$(printf '%s\n' "${pers[@]}" | median); mpz=$(printf '%s\n' "${pzur[@]}" | median)
  printf '%-8s %-9s %9s %8.2f %8.2f %7.2f %6.1f× %6.1f× %6.1f× %6.1f× %7s %7s %7s %7.2f %6.1f× %7s %7s  Last wir %s / sed %s\n' \
    "$(basename "$datei" .txt)" "$wort" "$n" "$me" "$mz" "$ms" \
    "$(awk -v a="$me" -v b="$ms" 'BEGIN { print a / b }')" "$(awk -v a="$mz" -v b="$ms" 'BEGIN { print a / b }')" \
    "$(awk -v a="$mge" -v b="$ms" 'BEGIN { print a / b }')" "$(awk -v a="$mgz" -v b="$ms" 'BEGIN { print a / b }')" \
    "$mpe" "$mpz" "$(printf '%s\n' "${pers[@]}" "${pzur[@]}" | sort -n | tail -1)" \
    "$mo" "$(awk -v a="$mo" -v b="$ms" 'BEGIN { print a / b }')" "$(printf '%s\n' "${poeff[@]}" | sort -n | tail -1)" \
    "$(printf '%s\n' "${ptip[@]}" | sort -n | tail -1)" \
    "${last_wir[*]}" "${last_sed[*]}"
}

echo "Alle ersetzen und ein Widerrufen gegen sed -i 's/WORT/X/g', 200 MB (Sekunden, Mediane aus $runden, abwechselnd;"
echo "sicht: bis das Ergebnis im Fenster zu lesen ist, je gegen sed; Pause: längste Zeit zwischen zwei Stempeln eines"
echo "10-ms-Takts in ms, Median beim Ersetzen, beim Widerrufen, größte; P. öff: größte beim Öffnen; P. tipp: größte,"
echo "während danach 20 Tasten getippt werden und die Prüfung folgt)"
printf '%-8s %-9s %9s %8s %8s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' Text Wort Treffer ersetzen zurück sed "ers/sed" "zur/sed" \
  "sicht/e" "sicht/z" "P. ers" "P. zur" "P. max" öffnen "öff/sed" "P. öff" "P. tipp"
for fall in ${FAELLE:-kurz:etwas dicht:ab selten:Seltenes echt:the}; do
  gegen_sed "$ordner/${fall%%:*}.txt" "${fall#*:}"
done
