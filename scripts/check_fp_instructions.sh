#!/usr/bin/env bash
# check_fp_instructions.sh <archive or object>... — no floating-point instruction that can
# raise an exception in the plug-in's own code. A host may run with exceptions unmasked
# and hand over NaNs, infinities and denormals; the module converts its parameters from
# their bits and counts in integers, so its layers (text, host, engine, module) hold no
# x87 instruction and no SSE arithmetic, comparison or conversion. Data moves and bitwise
# operations on SSE registers (movss, movd, pxor, pcmpeqb, ...) cannot signal and are
# allowed. The call record view's float accessors that the engine never calls
# (table_value, entry_value: a float returned on 32-bit x86 passes through the x87 unit)
# are the one exception, named below.
# Prints each function that holds such an instruction; exits 1 when one is not allowed.
set -uo pipefail

OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
# Functions allowed to hold them: never on a call's way.
ALLOWED='varnel::CallRecordView::table_value|varnel::CallRecordView::entry_value'

if [ $# -lt 1 ]; then
  echo "usage: $0 <archive or object>..." >&2
  exit 2
fi

status=0
for file in "$@"; do
  if ! dump=$("$OBJDUMP" -d -C --no-show-raw-insn "$file" 2>&1); then
    echo "FAIL: $OBJDUMP -d $file failed:" >&2
    echo "$dump" >&2
    exit 1
  fi
  found=$(awk '
    /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
    /^ *[0-9a-f]+:\t/ {
      split($0, part, "\t"); insn = part[2]; split(insn, word, " "); m = word[1]
      x87 = m ~ /^f/ && m !~ /^(fnstcw|fstcw|fldcw|fnstsw|fstsw|fnclex|fclex|fwait|fxsave|fxrstor)$/
      sse = m ~ /^v?(add|sub|mul|div|sqrt|min|max|rcp|rsqrt|cmp[a-z]*|comi|ucomi|round|hadd|hsub|addsub|dp|fmadd[0-9]*|fmsub[0-9]*)(ss|sd|ps|pd)$/ || m ~ /^v?cvt/
      if (x87 || sse) print fn "\t" m
    }' <<<"$dump" | sort | uniq -c)
  [ -z "$found" ] && { echo "ok: $file"; continue; }
  while IFS= read -r line; do
    fn=$(sed -E 's/^ *[0-9]+ //; s/\t.*//' <<<"$line")
    if grep -qE "^($ALLOWED)\(" <<<"$fn"; then
      echo "allowed: $file: $line"
    else
      echo "FAIL: $file: $line"
      status=1
    fi
  done <<<"$found"
done
exit $status
