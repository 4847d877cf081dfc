#!/usr/bin/env bash
# The changelog an archive ships (scripts/changelog_txt.sh), case by case: the version's
# own section first, an unreleased section under a version released before it refused
# only when a release is cut, and the repository's history left out.
#
# usage: changelog_test.sh SCRIPTS_DIR
set -uo pipefail
script=$1/changelog_txt.sh
failures=0
fail() {
  echo "FAIL (changelog): $*"
  failures=$((failures + 1))
}

intro='# Changelog

## What a version number promises

Major, minor, patch.'
released='## 1.0.0

The first release.'
history='<!-- not shipped: the history -->

### Before 1.0.0

Built from this repository.'

# expect WHAT VERSION MODE STATUS EXPECTED INPUT: the script's output and exit status.
expect() {
  local out rc
  out=$(printf '%s\n' "$6" | bash "$script" "$2" ${3:+"$3"} 2>/dev/null)
  rc=$?
  [ "$rc" -eq "$4" ] || fail "$1: exit status $rc, expected $4"
  [ "$rc" -ne 0 ] || [ "$out" = "$5" ] || fail "$1: output differs:"$'\n'"$(diff <(echo "$5") <(echo "$out"))"
}

expect "changes move under the version cut" 1.1.0 --release 0 "$intro

## 1.1.0

- a change.

$released" "$intro

## Unreleased

- a change.

$released

$history"
expect "an archive between releases keeps them unreleased" 1.0.0 "" 0 "$intro

## Unreleased

- a change.

$released" "$intro

## Unreleased

- a change.

$released"
expect "a release of a version released before them is refused" 1.0.0 --release 1 "" "$intro

## Unreleased

- a change.

$released"
expect "an empty unreleased section goes" 1.0.0 --release 0 "$intro

$released" "$intro

## Unreleased

$released"
expect "a dotted version is no pattern" 1.0.0 --release 0 "$intro

## 1.0.0

- a change.

## 1x0x0

Not this one." "$intro

## Unreleased

- a change.

## 1x0x0

Not this one."
message=$(printf '%s\n' "$intro" "" "## Unreleased" "" "- a change." "" "$released" | bash "$script" 1.0.0 --release 2>&1 >/dev/null)
[[ "$message" == *'raise the version in project() of CMakeLists.txt'* ]] || fail "the refusal says what to do: $message"

[ "$failures" -eq 0 ] && echo "PASS (changelog)"
[ "$failures" -eq 0 ]
