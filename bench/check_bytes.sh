#!/usr/bin/env bash
# What the server sends for the check request, directly and through a squid proxy: the program's own
# one-byte check (zef-fetch, whose first request is the check) against a GET for the whole file that
# the client closes right after the headers (curl --max-filesize), as the check once was. Counts the
# bytes nginx sent ($bytes_sent of its access log) for that one request; a fresh squid cache for each
# run, and time for the proxy to finish whatever it goes on fetching after the client has gone.
# Usage: bench/check_bytes.sh [build folder, default build] [file size in bytes, default 35127296]
# Needs nginx, squid and curl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-35127296}
. bench/loopback_nginx.sh
need_fetch_and_nginx "$build"
for tool in squid curl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/zef-check-bytes-XXXXXX)
chmod 755 "$work"
squid_pid=
cleanup() {
  stop_squid
  stop_loopback_nginx "$work"
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A private squid on 127.0.0.1 with its own configuration, cache, logs and pid file, forwarding the
# product host to the loopback nginx.
start_squid() {
  local dir=$work/squid
  rm -rf "$dir"
  mkdir -p "$dir/cache"
  squid_port=$(free_port)
  cat > "$dir/squid.conf" <<CONF
http_port 127.0.0.1:$squid_port
cache_dir ufs $dir/cache 200 4 16
maximum_object_size 100 MB
access_log stdio:$dir/access.log
cache_log $dir/cache.log
cache_store_log none
pid_filename $dir/squid.pid
coredump_dir $dir
cache_peer 127.0.0.1 parent $port 0 no-query no-digest originserver name=origin
cache_peer_access origin allow all
never_direct allow all
acl localhost_src src 127.0.0.1/32
http_access allow localhost_src
http_access deny all
shutdown_lifetime 1 seconds
CONF
  if [ "$(id -u)" = 0 ]; then
    echo "cache_effective_user proxy" >> "$dir/squid.conf"
    chown -R proxy "$dir"
  fi
  squid -f "$dir/squid.conf" -z -N >/dev/null 2>&1
  squid -f "$dir/squid.conf" -N >/dev/null 2>&1 &
  squid_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null -x "127.0.0.1:$squid_port" "http://$host/absent" && return 0
    sleep 0.1
  done
  echo "squid did not start; see $dir/cache.log" >&2
  exit 1
}

stop_squid() {
  if [ -n "$squid_pid" ]; then
    kill "$squid_pid" 2>/dev/null || true
    wait "$squid_pid" 2>/dev/null || true
    squid_pid=
  fi
}

start_loopback_nginx "$work" "" '$request_uri $status $bytes_sent "$http_range"'
head -c "$size" /dev/urandom > "$work/root/Quorvel.exe"

# nginx's bytes for the single logged request of this run that matches.
bytes_for() {
  local pattern=$1
  sleep 3  # a proxy may go on fetching after its client has gone
  grep -E "$pattern" "$work/access.log" | awk '{ sum += $3 } END { print sum + 0 }'
}

one_byte_check() {  # $1: the proxy for zef-fetch
  : > "$work/access.log"
  rm -rf "$work/tmp" "$work/dest"
  mkdir -p "$work/tmp" "$work/dest"
  http_proxy=$1 timeout 120 "$fetch" "http://$host/Quorvel.exe" "$work/tmp/" "$work/dest/" Quorvel.exe >/dev/null || true
  bytes_for '"bytes=0-0"$'
}

whole_get_closed() {  # $1: the proxy for curl
  : > "$work/access.log"
  curl -s -o /dev/null -x "$1" --max-filesize 1 "http://$host/Quorvel.exe" || true
  bytes_for '^/Quorvel.exe [0-9]+ [0-9]+ "-"$'
}

echo "file $size bytes; bytes nginx sent for the check (three runs each)"
for run in 1 2 3; do
  echo "direct    one-byte check: $(one_byte_check "http://127.0.0.1:$port/")   whole GET closed after the headers: $(whole_get_closed "127.0.0.1:$port")"
done
for run in 1 2 3; do
  start_squid
  one=$(one_byte_check "http://127.0.0.1:$squid_port/")
  stop_squid
  start_squid
  whole=$(whole_get_closed "127.0.0.1:$squid_port")
  stop_squid
  echo "squid     one-byte check: $one   whole GET closed after the headers: $whole"
done
