#!/usr/bin/env bash
# Whole-process medians of unpacking (TAR.GZ and ZIP) and of ZIP packing beside bsdtar, run by turns:
#   bash bench/archiv.sh BUILD_ORDNER [ARBEITSORDNER] [WIEDERHOLUNGEN] [MiB]
# Shapes: a generated tree of MiB (default 200) and copies of /usr/share/doc and /usr/include. Unpacking puts
# its files on the disk before they take their names, so the fair peer is `bsdtar -xf … && sync -f`; plain
# bsdtar is shown too. With VORHER=/path/to/an/older/bench_archiv that build runs in the same turns.
# Each case prints the load average at its start and end.
set -euo pipefail
bau=${1:?Bauordner}
ort=${2:-/var/tmp}
n=${3:-5}
mib=${4:-200}
prog="$bau/bench/bench_archiv"
vorher=${VORHER:-}
w=$(mktemp -d "$ort/lk-bench-archiv-XXXXXX")
trap 'rm -rf "$w"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"

mkdir -p "$w/quelle"
"$prog" baum "$w/quelle/erzeugt" "$mib"
for q in /usr/share/doc /usr/include; do [ -d "$q" ] && cp -a "$q" "$w/quelle/$(basename "$q")"; done
for baum in erzeugt doc include; do
    [ -d "$w/quelle/$baum" ] || continue
    echo "$baum: $(find "$w/quelle/$baum" -type f | wc -l) Dateien, $(du -sh "$w/quelle/$baum" | cut -f1)"
    for format in tar.gz zip; do
        a="$w/$baum.$format"
        if [ $format = zip ]; then opt="--format zip --options zip:compression-level=6"
        else opt="--format gnutar -z --options gzip:compression-level=6"; fi
        bsdtar -c $opt -f "$a" -C "$w/quelle" "$baum"
        echo " Entpacken $format ($(du -h "$a" | cut -f1))"
        mapfile -t u < <(unsere "  Entpacken" "entpacken $a $w/aus")
        reihe "rm -rf $w/aus; mkdir $w/aus" "  bsdtar -xf && sync -f|sh -c 'bsdtar -xf $a -C $w/aus && sync -f $w/aus'" \
            "  bsdtar -xf|bsdtar -xf $a -C $w/aus" "${u[@]}"
        rm -f "$a"
    done
    if [ "${ZIP_PACKEN:-1}" = 1 ]; then
        echo " ZIP packen"
        mapfile -t u < <(unsere "  ZIP packen" "zip-packen $w/quelle/$baum $w/neu.zip")
        reihe "rm -f $w/neu.zip" \
            "  bsdtar -c zip|bsdtar -c --format zip --options zip:compression-level=6 -f $w/neu.zip -C $w/quelle $baum" \
            "${u[@]}"
    fi
done
