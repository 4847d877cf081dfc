#!/usr/bin/env bash
# The table of the host-state cases of dll_host_test, each run in a process of its own, so
# that a plug-in that traps on one case is seen on every other case too (a trap ends the
# program it happens in). Prints one line per case: ok, trapped (with the exception code),
# flags (right answers, but an exception flag raised) or failed (a wrong answer).
#
#   bash tests/e2e/fp_trap_table.sh build/win32/tests/e2e/dll_host_test/dll_host_test.exe 'Z:\tmp\main-dll\Varnel1.dll'
set -uo pipefail
test_exe=$1
dll=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
export VARNEL_WINEPREFIX=${VARNEL_WINEPREFIX:-$here/build/win32/wineprefix}
run() { bash "$here/cmake/wine-run.sh" "$test_exe" "$dll" "$@"; }

mapfile -t cases < <(run --gtest_filter='OddParameters/*' --gtest_list_tests 2>/dev/null | tr -d '\r' |
                     awk '/^ / { print "OddParameters/DllFpState." $1 }')
trapped=0 flagged=0 failed=0
for c in "${cases[@]}"; do
  out=$(run --gtest_filter="$c" 2>&1 | tr -d '\r')
  name=${c##*/}
  if grep -q '^\[  PASSED  \] 1 test' <<<"$out"; then
    echo "ok       $name"
  elif code=$(grep -oiE 'exception (code )?0x[0-9a-f]{8}|Unhandled exception 0x[0-9a-f]{8}|Unhandled [a-z ]+ at address' <<<"$out" | head -1) && [ -n "$code" ]; then
    echo "trapped  $name  ($code)"
    trapped=$((trapped + 1))
  elif ! grep -q '^\[  FAILED  \]' <<<"$out"; then
    echo "trapped  $name  (the program ended without a result)"
    trapped=$((trapped + 1))
  elif ! grep -E '^call [0-9]+, ' <<<"$out" | grep -vq 'exception flags raised'; then
    echo "flags    $name  (right answers, exception flags raised: an unmasking host would trap)"
    flagged=$((flagged + 1))
  else
    echo "failed   $name"
    failed=$((failed + 1))
  fi
done
echo "${#cases[@]} cases: $trapped trapped, $flagged raised flags only, $failed failed"
[ $((trapped + flagged + failed)) -eq 0 ]
