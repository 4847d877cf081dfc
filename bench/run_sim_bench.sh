#!/usr/bin/env bash
# The simulator over whole made-up markets: 1x, 2x and 4x the market of 3,000 blocks and
# 25,000 stocks (about 15 blocks per stock), every stock collected, checks and warnings on.
# Builds the shipped Varnel1.dll and varnel-sim.exe (win32 preset) and the market writer
# (native preset), lays out one host folder per size under build/sim-bench, and runs one
# session in each under Wine. Prints the wall time of the whole run beside the simulator's
# own split (--timings): reading the block files, the plug-in's calls, its own work.
#
# Each size runs twice: on all cores, and with Wine and its server pinned to one core.
# Every file the simulator or the plug-in opens, reads or closes is a round trip to the
# Wine server, three a file; across cores each costs a wakeup of the other side (on a
# virtual machine ~80 us), on one core almost nothing. The pinned row shows the session
# without that latency, which is Wine's and not the simulator's: the gap between the rows
# is what Wine's cross-core wakeups cost. The server is restarted before every run, so
# that it starts on the run's cores (the bench has a Wine prefix of its own in
# build/sim-bench); the product itself never pins anything.
#
#   bash bench/run_sim_bench.sh                 # 1x 2x 4x, all cores and one
#   SCALES="1 2" CORES=one bash bench/run_sim_bench.sh
#   ONE_CPU=5 bash bench/run_sim_bench.sh       # the core to pin to (default: the last)
#   VARNEL_SIM=<other varnel-sim.exe> SIM_ARGS= bash bench/run_sim_bench.sh   # another build
#   MARKET=big bash bench/run_sim_bench.sh      # the big market (market.h): the first 3,000
#                                               # stocks, then all 100,000, on all cores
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
# A prefix of its own: restarting its server touches no test that runs in the build's.
export VARNEL_WINEPREFIX=$PWD/build/sim-bench/wineprefix
[ -f "$VARNEL_WINEPREFIX/system.reg" ] || cmake/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true
one_cpu=${ONE_CPU:-$(($(nproc) - 1))}
if [ "${MARKET:-}" = big ]; then
  dir=$PWD/build/sim-bench/big
  [ -f "$dir/stocks-3000.txt" ] || build/native/bench/sim_market "$dir" big 7
  cp "$sim" "$dir/varnel-sim.exe"
  cp "$dll" "$dir/Varnel1.dll"
  printf '%-8s %8s  %s\n' stocks "wall s" "the simulator's split"
  for list in stocks-3000.txt stocks.txt; do
    WINEPREFIX=$VARNEL_WINEPREFIX wineserver -k 2>/dev/null || true
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    (cd "$dir" && "$root/cmake/wine-run.sh" ./varnel-sim.exe $args --stocks "$list" --csv --output tallies.csv \
       </dev/null 2>stderr.txt) || true
    end=$(date +%s.%N)
    split=$(tr -d '\r' <"$dir/stderr.txt" | sed -n 's/^varnel-sim: timings: //p')
    printf '%-8s %8.2f  %s\n' "$(wc -l <"$dir/$list")" "$(awk "BEGIN { print $end - $start }")" "${split:--}"
  done
  exit 0
fi
printf '%-6s %7s %7s %-5s %8s  %s\n' size blocks stocks cores "wall s" "the simulator's split"
for scale in ${SCALES:-1 2 4}; do
  blocks=$((3000 * scale)) stocks=$((25000 * scale))
  dir=$PWD/build/sim-bench/x$scale
  [ -f "$dir/stocks.txt" ] || build/native/bench/sim_market "$dir" "$blocks" "$stocks" 7
  cp "$sim" "$dir/varnel-sim.exe"
  cp "$dll" "$dir/Varnel1.dll"
  for cores in ${CORES:-all one}; do
    pin=()
    [ "$cores" = one ] && pin=(taskset -c "$one_cpu")
    WINEPREFIX=$VARNEL_WINEPREFIX wineserver -k 2>/dev/null || true
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    (cd "$dir" && "${pin[@]}" "$root/cmake/wine-run.sh" ./varnel-sim.exe $args --csv --output tallies.csv \
       </dev/null 2>stderr.txt) || true
    end=$(date +%s.%N)
    split=$(tr -d '\r' <"$dir/stderr.txt" | sed -n 's/^varnel-sim: timings: //p')
    printf '%-6s %7d %7d %-5s %8.2f  %s\n' "${scale}x" "$blocks" "$stocks" "$cores" \
      "$(awk "BEGIN { print $end - $start }")" "${split:--}"
  done
done
