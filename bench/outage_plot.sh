#!/usr/bin/env bash
# Runs the outage simulation (build/bench/outage-sim) and plots the requests the server answered per
# second, with the session requests apart from the connectivity probes, into a PNG.
# Usage: bench/outage_plot.sh [output PNG, default docs/outage-requests.png] [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-docs/outage-requests.png}
build=${2:-build}
sim="$build/bench/outage-sim"
[ -x "$sim" ] || { echo "build $sim first (cmake --build $build --target outage-sim)" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "gnuplot is not installed (scripts/deps.sh installs gnuplot-nox)" >&2; exit 1; }

rates=$(mktemp /tmp/zef-outage-XXXXXX.tsv)
trap 'rm -f "$rates"' EXIT
"$sim" --rates "$rates" | tee "${out%.png}.txt"
steady=$(sed -nE 's/^steady rate .*: ([0-9.]+) requests\/s$/\1/p' "${out%.png}.txt")
mkdir -p "$(dirname "$out")"
gnuplot <<PLOT
set terminal pngcairo size 1200,500
set output "$out"
set title "10,000 clients started over an hour, server down from 1650 s to 1950 s"
set xlabel "time (s)"
set ylabel "requests answered per second (10 s average)"
set key top right
set xrange [0:4800]
set object 1 rect from 1650, graph 0 to 1950, graph 1 fc rgb "#eeeeee" fs solid behind
# 10-second moving averages of the per-second counts.
avg(i) = (b10 = b9, b9 = b8, b8 = b7, b7 = b6, b6 = b5, b5 = b4, b4 = b3, b3 = b2, b2 = b1, b1 = i, \
          (b1 + b2 + b3 + b4 + b5 + b6 + b7 + b8 + b9 + b10) / 10.0)
avs(i) = (c10 = c9, c9 = c8, c8 = c7, c7 = c6, c6 = c5, c5 = c4, c4 = c3, c3 = c2, c2 = c1, c1 = i, \
          (c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9 + c10) / 10.0)
avl(i) = (d10 = d9, d9 = d8, d8 = d7, d7 = d6, d6 = d5, d5 = d4, d4 = d3, d3 = d2, d2 = d1, d1 = i, \
          (d1 + d2 + d3 + d4 + d5 + d6 + d7 + d8 + d9 + d10) / 10.0)
b1 = b2 = b3 = b4 = b5 = b6 = b7 = b8 = b9 = b10 = 0
c1 = c2 = c3 = c4 = c5 = c6 = c7 = c8 = c9 = c10 = 0
d1 = d2 = d3 = d4 = d5 = d6 = d7 = d8 = d9 = d10 = 0
plot "$rates" using 1:(avg(\$2)) with lines lw 1.5 lc rgb "#1f77b4" title "all requests (probes included)", \
     "$rates" using 1:(avs(\$3)) with lines lw 1.5 lc rgb "#d62728" title "session requests (check and ranges)", \
     "$rates" using 1:(avl(\$4)) with lines lw 1.5 lc rgb "#2ca02c" title "all requests of clients that started during the outage", \
     $steady with lines dt 2 lc rgb "#555555" title "steady rate", \
     2 * $steady with lines dt 3 lc rgb "#555555" title "twice the steady rate"
PLOT
echo "plot written to $out"
