#!/usr/bin/env bash
# One read of a 50 MB JSON and XML text in a fresh process each (the way a file is opened): the document
# tree beside nlohmann::json::parse and expat, run in turns; medians of LAEUFE (five) runs of the CPU time
# (ms), the wall time (ms) and the page faults of the read alone, with the load average after each shape
# (the machine may be shared: compare the factor). XML comes in several shapes: generated records
# (gemischt), attribute-heavy, comment-heavy, text-heavy and deeply nested, and real files on this machine
# (their root element repeated to 50 MB). Then the repeated reads of bench_dokumente.
#   bash bench/dokumente.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

# Every reader runs with the malloc setting that the file manager starts its editors with (editorprozess).
tunables=glibc.malloc.hugetlb=1

# LESER... FORM: runs the readers in turns and prints each one's medians.
vergleichen() {
  local form=${!#} was
  local leser=("${@:1:$#-1}")
  for was in "${leser[@]}"; do : > "$ordner/$was"; done
  for ((i = 0; i < ${LAEUFE:-5}; i++)); do
    for was in "${leser[@]}"; do
      GLIBC_TUNABLES=$tunables "$bau/bench/bench_dokumente" --erste "$was" "$form" >> "$ordner/$was"
    done
  done
  for was in "${leser[@]}"; do
    printf '%-12s %-10s %10s %10s %12s  %s\n' "$(basename "$form")" "$was" "$(cut -d' ' -f1 "$ordner/$was" | median)" \
      "$(cut -d' ' -f2 "$ordner/$was" | median)" "$(cut -d' ' -f3 "$ordner/$was" | median)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
  [ "${#leser[@]}" = 2 ] && printf '%-12s %-10s %10.2f\n' "$(basename "$form")" Faktor \
    "$(awk -v a="$(cut -d' ' -f1 "$ordner/${leser[0]}" | median)" -v b="$(cut -d' ' -f1 "$ordner/${leser[1]}" | median)" 'BEGIN { print a / b }')"
}

printf '%-12s %-10s %10s %10s %12s  %s\n' Form Leser CPU-ms Wand-ms Seitenfehler Last
vergleichen json nlohmann gemischt
for form in gemischt attribute kommentare text tief /usr/share/vulkan/registry/vk.xml \
  /usr/share/mime/packages/freedesktop.org.xml /usr/share/xml/iso-codes/iso_639-3.xml; do
  case $form in
    /*) [ -f "$form" ] || continue; vergleichen xml expat "datei:$form" ;;
    *) vergleichen xml expat "$form" ;;
  esac
done
"$bau/bench/bench_dokumente"
