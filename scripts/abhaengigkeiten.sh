#!/usr/bin/env bash
# Installs every Debian package that building and testing Larkspan needs. Idempotent; run as root.
# An argument names another list beside this folder (pakete_clang.txt: the compiler of the clang build).
set -euo pipefail
cd "$(dirname "$0")"
liste=${1:-pakete.txt}
mapfile -t pakete < <(grep -v -E '^\s*(#|$)' "$liste")
fehlend=()
for zeile in "${pakete[@]}"; do
  read -r p bedingung <<<"$zeile"
  if [[ "${bedingung:-}" == \?* ]]; then
    command -v "${bedingung#\?}" >/dev/null && continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || fehlend+=("$p")
done
if [ ${#fehlend[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Fehlende Pakete: ${fehlend[*]} – bitte als root ausführen." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${fehlend[@]}"
fi
# A German locale, so that tests can show that reading numbers does not depend on the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "Hinweis: Gebietsschema de_DE.UTF-8 nicht angelegt." >&2
  fi
fi
echo "Alle Pakete sind installiert."
