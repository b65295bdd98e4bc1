#!/usr/bin/env bash
# The real program on a display of its own clears the folder of copies of server files that an earlier run
# left behind: when it starts and again when it quits. While another run of the same user holds its lock
# file, the copies stay (that run may be showing them).
#   kopien_aufraeumen_test.sh PROGRAMM
# Skips (77) where Xvfb or xdotool are missing.
set -uo pipefail
prog=${1:?Programm}
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_programm.sh"
privat=$t/lauf/larkspan
mkdir -p "$privat"
chmod 700 "$privat"
kopie=$privat/larkspan-sftp/web/srv/a.txt
kopie_anlegen() { mkdir -p "$(dirname "$kopie")" && echo a > "$kopie"; }
beenden() {
  xdotool windowfocus "$haupt"
  sleep 0.5
  xdotool key ctrl+q
  warten 60 '! kill -0 "$pid" 2>/dev/null' || fehler "Strg+Q beendet das Programm nicht"
  wait "$pid"
  local code=$?
  pid=
  [ "$code" = 0 ] || fehler "Rückgabewert $code"
}

# Another run: a process that holds the lock on its own lock file (the lock is not handed to its child).
# With the run's home in its environment, the clean-up at exit finds it too.
env HOME="$t/home" sh -c 'exec flock -o -x "$0/lauf-$$.sperre" sleep 600' "$privat" &
halter=$!
warten 30 '[ -n "$(cat /proc/$halter/task/$halter/children 2>/dev/null)" ]' || fehler "die Sperre des anderen Laufs fehlt"
schlaefer=$(cat /proc/$halter/task/$halter/children)
kopie_anlegen
hauptfenster_starten "$prog" "$t/d"
[ -f "$kopie" ] || fehler "beim Start gelöscht, obwohl ein anderer Lauf läuft"
beenden
[ -f "$kopie" ] || fehler "beim Beenden gelöscht, obwohl ein anderer Lauf läuft"
kill -9 "$halter" $schlaefer
wait "$halter" 2>/dev/null

# The other run ended (killed: its lock file stays behind, unlocked).
[ -f "$privat/lauf-$halter.sperre" ] || fehler "die Sperrdatei des anderen Laufs fehlt"
hauptfenster_starten "$prog" "$t/d"
[ ! -e "$privat/larkspan-sftp" ] || fehler "Kopien nach dem Start noch da"
[ ! -e "$privat/lauf-$halter.sperre" ] || fehler "Sperrdatei des beendeten Laufs noch da"
[ -f "$privat/lauf-$pid.sperre" ] || fehler "keine Sperrdatei des laufenden Programms"
kopie_anlegen
beenden
[ ! -e "$privat/larkspan-sftp" ] || fehler "Kopien nach dem Beenden noch da"
echo "ok"
