#!/usr/bin/env bash
# Weighs probe policies in the outage simulation (build/bench/outage-sim) and prints a Markdown
# table: the busiest 10 s and 60 s windows after a five-minute outage against the steady rate (mean
# and highest over four seeds), how long the clients it held up waited once the server was back,
# the probes refused while it was down, and the median wait after a 10 s and a 60 s blip.
# Usage: bench/outage_policies.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
sim="${1:-build}/bench/outage-sim"
[ -x "$sim" ] || { echo "build $sim first (cmake --build build --target outage-sim)" >&2; exit 1; }
rates=$(mktemp /tmp/zef-policies-XXXXXX.tsv)
trap 'rm -f "$rates"' EXIT

policies=(
  "the program's: 1 quick probe, then the cap as window, phase drawn once|"
  "the same, every pause drawn from the cap|--draw-every-pause 1"
  "6 quick probes (30 s), then the cap, phase drawn once|--quick-probes 6"
  "1 quick probe, then 2 x time failing, at least 300 s|--floor 300"
  "1 quick probe, then 2 x time failing, at least 60 s|--floor 60"
  "full jitter, window 2 x time failing from 5 s|--quick-probes 0 --floor 5 --draw-every-pause 1"
)
times() { sed -nE "s/^busiest $1 s window: .* after recovery [0-9.]+ requests\/s = ([0-9.]+) x.*/\1/p"; }
held() { sed -nE "s/^clients the outage held up .*median ([0-9.]+) s, longest ([0-9.]+) s.*finish median ([0-9.]+) s/\\$1/p"; }

echo "| probe policy | busiest 10 s (x steady) | busiest 60 s (x steady) | longest wait after the return | median wait after it | median start to finish | probes refused while down | median wait after a 10 s / 60 s blip |"
echo "|---|---|---|---|---|---|---|---|"
for row in "${policies[@]}"; do
  name=${row%%|*}
  read -r -a flags <<<"${row#*|}"
  p10=() p60=() longest=0
  for seed in 1 2 3 4; do
    out=$("$sim" --rates "$rates" --seed "$seed" "${flags[@]}")
    p10+=("$(times 10 <<<"$out")")
    p60+=("$(times 60 <<<"$out")")
    l=$(sed -nE 's/.*longest ([0-9.]+) s.*/\1/p' <<<"$out")
    longest=$(awk -v a="$longest" -v b="$l" 'BEGIN { print (b > a) ? b : a }')
    if [ "$seed" = 1 ]; then
      median=$(sed -nE 's/.*after the server was back median ([0-9.]+) s.*/\1/p' <<<"$out")
      finish=$(sed -nE 's/.*start to finish median ([0-9.]+) s.*/\1/p' <<<"$out")
      refused=$(sed -nE 's/.*\(probes ([0-9]+),.*/\1/p' <<<"$out")
    fi
  done
  stat() { printf '%s\n' "$@" | awk '{ s += $1; if ($1 > m) m = $1 } END { printf "%.2f (max %.2f)", s / NR, m }'; }
  blip=()
  for outage in 10 60; do
    blip+=("$("$sim" --rates "$rates" --outage "$outage" "${flags[@]}" |
      sed -nE 's/.*after the server was back median ([0-9.]+) s.*/\1/p') s")
  done
  echo "| $name | $(stat "${p10[@]}") | $(stat "${p60[@]}") | $longest s | $median s | $finish s | $refused | ${blip[0]} / ${blip[1]} |"
done
