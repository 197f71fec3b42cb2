#!/usr/bin/env bash
# The screenshot of the tray icon's tooltip in docs/desktop.md: the program hidden in Debian's trayer
# (a real XEmbed tray) on Xvfb, the pointer resting on its icon. Saves
# docs/screenshots/tray_tooltip_trayer.png.
# Usage: scripts/trayer_tooltip_screenshot.sh [build-folder]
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

trayer --edge top --align left --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --SetDockType false --transparent false >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break; sleep 0.1; done

# Slow enough that the percentage stays low while the picture is taken.
start_product_server "$server" "$work" $((64 << 20)) $((128 << 10))
[ -n "$proxy" ] || { echo "the product server did not start" >&2; exit 1; }

env "${private_env[@]}" http_proxy="http://$proxy" "$app" &
app_pid=$!
pids+=($app_pid)
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name "Quorvel Download Manager" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the program shows no window" >&2; exit 1; }
sleep 3
# The close-to-tray caption button at the window's top right.
xdotool mousemove --window "$window" 547 14 click 1
icon=""
for _ in $(seq 100); do
  icon=$(xdotool search --all --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" | head -1) && [ -n "$icon" ] && break
  sleep 0.1
done
[ -n "$icon" ] || { echo "no icon docked in trayer" >&2; xdotool search --all --onlyvisible --pid "$app_pid" >&2; xdotool search --onlyvisible --class trayer >&2; exit 1; }
xdotool mousemove --window "$icon" 8 8
sleep 3
mkdir -p docs/screenshots
import -window root -crop 260x80+0+0 +repage docs/screenshots/tray_tooltip_trayer.png
echo "saved docs/screenshots/tray_tooltip_trayer.png"
