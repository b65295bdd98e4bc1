#!/usr/bin/env bash
# A long Markdown text in the editor window (bench_gliederung): opening it until its outline is in place, the
# longest pause of the window meanwhile, the peak memory, the first typed character and its undo (the longest
# pause of each, the peak memory after both), and a section in the middle moved up and back. Texts of
# 200 MB in two shapes (generated chapters with sections, lists, code fences and tables; the Markdown files of
# /usr/share/doc joined and repeated) and one of 20 MB with CR LF line ends (the joined files). Each Markdown run
# alternates with the same file named .txt (the peer for memory and for the opening pause); the limits beside:
# no pause above 100 ms, a move within 1 s, memory below twice the file through the first edit. Medians of RUNDEN runs (5 unless set),
# the load average at the start of each run beside.
#   bash bench/gliederung.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
runden=${RUNDEN:-5}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigener_ordner

groesse=200000000
awk -v g=$groesse 'BEGIN {
  for (k = 0; n < g; k++) {
    s = sprintf("# Kapitel %d\n\nEin Absatz mit **fettem**, *schrägem* und `Code`-Text und einem [Verweis](https://example.org/%d).\nEine zweite Zeile im selben Absatz.\n\n", k, k)
    for (a = 0; a < 3; a++)
      s = s sprintf("## Abschnitt %d.%d\n\n- Punkt eins\n- Punkt zwei mit `x = %d`\n  - eingerückt\n\n```cpp\nint f(int x) { return x * %d; }\n# kein Titel\n```\n\n| Spalte | Wert |\n|---|---:|\n| a | 1 |\n\n### Unterabschnitt\n\n> Zitat mit ~~durchgestrichen~~ und einer Zahl 12345.\n\n", k, a, a, a)
    printf "%s", s; n += length(s)
  } }' > "$ordner/erzeugt.md"
# Real Markdown: the files of /usr/share/doc, valid UTF-8, without NUL and CR, joined and repeated.
find /usr/share/doc -name '*.md' -type f -print0 2> /dev/null | sort -z | xargs -0 cat 2> /dev/null \
  | perl -MEncode -0777 -pe '$_ = encode("UTF-8", decode("UTF-8", $_))' | tr -d '\000\r' > "$ordner/quelle.md"
[ -s "$ordner/quelle.md" ] || { echo "keine Markdown-Dateien unter /usr/share/doc" >&2; exit 1; }
while [ "$(stat -c %s "$ordner/echt.md" 2> /dev/null || echo 0)" -lt $groesse ]; do
  { cat "$ordner/quelle.md"; printf '\n\n'; } >> "$ordner/echt.md"
done
head -c $groesse "$ordner/echt.md" | sed '$d' > "$ordner/x" && mv "$ordner/x" "$ordner/echt.md"
# 20 MB with CR LF.
head -c 20000000 "$ordner/echt.md" | sed '$d' | sed 's/$/\r/' > "$ordner/crlf.md"
rm -f "$ordner/quelle.md"
for f in erzeugt echt crlf; do cp "$ordner/$f.md" "$ordner/$f.txt"; done

echo "Langer Markdown-Text im Editorfenster; Mediane aus $runden Läufen, abwechselnd mit derselben Datei als .txt"
echo "(öffnen/gegl.: Sekunden bis offen / bis die Gliederung steht; P.: längste Pause in ms, Grenze 100; Speicher:"
echo "Spitze in MB, Grenze 2× Datei; P.tip/P.z: längste Pause beim ersten Zeichen und bei Strg+Z, Grenze 100;"
echo "MB.tip: Spitze danach, Grenze 2× Datei; hoch/zurück: Sekunden des Verschiebens und zurück, Grenze 1 s, mit Pausen)"
printf '%-8s %7s %6s %8s %7s %7s %6s %9s %7s %7s %6s %6s %7s %7s %7s %7s %7s %7s\n' Text MB Titel öffnen gegl. "P.öff" Speicher "×Datei" \
  "txt:P." "txt:MB" "P.tip" "P.z" "MB.tip" "×Datei" hoch "P.hoch" zurück "P.zur" gleich
for f in erzeugt echt crlf; do
  declare -a o=() gl=() po=() mb=() th=() tp=() tm=() hz=() hp=() zz=() zp=() lw=() lt=() pt=() pr=() mt=()
  gleich=gleich
  for ((i = 0; i < runden; i++)); do
    lw+=("$(last)")
    read -r oe ge pe me groesse_mb titel h ph z pz gl_ mend pte pre mte < <("$bau/bench/bench_gliederung" "$ordner/$f.md" 2> /dev/null)
    o+=("$oe"); gl+=("$ge"); po+=("$pe"); mb+=("$me"); hz+=("$h"); hp+=("$ph"); zz+=("$z"); zp+=("$pz")
    pt+=("$pte"); pr+=("$pre"); mt+=("$mte")
    [ "$gl_" = gleich ] || gleich=$gl_
    lt+=("$(last)")
    read -r _ _ tpe tme _ < <("$bau/bench/bench_gliederung" "$ordner/$f.txt" 2> /dev/null)
    tp+=("$tpe"); tm+=("$tme")
  done
  med() { printf '%s\n' "$@" | median; }
  mmb=$(med "${mb[@]}")
  mmt=$(med "${mt[@]}")
  printf '%-8s %7.0f %6s %8.2f %7.2f %7.0f %6.0f %9.2f %7.0f %7.0f %6.0f %6.0f %7.0f %7.2f %7.3f %7.0f %7.3f %7.0f %7s\n' "$f" "$groesse_mb" "$titel" \
    "$(med "${o[@]}")" "$(med "${gl[@]}")" "$(med "${po[@]}")" "$mmb" "$(awk -v a="$mmb" -v b="$groesse_mb" 'BEGIN { print a / b }')" \
    "$(med "${tp[@]}")" "$(med "${tm[@]}")" "$(med "${pt[@]}")" "$(med "${pr[@]}")" "$mmt" \
    "$(awk -v a="$mmt" -v b="$groesse_mb" 'BEGIN { print a / b }')" \
    "$(med "${hz[@]}")" "$(med "${hp[@]}")" "$(med "${zz[@]}")" "$(med "${zp[@]}")" "$gleich"
  groesste() { printf '%s\n' "$@" | sort -n | tail -1; }
  echo "   größte Pause: öffnen $(groesste "${po[@]}") ms, Zeichen $(groesste "${pt[@]}") ms, Strg+Z $(groesste "${pr[@]}") ms, hoch $(groesste "${hp[@]}") ms, zurück $(groesste "${zp[@]}") ms; Last md: ${lw[*]} / txt: ${lt[*]}"
done
