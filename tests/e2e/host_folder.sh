#!/usr/bin/env bash
# Runs host_folder.exe as the host from folders that the ANSI calls cannot reach: one whose
# name code page 1252 cannot spell ("市场 数据"), one of over 300 characters, and that name
# at the end of such a long path. Each folder is made under <work folder>, gets a copy of
# the program, and is removed afterwards. Wine is started on the copy by its Unix path.
#
#   host_folder.sh <host_folder.exe> <Varnel1.dll as Wine names it> <work folder>
set -euo pipefail
exe=$1 dll=$2 work=$3
wine_run=$(dirname "$0")/../../cmake/wine-run.sh
rm -rf "$work"
trap 'rm -rf "$work"' EXIT

long=$work
for i in 1 2 3 4; do long+="/a folder of a long name $(printf 'x%.0s' {1..60})$i"; done
failed=0
for folder in "$work/市场 数据" "$long" "$long/市场 数据"; do
  echo "Z:${folder//\//\\} ($(( ${#folder} + 2 )) characters):"
  mkdir -p "$folder"
  cp "$exe" "$folder/"
  "$wine_run" "$folder/$(basename "$exe")" "$dll" || { echo "FAIL: the host exited with $?"; failed=1; }
done
[ $failed -eq 0 ] && echo OK
exit $failed
