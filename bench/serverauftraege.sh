#!/usr/bin/env bash
# Whole-process medians of the server jobs beside OpenSSH's sftp over the same throw-away sshd on 127.0.0.1,
# with the same keys and cipher:
#   bash bench/serverauftraege.sh BUILD_ORDNER [WIEDERHOLUNGEN] [klein]
# ("klein": only the folders of small files)
# Needs root for the sshd (or an sshd that may run as the user) and about 1.5 GiB in the temporary folder.
set -euo pipefail
bau=${1:?Bauordner}
n=${2:-5}
prog="$bau/bench/bench_serverauftraege"
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigener_sshd "$bau"
zeit() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
reihe() {  # name vorbereiten befehl…
    local name=$1 vor=$2; shift 2
    for _ in $(seq "$n"); do eval "$vor"; sync; zeit "$@"; done | median | xargs printf '%-44s %8.3f s\n' "$name"
}
sftp_b() { printf '%s\n' "$1" > "$d/batch"; sftp -q -F "$cfg" -b "$d/batch" bench; }

# 2,000 files of 4 KiB in one folder.
mkdir -p "$d/klein"
for i in $(seq 2000); do head -c 4096 /dev/urandom > "$d/klein/$i"; done
mkdir -p "$d/runter" "$d/hoch" "$d/ablage"

reihe "2.000 × 4 KiB holen: sftp -r get" "rm -rf $d/runter/klein" sftp_b "get -r $d/klein $d/runter/klein"
reihe "2.000 × 4 KiB holen: Herunterladen" "rm -rf $d/runter/klein" "$prog" holen "$d" "$d/klein" "$d/runter"
reihe "2.000 × 4 KiB bringen: sftp -r put" "rm -rf $d/hoch/klein" sftp_b "put -r $d/klein $d/hoch/klein"
reihe "2.000 × 4 KiB bringen: Hochladen" "rm -rf $d/hoch/klein" "$prog" bringen "$d" "$d/klein" "$d/hoch"
[ "${3:-}" != klein ] || exit 0

reihe "256 MiB holen: sftp get" "rm -f $d/runter/gross.bin" sftp_b "get $d/gross.bin $d/runter/gross.bin"
reihe "256 MiB holen: Herunterladen" "rm -f $d/runter/gross.bin" "$prog" holen "$d" "$d/gross.bin" "$d/runter"
reihe "256 MiB bringen: sftp put" "rm -f $d/hoch/gross.bin" sftp_b "put $d/gross.bin $d/hoch/gross.bin"
reihe "256 MiB bringen: Hochladen" "rm -f $d/hoch/gross.bin" "$prog" bringen "$d" "$d/gross.bin" "$d/hoch"

# Server to server: sftp fetches and then sends again; the job streams between two connections.
mkdir -p "$d/zwischen"
s2s() { sftp_b "get $d/gross.bin $d/zwischen/gross.bin" && sftp_b "put $d/zwischen/gross.bin $d/hoch/gross.bin"; }
reihe "256 MiB Server zu Server: sftp get + put" "rm -f $d/hoch/gross.bin $d/zwischen/gross.bin" s2s
reihe "256 MiB Server zu Server: durchreichen" "rm -f $d/hoch/gross.bin" "$prog" durchreichen "$d" "$d/gross.bin" "$d/hoch"
