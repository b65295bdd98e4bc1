#!/usr/bin/env bash
# Whole-process medians of the file jobs beside cp, mv and rm on the same data:
#   bash bench/dateiauftraege.sh BUILD_ORDNER [ARBEITSORDNER] [WIEDERHOLUNGEN] [FAELLE]
# The work folder decides the file system (ext4 by default: /var/tmp). Needs about 4.5 GiB free (the XFS case
# another 2 GiB). FAELLE picks cases by number, e.g. "2 3" (default: all of 1 to 5). Case 5 clones on an XFS
# image mounted in a private mount namespace; it needs root, a loop device and mkfs.xfs, and says why it skips.
set -euo pipefail
bau=${1:?Bauordner}
ort=${2:-/var/tmp}
n=${3:-5}
faelle=" ${4:-1 2 3 4 5} "
fall() { [[ $faelle == *" $1 "* ]]; }
prog="$bau/bench/bench_dateiauftraege"
w=$(mktemp -d "$ort/lk-bench-XXXXXX")
trap 'rm -rf "$w"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
zeit() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
reihe() {  # name vorbereiten befehl…
    local name=$1 vor=$2; shift 2
    for _ in $(seq "$n"); do eval "$vor"; sync; zeit "$@"; done | median | xargs printf '%-40s %8.3f s\n' "$name"
}

# 1. One file of 2 GiB.
if fall 1; then
head -c 2147483648 /dev/urandom > "$w/gross"
reihe "2 GiB: cp --reflink=never" "rm -f $w/z" cp --reflink=never "$w/gross" "$w/z"
reihe "2 GiB: Kopieren" "rm -f $w/z" "$prog" kopieren "$w/gross" "$w/z"
rm -f "$w/gross" "$w/z"
fi

# 2. 10,000 files of 4 KiB in 100 folders.
if fall 2 || fall 3; then
mkdir -p "$w/klein"
for d in $(seq 100); do mkdir "$w/klein/$d"; for f in $(seq 100); do head -c 4096 /dev/zero > "$w/klein/$d/$f"; done; done
if fall 2; then
    reihe "10.000 × 4 KiB: cp -a" "rm -rf $w/k2" cp -a "$w/klein" "$w/k2"
    reihe "10.000 × 4 KiB: Kopieren" "rm -rf $w/k2" "$prog" kopieren "$w/klein" "$w/k2"
fi
# 3. Moved within the file system.
if fall 3; then
reihe "10.000 verschoben: mv" "rm -rf $w/k2 $w/k3; cp -a $w/klein $w/k2" mv "$w/k2" "$w/k3"
reihe "10.000 verschoben: Verschieben" "rm -rf $w/k2 $w/k3; cp -a $w/klein $w/k2" "$prog" verschieben "$w/k2" "$w/k3"
fi
rm -rf "$w/k2" "$w/k3"
fi

# 4. 100,000 files deleted.
if fall 4; then
mkdir -p "$w/viele"
for d in $(seq 100); do mkdir "$w/viele/$d"; (cd "$w/viele/$d" && touch $(seq 1000)); done
reihe "100.000 gelöscht: rm -rf" "rm -rf $w/v2; cp -a $w/viele $w/v2" rm -rf "$w/v2"
reihe "100.000 gelöscht: Löschen" "rm -rf $w/v2; cp -a $w/viele $w/v2" "$prog" loeschen "$w/v2"
fi

# 5. One file of 2 GiB on an XFS image with reflink: a clone, beside a real copy and cp's own clone.
if fall 5; then
    if [ "$(id -u)" != 0 ]; then echo "XFS: übersprungen (braucht root zum Einhängen)"
    elif ! command -v mkfs.xfs >/dev/null; then echo "XFS: übersprungen (mkfs.xfs fehlt: xfsprogs)"
    else
        truncate -s 6G "$w/xfs.img"
        mkfs.xfs -q -m reflink=1 "$w/xfs.img"
        mkdir -p "$w/xfs"
        export -f reihe zeit median
        export n prog w
        unshare -m bash -c '
            set -euo pipefail
            mount --make-rprivate /
            mount -o loop "$w/xfs.img" "$w/xfs" || { echo "XFS: übersprungen (kein Loop-Gerät)"; exit 0; }
            head -c 2147483648 /dev/urandom > "$w/xfs/gross"
            reihe "XFS 2 GiB: cp --reflink=never" "rm -f $w/xfs/z" cp --reflink=never "$w/xfs/gross" "$w/xfs/z"
            reihe "XFS 2 GiB: cp --reflink=always" "rm -f $w/xfs/z" cp --reflink=always "$w/xfs/gross" "$w/xfs/z"
            reihe "XFS 2 GiB: Kopieren (Klon)" "rm -f $w/xfs/z" "$prog" kopieren "$w/xfs/gross" "$w/xfs/z"
            umount "$w/xfs"'
        rm -f "$w/xfs.img"
    fi
fi
