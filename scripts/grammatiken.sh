#!/usr/bin/env bash
# Fetches the pinned grammar collection with npm (once per build folder), checks its integrity and packs
# its grammars into one compressed file for the program.
#   grammatiken.sh PIN-DATEI ARBEITSORDNER   → ARBEITSORDNER/grammatiken.lkgr, LICENSE, NOTICE
set -euo pipefail
pin=$1
arbeit=$2
hier=$(cd "$(dirname "$0")" && pwd)
wert() { awk -v k="$1" '$1 == k { print $2 }' "$pin"; }
paket=$(wert paket)
version=$(wert version)
integritaet=$(wert integritaet)
[ -n "$paket" ] && [ -n "$version" ] && [ -n "$integritaet" ] || { echo "$pin: paket, version oder integritaet fehlt" >&2; exit 1; }
command -v node >/dev/null || { echo "node fehlt: bash scripts/abhaengigkeiten.sh installiert es" >&2; exit 1; }
mkdir -p "$arbeit"
archiv="$arbeit/$paket-$version.tgz"

pruefsumme() {
  node -e 'const fs=require("fs"),c=require("crypto");
process.stdout.write("sha512-"+c.createHash("sha512").update(fs.readFileSync(process.argv[1])).digest("base64"));' "$1"
}

if [ ! -f "$archiv" ] || [ "$(pruefsumme "$archiv")" != "$integritaet" ]; then
  rm -f "$archiv"
  command -v npm >/dev/null || { echo "npm fehlt: bash scripts/abhaengigkeiten.sh installiert es" >&2; exit 1; }
  # npm keeps its cache in the build folder, so a fresh machine or an unwritable home does not matter.
  export npm_config_cache="$arbeit/npm-cache" npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
  quelle=$(npm config get registry)
  case "$quelle" in
    https://*) ;;
    *) echo "$paket $version: die npm-Registry ist nicht über https eingestellt ($quelle); nichts geholt." >&2; exit 1 ;;
  esac
  holen=$(mktemp -d "$arbeit/holen.XXXXXX")
  trap 'rm -rf "$holen"' EXIT
  (cd "$holen" && npm pack --silent --ignore-scripts "$paket@$version" >/dev/null)
  geholt=$(find "$holen" -maxdepth 1 -name '*.tgz' | head -n 1)
  [ -n "$geholt" ] || { echo "$paket $version: npm hat kein Archiv geliefert." >&2; exit 1; }
  ist=$(pruefsumme "$geholt")
  if [ "$ist" != "$integritaet" ]; then
    echo "$paket $version: Prüfsumme stimmt nicht (erwartet $integritaet, erhalten $ist); das Archiv wird verworfen." >&2
    exit 1
  fi
  mv "$geholt" "$archiv"
fi

entpackt="$arbeit/paket"
rm -rf "$entpackt"
mkdir -p "$entpackt"
tar -xzf "$archiv" -C "$entpackt" --no-same-owner --no-same-permissions
node "$hier/grammatiken_buendeln.mjs" "$entpackt/package" "$arbeit/grammatiken.lkgr.neu"
mv "$arbeit/grammatiken.lkgr.neu" "$arbeit/grammatiken.lkgr"
cp "$entpackt/package/LICENSE" "$entpackt/package/NOTICE" "$arbeit/"
