#!/usr/bin/env bash
# The light view beside the text view (see bench/lichtansicht.cpp): a key to its repaint in texts just below the
# colouring limit (JSON, CSV, a real C++ header text), and a screen reader's questions after a caret move in
# 4.6 MB texts (generated, real C headers, real Python sources). Five repetitions each (LAEUFE), ours and the
# text view's interleaved at random; the medians over the repetitions side by side, with the load average at
# the start and the end.
#   bash bench/lichtansicht.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigener_ordner
echo "Last zu Beginn: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bau/bench/bench_lichtansicht" --benchmark_repetitions="${LAEUFE:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$ordner/ergebnis.json" --benchmark_out_format=json > /dev/null
echo "Last am Ende:   $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$ordner/ergebnis.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
werte = {}
for b in d["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    art, form = b["run_name"].split("/")[0][3:], b["run_name"].split("/")[1]
    werte[(art, int(form))] = b
def zeile(titel, licht, text, zaehler, einheit):
    l, t = werte.get(licht), werte.get(text)
    if not l or not t:
        return
    print(f"{titel:<32}" + "".join(f"{l[z]:>10.3f}{t[z]:>10.3f}{l[z] / t[z]:>7.2f}" for z in zaehler) + f"   ({einheit})")
print()
print(f"{'Taste bis Bild':<32}{'Median':>27}{'95 %':>27}{'CPU':>27}")
print(f"{'':<32}" + f"{'Licht':>10}{'Text':>10}{'L/T':>7}" * 3)
for i in range(3):
    if ("TippenLicht", i) in werte:
        zeile(werte[("TippenLicht", i)]["label"], ("TippenLicht", i), ("TippenText", i), ["median_ms", "p95_ms", "cpu_ms"], "ms")
print()
print(f"{'Fragen nach einem Schritt':<32}{'Median':>27}{'95 %':>27}")
print(f"{'':<32}" + f"{'Licht':>10}{'Text':>10}{'L/T':>7}" * 2)
for i in range(3):
    if ("ZugangLicht", i) in werte:
        zeile(werte[("ZugangLicht", i)]["label"], ("ZugangLicht", i), ("ZugangText", i), ["median_us", "p95_us"], "µs")
PY
