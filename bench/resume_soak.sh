#!/usr/bin/env bash
# One download killed with SIGKILL at random moments and resumed each time, then left to finish,
# through a loopback nginx standing as the proxy for the product server's host. nginx's access log
# says how many body bytes it sent: for the check requests (no Range header) and for the ranges.
# Usage: bench/resume_soak.sh [kills, default 30] [size-MiB, default 256: 30 kills fit in it] [rate per connection,
#        nginx limit_rate, default 1m] [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

kills=${1:-30}
size_mib=${2:-256}
rate=${3:-1m}
build=${4:-build}
source bench/loopback_nginx.sh
need_fetch_and_nginx "$build"

work=$(mktemp -d /tmp/zef-soak-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  stop_loopback_nginx "$work"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/tmp" "$work/dest" "$work/home"
size=$((size_mib * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/root/Quorvel.exe"

start_loopback_nginx "$work" "$rate" '$http_range|$status|$body_bytes_sent'

# A home of its own: the proxy comes from http_proxy, no stored setting interferes.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
url="http://$host/Quorvel.exe"
run() { exec "$fetch" "$url" "$work/tmp" "$work/dest" Quorvel.exe 4 > "$work/fetch.out" 2>&1; }

done_kills=0
for _ in $(seq "$kills"); do
  run &
  pid=$!
  # Anywhere from the first requests to well inside the transfer.
  sleep "$(python3 -c 'import random; print(f"{random.uniform(0.3, 2.0):.3f}")')"
  if ! kill -0 "$pid" 2>/dev/null; then pid=; break; fi
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  done_kills=$((done_kills + 1))
done
( run ) || { echo "the last run did not complete the download" >&2; tail -5 "$work/fetch.out" >&2; tail -c 1500 "$work/tmp/zefdownloader.log" >&2; exit 1; }
cmp -s "$work/root/Quorvel.exe" "$work/dest/Quorvel.exe" || { echo "the downloaded file differs" >&2; exit 1; }

sleep 1  # nginx logs a request when its connection closes
awk -F'|' -v size="$size" -v kills="$done_kills" '
  $1 == "-" || $1 == "bytes=0-0" { check += $3; checks++; next }
  { ranged += $3; ranges++ }
  END {
    printf "file %d bytes, %d SIGKILLs, completed byte-identical\n", size, kills
    printf "check requests: %d, %d body bytes sent\n", checks, check
    printf "ranged requests: %d, %d body bytes sent = %.3f x the file size\n", ranges, ranged, ranged / size
    printf "all requests: %d body bytes sent = %.3f x the file size\n", check + ranged, (check + ranged) / size
  }' "$work/access.log"
