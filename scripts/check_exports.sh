#!/usr/bin/env bash
# check_exports.sh <dll> — checks the shipped module's PE tables, as a host sees them:
#   - a PE32 image for i386;
#   - the export table names the module Varnel1.dll and holds exactly one export,
#     _Varnel@4 with ordinal 1 (no undecorated or second name);
#   - every imported DLL is one that every Windows installation has (KERNEL32.dll,
#     msvcrt.dll). A MinGW runtime DLL here (libstdc++, libgcc, libwinpthread) means the
#     static link broke, and the module would not load on a host machine.
# Prints what it found; exits 1 on the first list of problems, 2 on bad usage.
set -uo pipefail

OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
ALLOWED_IMPORTS="kernel32.dll msvcrt.dll"

if [ $# -ne 1 ]; then
  echo "usage: $0 <dll>" >&2
  exit 2
fi
dll=$1
if [ ! -f "$dll" ]; then
  echo "FAIL: $dll: no such file" >&2
  exit 1
fi
if ! dump=$("$OBJDUMP" -p "$dll" 2>&1); then
  echo "FAIL: $OBJDUMP -p $dll failed:" >&2
  echo "$dump" >&2
  exit 1
fi

problems=()
named=""

# Image kind.
grep -Eq 'file format pei-i386$' <<<"$dump" || problems+=("not a pei-i386 image")
grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$dump" || problems+=("optional header is not PE32 (magic 010b)")

# The export section, from its heading to the next section's heading. Lines of interest:
#   Name            0003e032 Varnel1.dll
#   Ordinal Base    1
#   [Ordinal/Name Pointer] Table
#       [   0] _Varnel@4                 (binutils <= 2.40: index from the ordinal base)
#       [   0] +base[   1] _Varnel@4     (newer binutils: the ordinal itself in +base[])
exports=$(awk '/^The Export Tables/ {on = 1} on && /^PE File Base Relocations|^The Import Tables|^The Function Table|^Exception Handling/ {on = 0} on' <<<"$dump")
if [ -z "$exports" ]; then
  problems+=("no export table")
else
  module=$(awk '$1 == "Name" && NF == 3 {print $3; exit}' <<<"$exports")
  [ "$module" = "Varnel1.dll" ] || problems+=("export table names the module '${module}', not 'Varnel1.dll'")

  base=$(awk '/^Ordinal Base/ {print $3; exit}' <<<"$exports")
  [[ "$base" =~ ^[0-9]+$ ]] || { problems+=("no ordinal base in the export table"); base=0; }

  eat_count=$(awk '/^[[:space:]]*Export Address Table[[:space:]]+[0-9a-fA-F]+$/ {print $NF; exit}' <<<"$exports")
  [ "$((16#${eat_count:-0}))" -eq 1 ] || problems+=("export address table has $((16#${eat_count:-0})) entries, not 1")

  # name<TAB>ordinal for every named export.
  named=$(awk -v base="$base" '
    /^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && /^[[:space:]]*$/ {on = 0}
    on && match($0, /\[ *[0-9]+\]/) {
      index_ = substr($0, RSTART + 1, RLENGTH - 2) + 0
      rest = substr($0, RSTART + RLENGTH)
      if (match(rest, /^ \+base\[ *[0-9]+\]/)) {
        ordinal = substr(rest, RSTART + 7, RLENGTH - 8) + 0
        rest = substr(rest, RSTART + RLENGTH)
      } else {
        ordinal = index_ + base
      }
      sub(/^[[:space:]]+/, "", rest)
      print rest "\t" ordinal
    }' <<<"$exports")
  if [ "$named" != $'_Varnel@4\t1' ]; then
    problems+=("named exports are not exactly '_Varnel@4' with ordinal 1; found: $(tr '\n\t' '; ' <<<"${named:-none}")")
  fi
fi

# Imports.
imports=$(awk -F': ' '/^[[:space:]]*DLL Name:/ {print $2}' <<<"$dump")
for imp in $imports; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$imp")
  case " $ALLOWED_IMPORTS " in
    *" $lower "*) ;;
    *) problems+=("imports $imp, which is not a system DLL") ;;
  esac
done

echo "$dll:"
echo "  exports: $(awk -F'\t' 'NF == 2 {printf "%s%s (ordinal %s)", sep, $1, $2; sep = ", "}' <<<"$named")"
echo "  imports: $(tr '\n' ' ' <<<"${imports:-none}")"
if [ ${#problems[@]} -gt 0 ]; then
  for p in "${problems[@]}"; do echo "FAIL: $p" >&2; done
  exit 1
fi
echo "OK"
