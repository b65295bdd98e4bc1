#!/usr/bin/env bash
# The name search as the search window runs it, beside `find DIR -name MUSTER`, on trees of about a million
# entries: "namen" (1,000 folders of 999 empty files) and "usr" (copies of /usr as hard links, which cost no room,
# up to a million entries). Masks: "*" (every entry), "*.h" and a rare name (a handful of hits).
#   bash bench/suche_fenster.sh [BUILD-ORDNER] [WIEDERHOLUNGEN]
# bench_suche_fenster opens the window on the tree, types the mask and Return, scrolls the list to its end every
# 50 ms while the hits arrive, and stops when the list holds every hit and the status line shows the end; it
# reports that time, the longest pause of its event loop (a 10 ms timer's longest gap) and the main thread's
# processor time. The window and find run by turns, WIEDERHOLUNGEN rounds (five unless given), after one round
# to warm the cache; each figure is a median with the median 1-minute load average at its runs beside it (the
# machine may be shared: the figures only mean something beside each other). The pause is given as median and
# worst of the rounds.
# LK_BENCH_ORDNER keeps the trees in a folder of one's choice between runs; LK_BENCH_FORMEN picks shapes;
# LK_BENCH_ALT names another build's bench_suche_fenster (an older one), run by turns with the others.
set -euo pipefail
bau=${1:-build}
n=${2:-5}
prog=$bau/bench/bench_suche_fenster
alt=${LK_BENCH_ALT:-}
ordner=${LK_BENCH_ORDNER:-$(mktemp -d)}
eigen=$(mktemp -d)
if [ -n "${LK_BENCH_ORDNER:-}" ]; then trap 'rm -rf "$eigen"' EXIT; else trap 'rm -rf "$ordner" "$eigen"' EXIT; fi
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
# The window's settings and frame go to a home of its own.
eigene_umgebung "$eigen"

formen=${LK_BENCH_FORMEN:-namen usr}
for form in $formen; do namenbaum "$ordner" "$form"; done

# Prints the median of the numbers on its arguments.
med() { printf '%s\n' "$@" | median; }
groesste() { printf '%s\n' "$@" | sort -n | tail -1; }

# One mask on one tree: the window (and the older build) and find by turns.
reihe() {  # ORDNER MASKE
  local o=$1 maske=$2 finde=$2 i k
  # Without * or ? the window finds the mask anywhere in a name.
  [[ $maske == *[*?]* ]] || finde="*$maske*"
  local treffer
  treffer=$(find "$o" -name "$finde" | wc -l)
  local -a progs=("$prog")
  [ -z "$alt" ] || progs+=("$alt")
  local -A zeit pause cpu last zahl
  local -a fzeit flast
  # One round to warm the cache, not counted.
  "$prog" "$o" "$maske" > /dev/null
  find "$o" -name "$finde" > /dev/null
  for ((i = 0; i < n; i++)); do
    for k in "${!progs[@]}"; do
      last[$k]+="$(last) "
      read -r s p c z < <("${progs[$k]}" "$o" "$maske")
      zeit[$k]+="$s "; pause[$k]+="$p "; cpu[$k]+="$c "; zahl[$k]=$z
    done
    flast+=("$(last)")
    fzeit+=("$(sekunden find "$o" -name "$finde")")
  done
  local f fl
  f=$(med "${fzeit[@]}")
  fl=$(med "${flast[@]}")
  for k in "${!progs[@]}"; do
    local name=Fenster t
    [ "$k" = 0 ] || name="Fenster (alt)"
    # shellcheck disable=SC2086
    t=$(med ${zeit[$k]})
    # shellcheck disable=SC2086
    printf '  %-14s %-15s %8s Treffer  %7.3f s (Last %5s)  find %6.3f s (Last %5s)  %5.2f×  Pause %4s ms (höchstens %4s)  Hauptfaden %5s ms\n' \
      "„$maske“" "$name" "${zahl[$k]}" "$t" "$(med ${last[$k]})" "$f" "$fl" \
      "$(awk -v a="$t" -v b="$f" 'BEGIN { print a / b }')" "$(med ${pause[$k]})" "$(groesste ${pause[$k]})" "$(med ${cpu[$k]})"
  done
  echo "  (find: $treffer Zeilen)"
}

echo "Prozessoren: $(nproc)"
for form in $formen; do
  o="$ordner/$form"
  echo "$form: $(find "$o" | wc -l) Einträge"
  case $form in
    namen) selten=ordner-0500 ;;
    *) selten=stdio.h ;;
  esac
  for maske in '*' '*.h' "$selten"; do reihe "$o" "$maske"; done
done
