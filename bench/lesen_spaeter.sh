#!/usr/bin/env bash
# The document reader alone (bench_formular_gross --lesen) on each file given: building the whole tree at once,
# and leaving for later what it may (LK_BENCH_SPAETER=1), then that tree gone through whole for the form's rows
# (LK_BENCH_BAUM=1: everything left for later is built then). By turns in fresh processes, LAEUFE times (five
# unless set); with VORHER=another build's bench_formular_gross, its reader too; an XML file is also read by
# expat (bench_dokumente) in the same turns, the peer of the factor. Medians of the milliseconds and of the
# process's peak memory in MB (text and a base of about 20 MB included), and of the time and peak after going
# through the rows; the load average at the start and end of each file.
#   bash bench/lesen_spaeter.sh [BUILD-ORDNER] DATEI...
set -euo pipefail
bau=build
if [ $# -gt 0 ] && [ -d "$1" ]; then bau=$1; shift; fi
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigene_umgebung "$ordner"
LAEUFE=${LAEUFE:-5}
b="$bau/bench/bench_formular_gross"
export GLIBC_TUNABLES=glibc.malloc.hugetlb=1

spalte() { tr ' ' '\n' <<<"$1" | grep . | median; }

for datei in "$@"; do
    printf '%s (%s MB)  Last %s\n' "$datei" "$(awk -v s="$(stat -c %s "$datei")" 'BEGIN { printf "%.1f", s / 1e6 }')" "$(last)"
    declare -A ms=() mb=() baum_ms=() baum_mb=()
    arten=(ganz spaeter)
    [ -z "${VORHER:-}" ] || arten=(vorher "${arten[@]}")
    [[ $datei != *.xml ]] || arten+=(expat)
    for ((i = 0; i < LAEUFE; i++)); do
        for art in "${arten[@]}"; do
            case $art in
                vorher) zeile=$(LK_BENCH_BAUM=1 "$VORHER" --lesen "$datei") ;;
                ganz) zeile=$(LK_BENCH_BAUM=1 "$b" --lesen "$datei") ;;
                spaeter) zeile=$(LK_BENCH_BAUM=1 LK_BENCH_SPAETER=1 "$b" --lesen "$datei") ;;
                # Its wall milliseconds; it holds nothing beyond the text.
                expat) read -r -a e < <("$bau/bench/bench_dokumente" --erste expat "text:$datei")
                       zeile="${e[1]} 0" ;;
            esac
            read -r -a w <<<"$zeile"
            ms[$art]+="${w[0]} "
            mb[$art]+="${w[1]} "
            baum_ms[$art]+="${w[8]:-0} "
            baum_mb[$art]+="${w[12]:-0} "
        done
    done
    for art in "${arten[@]}"; do
        faktor=""
        [[ ${arten[-1]} != expat || $art == expat ]] ||
            faktor=$(awk -v a="$(spalte "${ms[$art]}")" -v b="$(spalte "${ms[expat]}")" 'BEGIN { printf "%.2f× expat", a / b }')
        printf '  %-8s %8.1f ms %7.1f MB   Zeilen: %8.1f ms %7.1f MB  %s\n' "$art" "$(spalte "${ms[$art]}")" "$(spalte "${mb[$art]}")" \
            "$(spalte "${baum_ms[$art]}")" "$(spalte "${baum_mb[$art]}")" "$faktor"
    done
    echo "  Last am Ende: $(last)"
    unset ms mb baum_ms baum_mb
done
