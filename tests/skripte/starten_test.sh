#!/usr/bin/env bash
# The start script builds only the program; the test script builds everything. Both run here against a copy of
# the scripts with a recording stand-in for cmake (and ctest), so nothing is really built or installed.
set -euo pipefail
quelle=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/baum/scripts" "$tmp/bin"
cp "$quelle/scripts/starten.sh" "$quelle/scripts/bauen.sh" "$quelle/scripts/testen.sh" "$tmp/baum/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' > "$tmp/baum/scripts/abhaengigkeiten.sh"
for werkzeug in cmake ctest; do
  printf '#!/usr/bin/env bash\necho "%s $*" >> "%s/aufrufe"\nmkdir -p build\n' "$werkzeug" "$tmp" > "$tmp/bin/$werkzeug"
  chmod +x "$tmp/bin/$werkzeug"
done
fehler=0
pruefen() {  # condition, description
  if eval "$1"; then echo "ok: $2"; else echo "FEHLER: $2"; fehler=1; fi
}

# Without a display the start script builds and then stops with its hint.
: > "$tmp/aufrufe"
if env -u DISPLAY -u WAYLAND_DISPLAY PATH="$tmp/bin:$PATH" bash "$tmp/baum/scripts/starten.sh" > "$tmp/aus" 2>&1; then
  pruefen false "starten.sh endet ohne Anzeige mit Fehler"
fi
bau=$(grep -- '--build' "$tmp/aufrufe" || true)
pruefen '[ "$(grep -c -- "--build" "$tmp/aufrufe")" = 1 ]' "starten.sh baut einmal"
pruefen '[[ "$bau" == *"--target larkspan"* ]]' "starten.sh baut nur das Programm ($bau)"
pruefen 'grep -q "grafische Sitzung" "$tmp/aus"' "starten.sh sagt, dass eine grafische Sitzung fehlt"

# The test script builds every target, whatever LK_ZIEL the caller has set.
: > "$tmp/aufrufe"
LK_ZIEL=larkspan PATH="$tmp/bin:$PATH" bash "$tmp/baum/scripts/testen.sh" > "$tmp/aus" 2>&1
bau=$(grep -- '--build' "$tmp/aufrufe" || true)
pruefen '[ -n "$bau" ] && [[ "$bau" != *"--target"* ]]' "testen.sh baut alles ($bau)"
pruefen 'grep -q "^ctest " "$tmp/aufrufe"' "testen.sh führt die Tests aus"

exit "$fehler"
