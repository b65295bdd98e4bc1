# Shared by the tests that drive the real program on a display of its own (sourced, after `prog` is set):
# re-runs the calling script under xvfb-run (skip, 77, where Xvfb or xdotool are missing), unsets what the
# other tests set for the web engine, makes the run's folder `t` (home, runtime folder, data folder `t/d`) and
# removes it with every process of the run at exit. Gives `fehler`, `warten`, `prozesse_dieses_laufs` and
# `hauptfenster_starten`; the caller keeps the program's id in `pid`.
if [ -z "${LK_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "xvfb-run oder xdotool fehlen"; exit 77; }
  # A display number of its own, so that runs beside other tests on displays do not pick the same one.
  LK_IN_XVFB=1 exec xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1600x1000x24" bash "$0" "$@"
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
prozesse_dieses_laufs() {
  for e in /proc/[0-9]*/environ; do
    { tr "\0" "\n" < "$e"; } 2>/dev/null | grep -qx "HOME=$t/home" && { p=${e#/proc/}; echo "${p%/environ}"; }
  done
}
warten() {  # seconds, condition
  local ende=$((SECONDS + $1)); shift
  until eval "$*"; do [ $SECONDS -ge $ende ] && return 1; sleep 0.1; done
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
  warten 60 'haupt=$(xdotool search --onlyvisible --pid "$pid" --name "^Larkspan" 2>/dev/null | head -n 1); [ -n "$haupt" ]' \
    || fehler "kein Hauptfenster"
}
