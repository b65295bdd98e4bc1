# Timing shared by the benchmark scripts (sourced, not run).

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Seconds one run of BEFEHL takes; its standard output is dropped.
sekunden() {  # BEFEHL...
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

# The median of LAEUFE runs (five unless set).
messen() {  # BEFEHL...
  local i
  for ((i = 0; i < ${LAEUFE:-5}; i++)); do sekunden "$@"; done | median
}

# The load average of the last minute.
last() { cut -d' ' -f1 /proc/loadavg; }

# A tree of the name search, made once under ORDNER/FORM (empty files): "namen" 1,000 folders of 999 files, "tief"
# 500 chains of 40 nested folders with 49 files on each level, "flach" one folder of 1,000,000 files, "usr" copies
# of /usr (hard links, so they cost no room) up to a million entries. A tenth of the files end in .h.
namenbaum() {  # ORDNER FORM
  local ordner=$1 form=$2 i
  [ ! -d "$ordner/$form" ] || return 0
  if [ "$form" = usr ]; then
    mkdir -p "$ordner/usr.neu"
    i=0
    while [ "$(find "$ordner/usr.neu" | wc -l)" -lt 1000000 ]; do
      cp -al /usr "$ordner/usr.neu/usr-$i" 2> /dev/null || true
      i=$((i + 1))
    done
    mv "$ordner/usr.neu" "$ordner/usr"
    return 0
  fi
  python3 - "$ordner/$form.neu" "$form" <<'PY'
import os, sys
wurzel, form = sys.argv[1], sys.argv[2]
def dateien(d, n):
    for j in range(n):
        os.close(os.open(os.path.join(d, f"datei-{j:03}.{'h' if j % 10 == 0 else 'txt'}"), os.O_CREAT | os.O_WRONLY, 0o644))
if form == "namen":
    for i in range(1000):
        d = os.path.join(wurzel, f"ordner-{i:04}")
        os.makedirs(d)
        dateien(d, 999)
elif form == "tief":
    for i in range(500):
        d = os.path.join(wurzel, f"kette-{i:03}")
        for t in range(40):
            d = os.path.join(d, f"stufe-{t:02}")
            os.makedirs(d)
            dateien(d, 49)
elif form == "flach":
    os.makedirs(wurzel)
    for j in range(1000000):
        os.close(os.open(os.path.join(wurzel, f"eintrag-{j:07}.{'h' if j % 10 == 0 else 'txt'}"), os.O_CREAT | os.O_WRONLY, 0o644))
PY
  mv "$ordner/$form.neu" "$ordner/$form"
}

# Runs the commands by turns, each after its own preparation, $n rounds; prints each median, its ratio to the
# first command's (the peer's) and every run's time, with the load average at the start and end.
reihe() {  # vorbereiten "name|befehl"...
    local vor=$1 i k zeile
    shift
    local -a namen befehle
    local -A zeiten
    for zeile in "$@"; do namen+=("${zeile%%|*}"); befehle+=("${zeile#*|}"); done
    echo "  (Last zu Beginn: $(last))"
    for i in $(seq "$n"); do
        for k in "${!befehle[@]}"; do
            eval "$vor"
            sync
            zeiten[$k]+="$(eval "sekunden ${befehle[$k]}") "
        done
    done
    local basis=""
    for k in "${!befehle[@]}"; do
        local m
        m=$(tr ' ' '\n' <<<"${zeiten[$k]}" | grep . | median)
        [ -z "$basis" ] && basis=$m
        printf '%-44s %8.3f s  %5.2f×   (%s)\n' "${namen[$k]}" "$m" "$(awk -v a="$m" -v b="$basis" 'BEGIN { print a / b }')" \
            "$(tr ' ' '\n' <<<"${zeiten[$k]}" | grep . | sort -n | awk '{ printf "%.2f ", $1 }')"
    done
    echo "  (Last am Ende: $(last))"
}

# The "name|befehl" lines of our program ($prog) and, when $vorher names an older build, of that one too.
unsere() {  # name argumente
    echo "$1|$prog $2"
    [ -z "${vorher:-}" ] || echo "$1 (vorher)|$vorher $2"
}

# A home, XDG folders and the offscreen platform of its own below ORDNER, so that a bench never touches the
# user's settings or display.
eigene_umgebung() {  # ORDNER
    export QT_QPA_PLATFORM=offscreen HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" \
      XDG_CACHE_HOME="$1/home/.cache" XDG_STATE_HOME="$1/home/.state" XDG_RUNTIME_DIR="$1/run"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# A temporary folder $ordner, removed when the script ends, that holds the bench's own environment.
eigener_ordner() {
    ordner=$(mktemp -d)
    trap 'rm -rf "$ordner"' EXIT
    eigene_umgebung "$ordner"
}

# A throw-away sshd on 127.0.0.1 (bench_sftp_uebertragung of BAU sets it up) in the folder $d, with its
# client's configuration $cfg; stopped and removed when the script ends.
eigener_sshd() {  # BAU
    d=$("$1/bench/bench_sftp_uebertragung" --aufsetzen)
    trap 'kill $(cat "$d/sshd.pid") 2>/dev/null || true; rm -rf "$d"' EXIT
    cfg="$d/ssh_config"
}
