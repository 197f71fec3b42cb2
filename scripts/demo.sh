#!/usr/bin/env bash
# The README's demo: builds the program and the demo product server, serves an 8 MiB installer on
# loopback (throttled so the transfer takes about 20 seconds), points the program at it through
# http_proxy, and runs a whole download. The program runs in a scratch home (build-folder/demo-home)
# so the demo leaves no log-on entry or installer in your own. The demo makes a maker's key pair with
# minisign, the server signs the installer with it, and the program (a build made for testing takes
# the key from ZEF_TEST_SIGNING_KEY) opens the installer only once the signature verifies; the
# product log's lines about the check are printed at the end.
# On your display when DISPLAY is set; otherwise under a fresh Xvfb, with a screenshot saved
# (GDK_SCALE=2 takes it as on a high-density screen).
# Usage: scripts/demo.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build=${1:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j 2 --target zef-download-manager zef-product-server

app="$build/app/zef-download-manager"
server="$build/tools/zef-product-server"
demo_home="$(pwd)/$build/demo-home"
rm -rf "$demo_home"
source scripts/private_session.sh
private_session "$demo_home" "$demo_home/run"

# The maker's key pair, without a password: the server signs with the secret key, the program
# checks with the public one.
minisign -G -W -p "$demo_home/maker.pub" -s "$demo_home/maker.key" >/dev/null
signing_key=$(sed -n 2p "$demo_home/maker.pub")
private_env+=(ZEF_TEST_SIGNING_KEY="$signing_key")
echo "demo: the maker's public key is $signing_key"
# The product log goes to a Log folder beside the program, when there is one.
product_log="$(dirname "$app")/Log"
rm -rf "$product_log"
mkdir -p "$product_log"

size=$((8 << 20))
start_product_server "$server" "$demo_home" "$size" $((size / 4 / 20)) --sign-key "$demo_home/maker.key"
if [ -z "$proxy" ]; then
  echo "demo: the product server did not start" >&2
  exit 1
fi
echo "demo: product server on $proxy"

run_app() { env "${private_env[@]}" http_proxy="http://$proxy" "$app"; }

if [ -n "${DISPLAY:-}" ]; then
  run_app
else
  display=$(free_x_display)
  # GDK_SCALE=2 shows the window as on a high-density screen: twice the pixels each way.
  scale=${GDK_SCALE:-1}
  Xvfb "$display" -screen 0 $((1024 * scale))x$((768 * scale))x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  export DISPLAY=$display
  # No one is there to read that the installer could not be opened: a stand-in opens nothing.
  stand_in_opener "$demo_home"
  run_app &
  app_pid=$!
  sleep 8  # part-way through the transfer
  shot="$build/demo-screenshot.png"
  import -window root -crop $((564 * scale))x$((354 * scale))+0+0 "$shot" && echo "demo: screenshot saved to $shot"
  wait "$app_pid"
fi

echo "demo: the product log on the installer's signature:"
grep -i "sign" "$product_log/VintrelLog32.txt" | sed 's/^/  /' || echo "  (nothing)"

installer=$(ls "$demo_home/Desktop" 2>/dev/null | head -1)
if [ -n "$installer" ]; then
  echo "demo: downloaded $demo_home/Desktop/$installer ($(stat -c %s "$demo_home/Desktop/$installer") bytes)"
else
  echo "demo: no installer was downloaded" >&2
  exit 1
fi
