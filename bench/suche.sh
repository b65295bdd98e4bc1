#!/usr/bin/env bash
# The file search beside grep, ripgrep (when installed) and find, as whole processes, warm cache:
#   bash bench/suche.sh [BUILD-ORDNER] [WIEDERHOLUNGEN]
# LK_BENCH_ORDNER keeps the inputs in a folder of one's choice between runs; LK_BENCH_FORMEN picks shapes
# ("gross echt"), LK_BENCH_NAMEN=0 leaves out the name search, LK_BENCH_ALT names another build's bench_suche
# (an older one), run by turns with the others, so that two builds are compared under the same load.
# Content: a literal that occurs nowhere, case-sensitive against `grep -rlF` and `rg -l -F`, without letter case
# against `grep -rliF` and `rg -l -i -F` (grep and rg stop at a file's first match; the search counts every
# matching line), on four shapes of about 384 MB each: many small files, few large files, real text (the
# system's C headers and documentation), long lines. Then a literal that occurs in many lines ("int"), with and
# without letter case, against `grep -c` (which, like the search, counts every matching line of every file)
# and `grep -l` (which stops at each file's first match, so reads far less of a large file).
# Names: about one million entries in each of four shapes, against `find -name` (LK_BENCH_NAMENFORMEN picks them):
# "namen" 1,000 folders of 999 files, "tief" 500 chains of 40 nested folders with 49 files on each level,
# "flach" one folder of 1,000,000 files, "usr" copies of /usr (hard links, so they cost no room) up to a million.
# Three masks: "*.h" (a tenth of the files), "datei" (every file of "namen" and "tief", none of "flach") and "*"
# (every entry). As in the window, the search leaves the hits' size and time to be read when the list shows them,
# and is timed against `find -name`, which reads none either; then, with LK_BENCH_META=1, the search reads every
# hit's size and time and is timed against `find -printf '%s %T@\n'`, which reads them too. To see a machine of
# two cores, run the script under `taskset -c 0,1` (with LK_BENCH_ALT, an older build beside it).
# Rounds run the programs by turns; each figure is a median with the 1-minute load average beside it (the
# machine may be shared: the figures only mean something beside each other).
set -euo pipefail
bau=${1:-build}
n=${2:-5}
prog=$bau/bench/bench_suche
ordner=${LK_BENCH_ORDNER:-$(mktemp -d)}
# What the programs print and the empty folder lie apart from the inputs, which may be shared.
eigen=$(mktemp -d)
if [ -n "${LK_BENCH_ORDNER:-}" ]; then trap 'rm -rf "$eigen"' EXIT; else trap 'rm -rf "$ordner" "$eigen"' EXIT; fi
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"

# Lines of words taken from the system's headers, so that the text looks like text.
erzeugen() {  # ZIEL ART
  python3 - "$1" "$2" <<'PY'
import os, random, re, sys
ziel, art = sys.argv[1], sys.argv[2]
random.seed(7)
woerter = re.findall(rb"[A-Za-z_][A-Za-z_0-9]{1,15}", open("/usr/include/stdio.h", "rb").read() +
                     open("/usr/include/unistd.h", "rb").read())
def zeilen(groesse, laenge):
    teile, n = [], 0
    while n < groesse:
        z = bytearray()
        while len(z) < laenge:
            z += random.choice(woerter) + b" "
        z[-1:] = b"\n"
        teile.append(bytes(z)); n += len(z)
    return b"".join(teile)[:groesse]
MB = 1 << 20
if art == "klein":    # 98,304 files of 4 KiB in 96 folders
    vorrat = zeilen(8 * MB, 60)
    for d in range(96):
        o = os.path.join(ziel, f"ordner-{d:02}"); os.makedirs(o)
        for i in range(1024):
            a = random.randrange(0, len(vorrat) - 4096)
            open(os.path.join(o, f"datei-{i:04}.txt"), "wb").write(vorrat[a:a + 4096])
elif art == "gross":  # 4 files of 96 MiB
    os.makedirs(ziel); block = zeilen(8 * MB, 60)
    for i in range(4):
        with open(os.path.join(ziel, f"gross-{i}.txt"), "wb") as f:
            for _ in range(12): f.write(block)
elif art == "lang":   # 48 files of 8 MiB, lines of 1 MiB
    os.makedirs(ziel); block = zeilen(8 * MB, MB)
    for i in range(48): open(os.path.join(ziel, f"lang-{i:02}.txt"), "wb").write(block)
PY
}
formen=${LK_BENCH_FORMEN-klein gross echt lang}
for form in $formen; do
  case $form in
    echt)
      if [ ! -d "$ordner/echt" ]; then
        mkdir -p "$ordner/echt"
        cp -r /usr/include "$ordner/echt/include"
        cp -r /usr/share/doc "$ordner/echt/doc"
      fi ;;
    *) [ -d "$ordner/$form" ] || erzeugen "$ordner/$form" "$form" ;;
  esac
done

# The trees of the name search.
namenformen=${LK_BENCH_NAMENFORMEN:-namen tief flach usr}
[ "${LK_BENCH_NAMEN:-1}" != 0 ] || namenformen=
for form in $namenformen; do namenbaum "$ordner" "$form"; done

rg_da=$(command -v rg || true)
alt=${LK_BENCH_ALT:-}
[ -n "$rg_da" ] || echo "(ripgrep ist nicht installiert: ohne rg)"

# GNU grep given /dev/null as its output acts as with -q and stops at the first match of the whole run (with "int"
# after a few kilobytes), so every program writes into a file.
in_datei() { "$@" > "$eigen/ausgabe" 2> /dev/null; }

# Runs the commands by turns after one warm-up round, WIEDERHOLUNGEN rounds; prints each one's median time with
# the median load at its runs, and each peer's time as a factor of ours (the first command).
reihe() {  # TITEL "name|befehl"...
  local titel=$1 zeile i k
  shift
  local -a namen befehle
  local -A zeiten lasten
  for zeile in "$@"; do namen+=("${zeile%%|*}"); befehle+=("in_datei ${zeile#*|}"); done
  for k in "${!befehle[@]}"; do eval "${befehle[$k]}" || true; done
  for ((i = 0; i < n; i++)); do
    for k in "${!befehle[@]}"; do
      lasten[$k]+="$(last) "
      zeiten[$k]+="$(eval "sekunden ${befehle[$k]}" 2> /dev/null) "
    done
  done
  local unser ausgabe="$titel:" t l
  for k in "${!befehle[@]}"; do
    t=$(tr ' ' '\n' <<< "${zeiten[$k]}" | grep . | median)
    l=$(tr ' ' '\n' <<< "${lasten[$k]}" | grep . | median)
    if [ "$k" = 0 ]; then
      unser=$t
      ausgabe+=" ${namen[$k]} ${t} s (Last $l)"
    else
      ausgabe+=" · ${namen[$k]} ${t} s (Last $l, Suche/${namen[$k]} $(awk -v a="$unser" -v b="$t" 'BEGIN { printf "%.2f", a / b }'))"
    fi
  done
  echo "$ausgabe"
}

# The bench program loads only what the search needs (no Qt, no archive libraries); its start-up shows on an
# empty folder.
mkdir -p "$eigen/leer"
laeufe=("Suche|$prog inhalt $eigen/leer x" "grep|grep -rlF -- x $eigen/leer")
[ -z "$alt" ] || laeufe+=("alt|$alt inhalt $eigen/leer x")
reihe "Start (leerer Ordner)" "${laeufe[@]}"
text="Larkspan-nirgends"
haeufig="int"
for form in $formen; do
  o="$ordner/$form"
  echo "$form: $(du -sh --apparent-size "$o" | cut -f1), $(find "$o" -type f | wc -l) Dateien"
  laeufe=("Suche|$prog inhalt $o $text" "grep|grep -rlF -- $text $o")
  [ -z "$alt" ] || laeufe+=("alt|$alt inhalt $o $text")
  [ -z "$rg_da" ] || laeufe+=("rg|rg -l -F --no-ignore --hidden -- $text $o")
  reihe "  „$text“ mit Groß/klein" "${laeufe[@]}"
  laeufe=("Suche|$prog inhalt_i $o $text" "grep|grep -rliF -- $text $o")
  [ -z "$alt" ] || laeufe+=("alt|$alt inhalt_i $o $text")
  [ -z "$rg_da" ] || laeufe+=("rg|rg -l -i -F --no-ignore --hidden -- $text $o")
  reihe "  „$text“ ohne Groß/klein" "${laeufe[@]}"
  laeufe=("Suche|$prog inhalt $o $haeufig" "grep -c|grep -rcF -- $haeufig $o" "grep -l|grep -rlF -- $haeufig $o")
  [ -z "$alt" ] || laeufe+=("alt|$alt inhalt $o $haeufig")
  [ -z "$rg_da" ] || laeufe+=("rg -c|rg -c -F --no-ignore --hidden -- $haeufig $o")
  reihe "  „$haeufig“ (häufig) mit Groß/klein" "${laeufe[@]}"
  laeufe=("Suche|$prog inhalt_i $o $haeufig" "grep -c|grep -rciF -- $haeufig $o" "grep -l|grep -rliF -- $haeufig $o")
  [ -z "$alt" ] || laeufe+=("alt|$alt inhalt_i $o $haeufig")
  [ -z "$rg_da" ] || laeufe+=("rg -c|rg -c -i -F --no-ignore --hidden -- $haeufig $o")
  reihe "  „$haeufig“ (häufig) ohne Groß/klein" "${laeufe[@]}"
done
echo "Namen (Prozessoren: $(nproc))"
for form in $namenformen; do
  o="$ordner/$form"
  echo "$form: $(find "$o" | wc -l) Einträge"
  for maske in '*.h' datei '*'; do
    finde=$maske
    [[ $maske == *[*?]* ]] || finde="*$maske*"
    treffer=$(find "$o" -name "$finde" | wc -l)
    laeufe=("Suche|$prog namen $o '$maske'" "find|find $o -name '$finde'")
    [ -z "$alt" ] || laeufe+=("alt|$alt namen $o '$maske'")
    reihe "  „$maske“ ($treffer Treffer)" "${laeufe[@]}"
    reihe "  „$maske“ mit Größe und Zeit" "Suche|env LK_BENCH_META=1 $prog namen $o '$maske'" \
      "find -printf|find $o -name '$finde' -printf '%s %T@\\n'"
  done
done
