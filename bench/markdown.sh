#!/usr/bin/env bash
# Typing in a 200 KB Markdown file, the text alone and with the preview shown (bench_markdown), under Xvfb
# for the web engine, with the machine's load beside the figures.
#   bash bench/markdown.sh [BUILD-ORDNER] [benchmark-Optionen...]
#   bash bench/markdown.sh BUILD-ORDNER --vergleich ANDERER-BUILD-ORDNER [benchmark-Optionen...]
# With --vergleich both builds run in turns (ours, then the other, LAEUFE times, five unless set) and the
# medians of the runs are shown side by side per case, each run's load average beside it.
set -euo pipefail
bau=${1:-build}
shift || true
vergleich=
if [ "${1:-}" = --vergleich ]; then
  vergleich=$2
  shift 2
fi
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
export HOME="$ordner/home" XDG_CACHE_HOME="$ordner/home/.cache" XDG_STATE_HOME="$ordner/home/.state" \
  XDG_RUNTIME_DIR="$ordner/run" QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
last() { cut -d' ' -f1-3 /proc/loadavg; }

if [ -z "$vergleich" ]; then
  echo "Last vorher: $(uptime)"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$bau/bench/bench_markdown" "$@"
  echo "Last nachher: $(uptime)"
  exit 0
fi

LAEUFE=${LAEUFE:-5}
for ((i = 0; i < LAEUFE; i++)); do
  for seite in wir andere; do
    b=$bau
    [ "$seite" = andere ] && b=$vergleich
    l=$(last)
    xvfb-run -a -s "-screen 0 1600x1000x24" "$b/bench/bench_markdown" --benchmark_format=json "$@" \
      > "$ordner/$seite.$i.json" 2> /dev/null
    echo "$l" > "$ordner/$seite.$i.last"
  done
done
python3 - "$ordner" "$LAEUFE" <<'PY'
import json, statistics, sys
ordner, laeufe = sys.argv[1], int(sys.argv[2])
werte, lasten = {}, {}
for seite in ("wir", "andere"):
    for i in range(laeufe):
        lasten.setdefault(seite, []).append(open(f"{ordner}/{seite}.{i}.last").read().strip())
        for b in json.load(open(f"{ordner}/{seite}.{i}.json"))["benchmarks"]:
            name = b["name"].replace("BM_Tippen/", "").replace("/iterations:300/real_time", "")
            for k in ("p95_ms", "median_ms", "max_ms", "cpu_ms", "taste_cpu_ms", "update_ms", "bis_ms", "bis_cpu_ms"):
                if k in b:
                    werte.setdefault((name, k), {}).setdefault(seite, []).append(b[k])
namen = sorted({n for n, _ in werte})
print(f"{'Fall (Median aus ' + str(laeufe) + ' Läufen, ms)':46} {'Wert':11} {'wir':>9} {'andere':>9}")
for n in namen:
    for k in ("p95_ms", "median_ms", "max_ms", "cpu_ms", "taste_cpu_ms", "update_ms", "bis_ms", "bis_cpu_ms"):
        w = werte.get((n, k))
        if not w:
            continue
        a = statistics.median(w.get("wir", [float("nan")]))
        b = statistics.median(w.get("andere", [float("nan")]))
        print(f"{n:46} {k:11} {a:9.2f} {b:9.2f}")
for seite in ("wir", "andere"):
    print(f"Last je Lauf ({seite}): " + " | ".join(lasten[seite]))
PY
