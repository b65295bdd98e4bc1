#!/usr/bin/env bash
# Whole-process medians of the file jobs beside cp, mv and rm on the same data, run by turns:
#   bash bench/dateiauftraege.sh BUILD_ORDNER [ARBEITSORDNER] [WIEDERHOLUNGEN] [FAELLE]
# The work folder decides the file system (ext4 by default: /var/tmp). Needs about 4.5 GiB free (the XFS case
# another 2 GiB). FAELLE picks cases by number, e.g. "2 3" (default: all of 1 to 5). Case 5 clones on an XFS
# image mounted in a private mount namespace; it needs root, a loop device and mkfs.xfs, and says why it skips.
# With VORHER=/path/to/an/older/bench_dateiauftraege that build runs in the same turns (before/after figures).
# Each case prints the load average at its start and end: on a shared machine the figures only mean something
# beside each other.
set -euo pipefail
bau=${1:?Bauordner}
ort=${2:-/var/tmp}
n=${3:-5}
faelle=" ${4:-1 2 3 4 5} "
fall() { [[ $faelle == *" $1 "* ]]; }
prog="$bau/bench/bench_dateiauftraege"
vorher=${VORHER:-}
w=$(mktemp -d "$ort/lk-bench-XXXXXX")
trap 'rm -rf "$w"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"

# 1. One file of 2 GiB.
if fall 1; then
head -c 2147483648 /dev/urandom > "$w/gross"
mapfile -t u < <(unsere "2 GiB: Kopieren" "kopieren $w/gross $w/z")
reihe "rm -f $w/z" "2 GiB: cp --reflink=never|cp --reflink=never $w/gross $w/z" "${u[@]}"
rm -f "$w/gross" "$w/z"
fi

# 2. Copies of many small files: 10,000 × 4 KiB in 100 folders, and real trees (/usr/share/doc, /usr/include).
# A copy is on the disk before it takes its name, so the fair peer syncs its target's file system at the end.
if fall 2 || fall 3; then
mkdir -p "$w/klein"
for d in $(seq 100); do mkdir "$w/klein/$d"; for f in $(seq 100); do printf "%4096s" "" > "$w/klein/$d/$f"; done; done
if fall 2; then
    for q in "$w/klein" /usr/share/doc /usr/include; do
        [ -d "$q" ] || continue
        if [ "$q" != "$w/klein" ]; then rm -rf "$w/echt"; cp -a "$q" "$w/echt"; quelle="$w/echt"; else quelle=$q; fi
        was="$(find "$quelle" -type f | wc -l) Dateien ($(du -sh "$quelle" | cut -f1)) aus $q"
        echo "$was"
        mapfile -t u < <(unsere "  Kopieren" "kopieren $quelle $w/k2")
        reihe "rm -rf $w/k2" "  cp -a && sync -f|sh -c 'cp -a $quelle $w/k2 && sync -f $w/k2'" "  cp -a|cp -a $quelle $w/k2" \
            "${u[@]}"
    done
    rm -rf "$w/echt"
fi
# 3. Moved within the file system: one rename for mv, whatever the folder holds (10,000 and 1,000,000 files).
if fall 3; then
mapfile -t u < <(unsere "10.000 verschoben: Verschieben" "verschieben $w/k2 $w/k3")
reihe "rm -rf $w/k2 $w/k3; cp -a $w/klein $w/k2" "10.000 verschoben: mv|mv $w/k2 $w/k3" "${u[@]}"
rm -rf "$w/k2" "$w/k3"
# Real trees as they lie on the system.
for q in /usr/share/doc /usr/include; do
    [ -d "$q" ] || continue
    rm -rf "$w/echt"; cp -a "$q" "$w/echt"
    echo "$(find "$w/echt" | wc -l) Einträge aus $q"
    mapfile -t u < <(unsere "  verschoben: Verschieben" "verschieben $w/e1 $w/e2")
    reihe "rm -rf $w/e1 $w/e2; cp -a $w/echt $w/e1" "  verschoben: mv|mv $w/e1 $w/e2" "${u[@]}"
    rm -rf "$w/e1" "$w/e2" "$w/echt"
done
mkdir -p "$w/m1/a"
for d in $(seq 1000); do mkdir "$w/m1/a/$d"; (cd "$w/m1/a/$d" && touch $(seq 1000)); done
mapfile -t u < <(unsere "1.000.000 verschoben: Verschieben" "verschieben $w/m1/a $w/m2/a")
# Each run moves the tree back first, so both always find it in the same place.
reihe "mkdir -p $w/m2; [ -d $w/m2/a ] && mv $w/m2/a $w/m1/a; true" "1.000.000 verschoben: mv|mv $w/m1/a $w/m2/a" "${u[@]}"
rm -rf "$w/m1" "$w/m2"
fi
rm -rf "$w/k2" "$w/k3"
fi

# 4. 100,000 files deleted.
if fall 4; then
mkdir -p "$w/viele"
for d in $(seq 100); do mkdir "$w/viele/$d"; (cd "$w/viele/$d" && touch $(seq 1000)); done
mapfile -t u < <(unsere "100.000 gelöscht: Löschen" "loeschen $w/v2")
reihe "rm -rf $w/v2; cp -a $w/viele $w/v2" "100.000 gelöscht: rm -rf|rm -rf $w/v2" "${u[@]}"
fi

# 5. One file of 2 GiB on an XFS image with reflink: a clone, beside a real copy and cp's own clone.
if fall 5; then
    if [ "$(id -u)" != 0 ]; then echo "XFS: übersprungen (braucht root zum Einhängen)"
    elif ! command -v mkfs.xfs >/dev/null; then echo "XFS: übersprungen (mkfs.xfs fehlt: xfsprogs)"
    else
        truncate -s 6G "$w/xfs.img"
        mkfs.xfs -q -m reflink=1 "$w/xfs.img"
        mkdir -p "$w/xfs"
        export -f reihe sekunden median last
        export n prog w
        unshare -m bash -c '
            set -euo pipefail
            mount --make-rprivate /
            mount -o loop "$w/xfs.img" "$w/xfs" || { echo "XFS: übersprungen (kein Loop-Gerät)"; exit 0; }
            head -c 2147483648 /dev/urandom > "$w/xfs/gross"
            reihe "rm -f $w/xfs/z" "XFS 2 GiB: cp --reflink=never|cp --reflink=never $w/xfs/gross $w/xfs/z" \
                "XFS 2 GiB: cp --reflink=always|cp --reflink=always $w/xfs/gross $w/xfs/z" \
                "XFS 2 GiB: Kopieren (Klon)|$prog kopieren $w/xfs/gross $w/xfs/z"
            umount "$w/xfs"'
        rm -f "$w/xfs.img"
    fi
fi
