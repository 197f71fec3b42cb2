#!/usr/bin/env bash
# Our engine against curl, wget, aria2c and axel through a loopback nginx; prints one table.
# Installs the peers (as root, from Debian), builds zef-fetch, then runs bench/peers.py.
# Usage: bench/peers.sh [build folder, default build] [peers.py options, e.g. --runs 2 --big 64]
# The network cases (a dropping, a stalling server, a path with a delay): --cases flaky,stalled,path,patheven
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
# Help needs neither the packages nor a build.
for arg in "$@"; do
  case $arg in -h | --help) exec python3 bench/peers.py --help ;; esac
done
bash scripts/deps.sh --bench
cmake --build "$build" --target zef-fetch >/dev/null
exec python3 bench/peers.py --fetch "$build/bench/zef-fetch" "$@"
