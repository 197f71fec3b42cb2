#!/usr/bin/env bash
# The user's own network going away in the middle of a download and coming back: the program's only
# link is taken down for a while (2 minutes unless told), as a pulled cable is once the network
# manager notices, then brought back with its default route, as the network manager (or DHCP) would.
# Prints how long after the link is back the server has sent the download's first bytes again.
#
# Two network namespaces of the script's own, joined by a veth pair: the product server's at
# 10.77.0.1 and the program's at 10.77.0.2, whose default route goes through the server's end. The
# program runs under an Xvfb of its own, in a home of its own, with http_proxy pointing at the
# server; nothing listens or connects outside the two namespaces. Needs root (ip netns).
#
# Usage: bench/network_return.sh [--away SECONDS] [--wait SECONDS] [--runs N] [--label TEXT]
#                                 PROGRAM PRODUCT-SERVER
#   PROGRAM        zef-download-manager, of the build to measure
#   PRODUCT-SERVER zef-product-server of this tree (it takes --address)
#   --wait         how long to wait for the first bytes once the link is back (default 60 s)
# Each run prints "<label> run <n>: first bytes <seconds> s after the link came back".
set -euo pipefail
cd "$(dirname "$0")/.."

away=120
patience=60
runs=1
label=
while [ $# -gt 2 ]; do
  case $1 in
    --away) away=$2; shift 2 ;;
    --wait) patience=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --label) label=$2; shift 2 ;;
    *) echo "network_return: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -eq 2 ] || { sed -n '12,17p' "$0" >&2; exit 2; }
app=$(realpath "$1")
server=$(realpath "$2")
label=${label:-$(basename "$(dirname "$(dirname "$app")")")}

# Enough bytes, slowly enough, that the download is still under way when the link comes back.
size=$((64 << 20))
rate=$((128 << 10))
# Bytes the server sends after the link is back before the download counts as going again: more
# than the probe's and the check's answers (well under 100 bytes), less than a range's first read.
going=4096

tag=$$
srv=zefsrv$tag
cli=zefcli$tag
srv_if=zs$tag
cli_if=zc$tag
work=$(mktemp -d /tmp/zef-netret-XXXXXX)
source scripts/private_session.sh

end_bench() {
  end_private_session
  ip netns del "$cli" 2>/dev/null || true
  ip netns del "$srv" 2>/dev/null || true
  rm -rf "$work"
}

now() { echo "$EPOCHREALTIME"; }

# The server's count of body bytes sent so far.
sent() {
  local before
  before=$(grep -c '^sent ' "$run_dir/server.out" || true)
  echo count >&3
  for _ in $(seq 500); do
    [ "$(grep -c '^sent ' "$run_dir/server.out" || true)" -gt "$before" ] && break
    sleep 0.002
  done
  awk '/^sent /{n=$2} END{print n+0}' "$run_dir/server.out"
}

one_run() {
  local n=$1
  run_dir="$work/run$n"
  mkdir -p "$run_dir"
  ip netns add "$srv"
  ip netns add "$cli"
  ip link add "$srv_if" type veth peer name "$cli_if"
  ip link set "$srv_if" netns "$srv"
  ip link set "$cli_if" netns "$cli"
  ip -n "$srv" link set lo up
  ip -n "$cli" link set lo up
  ip -n "$srv" addr add 10.77.0.1/24 dev "$srv_if"
  ip -n "$cli" addr add 10.77.0.2/24 dev "$cli_if"
  ip -n "$srv" link set "$srv_if" up
  ip -n "$cli" link set "$cli_if" up
  ip -n "$cli" route add default via 10.77.0.1 dev "$cli_if"

  private_session "$run_dir/home" "$run_dir/run"
  trap end_bench EXIT
  stand_in_opener "$run_dir"
  mkfifo "$run_dir/server-input"
  ip netns exec "$srv" "$server" --address 10.77.0.1 --size "$size" --rate "$rate" \
    <"$run_dir/server-input" >"$run_dir/server.out" &
  pids+=($!)
  exec 3>"$run_dir/server-input"
  for _ in $(seq 600); do grep -q '^proxy ' "$run_dir/server.out" 2>/dev/null && break; sleep 0.1; done
  local proxy
  proxy=$(awk '/^proxy /{print $2; exit}' "$run_dir/server.out")
  [ -n "$proxy" ] || { echo "network_return: the product server did not start" >&2; exit 1; }

  local display
  display=$(free_x_display)
  ip netns exec "$cli" Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do ip netns exec "$cli" xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  # The kernel's routes in the namespace are the network here, whatever watches the machine's own.
  ip netns exec "$cli" env "${private_env[@]}" DISPLAY="$display" GIO_USE_NETWORK_MONITOR=netlink \
    http_proxy="http://$proxy" "$app" >"$run_dir/app.out" 2>&1 &
  pids+=($!)

  for _ in $(seq 600); do [ "$(sent)" -gt $((1 << 20)) ] && break; sleep 0.1; done
  [ "$(sent)" -gt $((1 << 20)) ] || { echo "network_return: the download did not start" >&2; exit 1; }

  ip -n "$cli" link set "$cli_if" down
  sleep "$away"
  ip -n "$cli" link set "$cli_if" up
  ip -n "$cli" route add default via 10.77.0.1 dev "$cli_if"
  local back before first=
  back=$(now)
  before=$(sent)
  while [ "$(awk -v a="$back" -v b="$(now)" -v w="$patience" 'BEGIN{print (b - a < w)}')" = 1 ]; do
    if [ "$(sent)" -gt $((before + going)) ]; then
      first=$(now)
      break
    fi
    sleep 0.005
  done
  if [ -z "$first" ]; then
    echo "$label run $n: no bytes within $patience s of the link coming back"
  else
    echo "$label run $n: first bytes $(awk -v a="$back" -v b="$first" 'BEGIN{printf "%.2f", b - a}') s after the link came back"
  fi
  end_bench
  pids=()
  work=$(mktemp -d /tmp/zef-netret-XXXXXX)
}

for n in $(seq "$runs"); do one_run "$n"; done
rm -rf "$work"
