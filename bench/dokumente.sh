#!/usr/bin/env bash
# One read of a 50 MB JSON and XML text in a fresh process each (the way a file is opened): the document
# tree beside nlohmann::json::parse and expat, run in turns; medians of LAEUFE (five) runs of the CPU time
# (ms), the wall time (ms) and the page faults of the read alone, the megabytes its result holds and the
# CPU time (ms) of freeing that result afterwards, with the load average after each shape (the machine may
# be shared: compare the factor; "+frei" is the factor with the freeing counted in). XML comes in several
# shapes: generated records (gemischt), attribute-heavy, comment-heavy, text-heavy and deeply nested, and
# real files on this machine (all of them one after the other, and single ones with their root element
# repeated, to 50 MB). With VORHER naming another build's
# bench_dokumente, its XML read runs in the same turns ("vorher"). Then the repeated reads of
# bench_dokumente, unless NUR_ERSTE=1.
#   bash bench/dokumente.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

# Every reader runs with the malloc setting that the file manager starts its editors with (editorprozess).
tunables=glibc.malloc.hugetlb=1

# The median of column N of a reader's runs; of the sum of columns N and M.
spalte() { cut -d' ' -f"$1" "$ordner/$2" | median; }
summe() { awk -v n="$1" -v m="$2" '{ print $n + $m }' "$ordner/$3" | median; }

# LESER... FORM: runs the readers in turns and prints each one's medians.
vergleichen() {
  local form=${!#} was
  local leser=("${@:1:$#-1}")
  for was in "${leser[@]}"; do : > "$ordner/$was"; done
  for ((i = 0; i < ${LAEUFE:-5}; i++)); do
    for was in "${leser[@]}"; do
      if [ "$was" = vorher ]; then
        GLIBC_TUNABLES=$tunables "$VORHER" --erste xml "$form" >> "$ordner/$was"
      else
        GLIBC_TUNABLES=$tunables "$bau/bench/bench_dokumente" --erste "$was" "$form" >> "$ordner/$was"
      fi
    done
  done
  for was in "${leser[@]}"; do
    printf '%-12s %-10s %10s %10s %12s %10s %10s  %s\n' "$(basename "$form")" "$was" "$(spalte 1 "$was")" \
      "$(spalte 2 "$was")" "$(spalte 3 "$was")" "$(spalte 4 "$was")" "$(spalte 5 "$was")" "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
  # Each reader beside the last one (the peer).
  local peer=${leser[-1]}
  for was in "${leser[@]:0:${#leser[@]}-1}"; do
    printf '%-12s %-10s %10.2f\n' "$(basename "$form")" "Faktor" \
      "$(awk -v a="$(spalte 1 "$was")" -v b="$(spalte 1 "$peer")" 'BEGIN { print a / b }')"
    printf '%-12s %-10s %10.2f\n' "$(basename "$form")" "+frei" \
      "$(awk -v a="$(summe 1 5 "$was")" -v b="$(summe 1 5 "$peer")" 'BEGIN { print a / b }')"
  done
}

printf '%-12s %-10s %10s %10s %12s %10s %10s  %s\n' Form Leser CPU-ms Wand-ms Seitenfehler Speicher-MB Frei-ms Last
vergleichen json nlohmann gemischt
for form in gemischt attribute kommentare text tief system /usr/share/vulkan/registry/vk.xml \
  /usr/share/mime/packages/freedesktop.org.xml /usr/share/xml/iso-codes/iso_639-3.xml; do
  case $form in
    /*) [ -f "$form" ] || continue; vergleichen xml ${VORHER:+vorher} expat "datei:$form" ;;
    *) vergleichen xml ${VORHER:+vorher} expat "$form" ;;
  esac
done
[ "${NUR_ERSTE:-0}" = 1 ] || "$bau/bench/bench_dokumente"
