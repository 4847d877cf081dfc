#!/usr/bin/env bash
# The demo: builds Varnel1.dll and varnel-sim.exe for 32-bit Windows, lays out a host
# folder with a small made-up market and replays one session under Wine, which prints each
# block's tally. Runs on a fresh Debian machine as root (or with sudo) and installs only
# what is missing. Arguments go to varnel-sim.exe (e.g. --csv, --passes 3).
#
# Only the simulator's report goes to standard output, so
#   bash scripts/demo.sh --csv > tallies.csv
# gives a clean CSV file; the banners and the build's messages go to standard error.
#
# The demo's folder, build/demo, is rebuilt only while it holds exactly what the demo put
# there (its manifest lists each file with a checksum). Once you add or change a file in
# it, the demo leaves the folder alone and runs the simulator on it as you left it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

banner() { printf '== %s\n' "$*" >&2; }

banner "Checking for the cross compilers and Wine"
ensure_packages >&2  # the cross toolchain and Wine only; "$@" belongs to the simulator

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
mkdir -p build
log=build/demo-build.log
banner "Building Varnel1.dll and varnel-sim.exe in build/win32 (log: $log)"
if ! { cmake --preset win32 && cmake --build --preset win32 --target shipped -j "$jobs"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "The build failed; the whole log is $log." >&2
  exit 1
fi

demo=build/demo
manifest=.demo-manifest  # inside $demo: "sha256  ./path" of every file the demo wrote

# The folder's files, other than the manifest, with their checksums, in a stable order.
demo_files() {
  (cd "$demo" && find . -type f ! -name "$manifest" -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# True when $demo holds only what the demo put there, unchanged (or does not exist).
demo_is_pristine() {
  [ -d "$demo" ] || return 0
  [ -f "$demo/$manifest" ] || [ -z "$(ls -A "$demo")" ] || return 1
  [ -f "$demo/$manifest" ] || return 0
  [ -z "$(find "$demo" -mindepth 1 -type d -empty)" ] || return 1
  [ "$(demo_files)" = "$(cat "$demo/$manifest")" ]
}

if demo_is_pristine; then
  banner "Laying out $demo: Varnel1.dll, varnel-sim.exe, data\\b\$\\Block\\*.blk, stocks.txt"
  rm -rf "$demo"
  mkdir -p "$demo"
  cp build/win32/shipped/Varnel1.dll build/win32/shipped/tools/varnel-sim/varnel-sim.exe "$demo/"
  bash scripts/make_sample_data.sh "$demo" >&2
  demo_files >"$demo/$manifest"
else
  banner "$demo holds files the demo did not put there, or you changed some: left as it is"
  banner "(to get the sample market back, move your files out and empty the folder)"
fi

export VARNEL_WINEPREFIX=$PWD/build/demo-wineprefix
if [ ! -f "$VARNEL_WINEPREFIX/system.reg" ]; then
  banner "Creating a Wine prefix in build/demo-wineprefix (first run only; takes a while)"
fi
banner "Running varnel-sim.exe under Wine"
# Standard output is the simulator's report, byte for byte (CSV keeps its CRLF record ends).
status=0
cmake/wine-run.sh "$demo/varnel-sim.exe" "$@" </dev/null || status=$?
exit "$status"
