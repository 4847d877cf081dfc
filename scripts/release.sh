#!/usr/bin/env bash
# release.sh — makes the one file a trader downloads, dist/varnel-<version>-win32.zip, and
# its checksum beside it (dist/varnel-<version>-win32.zip.sha256). Runs on a fresh Debian
# machine as root (or with sudo) and installs only what is missing.
#
#   1. takes a clean tree of the current commit (git archive: nothing uncommitted) into a
#      folder of its own, build/release/src;
#   2. builds it (the win32 preset: the shipped modules and the programs that test them);
#   3. runs the tests that load the shipped Varnel1.dll (the e2e and simulator session
#      tests under Wine): a build that fails them is never packaged;
#   4. packages it (scripts/package.sh: the archive's bytes depend on the commit only) and
#      runs the archive's own tests (scripts/check_archive.sh) on the result. A changelog
#      that lists unreleased changes under a version released before them is refused:
#      the version is raised first (CHANGELOG.md says which part).
# The version is the project's one version, from CMake. The last line printed is the
# archive's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/setup.sh

banner() { printf '== %s\n' "$*" >&2; }

banner "Checking for the cross compilers, Wine and the packaging tools"
ensure_packages >&2

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
jobs=${VARNEL_JOBS:-$jobs}  # to share the machine: VARNEL_JOBS=4 bash scripts/release.sh
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  banner "Note: uncommitted changes are not part of the release; it is built from $commit"
fi
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)

work=$root/build/release
rm -rf "$work"
mkdir -p "$work/src"
git archive --format=tar "$commit" | tar -xf - -C "$work/src"

log=$work/build.log
banner "Building commit $commit in $work/src (log: $log)"
if ! (cd "$work/src" && cmake --preset win32 && cmake --build --preset win32 -j "$jobs") >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "release: the build failed; the whole log is $log" >&2
  exit 1
fi

banner "Running the tests that load the shipped Varnel1.dll (log: $log)"
if ! (cd "$work/src" && ctest --preset win32 -j "$jobs" -R '^(e2e|sim)_') >>"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "release: tests failed, nothing packaged; the whole log is $log" >&2
  exit 1
fi

shipped=$work/src/build/win32/shipped
version=$(cat "$shipped/varnel-version.txt")
banner "Packaging varnel-$version"
if ! archive=$(bash "$work/src/scripts/package.sh" "$shipped" "$work/dist" --release | tail -n 1); then
  echo "release: nothing packaged" >&2
  exit 1
fi

banner "Testing the archive"
if ! VARNEL_WINEPREFIX=$work/src/build/win32/wineprefix \
     bash "$work/src/scripts/check_archive.sh" "$archive" "$version" >&2; then
  echo "release: the archive failed its tests; it is left in $work/dist, not in dist/" >&2
  exit 1
fi

mkdir -p dist
name=$(basename "$archive")
cp "$archive" "dist/$name"
(cd dist && sha256sum "$name" >"$name.sha256")
banner "SHA-256 $(cut -d' ' -f1 "dist/$name.sha256")  dist/$name"
echo "$root/dist/$name"
