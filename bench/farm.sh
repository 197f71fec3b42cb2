#!/usr/bin/env bash
# Two nginx machines with the same file under their own tags behind a round-robin front: our engine
# without and with the maker's signature, and the peers once each; prints one table. Installs what is
# missing (as root, from Debian), builds zef-fetch, runs bench/farm.py.
# Usage: bench/farm.sh [build folder, default build] [farm.py options, e.g. --runs 5 --rate 4m]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
bash scripts/deps.sh --bench
cmake --build "$build" --target zef-fetch >/dev/null
exec python3 bench/farm.py --fetch "$build/bench/zef-fetch" "$@"
