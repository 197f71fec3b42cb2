#!/usr/bin/env bash
# The window's start-up, CPU while downloading and paused, and peak memory, under a fresh Xvfb.
# Usage: bench/window.sh [build folder, default build] [window.py options, e.g. --runs 1 --seconds 5]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
# Help needs neither the packages nor a build.
for arg in "$@"; do
  case $arg in -h | --help) exec python3 bench/window.py --help ;; esac
done
bash scripts/deps.sh
cmake --build "$build" --target zef-download-manager zef-product-server >/dev/null
exec python3 bench/window.py --build "$build" "$@"
