#!/usr/bin/env bash
# Takes the screenshots of the message box in docs/desktop.md under a virtual X server.
# Usage: scripts/message_box_screenshots.sh [build-folder]   (the folder must hold a built tree)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
demo="$build/controls/message_box_demo"
out=docs/screenshots
mkdir -p "$out"

display=:97
Xvfb "$display" -screen 0 640x360x24 -nolisten tcp &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

shoot() {
  local name=$1
  shift
  DISPLAY=$display "$demo" "$@" &
  local pid=$!
  local win=""
  for _ in $(seq 200); do
    win=$(DISPLAY=$display xdotool search --sync --onlyvisible --name "Quorvel Download Manager" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "no message box window appeared" >&2
    kill "$pid"
    return 1
  fi
  sleep 1  # let the first paint reach the screen
  DISPLAY=$display import -window "$win" "$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

shoot message_box_two_buttons
shoot message_box_single_button --single
ls -l "$out"
