#!/usr/bin/env bash
# Typing in a 200 KB Markdown file with the preview shown (bench_markdown), under Xvfb for the web engine,
# with the machine's load beside the figures.
#   bash bench/markdown.sh [BUILD-ORDNER]
set -euo pipefail
bau=${1:-build}
shift || true
ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
export HOME="$ordner/home" XDG_CACHE_HOME="$ordner/home/.cache" XDG_STATE_HOME="$ordner/home/.state" \
  XDG_RUNTIME_DIR="$ordner/run" QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
echo "Last vorher: $(uptime)"
xvfb-run -a -s "-screen 0 1600x1000x24" "$bau/bench/bench_markdown" "$@"
echo "Last nachher: $(uptime)"
