#!/usr/bin/env bash
# A long Markdown text in the editor window (bench_gliederung): opening it until its outline is in place, the
# longest pause of the window meanwhile, the peak memory, the first typed character and its undo (the longest
# pause of each, the peak memory after both), and a section in the middle moved up and back. Texts of
# 200 MB in two shapes (generated chapters with sections, lists, code fences and tables; the Markdown files of
# /usr/share/doc joined and repeated) and one of 20 MB with CR LF line ends (the joined files). Each Markdown run
# alternates with the same file named .txt (the peer for memory and for the opening pause), or with VORHER set
# (an older build's folder) with that build on the same file, its row below; the limits beside:
# no pause above 100 ms, a move within 1 s, memory below twice the file through the first edit. Medians of RUNDEN runs (5 unless set),
# the load average at the start of each run beside.
# With DATEIEN=ORDNER the texts are written into that folder once and kept there for the next run.
# TEXTE picks the shapes ("erzeugt echt crlf" unless set).
#   [VORHER=ALTER-BUILD-ORDNER] bash bench/gliederung.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
runden=${RUNDEN:-5}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
if [ -n "${DATEIEN:-}" ]; then
  ordner=$DATEIEN
  mkdir -p "$ordner"
  eigene_umgebung "$ordner"
else
  eigener_ordner
fi

groesse=200000000
if [ ! -s "$ordner/crlf.md" ]; then
  rm -f "$ordner/echt.md"
fuell=""
for ((i = 0; i < ${ABSAETZE:-7}; i++)); do
  fuell+="Ein weiterer Absatz mit gewöhnlichem Text, einem Wort in **fett** und einer Zahl $i, wie er zwischen zwei Überschriften steht.\\n\\n"
done
awk -v g=$groesse -v fuell="$fuell" 'BEGIN {
  for (k = 0; n < g; k++) {
    s = sprintf("# Kapitel %d\n\nEin Absatz mit **fettem**, *schrägem* und `Code`-Text und einem [Verweis](https://example.org/%d).\nEine zweite Zeile im selben Absatz.\n\n", k, k)
    for (a = 0; a < 3; a++)
      s = s sprintf("## Abschnitt %d.%d\n\n- Punkt eins\n- Punkt zwei mit `x = %d`\n  - eingerückt\n\n```cpp\nint f(int x) { return x * %d; }\n# kein Titel\n```\n\n| Spalte | Wert |\n|---|---:|\n| a | 1 |\n\n### Unterabschnitt\n\n> Zitat mit ~~durchgestrichen~~ und einer Zahl 12345.\n\n%s", k, a, a, a, fuell)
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
fi
[ -n "${VORHER:-}" ] || for f in erzeugt echt crlf; do cp "$ordner/$f.md" "$ordner/$f.txt"; done

peer="derselben Datei als .txt"
[ -z "${VORHER:-}" ] || peer="dem Build $VORHER auf derselben Datei (Zeile »vorher«)"
echo "Langer Markdown-Text im Editorfenster; Mediane aus $runden Läufen, abwechselnd mit $peer"
echo "(öffnen/gegl.: Sekunden bis offen / bis die Gliederung steht; P.: längste Pause in ms, Grenze 100; Speicher:"
echo "Spitze in MB, Grenze 2× Datei; P.tip/P.z: längste Pause beim ersten Zeichen und bei Strg+Z, Grenze 100;"
echo "MB.tip: Spitze danach, Grenze 2× Datei; hoch/zurück: Sekunden des Verschiebens und zurück, Grenze 1 s, mit Pausen)"
printf '%-8s %7s %6s %8s %7s %7s %6s %9s %7s %7s %6s %6s %7s %7s %7s %7s %7s %7s %7s\n' Text MB Titel öffnen gegl. "P.öff" Speicher "×Datei" \
  "txt:P." "txt:MB" "P.tip" "P.z" "MB.tip" "×Datei" hoch "P.hoch" zurück "P.zur" gleich
# One run of a build on a file into the arrays of its row (by the row's name).
lauf() {  # ZEILE BUILD DATEI
  local -n o_=o_$1 gl_r=gl_$1 po_=po_$1 mb_=mb_$1 hz_=hz_$1 hp_=hp_$1 zz_=zz_$1 zp_=zp_$1 pt_=pt_$1 pr_=pr_$1 mt_=mt_$1 \
    lw_=lw_$1 gleich_=gleich_$1
  lw_+=("$(last)")
  read -r oe ge pe me groesse_mb titel h ph z pz g mend pte pre mte < <("$2/bench/bench_gliederung" "$3" 2> /dev/null)
  o_+=("$oe"); gl_r+=("$ge"); po_+=("$pe"); mb_+=("$me"); hz_+=("$h"); hp_+=("$ph"); zz_+=("$z"); zp_+=("$pz")
  pt_+=("$pte"); pr_+=("$pre"); mt_+=("$mte")
  [ "$g" = gleich ] || gleich_=$g
}
med() { printf '%s\n' "$@" | median; }
groesste() { printf '%s\n' "$@" | sort -n | tail -1; }
zeile() {  # ZEILE NAME
  local -n o_=o_$1 gl_r=gl_$1 po_=po_$1 mb_=mb_$1 hz_=hz_$1 hp_=hp_$1 zz_=zz_$1 zp_=zp_$1 pt_=pt_$1 pr_=pr_$1 mt_=mt_$1 \
    lw_=lw_$1 gleich_=gleich_$1
  local mmb mmt
  mmb=$(med "${mb_[@]}")
  mmt=$(med "${mt_[@]}")
  printf '%-8s %7.0f %6s %8.2f %7.2f %7.0f %6.0f %9.2f %7s %7s %6.0f %6.0f %7.0f %7.2f %7.3f %7.0f %7.3f %7.0f %7s\n' "$2" "$groesse_mb" "$titel" \
    "$(med "${o_[@]}")" "$(med "${gl_r[@]}")" "$(med "${po_[@]}")" "$mmb" "$(awk -v a="$mmb" -v b="$groesse_mb" 'BEGIN { print a / b }')" \
    "$3" "$4" "$(med "${pt_[@]}")" "$(med "${pr_[@]}")" "$mmt" \
    "$(awk -v a="$mmt" -v b="$groesse_mb" 'BEGIN { print a / b }')" \
    "$(med "${hz_[@]}")" "$(med "${hp_[@]}")" "$(med "${zz_[@]}")" "$(med "${zp_[@]}")" "$gleich_"
  echo "   größte Pause: öffnen $(groesste "${po_[@]}") ms, Zeichen $(groesste "${pt_[@]}") ms, Strg+Z $(groesste "${pr_[@]}") ms, hoch $(groesste "${hp_[@]}") ms, zurück $(groesste "${zp_[@]}") ms; Last: ${lw_[*]}"
}
for f in ${TEXTE:-erzeugt echt crlf}; do
  for z in neu alt; do
    for a in o gl po mb hz hp zz zp pt pr mt lw; do declare -a "${a}_$z=()"; done
    declare "gleich_$z=gleich"
  done
  declare -a tp=() tm=()
  for ((i = 0; i < runden; i++)); do
    lauf neu "$bau" "$ordner/$f.md"
    if [ -n "${VORHER:-}" ]; then
      lauf alt "$VORHER" "$ordner/$f.md"
    else
      read -r _ _ tpe tme _ < <("$bau/bench/bench_gliederung" "$ordner/$f.txt" 2> /dev/null)
      tp+=("$tpe"); tm+=("$tme")
    fi
  done
  if [ -n "${VORHER:-}" ]; then
    zeile neu "$f" - -
    zeile alt "vorher" - -
  else
    zeile neu "$f" "$(med "${tp[@]}")" "$(med "${tm[@]}")"
  fi
done
