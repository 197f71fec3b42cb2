#!/usr/bin/env bash
# Throughput of zef-fetch (4 segments) against a single curl transfer, both through a loopback nginx
# standing as the proxy for the product server's host, as the program reaches it.
# Usage: bench/fetch_vs_curl.sh [size-MiB, default 64] [runs, default 3] [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${1:-64}
runs=${2:-3}
build=${3:-build}
source bench/loopback_nginx.sh
need_fetch_and_nginx "$build"

work=$(mktemp -d /tmp/zef-bench-XXXXXX)
cleanup() {
  stop_loopback_nginx "$work"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/tmp" "$work/dest"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/root/Quorvel.exe"
want=$(sha256sum < "$work/root/Quorvel.exe" | cut -d' ' -f1)

start_loopback_nginx "$work"

url="http://$host/Quorvel.exe"
rate() { python3 -c "print(f'{$size_mib / $1:.1f}')"; }

echo "file: $size_mib MiB, $runs runs, nginx on 127.0.0.1:$port as the proxy"
for run in $(seq "$runs"); do
  rm -rf "$work/tmp"/* "$work/dest"/*
  start=$(date +%s.%N)
  "$fetch" "$url" "$work/tmp" "$work/dest" Quorvel.exe 4 > "$work/fetch.out"
  end=$(date +%s.%N)
  t=$(python3 -c "print(f'{$end - $start:.3f}')")
  got=$(sha256sum < "$work/dest/Quorvel.exe" | cut -d' ' -f1)
  [ "$got" = "$want" ] || { echo "zef-fetch: SHA-256 mismatch" >&2; exit 1; }
  echo "zef-fetch run $run: $t s, $(rate "$t") MiB/s, SHA-256 ok"

  rm -f "$work/dest/curl.out"
  start=$(date +%s.%N)
  curl -s -o "$work/dest/curl.out" "$url"
  end=$(date +%s.%N)
  t=$(python3 -c "print(f'{$end - $start:.3f}')")
  got=$(sha256sum < "$work/dest/curl.out" | cut -d' ' -f1)
  [ "$got" = "$want" ] || { echo "curl: SHA-256 mismatch" >&2; exit 1; }
  echo "curl      run $run: $t s, $(rate "$t") MiB/s, SHA-256 ok"
done
