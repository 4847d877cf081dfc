#!/usr/bin/env bash
# check_reproducible.sh SHIPPED_DIR OUT_DIR [JOBS] — builds the shipped modules a second
# time, from a copy of this repository's tracked files in another folder (a path of another
# length), and checks that Varnel1.dll and varnel-sim.exe come out byte for byte as in
# SHIPPED_DIR; then packages both trees and checks that the two archives are identical
# too. Leaves the first archive in OUT_DIR (varnel-<version>-win32.zip) for its tests.
# Messages go to stderr; exits 1 when anything differs.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 SHIPPED_DIR OUT_DIR [JOBS]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
shipped=$(cd "$1" && pwd)
out=$2
jobs=${3:-4}
# Both archives get the commit's time, also the copy's, which is no git repository.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}

work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/a-second-source-folder/of-another-length
mkdir -p "$copy"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$copy"

# Configured as the win32 preset's inner tree configures it.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$shipped/CMakeCache.txt")
echo "reproducible: building the shipped modules again in $copy" >&2
cmake -S "$copy" -B "$copy/build/shipped" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-win32.cmake" \
  -DCMAKE_BUILD_TYPE="$build_type" -DVARNEL_SHIPPED_ONLY=ON >"$work/build.log" 2>&1 &&
  cmake --build "$copy/build/shipped" -j "$jobs" >>"$work/build.log" 2>&1 || {
  tail -n 30 "$work/build.log" >&2
  echo "reproducible: the second build failed" >&2
  exit 1
}

status=0
for f in Varnel1.dll tools/varnel-sim/varnel-sim.exe; do
  if cmp -s "$shipped/$f" "$copy/build/shipped/$f"; then
    echo "reproducible: $(basename "$f") identical ($(sha256sum <"$shipped/$f" | cut -c1-64))" >&2
  else
    echo "reproducible: FAIL: $(basename "$f") differs between the two folders:" >&2
    cmp -l "$shipped/$f" "$copy/build/shipped/$f" | head -n 10 >&2
    status=1
  fi
done

first=$(bash "$root/scripts/package.sh" "$shipped" "$out" | tail -n 1)
second=$(bash "$copy/scripts/package.sh" "$copy/build/shipped" "$work/dist" | tail -n 1)
if cmp -s "$first" "$second"; then
  echo "reproducible: $(basename "$first") identical ($(sha256sum <"$first" | cut -c1-64))" >&2
else
  echo "reproducible: FAIL: the archives differ: $first $second" >&2
  status=1
fi
exit "$status"
