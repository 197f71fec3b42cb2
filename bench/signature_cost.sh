#!/usr/bin/env bash
# What checking the maker's signature costs a download, against the same download unchecked; prints
# one table. Installs what is missing (as root, from Debian), builds zef-fetch, runs
# bench/signature_cost.py.
# Usage: bench/signature_cost.sh [build folder, default build] [signature_cost.py options, e.g. --runs 3]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
bash scripts/deps.sh --bench
cmake --build "$build" --target zef-fetch >/dev/null
exec python3 bench/signature_cost.py --fetch "$build/bench/zef-fetch" "$@"
