#!/usr/bin/env bash
# The test command: installs what is missing, builds every preset (native, native-asan,
# fuzz, win32), checks the release (reproducible bytes, the archive's tests) and runs every
# test, the Windows ones under Wine; then the native tests' line and branch coverage per
# layer (scripts/coverage.sh). Ends with ctest's summaries and the coverage figures.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages coverage || exit 1

jobs=$(nproc)
failed=()
for preset in native native-asan fuzz win32; do
  echo "=== $preset: configure and build"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    failed+=("$preset (build)")
    continue
  fi
done
# The release: the shipped modules built again from a copy of the sources in another folder
# give the same bytes and the same archive, which then passes the archive's tests.
if [[ " ${failed[*]} " != *" win32 (build)"* ]]; then
  echo "=== release: reproducible bytes, the archive's tests"
  if bash scripts/check_reproducible.sh build/win32/shipped build/release-check "$jobs"; then
    VARNEL_WINEPREFIX=$PWD/build/win32/wineprefix bash scripts/check_archive.sh \
      "build/release-check/varnel-$(cat build/win32/shipped/varnel-version.txt)-win32.zip" \
      "$(cat build/win32/shipped/varnel-version.txt)" || failed+=("release (archive)")
  else
    failed+=("release (reproducible)")
  fi
fi
for preset in native native-asan fuzz win32; do
  [[ " ${failed[*]} " == *" $preset (build)"* ]] && continue
  echo "=== $preset: ctest"
  ctest --preset "$preset" -j "$jobs" || failed+=("$preset (tests)")
done
echo "=== coverage: the native tests' lines and branches per layer"
bash scripts/coverage.sh "$jobs" || failed+=("coverage")
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
