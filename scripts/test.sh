#!/usr/bin/env bash
# The README's test command: installs what is missing, configures, builds and runs every test.
# In a sanitizer build it also fails on any report written by a test or a program a test started.
# Usage: [ZEF_TEST_FOLDERS="<top-level folders>"] [ZEF_TEST_EXCLUDE=<ctest -E pattern>]
#        scripts/test.sh [build-folder] [extra cmake arguments...]
# ZEF_TEST_FOLDERS builds only those folders' targets and runs only their tests (e.g. "engine http").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja "$@"
targets=()
select=()
if [ -n "${ZEF_TEST_FOLDERS:-}" ]; then
  read -r -a folders <<<"$ZEF_TEST_FOLDERS"
  for folder in "${folders[@]}"; do targets+=("$folder/all"); done
  select=(-L "^($(IFS='|'; echo "${folders[*]}"))\$")
fi
cmake --build "$build" -j 2 ${targets[@]+--target "${targets[@]}"}
reports="$build/sanitizer-reports"
rm -rf "$reports"/*
exclude=()
[ -n "${ZEF_TEST_EXCLUDE:-}" ] && exclude=(-E "$ZEF_TEST_EXCLUDE")
status=0
ctest --test-dir "$build" --output-on-failure -j 2 --timeout 900 "${select[@]}" "${exclude[@]}" || status=$?
if compgen -G "$reports/*" >/dev/null; then
  for report in "$reports"/*; do
    echo "==== sanitizer report $report"
    cat "$report"
  done
  echo "test.sh: FAILED: $(ls "$reports" | wc -l) process(es) wrote sanitizer reports (above)" >&2
  status=1
fi
exit "$status"
