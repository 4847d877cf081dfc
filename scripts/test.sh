#!/usr/bin/env bash
# The test command: installs what is missing, builds every preset (native, native-asan,
# fuzz, win32) and runs every test, the Windows ones under Wine. Ends with ctest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages native || exit 1

jobs=$(nproc)
failed=()
for preset in native native-asan fuzz win32; do
  echo "=== $preset: configure and build"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    failed+=("$preset (build)")
    continue
  fi
done
for preset in native native-asan fuzz win32; do
  [[ " ${failed[*]} " == *" $preset (build)"* ]] && continue
  echo "=== $preset: ctest"
  ctest --preset "$preset" -j "$jobs" || failed+=("$preset (tests)")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
