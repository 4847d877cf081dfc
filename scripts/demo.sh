#!/usr/bin/env bash
# The demo: builds Varnel1.dll and varnel-sim.exe for 32-bit Windows, lays out a host
# folder with a small made-up market and replays one session under Wine, which prints each
# block's tally. Runs on a fresh Debian machine as root (or with sudo) and installs only
# what is missing. Arguments go to varnel-sim.exe (e.g. --csv, --passes 3).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

echo "== Checking for the cross compilers and Wine"
ensure_packages  # the cross toolchain and Wine only; "$@" belongs to the simulator

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
mkdir -p build
log=build/demo-build.log
echo "== Building Varnel1.dll and varnel-sim.exe in build/win32 (log: $log)"
if ! { cmake --preset win32 && cmake --build --preset win32 --target shipped -j "$jobs"; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "The build failed; the whole log is $log." >&2
  exit 1
fi

demo=build/demo
printf '== Laying out %s: Varnel1.dll, varnel-sim.exe, %s, stocks.txt\n' "$demo" 'data\b$\Block\*.blk'
rm -rf "$demo"
mkdir -p "$demo"
cp build/win32/shipped/Varnel1.dll build/win32/shipped/tools/varnel-sim/varnel-sim.exe "$demo/"
bash scripts/make_sample_data.sh "$demo"

export VARNEL_WINEPREFIX=$PWD/build/demo-wineprefix
if [ ! -f "$VARNEL_WINEPREFIX/system.reg" ]; then
  echo "== Creating a Wine prefix in build/demo-wineprefix (first run only; takes a while)"
fi
echo "== Running varnel-sim.exe under Wine"
echo
# Wine passes the program's CRLF line ends through; the terminal wants LF.
cmake/wine-run.sh "$demo/varnel-sim.exe" "$@" </dev/null | tr -d '\r'
