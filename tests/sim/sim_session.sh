#!/usr/bin/env bash
# One case of the simulator's session tests: varnel-sim.exe and a Varnel1.dll in a host
# folder with block files on disk, run under Wine, its output checked exactly.
#
# usage: sim_session.sh CASE WINE_RUN SIM_EXE PLUGIN_DLL FAKES_DIR WORK_DIR
#   FAKES_DIR holds wrong_write/Varnel1.dll and undecorated/Varnel1.dll (broken plug-ins).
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

# write_block DIR CODE MEMBER...: four header bytes, then each member and four zero bytes.
write_block() {
  local dir=$1 code=$2
  shift 2
  { printf '\004\0\0\0'; local m; for m in "$@"; do printf '%s\0\0\0\0' "$m"; done; } >"$dir/$code.blk"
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

# run DIR ARG...: runs the simulator from DIR; sets rc, out and err (CRs dropped).
run() {
  local dir=$1
  shift
  (cd "$dir" && "$wine_run" ./varnel-sim.exe "$@" </dev/null >stdout.txt 2>stderr.txt)
  rc=$?
  out=$(tr -d '\r' <"$dir/stdout.txt")
  err=$(tr -d '\r' <"$dir/stderr.txt")
}

# expect_output WHAT EXPECTED: the last run succeeded and printed exactly EXPECTED.
expect_output() {
  [ "$rc" -eq 0 ] || fail "$1: exit status $rc; stderr: $err"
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
    expect_output "table" "5 block codes, 5 stock codes, slot 1, 1 collect pass, 3 bars per call

Rank  Block   Tally
   1  993002      3
   2  993003      2
   3  993001      1
   4  993004      0
   5  993005      0"
    ;;
  csv)
    lay_out "$host" "$plugin"
    run "$host" --csv --slot 2
    expect_output "csv" "$csv_tallies"
    ;;
  rotation)
    # Each pass files every stock again: the slot keeps one entry per stock.
    lay_out "$host" "$plugin"
    run "$host" --csv --passes 4 --bars 2
    expect_output "four passes" "$csv_tallies"
    ;;
  lifetime)
    # Filed, then queried 1.5 s later: a 1 s slot has expired, a 5 s slot has not.
    lay_out "$host" "$plugin"
    run "$host" --csv --lifetime 1 --pause-ms 1500
    expect_output "lifetime 1" 'rank,block,tally
1,993001,0
2,993002,0
3,993003,0
4,993005,0'
    run "$host" --csv --lifetime 5 --pause-ms 1500
    expect_output "lifetime 5" "$csv_tallies"
    ;;
  errors)
    lay_out "$work/no-plugin"
    lay_out "$work/undecorated" "$fakes/undecorated/Varnel1.dll"
    lay_out "$work/wrong-write" "$fakes/wrong_write/Varnel1.dll"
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
wrong-write|--bars 3|5|the plug-in changed result element 0 of 3 (only element 2 may change) (gathering, security 993001)
host|--stocks missing.txt|3|cannot read the stock list missing.txt
host|--bars 0|2|--bars needs a whole number from 1 to 1000000
EOF
    ;;
  *)
    fail "unknown case"
    ;;
esac

[ "$failures" -eq 0 ] && echo "PASS ($case_name)"
[ "$failures" -eq 0 ]
