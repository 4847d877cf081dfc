#!/usr/bin/env bash
# Line and branch coverage of the native tests, per layer: builds the coverage preset (gcc
# --coverage, counts updated atomically for the threaded tests, -O0, the contracts compiled
# out as in the shipped DLL), runs its ctest from zeroed counts, and prints gcovr's figures
# for text/, host/, engine/ and module/, then the engine's lines with a branch not taken.
# scripts/test.sh runs it last.
#   bash scripts/coverage.sh [jobs]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages coverage || exit 1
jobs=${1:-$(nproc)}

cmake --preset coverage >/dev/null && cmake --build --preset coverage -j "$jobs" >/dev/null || exit 1
find build/coverage -name '*.gcda' -delete
# Programs built from the same objects add their counts into the same files as they end;
# gcc's run-time locks each file while it merges, so they may run at once.
ctest --preset coverage -j "$jobs" || exit 1

# Branches the compiler adds for exceptions thrown through a call, those on lines without
# code of their own, and the contracts' (live only in unit_tests_few_hashes, built with
# them checked; their failing arm is never to be taken) are not the code's decisions: left
# out. gcovr replaces the
# file it writes, so it writes into a folder of its own.
report=$(mktemp -d)
trap 'rm -rf "$report"' EXIT
gcovr_args=(-r . --object-directory build/coverage --exclude-throw-branches --exclude-unreachable-branches
            --exclude-lines-by-pattern '.*VARNEL_ASSERT.*')
for layer in text host engine module; do
  echo "=== $layer/"
  gcovr "${gcovr_args[@]}" --filter "$layer/" --print-summary -o "$report/$layer.txt" | grep -E '^(lines|branches):'
done
echo "=== engine/: files with a branch not taken, and its lines"
gcovr "${gcovr_args[@]}" --filter engine/ --branches --txt "$report/engine_branches.txt"
awk '$1 ~ /^engine\// && $4 != "100%" && $4 != "--%"' "$report/engine_branches.txt"
