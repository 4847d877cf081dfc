#!/usr/bin/env bash
# changelog_txt.sh VERSION [--release] < CHANGELOG.md — the changelog an archive of VERSION
# ships (CHANGELOG.txt, before its line ends are made CRLF), written for traders:
#
#   - the "## Unreleased" section, when it lists changes, is the section of VERSION: its
#     heading becomes "## VERSION", so the archive opens with the version it is; when
#     VERSION has a section of its own already (it was released before those changes), an
#     archive of a commit between releases keeps "## Unreleased", and with --release
#     (scripts/release.sh, cutting VERSION) nothing is made: the version must be raised
#     first, as the section says;
#   - an empty "## Unreleased" section is left out;
#   - from a line that begins "<!-- not shipped" on, the rest (the repository's history
#     before the first release) stays out.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != --release ]; }; then
  echo "usage: $0 VERSION [--release] < CHANGELOG.md" >&2
  exit 2
fi
version=$1 release=${2:-}

awk -v version="$version" -v release="$release" '
  /^<!-- not shipped/ { exit }
  { line[++n] = $0 }
  END {
    pattern = version
    gsub(/\./, "\\.", pattern)
    while (n > 0 && line[n] ~ /^[ \t\r]*$/) n--  # no blank lines at the end
    for (i = 1; i <= n; i++) {
      if (line[i] ~ /^## Unreleased[ \t\r]*$/) unreleased = i
      if (line[i] ~ "^## " pattern "[ \t\r]*$") released = i
    }
    if (unreleased) {
      for (end = unreleased + 1; end <= n && line[end] !~ /^## /; end++) {
        if (line[end] !~ /^[ \t\r]*$/) changes = 1
      }
    }
    if (unreleased && changes && released && release != "") {
      print "changelog_txt.sh: CHANGELOG.md lists changes under \"## Unreleased\", and " version \
            " was released before them: raise the version in project() of CMakeLists.txt as the " \
            "section says, then cut the release" > "/dev/stderr"
      exit 1
    }
    for (i = 1; i <= n; i++) {
      if (i == unreleased && !changes) { i = end - 1; continue }  # the empty section goes
      if (i == unreleased && !released) { print "## " version; continue }
      print line[i]
    }
  }'
