#!/usr/bin/env bash
# Builds the shipped Varnel1.dll and the refresh benchmark of the win32 preset, then runs
# the benchmark under Wine in the build's own prefix. Arguments go to the benchmark
# (default: --markets W). VARNEL_DLL=<path of a Varnel1.dll> times another build instead,
# so that two builds can be compared on the same machine (figures and tally sums); with
# --compare <path of another Varnel1.dll> the steady refreshes of both alternate in one run,
# and then --sessions loads of each in turn time their cold refreshes.
#
#   bash bench/run_dll_bench.sh                                  # W: 20 refreshes, 3 loads
#   bash bench/run_dll_bench.sh --markets W4 --reps 3 --sessions 1
#   bash bench/run_dll_bench.sh --reps 200 --compare Z:\\tmp\\main\\Varnel1.dll
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$(nproc)" --target dll_refresh_bench >/dev/null
build=$PWD/build/win32
dll=$(realpath "${VARNEL_DLL:-$build/shipped/Varnel1.dll}")
export VARNEL_WINEPREFIX=$build/wineprefix
[ $# -gt 0 ] || set -- --markets W
exec cmake/wine-run.sh "$build/tests/e2e/dll_refresh_bench/dll_refresh_bench.exe" "Z:${dll//\//\\}" "$@"
