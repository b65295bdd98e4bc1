#!/usr/bin/env bash
# Installs every Debian package that building and testing Larkspan needs. Idempotent; run as root.
set -euo pipefail
cd "$(dirname "$0")"
mapfile -t pakete < <(grep -v -E '^\s*(#|$)' pakete.txt)
fehlend=()
for p in "${pakete[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || fehlend+=("$p")
done
if [ ${#fehlend[@]} -eq 0 ]; then
  echo "Alle Pakete sind installiert."
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Fehlende Pakete: ${fehlend[*]} – bitte als root ausführen." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${fehlend[@]}"
