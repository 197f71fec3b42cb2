#!/usr/bin/env bash
# The README's screenshot of the tray fallback: on a desktop without any tray (a bare openbox on Xvfb,
# a private session bus with no StatusNotifierWatcher), "close to tray" minimises the window instead
# of hiding it, so it stays in the window manager's list of windows (openbox shows minimised windows
# in parentheses). Saves docs/screenshots/tray_fallback.png.
# Usage: scripts/tray_fallback_screenshot.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cmake --build "$build" -j 2 --target zef-download-manager zef-product-server
app="$build/app/zef-download-manager"
server="$build/tools/zef-product-server"
work=$(mktemp -d)
mkdir -p "$work/home/Desktop" "$work/run"
chmod 700 "$work/run"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 90 189); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display

dbus-daemon --session --nofork --print-address=1 >"$work/bus" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

mkfifo "$work/server-input"
"$server" --size $((8 << 20)) --rate $((64 << 10)) <"$work/server-input" >"$work/server.out" &
pids+=($!)
exec 3>"$work/server-input"
for _ in $(seq 100); do grep -q '^proxy ' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
proxy=$(awk '/^proxy /{print $2; exit}' "$work/server.out")

HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_RUNTIME_DIR="$work/run" http_proxy="http://$proxy" "$app" &
pids+=($!)
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name "Quorvel Download Manager" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
sleep 2
# The close-to-tray caption button at the window's top right.
xdotool mousemove --window "$window" 547 14 click 1
for _ in $(seq 100); do xprop -id "$window" WM_STATE | grep -q Iconic && break; sleep 0.1; done
# openbox's list of windows on a middle click on the desktop.
xdotool mousemove 300 200 click 2
sleep 1
mkdir -p docs/screenshots
import -window root -crop 218x200+300+200 +repage docs/screenshots/tray_fallback.png
echo "saved docs/screenshots/tray_fallback.png"
