#!/usr/bin/env bash
# The simulator over whole made-up markets: 1x, 2x and 4x the market of 3,000 blocks and
# 25,000 stocks (about 15 blocks per stock), every stock collected, checks and warnings on.
# Builds the shipped Varnel1.dll and varnel-sim.exe (win32 preset) and the market writer
# (native preset), lays out one host folder per size under build/sim-bench, and runs one
# session in each under Wine. Prints the wall time of the whole run beside the simulator's
# own split (--timings): reading the block files, the plug-in's calls, its own work.
#
#   bash bench/run_sim_bench.sh                 # 1x 2x 4x
#   SCALES="1 2" bash bench/run_sim_bench.sh
#   VARNEL_SIM=<other varnel-sim.exe> SIM_ARGS= bash bench/run_sim_bench.sh   # another build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j4 --target shipped >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native -j4 --target sim_market >/dev/null
sim=$(realpath "${VARNEL_SIM:-build/win32/shipped/tools/varnel-sim/varnel-sim.exe}")
dll=$(realpath "${VARNEL_DLL:-build/win32/shipped/Varnel1.dll}")
args=${SIM_ARGS---timings}
export VARNEL_WINEPREFIX=$PWD/build/win32/wineprefix
printf '%-6s %7s %7s %8s  %s\n' size blocks stocks "wall s" "the simulator's split"
for scale in ${SCALES:-1 2 4}; do
  blocks=$((3000 * scale)) stocks=$((25000 * scale))
  dir=$PWD/build/sim-bench/x$scale
  [ -f "$dir/stocks.txt" ] || build/native/bench/sim_market "$dir" "$blocks" "$stocks" 7
  cp "$sim" "$dir/varnel-sim.exe"
  cp "$dll" "$dir/Varnel1.dll"
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  (cd "$dir" && "$root/cmake/wine-run.sh" ./varnel-sim.exe $args --csv --output tallies.csv \
     </dev/null 2>stderr.txt) || true
  end=$(date +%s.%N)
  split=$(tr -d '\r' <"$dir/stderr.txt" | sed -n 's/^varnel-sim: timings: //p')
  printf '%-6s %7d %7d %8.2f  %s\n' "${scale}x" "$blocks" "$stocks" "$(awk "BEGIN { print $end - $start }")" "${split:--}"
done
