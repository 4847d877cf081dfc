#!/usr/bin/env bash
# check_archive.sh ZIP VERSION — the release archive's tests, as a trader would meet it:
#   1. unzipped into a fresh folder (with spaces in its path), its SHA256SUMS.txt holds; its
#      two pages and its changelog are a trader's (no developer's paths, tools or commands),
#      the changelog opens with this version, and every link in the pages lands on a file
#      of the archive and a section of that page; and the documented
#      sample command, sample\run-sample.cmd, run under Wine prints the
#      sample market's tallies and writes nothing into the unzipped folder;
#   2. the version resources of Varnel1.dll and varnel-sim.exe (read back with windres)
#      give VERSION, the project's version, and so do varnel-sim --version and the
#      sample's JSON report;
#   3. unzipped (overwriting without asking) into a folder that already holds a host's
#      data\b$\Block files of the same names, a Varnel1.dll and a stocks.txt, it leaves
#      every one of them unchanged, and no entry lies outside the varnel-VERSION folder.
# WINE_RUN (default cmake/wine-run.sh) runs Windows programs, in VARNEL_WINEPREFIX.
# Prints what failed; exits 1 when anything did.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 ZIP VERSION" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$2
name=varnel-$version
wine_run=${WINE_RUN:-$root/cmake/wine-run.sh}

work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
: "${VARNEL_WINEPREFIX:=$work/wineprefix}"
export VARNEL_WINEPREFIX

failures=0
fail() {
  echo "FAIL (archive): $*"
  failures=$((failures + 1))
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# Every file under DIR with its checksum, in a stable order.
listing() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum); }

[ "$(basename "$zip")" = "$name-win32.zip" ] || fail "the archive is named $(basename "$zip"), not $name-win32.zip"

# 1. A fresh folder, and the sample.
fresh="$work/fresh folder/unzipped here"
mkdir -p "$fresh"
unzip -q "$zip" -d "$fresh" || fail "unzip into a fresh folder failed"
release=$fresh/$name
for f in Varnel1.dll varnel-sim.exe guide.html varnel-sim.html LICENSE.txt CHANGELOG.txt SHA256SUMS.txt \
         sample/run-sample.cmd; do
  [ -f "$release/$f" ] || fail "$name/$f is missing"
done
for id in download-and-install binding-the-function-in-the-host the-block-file-format-as-the-plug-in-reads-it; do
  grep -q "<h[23] id=\"$id\">" "$release/guide.html" || fail "guide.html has no section $id"
done
# The pages a trader reads name nothing of the developer's: no repository path, script,
# Markdown file, build tool or the system the project is built on.
developer_words='scripts/|bench/|build/|tools/|docs/|\.md\b|\.sh\b|\bLinux\b|\bWine\b|\bcmake\b|\bctest\b|\bbash\b|SOURCE_DATE_EPOCH|build machine'
for page in guide.html varnel-sim.html; do
  [ -f "$release/$page" ] || continue
  found=$(grep -noiE "$developer_words" "$release/$page" | head -n 5)
  [ -z "$found" ] || fail "$page names what is for developers (line:word):"$'\n'"$found"
  for href in $(grep -oE 'href="[^"]*"' "$release/$page" | sed 's/^href="//; s/"$//' | grep -vE '^(https?|mailto):' | LC_ALL=C sort -u); do
    target=${href%%#*}
    [ -n "$target" ] || target=$page
    if [ ! -f "$release/$target" ]; then
      fail "$page links to $href, which is no file of the archive"
    elif [ "$target" != "$href" ] && [ "${target##*.}" = html ]; then
      grep -q " id=\"${href#*#}\"" "$release/$target" || fail "$page links to $href, a section $target does not have"
    fi
  done
done
# The changelog is a trader's too, and opens with this version's section (an archive of a
# commit between releases: with the changes since the last one, "## Unreleased").
found=$(grep -noiE "$developer_words" "$release/CHANGELOG.txt" | head -n 5)
[ -z "$found" ] || fail "CHANGELOG.txt names what is for developers (line:word):"$'\n'"$found"
opening=$(tr -d '\r' <"$release/CHANGELOG.txt" | grep -m 1 -E '^## ([0-9]|Unreleased)')
[ "$opening" = "## $version" ] || [ "$opening" = "## Unreleased" ] || fail "CHANGELOG.txt opens with \"$opening\", not ## $version"
(cd "$release" && tr -d '\r' <SHA256SUMS.txt | sha256sum --quiet -c -) || fail "SHA256SUMS.txt does not match the files"
summed=$(tr -d '\r' <"$release/SHA256SUMS.txt" | sed 's/^[0-9a-f]*  //' | LC_ALL=C sort)
present=$(cd "$release" && find . -type f ! -name SHA256SUMS.txt | sed 's#^\./##' | LC_ALL=C sort)
[ "$summed" = "$present" ] || fail "SHA256SUMS.txt does not list exactly the other files"

before=$(listing "$release")
temp_folders() { find "$VARNEL_WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name 'varnel-sample-*' 2>/dev/null | wc -l; }
temp_before=$(temp_folders)
sample_cmd=$(windows_path "$release/sample/run-sample.cmd")
"$wine_run" cmd /c "$sample_cmd" </dev/null >"$work/sample.out" 2>"$work/sample.err"
status=$?
[ "$status" -eq 0 ] || fail "run-sample.cmd: exit status $status; stderr: $(cat "$work/sample.err")"
# The sample market's tallies, worked out by hand from scripts/make_sample_data.sh.
expected="Plug-in: Varnel1.dll $version.0
8 block codes, 12 stock codes, slot 1, 1 collect pass, 1 bar per call
Market: 31 stocks in the blocks; 11 of them selected (35.5%)

Rank  Block   Tally  Size  Share  Lift      P     Q
   1  993002      5     6  83.3%  2.35  0.013  0.11
   2  993008      4     8  50.0%  1.41   0.28  0.75
   3  993004      3     5  60.0%  1.69   0.23  0.75
   4  993003      2     4  50.0%  1.41   0.45  0.89
   5  993001      1     5  20.0%  0.56   0.91     1
   5  993005      1     5  20.0%  0.56   0.91     1
   7  993006      0     3   0.0%  0.00      1     1
   7  993007      0     3   0.0%  0.00      1     1"
got=$(tr -d '\r' <"$work/sample.out" | sed '/^Press any key/d')
[ "$got" = "$expected" ] || fail "run-sample.cmd printed:"$'\n'"$got"
grep -q 'listed in no block: "SZ000312"' "$work/sample.err" || fail "run-sample.cmd: no warning about SZ000312: $(cat "$work/sample.err")"
[ "$(listing "$release")" = "$before" ] || fail "run-sample.cmd changed the unzipped folder"
[ "$(temp_folders)" = "$temp_before" ] || fail "run-sample.cmd left its folder in %TEMP%"

# 2. Versions.
for f in Varnel1.dll varnel-sim.exe; do
  rc=$(i686-w64-mingw32-windres -i "$release/$f" -O rc 2>&1)
  numbers=${version//./, }
  for line in "FILEVERSION $numbers, 0" "PRODUCTVERSION $numbers, 0" "VALUE \"FileVersion\", \"$version\"" \
              "VALUE \"ProductVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$f\""; do
    grep -qF "$line" <<<"$rc" || fail "$f: its version resource lacks '$line'"
  done
  grep -q 'VALUE "LegalCopyright", ".*MIT' <<<"$rc" || fail "$f: no copyright line naming the licence"
done
(cd "$release" && "$wine_run" ./varnel-sim.exe --version </dev/null >"$work/version.out" 2>&1) || fail "varnel-sim --version failed"
got=$(tr -d '\r' <"$work/version.out")
expected="varnel-sim $version
Varnel1.dll $version.0 ($(windows_path "$release/Varnel1.dll"))"
[ "$got" = "$expected" ] || fail "varnel-sim --version printed:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
"$wine_run" cmd /c "$sample_cmd" --json --quiet </dev/null >"$work/sample.json" 2>&1
grep -q "\"plugin_version\": \"$version.0\"" "$work/sample.json" || fail "the sample's JSON report names no plug-in version $version.0"

# 3. Unzipped into a host's folder.
host=$work/host
blocks="$host/data/b\$/Block"
mkdir -p "$blocks" "$host/sample"
for code in 993001 993002 993008 993999; do printf 'the host'"'"'s own %s' "$code" >"$blocks/$code.blk"; done
printf 'an installed plug-in' >"$host/Varnel1.dll"
printf 'SH600000\r\n' >"$host/stocks.txt"
printf 'the host'"'"'s own sample' >"$host/sample/readme.txt"
before=$(listing "$host")
unzip -o -q "$zip" -d "$host" || fail "unzip into the host's folder failed"
after=$(listing "$host")
changed=$(LC_ALL=C comm -23 <(LC_ALL=C sort <<<"$before") <(LC_ALL=C sort <<<"$after"))
[ -z "$changed" ] || fail "unzipping into a host's folder changed or removed:"$'\n'"$changed"
outside=$(unzip -Z1 "$zip" | grep -v "^$name/" || true)
[ -z "$outside" ] || fail "entries outside $name/: $outside"
unzip -Z1 "$zip" | grep -qi "^$name/data/" && fail "an entry named data sits at the top of $name/"

if [ "$failures" -gt 0 ]; then
  echo "archive: $failures check(s) failed"
  exit 1
fi
echo "archive: $zip passed its tests (sample tallies, versions $version, a host's files untouched)"
