#!/usr/bin/env bash
# The viewer beside real tools, all as processes; medians of five runs each, in seconds:
#   F3 on a 5 MB source file to its first screenful and to the whole page in the engine (under Xvfb) beside
#   `batcat --color=always --paging=never`;
#   a 1 MB Markdown file rendered beside `cmark-gfm` with the same four extensions (taking turns, medians of
#   seven); the web engine is a module of the program that only a shown page loads.
#   bash bench/betrachter.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT

# 5 MB of C++ headers (just below the viewer's limit of 5,242,880 bytes), 1 MB of Markdown.
{ find /usr/include/c++/12/bits -name '*.h' -type f | sort | xargs cat; } | head -c 5200000 > "$ordner/quelle.h"
{ find /usr/share/doc /usr/lib/node_modules /usr/share/nodejs -name '*.md' -type f 2>/dev/null | sort | xargs cat 2>/dev/null || true; } \
  | head -c 1048576 > "$ordner/text.md"

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"

export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu QT_QPA_PLATFORM=xcb
printf '%-28s %10s %10s %8s\n' Messung larkspan Vergleich Faktor
# The program reports, from its own start, when the first screenful is loaded and when the whole text is in.
erst=(); ganz=()
for _ in 1 2 3 4 5; do
  aus=$(xvfb-run -a "$bau/bench/bench_betrachter" --seite "$ordner/quelle.h" 2>&1 >/dev/null)
  erst+=("$(sed -n 's/^erster Bildschirm: \([0-9.]*\) s$/\1/p' <<<"$aus")")
  ganz+=("$(sed -n 's/^ganze Seite: \([0-9.]*\) s$/\1/p' <<<"$aus")")
done
erst=$(printf '%s\n' "${erst[@]}" | median)
ganz=$(printf '%s\n' "${ganz[@]}" | median)
bat=$(messen batcat --color=always --paging=never "$ordner/quelle.h")
printf '%-28s %10.3f %10.3f %8.2f\n' "F3 5 MB erster Bildschirm" "$erst" "$bat" "$(awk -v a="$erst" -v b="$bat" 'BEGIN { print a / b }')"
printf '%-28s %10.3f %10.3f %8.2f\n' "F3 5 MB ganze Seite" "$ganz" "$bat" "$(awk -v a="$ganz" -v b="$bat" 'BEGIN { print a / b }')"
bauen=$(messen "$bau/bench/bench_betrachter" --bauen "$ordner/quelle.h")
printf '%-28s %10.3f %10.3f %8.2f\n' "5 MB nur Seite bauen" "$bauen" "$bat" "$(awk -v a="$bauen" -v b="$bat" 'BEGIN { print a / b }')"
# The two renderers take turns, so that a change of the machine's load meets both alike.
einmal() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}
md_zeiten=(); cm_zeiten=()
for _ in 1 2 3 4 5 6 7; do
  md_zeiten+=("$(einmal "$bau/bench/bench_betrachter" --md "$ordner/text.md")")
  cm_zeiten+=("$(einmal cmark-gfm -e footnotes -e table -e strikethrough -e tasklist "$ordner/text.md")")
done
md=$(printf '%s\n' "${md_zeiten[@]}" | median)
cm=$(printf '%s\n' "${cm_zeiten[@]}" | median)
printf '%-28s %10.3f %10.3f %8.2f\n' "Markdown 1 MB (Prozess)" "$md" "$cm" "$(awk -v a="$md" -v b="$cm" 'BEGIN { print a / b }')"
innen=$("$bau/bench/bench_betrachter" --md-innen "$ordner/text.md")
printf '%-28s %10.3f %10.3f %8.2f\n' "Markdown 1 MB (nur Rendern)" "$innen" "$cm" "$(awk -v a="$innen" -v b="$cm" 'BEGIN { print a / b }')"
start=$(messen "$bau/bench/bench_betrachter" --md /dev/null)
echo "(Start des Prozesses ohne Web-Ansicht: $start s; Last: $(cut -d' ' -f1-3 /proc/loadavg))"
