#!/usr/bin/env bash
# package.sh SHIPPED_DIR OUT_DIR [--release] — lays out the release folder from the shipped tree
# SHIPPED_DIR (Varnel1.dll, tools/varnel-sim/varnel-sim.exe, varnel-version.txt) and this
# repository's two trader pages (docs/guide.md and tools/varnel-sim/README.md, rendered as
# guide.html and varnel-sim.html; what is for developers lives in README.md and the rest of
# docs/, which do not ship), licence, changelog and sample, and zips it into
# OUT_DIR/varnel-<version>-win32.zip, whose path it prints last.
#
# The archive's bytes depend only on its files: every entry's time is the commit's time
# (SOURCE_DATE_EPOCH if set, else the last commit of this repository), in UTC; entries are
# sorted by name, with fixed permissions and no extra fields (zip -X), no folder entries.
#
#   varnel-<version>/
#     Varnel1.dll  varnel-sim.exe  guide.html  varnel-sim.html  LICENSE.txt  CHANGELOG.txt
#     SHA256SUMS.txt               the SHA-256 of every other file, as sha256sum writes it
#     sample/run-sample.cmd        runs the simulator on the sample market below it
#     sample/stocks.txt  sample/data/b$/Block/*.blk
# Nothing named data sits at the folder's top, so unzipping into a host's folder never
# touches the host's own data folder.
set -euo pipefail
export LC_ALL=C  # one sort order and one case rule, whatever the machine's locale

if [ $# -lt 2 ] || [ $# -gt 3 ] || { [ $# -eq 3 ] && [ "$3" != --release ]; }; then
  echo "usage: $0 SHIPPED_DIR OUT_DIR [--release]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
shipped=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(cat "$shipped/varnel-version.txt")
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct)}"
name=varnel-$version

stage=$(mktemp -d "${TMPDIR:-/tmp}/varnel-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/sample"

cp "$shipped/Varnel1.dll" "$shipped/tools/varnel-sim/varnel-sim.exe" "$dir/"

# Text files a Windows user opens in any editor: CRLF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf "$root/LICENSE" "$dir/LICENSE.txt"
# The changelog as a trader reads it, opening with this version (scripts/changelog_txt.sh);
# --release (scripts/release.sh) refuses changes listed as unreleased under a version
# released before them.
bash "$root/scripts/changelog_txt.sh" "$version" ${3:+"$3"} <"$root/CHANGELOG.md" >"$stage/CHANGELOG.md"
crlf "$stage/CHANGELOG.md" "$dir/CHANGELOG.txt"
rm "$stage/CHANGELOG.md"
crlf "$root/scripts/run-sample.cmd" "$dir/sample/run-sample.cmd"

# render_html MARKDOWN TITLE OUT: one self-contained page. Links between the two pages
# point at each other's page, and links to the changelog and the licence at their .txt
# files; each heading gets the id its Markdown link uses (lower case,
# punctuation dropped, spaces as "-"), so those links land on the section.
render_html() {
  {
    printf '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n' "$2"
    cat <<'STYLE'
<style>
body { font-family: Segoe UI, Arial, sans-serif; max-width: 50em; margin: 2em auto; padding: 0 1em; line-height: 1.45; }
code, pre { font-family: Consolas, monospace; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.5em; vertical-align: top; }
</style>
</head>
<body>
STYLE
    cmark-gfm -e table "$1" |
      sed -e 's#href="\(\.\./\)*tools/varnel-sim/README\.md#href="varnel-sim.html#g' \
          -e 's#href="\(\.\./\)*docs/guide\.md#href="guide.html#g' \
          -e 's#href="\(\.\./\)*CHANGELOG\.md"#href="CHANGELOG.txt"#g' -e 's#href="\(\.\./\)*LICENSE"#href="LICENSE.txt"#g' |
      awk '{
        if (match($0, /^<h[1-6]>.*<\/h[1-6]>$/)) {
          level = substr($0, 3, 1)
          text = substr($0, 5, length($0) - 9)
          id = tolower(text)
          gsub(/<[^>]*>/, "", id); gsub(/&[a-z]+;/, "", id); gsub(/[^a-z0-9 _-]/, "", id); gsub(/ /, "-", id)
          $0 = "<h" level " id=\"" id "\">" text "</h" level ">"
        }
        print
      }'
    printf '</body>\n</html>\n'
  } >"$3"
}
render_html "$root/docs/guide.md" "Varnel1.dll $version: user's guide" "$dir/guide.html"
render_html "$root/tools/varnel-sim/README.md" "varnel-sim $version: the simulator's guide" "$dir/varnel-sim.html"

bash "$root/scripts/make_sample_data.sh" "$dir/sample" >/dev/null

(cd "$dir" && find . -type f ! -name SHA256SUMS.txt | sed 's#^\./##' | LC_ALL=C sort | xargs -d '\n' sha256sum |
   sed 's/$/\r/') >"$stage/SHA256SUMS.txt"
mv "$stage/SHA256SUMS.txt" "$dir/SHA256SUMS.txt"

find "$dir" -type d -exec chmod 755 {} +
find "$dir" -type f -exec chmod 644 {} +
find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
archive=$out/$name-win32.zip
rm -f "$archive"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$archive" -@)
echo "$archive"
