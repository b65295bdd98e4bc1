# Shared by the tests that drive the real program on a display of its own (sourced, after `prog` is set):
# re-runs the calling script on a display of its own (skip, 77, where Xvfb or xdotool are missing), unsets what the
# other tests set for the web engine, makes the run's folder `t` (home, runtime folder, data folder `t/d`) and
# removes it with every process of the run at exit. Gives `fehler`, `warten`, `prozesse_dieses_laufs`,
# `prozesse_zeigen`, `fenster_zeigen`, `fokus_geben`, `tasten_bis` and `hauptfenster_starten`; the caller keeps
# the program's id in `pid`. Every wait waits for the event itself, with limits that hold on a loaded machine of
# two cores (LK_ZEITFAKTOR stretches them, for runs under a sanitizer). A window is searched with `xdotool search
# --all`: without it xdotool takes a window that meets any one condition (any window of the process).
if [ -z "${LK_IN_XVFB:-}" ]; then
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb oder xdotool fehlen"; exit 77; }
  # A display of its own: the server takes the first free number itself and says which (-displayfd), so runs
  # beside other tests on displays never pick the same one (a number chosen here could be taken meanwhile, and
  # the program then found no display).
  # Without -noreset the server resets whenever its last client that finished connecting goes, and a reset
  # closes every connection still being set up: an xdotool poll ending while the program connects took the
  # program's connection with it ("could not connect to display") on a busy machine.
  nummer_datei=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1600x1000x24 3>"$nummer_datei" >/dev/null 2>&1 &
  xvfb=$!
  ende=$((SECONDS + 60 * ${LK_ZEITFAKTOR:-1}))
  until grep -q . "$nummer_datei" 2>/dev/null; do
    kill -0 "$xvfb" 2>/dev/null && [ $SECONDS -lt $ende ] || { echo "FEHLER: Xvfb startet nicht"; rm -f "$nummer_datei"; exit 1; }
    sleep 0.1
  done
  # The number is written once the server listens.
  until [ "$(wc -l < "$nummer_datei")" -ge 1 ]; do sleep 0.05; done
  nummer=$(head -n 1 "$nummer_datei")
  rm -f "$nummer_datei"
  LK_IN_XVFB=1 DISPLAY=":$nummer" bash "$0" "$@"
  rc=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  exit $rc
fi
unset QTWEBENGINE_DISABLE_SANDBOX QTWEBENGINE_CHROMIUM_FLAGS
export QT_QPA_PLATFORM=xcb
t=$(mktemp -d)
pid=
aufraeumen() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  # Processes of the engine carry this run's home folder in their environment: ended by their ids.
  for p in $(prozesse_dieses_laufs); do kill -9 "$p" 2>/dev/null; done
  rm -rf "$t"
}
trap aufraeumen EXIT
fehler() { echo "FEHLER: $*"; [ -f "$t/aus" ] && tail -n 20 "$t/aus"; exit 1; }
# One grep reads every process's environment (two programs per process made each look take many seconds on a
# busy machine, and the waits built on it overran the test's limit).
prozesse_dieses_laufs() {
  grep -lzx -- "HOME=$t/home" /proc/[0-9]*/environ 2>/dev/null | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p'
}
warten() {  # seconds, condition
  local ende=$((SECONDS + $1 * ${LK_ZEITFAKTOR:-1})); shift
  until eval "$*"; do [ $SECONDS -ge $ende ] && return 1; sleep 0.1; done
}
# Processes (the given ids, else what is left of the run's) with their age and command, for the message of a
# failed wait; one that has ended since it was seen is named as such.
prozesse_zeigen() {  # [pid...]
  local p liste=${*:-$(prozesse_dieses_laufs)}
  [ -z "$liste" ] && { echo "keine"; return; }
  for p in $liste; do
    ps -o pid=,etime=,stat=,args= -p "$p" 2>/dev/null | cut -c1-160 || echo "$p (inzwischen beendet)"
  done
}
# The visible windows of a process, with their names.
fenster_zeigen() {  # pid
  local w liste=
  for w in $(xdotool search --all --onlyvisible --pid "$1" --name . 2>/dev/null); do
    liste+="$w „$(xdotool getwindowname "$w" 2>/dev/null)“ "
  done
  echo "${liste:-keine}"
}
# Gives a window the keyboard focus and waits until the display reports it there (keys typed before would go
# elsewhere).
fokus_geben() {  # window
  fokus_ziel=$1
  warten 60 'xdotool windowfocus "$fokus_ziel" 2>/dev/null; [ "$(xdotool getwindowfocus 2>/dev/null)" = "$fokus_ziel" ]' \
    || fehler "Fenster $fokus_ziel bekommt den Fokus nicht (hat ihn: $(xdotool getwindowfocus 2>/dev/null))"
}
# Types keys into the focused window until a condition holds, again every `runde` seconds while it does not:
# the page reads its folder in the background, and a key that comes before the list is there moves nothing.
# Only for keys whose repetition is harmless once they have worked; they go to the window `fokus_geben` gave
# the focus, and nowhere else.
tasten_bis() {  # runde (seconds), keys, condition
  local runde=$1 tasten=$2 bedingung=$3 i
  for i in 1 2 3 4 5 6; do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$fokus_ziel" ] \
      || fehler "vor „$tasten“ hat Fenster $(xdotool getwindowfocus 2>/dev/null) den Fokus statt $fokus_ziel"
    # shellcheck disable=SC2086
    xdotool key --delay 100 $tasten
    warten "$runde" "$bedingung" && return 0
  done
  return 1
}
mkdir -p "$t/home" "$t/lauf" "$t/d"
chmod 700 "$t/lauf"
# The program's environment: everything of the run's home folder.
lauf_umgebung=(HOME="$t/home" XDG_CONFIG_HOME="$t/home/.config" XDG_CACHE_HOME="$t/home/.cache"
  XDG_STATE_HOME="$t/home/.state" XDG_RUNTIME_DIR="$t/lauf")
# Starts the file manager on a folder (its output in t/aus, its id in `pid`) and waits for its main window,
# whose id it leaves in `haupt`.
hauptfenster_starten() {  # program, folder
  env "${lauf_umgebung[@]}" "$1" "$2" > "$t/aus" 2>&1 &
  pid=$!
  haupt=
  warten 120 'haupt=$(xdotool search --all --onlyvisible --pid "$pid" --name "^Larkspan" 2>/dev/null | head -n 1); [ -n "$haupt" ] || ! kill -0 "$pid" 2>/dev/null' \
    || fehler "kein Hauptfenster nach 120 s (Fenster: $(fenster_zeigen "$pid"))"
  [ -n "$haupt" ] || fehler "das Programm endete vor seinem Hauptfenster"
}
