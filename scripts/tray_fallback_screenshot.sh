#!/usr/bin/env bash
# The screenshot of the tray fallback in docs/desktop.md: on a desktop without any tray (a bare openbox on Xvfb,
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
source scripts/private_session.sh
private_session "$work/home" "$work/run" "$work"

display=$(free_x_display)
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

start_product_server "$server" "$work" $((8 << 20)) $((64 << 10))
[ -n "$proxy" ] || { echo "the product server did not start" >&2; exit 1; }

env "${private_env[@]}" http_proxy="http://$proxy" "$app" &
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
