#!/usr/bin/env bash
# One case of the simulator's session tests: varnel-sim.exe and a Varnel1.dll in a host
# folder with block files on disk, run under Wine, its output checked exactly.
#
# usage: sim_session.sh CASE WINE_RUN SIM_EXE PLUGIN_DLL FAKES_DIR WORK_DIR
#   FAKES_DIR holds FAKE/Varnel1.dll for each broken plug-in of fake_plugin.cpp.
set -uo pipefail

case_name=$1 wine_run=$2 sim=$3 plugin=$4 fakes=$5
work=$6/$case_name
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() {
  echo "FAIL ($case_name): $*"
  failures=$((failures + 1))
}

# The market, with its tallies worked out by hand:
#   993001  SH600001 SH600003
#   993002  SH600001 SH600002 SH600004 SH600006
#   993003  SH600005 SH600005 SH600006        SH600005 listed twice
#   993004  no file (only in block lists)
#   993005  header only: no members
# Collected: SH600001 SH600002 SH600005 SH600006, and SZ000001, which no block lists.
# Their slot entries:
#   993001,993002,SH600001;  993002,SH600002;  ,993003,SH600005;  993002,993003,SH600006;
#   SZ000001;
# SH600005's second listing adds an empty block code, not a second 993003: it counts once.
# Tallies: 993002 3, 993003 2, 993001 1, 993004 0, 993005 0.

# write_block DIR CODE MEMBER...: a block file whose header begins with 4.
# shellcheck source=scripts/block_file.sh
source "$(dirname "$0")/../../scripts/block_file.sh"
write_block() {
  local dir=$1 code=$2
  shift 2
  write_block_file "$dir/$code.blk" 4 "$@"
}

# lay_out DIR [PLUGIN]: a host folder: the simulator, the plug-in, the market, stocks.txt.
lay_out() {
  local dir=$1 dll=${2:-}
  local blocks="$dir/data/b\$/Block"
  mkdir -p "$blocks"
  cp "$sim" "$dir/varnel-sim.exe"
  [ -n "$dll" ] && cp "$dll" "$dir/Varnel1.dll"
  write_block "$blocks" 993001 SH600001 SH600003
  write_block "$blocks" 993002 SH600001 SH600002 SH600004 SH600006
  write_block "$blocks" 993003 SH600005 SH600005 SH600006
  printf '\0\0\0\0' >"$blocks/993005.blk"
  printf '%s\n' SH600001 SH600002 SH600005 SH600006 SZ000001 >"$dir/stocks.txt"
}

# run DIR ARG...: runs the simulator from DIR, its standard input from $stdin; sets rc,
# out and err (CRs dropped).
stdin=/dev/null
run() {
  local dir=$1
  shift
  (cd "$dir" && "$wine_run" ./varnel-sim.exe "$@" <"$stdin" >stdout.txt 2>stderr.txt)
  rc=$?
  out=$(tr -d '\r' <"$dir/stdout.txt")
  err=$(tr -d '\r' <"$dir/stderr.txt")
}

# expect_err WHAT TEXT: the last run's stderr holds TEXT.
expect_err() {
  [[ "$err" == *"$2"* ]] || fail "$1: stderr lacks '$2': $err"
}

# read_or_refused WHAT DIR TEXT...: a session in DIR either reads the block files (the
# sample's tallies) or fails with exit status 3, its stderr holding every TEXT, and prints
# no table.
read_or_refused() {
  local what=$1 dir=$2 text
  shift 2
  run "$dir" --csv
  if [ "$rc" -eq 0 ]; then
    expect_output "$what, read" "$csv_tallies"
    return
  fi
  [ "$rc" -eq 3 ] || fail "$what: exit status $rc, expected 0 or 3: $err"
  for text in "$@"; do expect_err "$what" "$text"; done
  [ -z "$out" ] || fail "$what: printed a table: $out"
}

# expect_output WHAT EXPECTED: the last run succeeded and printed exactly EXPECTED.
# A text report opens with the version of the plug-in the build made: that line's form is
# checked, and the rest compared.
expect_output() {
  [ "$rc" -eq 0 ] || fail "$1: exit status $rc; stderr: $err"
  if [[ "$out" == "Plug-in: "* ]]; then
    [[ "${out%%$'\n'*}" =~ ^Plug-in:\ Varnel1\.dll\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
      fail "$1: the first line names no plug-in version: ${out%%$'\n'*}"
    out=${out#*$'\n'}
  fi
  [ "$out" = "$2" ] || fail "$1: output differs:"$'\n'"$(diff <(echo "$2") <(echo "$out"))"
}

# The tallies over the default listing (every *.blk: no 993004), as CSV.
csv_tallies='rank,block,tally
1,993002,3
2,993003,2
3,993001,1
4,993005,0'

host=$work/host
case $case_name in
  tallies)
    # Lists as users write them: CRLF and LF, blank lines, spaces, no final line end.
    lay_out "$host" "$plugin"
    printf '993001\r\n\r\n  993002 \r\n993003\n993004\n\t993005\n\n' >"$host/blocks.txt"
    printf 'SH600001\n\nSH600002  \r\n SH600005\nSH600006\nSZ000001' >"$host/picks.txt"
    run "$host" --blocks blocks.txt --stocks picks.txt --bars 3
    # Six stocks in the blocks, four of them selected; 993003's two members (SH600005 is
    # listed twice) are both selected: p = C(4,2)/C(6,4) = 6/15. Three blocks have members, so
    # each q is the least p(j) * 3 / j at or after its place: 0.4 * 3 / 1 is more than 0.6 * 3 / 2.
    expect_output "table" "5 block codes, 5 stock codes, slot 1, 1 collect pass, 3 bars per call
Market: 6 stocks in the blocks; 4 of them selected (66.7%)

Rank  Block   Tally  Size   Share  Lift     P     Q
   1  993002      3     4   75.0%  1.12   0.6   0.9
   2  993003      2     2  100.0%  1.50   0.4   0.9
   3  993001      1     2   50.0%  0.75  0.93  0.93
   4  993004      0     0       -     -     1     -
   4  993005      0     0       -     -     1     -"
    ;;
  csv)
    lay_out "$host" "$plugin"
    run "$host" --csv --slot 2
    expect_output "csv" "$csv_tallies"
    # The demo's market, as scripts/demo.sh --csv prints it: standard output alone is one
    # CSV document, header first, that Python's csv module reads.
    demo=$work/demo
    mkdir -p "$demo"
    cp "$sim" "$demo/varnel-sim.exe"
    cp "$plugin" "$demo/Varnel1.dll"
    bash "$(dirname "$0")/../../scripts/make_sample_data.sh" "$demo"
    (cd "$demo" && "$wine_run" ./varnel-sim.exe --csv </dev/null >tallies.csv 2>stderr.txt) || fail "demo csv: exit status $?"
    rows=$(python3 -c 'import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
assert rows[0] == ["rank", "block", "tally"], rows[0]
assert all(len(r) == 3 for r in rows), rows
print(len(rows) - 1)' "$demo/tallies.csv") || fail "demo csv does not parse: $(cat "$demo/tallies.csv")"
    [ "$rows" = 8 ] || fail "demo csv: $rows rows, expected 8"
    ;;
  rotation)
    # Each pass files every stock again: the slot keeps one entry per stock.
    lay_out "$host" "$plugin"
    run "$host" --csv --passes 4 --bars 2
    expect_output "four passes" "$csv_tallies"
    ;;
  threads)
    # Collect passes from 8 threads at once give the one-thread run's tallies, over a market
    # of 60 blocks and 3,000 stocks.
    mkdir -p "$host/data/b\$/Block"
    cp "$sim" "$host/varnel-sim.exe"
    cp "$plugin" "$host/Varnel1.dll"
    python3 - "$host" <<'PY'
import os, sys
host = sys.argv[1]
stocks = ["SH%06d" % (600000 + i) for i in range(3000)]
for b in range(60):
    members = b"".join(s.encode() + bytes(4) for i, s in enumerate(stocks) if (i * 7 + b * 3) % 11 < 2)
    with open(os.path.join(host, "data", "b$", "Block", "993%03d.blk" % (b + 1)), "wb") as f:
        f.write(b"\x04\0\0\0" + members)
with open(os.path.join(host, "stocks.txt"), "w") as f:
    f.write("\n".join(stocks) + "\n")
PY
    run "$host" --csv --passes 3
    one_thread=$out
    [[ "$one_thread" == *$'\n1,993'* ]] || fail "one thread: no tallies: $one_thread"
    run "$host" --csv --passes 3 --threads 8
    expect_output "8 threads" "$one_thread"
    ;;
  lifetime)
    # Filed, then queried 1.5 s later: a 1 s slot has expired, a 5 s slot has not.
    lay_out "$host" "$plugin"
    run "$host" --csv --lifetime 1 --pause-ms 1500
    expect_output "lifetime 1" 'rank,block,tally
1,993001,0
1,993002,0
1,993003,0
1,993005,0'
    expect_err "lifetime 1" 'warning: slot 1 expired before it was queried'
    run "$host" --csv --lifetime 5 --pause-ms 1500
    expect_output "lifetime 5" "$csv_tallies"
    ;;
  encodings)
    # The same lists saved as an editor or a spreadsheet would: each gives the same tallies.
    lay_out "$host" "$plugin"
    plain=$(tr -d '\r' <"$host/stocks.txt")
    { printf '\357\273\277'; printf '%s\r\n' $plain; } >"$host/bom.txt"
    printf '%s\r\n' $plain | iconv -f ascii -t UTF-16LE | { printf '\377\376'; cat; } >"$host/utf16le.txt"
    printf '%s\r' $plain | iconv -f ascii -t UTF-16BE | { printf '\376\377'; cat; } >"$host/utf16be.txt"
    { printf '\357\273\277'; printf '%s\n' 993001 993002 993003 993005; } >"$host/blocks.txt"
    for list in bom utf16le utf16be; do
      run "$host" --csv --blocks blocks.txt --stocks "$list.txt"
      expect_output "$list list" "$csv_tallies"
    done
    expect_err "UTF-16BE note" 'utf16be.txt (UTF-16BE, read into code page'
    # An exported list: "CODE,name" lines, a duplicate and a code in the wrong letter case,
    # read from standard input.
    printf 'SH600001,Harbour One\r\nSH600002,Steel Two\r\nSH600001,Harbour One\r\nsh600005\r\n' >"$host/export.csv"
    stdin=$host/export.csv
    run "$host" --csv --stocks -
    stdin=/dev/null
    expect_output "exported list" 'rank,block,tally
1,993002,2
2,993001,1
3,993003,0
3,993005,0'
    expect_err "summary" 'standard input: 4 lines, 3 codes; 1 duplicate filed once (line 3); 3 lines hold a separator: first field taken (lines 1, 2, 3)'
    expect_err "case hint" '1 stock is listed in no block: "sh600005"; 1 of them would match if its letter case differed'
    ;;
  warnings)
    # 993004 is listed but has no file: a real zero and a missing file are told apart, and
    # --strict makes every warning fail a script.
    lay_out "$host" "$plugin"
    printf '%s\n' 993001 993002 993003 993004 993005 >"$host/blocks.txt"
    run "$host" --csv --blocks blocks.txt
    [ "$rc" -eq 0 ] || fail "without --strict: exit status $rc"
    expect_err "missing" '1 block has no file in '
    expect_err "missing name" '"993004"; such a block tallies 0'
    expect_err "empty" '1 block file lists no members: "993005"'
    expect_err "malformed" '1 block file looks malformed: "993003" (run with --check for details)'
    expect_err "no block" '1 stock is listed in no block: "SZ000001"'
    # A block file saved as text lines, one that ends in 0x1A, and one that spells a collected
    # stock in small letters.
    blocks="$host/data/b\$/Block"
    printf 'SH600001\r\nSH600002\r\n' >"$blocks/993006.blk"
    write_block "$blocks" 993007 sh600001 SH600005
    { cat "$blocks/993001.blk"; printf '\032'; } >"$blocks/993008.blk"
    printf '%s\n' 993006 993007 993008 >>"$host/blocks.txt"
    run "$host" --csv --blocks blocks.txt
    expect_err "text" '1 block file is text (line ends, no zero bytes), not a block file: "993006"'
    expect_err "case" '1 member differs from a collected stock only in letter case, so the blocks that list it do not count the stock: "SH600001" as "sh600001" in "993007"'
    [[ "$err" == *'malformed: "993003" (run'* ]] || fail "an end mark or text counted as malformed: $err"
    run "$host" --check --csv --blocks blocks.txt
    kinds=$(printf '%s' "$out" | python3 -c 'import csv, sys
for row in csv.reader(sys.stdin): print(row[0] + " " + row[1])')
    for kind in "993006 text" "993007 case" "993008 eof-mark"; do
      [[ "$kinds" == *"$kind"* ]] || fail "check lacks $kind: $kinds"
    done
    run "$host" --csv --blocks blocks.txt --strict --quiet
    [ "$rc" -eq 1 ] || fail "--strict: exit status $rc, expected 1"
    [ -z "$err" ] || fail "--quiet printed: $err"
    [[ "$out" == "rank,block,tally"* ]] || fail "--strict gave no report: $out"
    ;;
  slots)
    # Two selections side by side, then what differs between them.
    lay_out "$host" "$plugin"
    printf '%s\n' SH600001 SH600002 >"$host/a.txt"
    printf '%s\n' SH600005 SH600006 >"$host/b.txt"
    run "$host" --stocks a.txt --stocks b.txt:3
    expect_output "two columns" "4 block codes, 4 stock codes, 2 slots, 1 collect pass, 1 bar per call
Slot 1: a.txt (2 codes)
Slot 3: b.txt (2 codes)
Market: 6 stocks in the blocks; selected: slot 1 2 (33.3%), slot 3 2 (33.3%)

Rank  Block   Slot 1  Slot 3  Size  Share 1  Lift 1  P 1  Q 1  Share 3  Lift 3    P 3  Q 3
   1  993002       2       1     4    50.0%    1.50  0.4  0.9    25.0%    0.75   0.93    1
   2  993001       1       0     2    50.0%    1.50  0.6  0.9     0.0%    0.00      1    1
   3  993003       0       2     2     0.0%    0.00    1    1   100.0%    3.00  0.067  0.2
   3  993005       0       0     0        -       -    1    -        -       -      1    -"
    run "$host" --stocks a.txt --stocks b.txt:3 --diff 1,3 --csv
    expect_output "diff" 'block,slot_1,slot_3,change
993003,0,2,+2
993001,1,0,-1
993002,2,1,-1'
    ;;
  date_slots)
    # Slots numbered by date: the host hands 20261225 over as the float 20261224, so two
    # lists given 20261225 and 20261224 fill one slot, as one list of both would; a number
    # past every slot collects nothing, and that is said, not taken for unread files.
    lay_out "$host" "$plugin"
    printf '%s\n' SH600001 SH600002 >"$host/a.txt"
    printf '%s\n' SH600005 SH600006 >"$host/b.txt"
    printf '%s\n' SH600001 SH600002 SH600005 SH600006 >"$host/both.txt"
    run "$host" --csv --stocks both.txt:20261224
    together=$out
    run "$host" --csv --stocks a.txt:20261225 --stocks b.txt:20261224
    expect_output "one slot" "$together"
    expect_err "rounded" 'slot 20261225 (a.txt) reaches the plug-in as 20261224, the same slot as 20261224 (b.txt), so their lists are collected together'
    run "$host" --csv --stocks a.txt:261225 --stocks b.txt:261224
    [[ "$out" == "rank,block,slot_261225,slot_261224"* ]] || fail "YYMMDD slots: $out"
    [[ "$err" == *"reaches the plug-in"* ]] && fail "an exact slot is said to be rounded: $err"
    run "$host" --csv --stocks a.txt:2147483647
    expect_output "past every slot" 'rank,block,tally
1,993001,0
1,993002,0
1,993003,0
1,993005,0'
    expect_err "past every slot" 'reaches the plug-in as 2147483648, more than any slot number'
    ;;
  stock)
    # "600001" is no member anywhere, but the tail of SH600001, so the plug-in finds it.
    lay_out "$host" "$plugin"
    run "$host" --stock 600001 --stock SH600005 --stock SZ000001
    expect_output "stock view" '600001: listed in 2 blocks:
  993001  SH600001 (tail match)
  993002  SH600001 (tail match)
  A tail match is a member whose code ends with 600001: the plug-in looks for the code followed by "," anywhere in a block'"'"'s member text.
SH600005: listed in 1 block:
  993003  SH600005
SZ000001: listed in 0 blocks'
    ;;
  check)
    # One block file for each surprise; 993010 holds 993016 inside a member code, so the
    # gathering ends there and 993016 and 993017 are never read.
    lay_out "$host" "$plugin"
    blocks="$host/data/b\$/Block"
    rm "$blocks"/*.blk
    write_block "$blocks" 993010 SH600001 S993016X
    printf '\0\0\0\0' >"$blocks/993011.blk"
    { printf '\004\0\0\0S1\0\0S2\0\0\0\0'; } >"$blocks/993012.blk"
    { printf '\004\0\0\0S1\0\0\0\0S2'; } >"$blocks/993013.blk"
    write_block "$blocks" 993014 S1 S2 S1
    write_block "$blocks" 993015 'S1,S2'
    write_block "$blocks" 993016 'S1=X'
    write_block "$blocks" 993017 $'\xb0\xa1'01
    write_block "$blocks" Harbours S1
    run "$host" --check --csv --strict
    [ "$rc" -eq 1 ] || fail "--check --strict: exit status $rc, expected 1"
    kinds=$(printf '%s' "$out" | python3 -c 'import csv, sys
for row in csv.reader(sys.stdin): print(row[0] + " " + row[1])')
    [ "$kinds" = 'block finding
Harbours.blk not-993
993011 header-only
993012 cut
993013 unterminated
993014 duplicate
993015 comma
993016 equals
993017 high-bytes
993016 ends-gathering' ] || fail "check findings:"$'\n'"$kinds"
    run "$host" --check
    [[ "$out" == *'"993016": the block code is contained in the member text of "993010", so it ends the gathering: 2 blocks are never read and tally 0'* ]] ||
      fail "check text: $out"
    ;;
  crash)
    # A plug-in that crashes, and one that never returns, on the stock SH600005.
    lay_out "$work/crashing" "$fakes/crashing/Varnel1.dll"
    run "$work/crashing"
    [ "$rc" -eq 7 ] || fail "crashing: exit status $rc, expected 7"
    expect_err "crashing" 'the plug-in crashed: exception 0xC0000005 (access violation) at 0x'
    expect_err "crashing where" 'in Varnel1.dll (collecting, security "SH600005")'
    [ -z "$out" ] || fail "crashing: printed on stdout: $out"
    lay_out "$work/hanging" "$fakes/hanging/Varnel1.dll"
    run "$work/hanging" --timeout 1
    [ "$rc" -eq 7 ] || fail "hanging: exit status $rc, expected 7"
    expect_err "hanging" 'the plug-in did not return within 1 s (collecting, security "SH600005")'
    [ -z "$out" ] || fail "hanging: printed on stdout: $out"
    # From several threads: the other threads' calls end, the one that hangs is still seen.
    run "$work/hanging" --timeout 1 --threads 4
    [ "$rc" -eq 7 ] || fail "hanging, 4 threads: exit status $rc, expected 7"
    expect_err "hanging, 4 threads" 'the plug-in did not return within 1 s (collecting, security "SH600005")'
    ;;
  errors)
    lay_out "$work/no-plugin"
    lay_out "$work/undecorated" "$fakes/undecorated/Varnel1.dll"
    lay_out "$work/wrong-write" "$fakes/wrong_write/Varnel1.dll"
    printf 'This is a text file.\r\n' >"$work/text.dll"
    lay_out "$work/not-a-dll" "$work/text.dll"
    lay_out "$host" "$plugin"
    # folder | arguments | exit status | stderr holds
    while IFS='|' read -r dir args status message; do
      # shellcheck disable=SC2086
      run "$work/$dir" $args
      [ "$rc" -eq "$status" ] || fail "$dir $args: exit status $rc, expected $status"
      [[ "$err" == *"$message"* ]] || fail "$dir $args: stderr lacks '$message': $err"
      [ -z "$out" ] || fail "$dir $args: printed a report: $out"
    done <<'EOF'
no-plugin||4|\no-plugin\Varnel1.dll (it must lie beside varnel-sim.exe)
undecorated||4|Varnel1.dll has no export _Varnel@4
wrong-write|--bars 3|5|the plug-in changed result element 0 of 3 (only element 2 may change) (gathering, security "993001")
host|--stocks missing.txt|3|cannot read the stock list missing.txt
not-a-dll||4|it is not a Windows program file; the host loads only a 32-bit (PE32, x86) DLL
host|--bars 0|2|--bars: "0" is not a whole number from 1 to 1000000
host|--stocks --csv|2|--stocks: "--csv" is an option, not a value
host|--stocks data|3|cannot read the stock list data: it is a folder
EOF
    ;;
  spreadsheet)
    # A list as a spreadsheet saves it: a header, quoted fields, a comma inside quotes.
    lay_out "$host" "$plugin"
    printf '"Code","Name"\r\n"SH600001","Harbour, One"\r\n"SH600002","Steel ""Two"""\r\n' >"$host/sheet.csv"
    printf 'SH600005;Bank\r\nSH600006;Mill\r\n' >"$host/semicolons.csv"
    run "$host" --csv --stocks sheet.csv:1 --stocks semicolons.csv:1
    expect_output "quoted list" 'rank,block,tally
1,993002,3
2,993003,2
3,993001,1
4,993005,0'
    expect_err "header" 'the first line, "Code", taken as a column header'
    expect_err "header counted" 'note: sheet.csv: 3 lines, 2 codes;'
    # Saved as it stands, a table passes a strict run: taking its first column is a note.
    # (Only the blocks whose files are sound: the others are warned of.)
    printf '%s\r\n' 993001 993002 >"$host/sound-blocks.txt"
    run "$host" --csv --strict --blocks sound-blocks.txt --stocks sheet.csv
    [ "$rc" -eq 0 ] || fail "a spreadsheet's list under --strict: exit status $rc; stderr: $err"
    run "$host" --json --stocks sheet.csv
    printf '%s' "$out" | python3 -c 'import json, sys
tallies = [t["tally"]["1"] for t in json.load(sys.stdin)["tallies"]]
assert all(type(t) is int for t in tallies) and sum(tallies) == 3, tallies' || fail "json tallies: $out"
    # --output never destroys an input, and never writes a half report.
    cp "$host/stocks.txt" "$work/stocks.before"
    while IFS='|' read -r args message; do
      # shellcheck disable=SC2086
      run "$host" $args
      [ "$rc" -eq 2 ] || fail "$args: exit status $rc, expected 2"
      expect_err "$args" "$message"
    done <<'EOF'
--output stocks.txt|--output stocks.txt is
--output Varnel1.dll|which this run reads
--stocks sheet.csv --output .\sheet.csv|which this run reads
--output data|--output data is a folder; name a file
--stocks stocks.txt:abc|--stocks stocks.txt:SLOT: "abc" is not a whole number
EOF
    cmp -s "$host/stocks.txt" "$work/stocks.before" || fail "--output changed stocks.txt"
    printf 'old report\n' >"$host/report.csv"
    run "$host" --csv --output report.csv
    [ "$rc" -eq 0 ] || fail "--output report.csv: exit status $rc: $err"
    [ "$(tr -d '\r' <"$host/report.csv")" = "$csv_tallies" ] || fail "report.csv: $(cat "$host/report.csv")"
    ls "$host" | grep -q partial && fail "a partial report was left: $(ls "$host")"
    ;;
  reach)
    # A host folder whose block file paths pass Windows' classic 259 characters while the
    # simulator's own path stays below it. The plug-in is judged by its answers: the
    # shipped one either reads the files (right tallies) or the run fails naming the
    # limit; a plug-in that reads everything keeps its table.
    deep=$work/deep
    winlen() { printf 'Z:%s' "$1" | wc -c; }
    while [ "$(winlen "$deep")" -lt 190 ]; do deep=$deep/folder-of-a-long-name-$RANDOM; done
    deep=$deep/$(printf 'x%.0s' $(seq 1 $((240 - $(winlen "$deep") - 1))))
    [ "$(winlen "$deep")" -eq 240 ] || fail "the deep folder is $(winlen "$deep") characters long"
    lay_out "$deep" "$plugin"
    read_or_refused deep "$deep" \
      'the plug-in cannot have read 3 block files ("993001", "993002", "993003"): they list "SH600001", collected into slot 1, yet' \
      "the path of a block file is 265 characters long, past Windows' classic limit of 259"
    # A folder name that code page 1252, Wine's here, cannot spell.
    far=$work/'市场 数据'
    lay_out "$far" "$plugin"
    read_or_refused unspellable "$far" "holds characters that code page 1252, the system's ANSI code page, cannot spell"
    for dir in "$deep" "$far"; do
      cp "$fakes/reads_all/Varnel1.dll" "$dir/Varnel1.dll"
      run "$dir" --csv
      expect_output "$dir, reads all" 'rank,block,tally
1,993001,1
1,993002,1
1,993003,1
1,993005,1'
    done
    ;;
  misleading)
    # Inputs that pass without a word unless named: each is one warning, a finding of
    # --check, and exit 1 under --strict.
    lay_out "$host" "$plugin"
    blocks="$host/data/b\$/Block"
    write_block "$blocks" 993006 000777 SZ000302
    write_block "$blocks" 993006.BLK 000777                 # one name to Windows
    mv "$blocks/993006.BLK.blk" "$blocks/993006.BLK"
    mkdir "$blocks/993999.blk"                             # a folder with a block file's name
    head -c 2000 /dev/urandom | tr -d '\0\r\n' | head -c 600 >"$blocks/993007.blk"
    printf '777\r\n993203\r\nSH600001\r\n' >"$host/shortened.txt"
    printf 'Code,Name\r\n' >"$host/header-only.csv"
    run "$host" --csv --stocks shortened.txt --stocks header-only.csv
    [ "$rc" -eq 0 ] || fail "misleading inputs: exit status $rc: $err"
    while IFS= read -r text; do expect_err "session" "$text"; done <<'EOF'
shortened.txt: 1 stock is found only at the end of longer member codes: "777" (as in "000777"); the plug-in counts it wherever such a member is listed, and a spreadsheet may have dropped leading zeros
shortened.txt: 1 code is a block code: "993203"; in collect mode the plug-in never files a block code, so it counts nowhere
header-only.csv holds only a column header ("Code"): nothing is collected from it
names that differ only in letter case: "993006.blk" and "993006.BLK"
has a block file's name: "993999.blk"
EOF
    [[ "$err" == *'listed in no block: "993203"'* ]] && fail "a block code is also said to be listed in no block: $err"
    [ "$(grep -c '^[0-9]*,993006,' <<<"$out")" -eq 1 ] || fail "993006 is not listed once: $out"
    run "$host" --csv --strict --stocks shortened.txt
    [ "$rc" -eq 1 ] || fail "--strict: exit status $rc, expected 1"
    # A header the code page cannot spell is a note, as one it can spell is; the counts of
    # one message agree.
    printf '\xEF\xBB\xBF\xE4\xBB\xA3\xE7\xA0\x81,Name\r\nSH600001,a\r\n' >"$host/cjk.csv"
    printf '%s\r\n' 993001 993002 >"$host/sound.txt"
    run "$host" --csv --strict --blocks sound.txt --stocks cjk.csv
    [ "$rc" -eq 0 ] || fail "an unspellable header under --strict: exit status $rc: $err"
    expect_err "unspellable header" "2 lines, 1 code; 2 lines hold a separator: first field taken (lines 1, 2); the first line, which code page"
    run "$host" --check --stocks shortened.txt
    while IFS= read -r text; do
      [[ "$out" == *"$text"* ]] || fail "--check lacks '$text': $out"
    done <<'EOF'
"993006.BLK": the name differs from "993006.blk" only in letter case
"993999.blk": a folder with a block file's name
bytes with no four zero bytes after the header, so the plug-in finds no member in it; it begins
"993203": a block code in the stock list shortened.txt: in collect mode the plug-in never files a block code
"777": a stock of shortened.txt found only at the end of longer member codes (as in "000777")
EOF
    [ "$(grep -c '^"993007"' <<<"$out")" -eq 1 ] || fail "993007 is not one finding: $out"
    [ "$(grep '^"993007"' <<<"$out" | wc -c)" -lt 250 ] || fail "993007's finding is not one short line: $out"
    ;;
  targets)
    # Every target is tried before the session starts; nothing that cannot take a report
    # is found only at its end, and a read-only report is never replaced.
    lay_out "$host" "$plugin"
    printf 'old report\r\n' >"$host/kept.csv"
    chmod a-w "$host/kept.csv"
    run "$host" --csv --output kept.csv
    [ "$rc" -eq 3 ] || fail "read-only --output: exit status $rc, expected 3"
    expect_err "read-only" "cannot write to --output kept.csv: the file is read-only; clear its read-only attribute"
    [ "$(cat "$host/kept.csv")" = $'old report\r' ] || fail "the read-only report was changed"
    run "$host" --csv --html 'missing\page.html'
    [ "$rc" -eq 3 ] || fail "--html in a missing folder: exit status $rc, expected 3"
    expect_err "missing folder" 'cannot write to --html missing\page.html: the folder missing does not exist'
    # A folder's read-only attribute does not stop writing on Windows: it is no refusal.
    mkdir "$host/shared"
    chmod a-w "$host/shared"
    run "$host" --csv --output 'shared\tallies.csv'
    [ "$rc" -eq 0 ] || fail "a read-only folder: exit status $rc: $err"
    [ "$(tr -d '\r' <"$host/shared/tallies.csv")" = "$csv_tallies" ] || fail "shared\\tallies.csv: $(ls "$host/shared")"
    chmod u+w "$host/shared" "$host/kept.csv"
    (cd "$host" && "$wine_run" ./varnel-sim.exe --csv </dev/null >/dev/full 2>stderr.txt)
    rc=$? err=$(tr -d '\r' <"$host/stderr.txt")
    [ "$rc" -eq 3 ] || fail "a full disk: exit status $rc, expected 3"
    expect_err "full disk" "cannot write the report to standard output: not enough space on the disk"
    # A report never lands on a block file, in any spelling (a short name too), nor on a
    # name Windows reads as a file's stream: each is refused before the session (no
    # warning of it), with exit status 2, and nothing is written. The names Windows keeps
    # for devices are refused by the same check (sim_logic_tests has them): they are not
    # tried here, as under Wine run by root a report moved onto "nul.html" would replace
    # /dev/null, and one onto "aux.csv" a serial port's device file.
    blocks="$host/data/b\$/Block"
    write_block "$blocks" 993028622 SH600001
    short=$(basename "$(WINEPREFIX=$VARNEL_WINEPREFIX winepath -s "$blocks/993028622.blk")")
    [[ "$short" == *~* ]] || fail "993028622.blk has no short name: $short"
    cp -r "$blocks" "$work/blocks.before"
    while IFS='|' read -r option target message; do
      run "$host" --csv "$option" "$target"
      [ "$rc" -eq 2 ] || fail "$option $target: exit status $rc, expected 2: $err"
      expect_err "$option $target" "$message"
      [[ "$err" == *"listed in no block"* ]] && fail "$option $target: refused only after the session: $err"
      [ -z "$out" ] || fail "$option $target: printed a report"
    done <<EOF
--output|data\\b\$\\Block\\993201.blk|is a block file in Z:
--html|DATA\\B\$\\BLOCK\\993001.BLK|is a block file in Z:
--output|data\\b\$\\Block\\..\\Block\\993002.blk|which the plug-in reads; name a file outside the Block folder
--output|data\\b\$\\Block\\$short|is a block file in Z:
--output|tallies 10:30.csv|would write a hidden stream "30.csv" of a file "tallies 10" instead; choose another name, such as "tallies 10-30.csv"
EOF
    diff -r "$blocks" "$work/blocks.before" >/dev/null || fail "a block file was changed: $(ls "$blocks")"
    [ -e "$host/tallies 10" ] && fail 'a file "tallies 10" was made'
    for pair in 'SAME.x|same.x' 'r.html|.\r.html'; do
      run "$host" --output "${pair%|*}" --html "${pair#*|}"
      [ "$rc" -eq 2 ] || fail "--output ${pair%|*} --html ${pair#*|}: exit status $rc, expected 2"
      expect_err "$pair" "name one file; name two files"
    done
    rm "$blocks/993028622.blk"
    # A report held open by a program (as a spreadsheet holds the file it shows) is named
    # before the session; taken while the session runs, it is named at the end. Either way
    # the file stays as it was and no partial report is left.
    printf 'old report\r\n' >"$host/held.csv"
    hold() {  # hold FILE MS: holds FILE open in the background, from when it says so
      (cd "$host" && "$wine_run" "$fakes/hold_file.exe" "$1" "$2" >"$work/held.txt") &
      for _ in $(seq 100); do grep -q held "$work/held.txt" 2>/dev/null && return; sleep 0.1; done
      fail "hold_file.exe did not hold $1"
    }
    hold held.csv 4000
    run "$host" --csv --output held.csv
    [ "$rc" -eq 3 ] || fail "a held report: exit status $rc, expected 3"
    expect_err "held" "cannot write to --output held.csv: the file is open in another program that keeps it from being replaced (a spreadsheet that shows it?): close it there, or name another file"
    [[ "$err" == *"listed in no block"* ]] && fail "a held report was found only after the session: $err"
    wait
    rm -f "$work/held.txt"
    (sleep 2 && hold held.csv 8000 && wait) &
    run "$host" --csv --output held.csv --pause-ms 4000
    [ "$rc" -eq 3 ] || fail "a report held during the session: exit status $rc, expected 3: $err"
    expect_err "held later" "cannot write the report to held.csv: the file is open in another program"
    wait
    [ "$(cat "$host/held.csv")" = $'old report\r' ] || fail "the held report was changed"
    # Two runs writing one report at once both succeed, and the report is whole.
    for i in 1 2 3 4 5 6; do
      for j in a b; do
        (cd "$host" && "$wine_run" ./varnel-sim.exe --csv --output same.csv </dev/null >/dev/null 2>"$work/same-$i$j.txt"
         echo "rc $?" >>"$work/same-$i$j.txt") &
      done
      wait
    done
    for f in "$work"/same-*.txt; do
      grep -q '^rc 0$' "$f" || fail "one of two runs writing one report failed: $(tr -d '\r' <"$f")"
    done
    [ "$(tr -d '\r' <"$host/same.csv")" = "$csv_tallies" ] || fail "same.csv: $(cat "$host/same.csv")"
    ls "$host" | grep -q partial && fail "a partial report was left: $(ls "$host")"
    ;;
  csv_safe)
    # A code a spreadsheet would run as a formula stays text in every CSV; JSON keeps it.
    lay_out "$host" "$plugin"
    write_block "$host/data/b\$/Block" 993006 '+SUM(1)' '=HYPERLINK("x")' SH600001
    run "$host" --stock '+SUM(1)' --csv
    expect_output "--stock" 'stock,block,member,match
"'"'"'+SUM(1)",993006,"'"'"'+SUM(1)",exact'
    run "$host" --stock '=HYPERLINK("x")' --json
    [[ "$out" == *'"stock": "=HYPERLINK(\"x\")"'* ]] || fail "JSON changed the code: $out"
    run "$host" --check --csv
    [[ "$out" != *$'\n'=* && "$out" != *,=* && "$out" != *,+* ]] || fail "--check's CSV has a formula cell: $out"
    ;;
  names)
    # A report under a name that the ANSI code page cannot spell is written under that name,
    # in each code page (C 1252, ja_JP 932, zh_CN 936, ko_KR 949, ru_RU 1251), whole.
    lay_out "$host" "$plugin"
    for lc in ja_JP zh_CN ko_KR ru_RU; do
      locale -a | grep -qix "$lc.utf-\?8" || fail "no locale $lc.UTF-8 for Wine's code page (scripts/setup.sh makes it)"
    done
    while IFS='|' read -r lc option name; do
      LC_ALL=$lc run "$host" --csv "$option" "$name"
      [ "$rc" -eq 0 ] || fail "$lc $option $name: exit status $rc: $err"
      [ -f "$host/$name" ] || fail "$lc $option $name: not written: $(ls "$host")"
      if [ "$option" = --output ]; then
        [ "$(tr -d '\r' <"$host/$name")" = "$csv_tallies" ] || fail "$lc $name: $(cat "$host/$name")"
      else
        grep -q '<!DOCTYPE html>' "$host/$name" || fail "$lc $name is no HTML report"
      fi
      rm -f "$host/$name"
    done <<'EOF'
C.UTF-8|--html|レポート.html
C.UTF-8|--output|Отчёт.csv
ja_JP.UTF-8|--output|r ä.csv
ja_JP.UTF-8|--html|รายงาน.html
zh_CN.UTF-8|--html|รายงาน.html
ko_KR.UTF-8|--output|รายงาน.csv
ru_RU.UTF-8|--html|レポート.html
EOF
    ls "$host" | grep -q partial && fail "a partial report was left: $(ls "$host")"
    # A list's name is shown as it is in JSON and HTML; on a pipe in the code page, where a
    # character it cannot spell is "?", said once; a code page that spells it shows it.
    printf 'SZ000001\r\n' >"$host/銘柄.txt"
    run "$host" --json --stocks 銘柄.txt --html 銘柄.html
    printf '%s' "$out" | python3 -c 'import json, sys
doc = json.load(sys.stdin)
assert doc["slots"][0]["lists"][0]["list"] == "銘柄.txt", doc["slots"]
assert any("no stock of 銘柄.txt is listed" in w for w in doc["warnings"]), doc["warnings"]' || fail "JSON names: $out"
    grep -q 'Lists</dt><dd>Slot 1: 銘柄.txt (1 code)' "$host/銘柄.html" || fail "the HTML report does not name 銘柄.txt"
    expect_err "in code page 1252" 'no stock of ??.txt is listed in any block'
    expect_err "said once" 'note: each "?" in a name above is a character that code page 1252'
    LC_ALL=ja_JP.UTF-8 run "$host" --csv --stocks 銘柄.txt
    [[ "$(iconv -f CP932 -t UTF-8 <<<"$err")" == *'no stock of 銘柄.txt is listed'* ]] || fail "code page 932: $err"
    # A market folder of such a name heads the HTML report as it is.
    far=$work/'市场 2026'
    lay_out "$far" "$plugin"
    run "$far" --csv --html report.html
    grep -q "Market folder</dt><dd>Z:.*\\\\市场 2026</dd>" "$far/report.html" || fail "market folder: $(grep -o 'Market folder</dt><dd>[^<]*' "$far/report.html")"
    ;;
  not_lists)
    # A file that is no text list is named for what it is, before the session, exit 3.
    lay_out "$host" "$plugin"
    printf 'SH600001' >"$work/[Content_Types].xml"
    (cd "$work" && zip -q "$host/picks.xlsx" '[Content_Types].xml')
    printf '\320\317\021\340\241\261\032\341\0\0\0\0' >"$host/picks.xls"
    printf '%%PDF-1.7\n%%\342\343\317\323\n' >"$host/picks.pdf"
    printf '\211PNG\r\n\032\n\0\0\0\rIHDR' >"$host/picks.png"
    while IFS='|' read -r list message; do
      run "$host" "$list"
      [ "$rc" -eq 3 ] || fail "$list: exit status $rc, expected 3: $err"
      expect_err "$list" "cannot read the stock list $list: $message"
      [[ "$err" == *"listed in no block"* ]] && fail "$list: found only after the session: $err"
      [ -z "$out" ] || fail "$list: printed a report: $out"
    done <<'EOF'
picks.xlsx|it is a spreadsheet workbook (or another office document), not a text list: save it from the spreadsheet as CSV or as text, one code a line, and give that file
picks.xls|it is a spreadsheet workbook
picks.pdf|it is a PDF document, not a text list: give a text file with one code a line
picks.png|it is an image (PNG), not a text list
EOF
    # Double-clicked in a host's folder without stocks.txt: how to give it a list.
    rm "$host/stocks.txt"
    run "$host"
    [ "$rc" -eq 3 ] || fail "no stocks.txt: exit status $rc, expected 3"
    expect_err "no stocks.txt" "no stock list to collect: there is no stocks.txt beside varnel-sim.exe in Z:"
    expect_err "no stocks.txt" "Drop a list file (one stock code a line) onto varnel-sim.exe, give one with --stocks FILE, or make stocks.txt beside varnel-sim.exe with one stock code a line"
    ;;
  *)
    fail "unknown case"
    ;;
esac

[ "$failures" -eq 0 ] && echo "PASS ($case_name)"
[ "$failures" -eq 0 ]
