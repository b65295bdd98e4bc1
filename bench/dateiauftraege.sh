#!/usr/bin/env bash
# Whole-process medians of the file jobs beside cp, mv and rm on the same data, run by turns:
#   bash bench/dateiauftraege.sh BUILD_ORDNER [ARBEITSORDNER] [WIEDERHOLUNGEN] [FAELLE]
# The work folder decides the file system (ext4 by default: /var/tmp). Needs about 4.5 GiB free (the XFS case
# another 2 GiB). FAELLE picks cases by number, e.g. "2 3" (default: all of 1 to 6). Case 5 clones on an XFS
# image mounted in a private mount namespace; it needs root, a loop device and mkfs.xfs, and says why it skips.
# Case 6 copies files with holes and a dense one on their file system and onto /dev/shm (another one), and
# moves them there; it needs about 3 GiB free in the work folder and 3 GiB in /dev/shm.
# With VORHER=/path/to/an/older/bench_dateiauftraege that build runs in the same turns (before/after figures).
# Each case prints the load average at its start and end: on a shared machine the figures only mean something
# beside each other.
set -euo pipefail
bau=${1:?Bauordner}
ort=${2:-/var/tmp}
n=${3:-5}
faelle=" ${4:-1 2 3 4 5 6} "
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
# The job ends with the rename; the moved folder's files and bytes are counted after it (as the program's queue
# does it, beside the next jobs), and that count is timed by itself beside du.
if fall 3; then
mapfile -t u < <(unsere "10.000 verschoben: Verschieben" "verschieben $w/k2 $w/k3")
reihe "rm -rf $w/k2 $w/k3; cp -a $w/klein $w/k2" "10.000 verschoben: mv|mv $w/k2 $w/k3" "${u[@]}"
reihe "true" "10.000 nachgezählt: du -sb|du -sb $w/k3" "10.000 nachgezählt: Zählen|$prog zaehlen $w/k3"
rm -rf "$w/k2" "$w/k3"
# Real trees as they lie on the system.
for q in /usr/share/doc /usr/include; do
    [ -d "$q" ] || continue
    rm -rf "$w/echt"; cp -a "$q" "$w/echt"
    echo "$(find "$w/echt" | wc -l) Einträge aus $q"
    mapfile -t u < <(unsere "  verschoben: Verschieben" "verschieben $w/e1 $w/e2")
    reihe "rm -rf $w/e1 $w/e2; cp -a $w/echt $w/e1" "  verschoben: mv|mv $w/e1 $w/e2" "${u[@]}"
    reihe "true" "  nachgezählt: du -sb|du -sb $w/e2" "  nachgezählt: Zählen|$prog zaehlen $w/e2"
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

# 6. Files with holes (10 GiB with nothing in it, 10 GiB with 64 islands of 1 MiB, a fresh ext4 image of 2 GiB as
# mkfs leaves it) and a dense one of 1 GiB: copied on their file system and onto another one (/dev/shm), and moved
# there. cp keeps holes by itself; a copy here is on the disk before it takes its name, so a fair peer on the
# work folder's file system syncs as well (on /dev/shm a sync has nothing to do).
if fall 6; then
    anders=$(mktemp -d /dev/shm/lk-bench-XXXXXX)
    trap 'rm -rf "$w" "$anders"' EXIT
    truncate -s 10G "$w/leer.img"
    truncate -s 10G "$w/inseln.img"
    for i in $(seq 0 63); do
        head -c 1048576 /dev/urandom | dd of="$w/inseln.img" bs=1M seek=$((i * 160)) conv=notrunc status=none
    done
    truncate -s 2G "$w/ext4.img"
    mkfs.ext4 -q -F "$w/ext4.img"
    head -c 1073741824 /dev/urandom > "$w/dicht.img"
    for f in leer inseln ext4 dicht; do
        q="$w/$f.img"
        echo "$f.img: $(du -h --apparent-size "$q" | cut -f1) groß, $(du -h "$q" | cut -f1) belegt"
        mapfile -t u < <(unsere "$f: Kopieren" "kopieren $q $w/z.img")
        reihe "rm -f $w/z.img" "$f: cp|cp $q $w/z.img" "$f: cp && sync -f|sh -c 'cp $q $w/z.img && sync -f $w/z.img'" \
            "${u[@]}"
        echo "  Kopie belegt $(du -h "$w/z.img" | cut -f1)"
        mapfile -t u < <(unsere "$f → /dev/shm: Kopieren" "kopieren $q $anders/z.img")
        reihe "rm -f $anders/z.img" "$f → /dev/shm: cp|cp $q $anders/z.img" "${u[@]}"
        echo "  Kopie belegt $(du -h "$anders/z.img" | cut -f1)"
        cp "$q" "$w/v.img"
        mapfile -t u < <(unsere "$f → /dev/shm: Verschieben" "verschieben $w/v.img $anders/v.img")
        reihe "rm -f $anders/v.img; [ -e $w/v.img ] || cp $q $w/v.img" "$f → /dev/shm: mv|mv $w/v.img $anders/v.img" \
            "${u[@]}"
        echo "  Verschoben belegt $(du -h "$anders/v.img" | cut -f1)"
        rm -f "$w/z.img" "$w/v.img" "$anders/z.img" "$anders/v.img"
    done
    rm -rf "$anders"
fi
