#!/usr/bin/env bash
# Runs one whole download natively on Wayland: a headless weston (pixman renderer) is the
# compositor, the demo product server the proxy, and a recording stand-in the desktop's xdg-open.
# Takes a screenshot part-way through and checks that the installer arrived whole and was opened.
# Exits 77 (skipped) with a message when weston is not installed.
# Usage: scripts/wayland_check.sh [build-folder] [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
if ! command -v weston >/dev/null || ! command -v weston-screenshooter >/dev/null; then
  echo "wayland-check: skipped: weston is not installed (apt-get install weston)"
  exit 77
fi
if [ "${2:-}" != "--no-build" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j 2 --target zef-download-manager zef-product-server
fi
build=$(cd "$build" && pwd)
app="$build/app/zef-download-manager"
server="$build/tools/zef-product-server"

work=$(mktemp -d /tmp/zef-wayland-XXXXXX)
run="$work/run"
home="$work/home"
source scripts/private_session.sh
private_session "$home" "$run" "$work"

fail() {
  echo "wayland-check: FAILED: $*" >&2
  [ -f "$work/app.err" ] && sed 's/^/  program: /' "$work/app.err" >&2
  exit 1
}

# The compositor, with its screenshot protocol open to clients (--debug).
socket="wayland-zef-$$"
XDG_RUNTIME_DIR="$run" weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 \
  --socket="$socket" --idle-time=0 --debug --shell=desktop-shell.so >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -S "$run/$socket" ] && break; sleep 0.1; done
[ -S "$run/$socket" ] || fail "weston did not start ($(tail -3 "$work/weston.log"))"

size=$((4 << 20))
start_product_server "$server" "$work" "$size" $((size / 4 / 12))
[ -n "$proxy" ] || fail "the product server did not start"

stand_in_opener "$work"

# Natively on Wayland only: no X display to fall back to.
env -u DISPLAY "${private_env[@]}" WAYLAND_DISPLAY="$socket" \
  GDK_BACKEND=wayland http_proxy="http://$proxy" "$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
pids+=($app_pid)

sleep 5  # part-way through the transfer
(cd "$work" && XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY="$socket" timeout 30 weston-screenshooter >/dev/null 2>&1) ||
  fail "no screenshot"
shot="$build/wayland-screenshot.png"
mv "$work"/wayland-screenshot-*.png "$shot"
echo "wayland-check: screenshot saved to $shot"

for _ in $(seq 1200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not finish within two minutes"
code=0
wait "$app_pid" || code=$?
[ "$code" -eq 0 ] || fail "the program ended with code $code"

installer=$(ls "$home/Desktop" | head -1)
[ -n "$installer" ] || fail "no installer on the desktop"
got=$(stat -c %s "$home/Desktop/$installer")
[ "$got" -eq "$size" ] || fail "the installer has $got bytes, not $size"
[ "$(cat "$work/opened" 2>/dev/null)" = "$home/Desktop/$installer" ] || fail "the installer was not opened"
if grep -q 'CRITICAL\|WARNING' "$work/app.err"; then
  echo "wayland-check: the toolkit complained:" && grep 'CRITICAL\|WARNING' "$work/app.err" | sort | uniq -c | head
fi
echo "wayland-check: downloaded $installer ($got bytes) on Wayland and opened it"
