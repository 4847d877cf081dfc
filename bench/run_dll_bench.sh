#!/usr/bin/env bash
# Builds the shipped Varnel1.dll and the benchmarks through it of the win32 preset, then
# runs one under Wine in the build's own prefix: the refresh benchmark, or with --memory
# first the memory benchmark. The other arguments go to the benchmark (refresh default:
# --markets W). VARNEL_DLL=<path of a Varnel1.dll> measures another build instead, so that
# two builds can be compared on the same machine (figures and tally sums); with --compare
# <path of another Varnel1.dll> the refresh benchmark alternates the steady refreshes of
# both in one run, then loads each in turn to time gathering and the cold refresh; the
# memory benchmark runs each case for both by turns. The refresh benchmark is given the null
# plug-in (bench/null_plugin.c) too, and times it by turns with the DLL on the same calls.
#
#   bash bench/run_dll_bench.sh                                  # W: 20 refreshes, 3 loads
#   bash bench/run_dll_bench.sh --markets W4 --reps 3 --sessions 1
#   bash bench/run_dll_bench.sh --reps 200 --compare Z:\\tmp\\main\\Varnel1.dll
#   bash bench/run_dll_bench.sh --memory                         # slots, a long day, high slot numbers
set -euo pipefail
cd "$(dirname "$0")/.."
bench=dll_refresh_bench
if [ "${1:-}" = --memory ]; then
  bench=dll_memory_bench
  shift
elif [ $# -eq 0 ]; then
  set -- --markets W
fi
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$(nproc)" --target "$bench" null_plugin >/dev/null
build=$PWD/build/win32
dll=$(realpath "${VARNEL_DLL:-$build/shipped/Varnel1.dll}")
export VARNEL_WINEPREFIX=$build/wineprefix
if [ "$bench" = dll_refresh_bench ]; then
  null=$build/tests/e2e/dll_refresh_bench/NullPlugin.dll
  set -- "$@" --null "Z:${null//\//\\}"
fi
exec cmake/wine-run.sh "$build/tests/e2e/$bench/$bench.exe" "Z:${dll//\//\\}" "$@"
