#!/usr/bin/env bash
# Writes a small made-up market into a host folder, the way varnel-sim.exe expects it:
#   DIR/data/b$/Block/<block code>.blk   one member file per block
#   DIR/stocks.txt                       the "strongest stocks today", CRLF line ends
# Every code and theme here is invented for the demo. Needs only bash.
#
# usage: scripts/make_sample_data.sh DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
block_dir="$dir/data/b\$/Block"
mkdir -p "$block_dir"

# write_block CODE MEMBER...: the header's first byte is the member count, as hosts write it.
# shellcheck source=scripts/block_file.sh
source "$(dirname "$0")/block_file.sh"
write_block() {
  local code=$1
  shift
  write_block_file "$block_dir/$code.blk" $(($# % 256)) "$@"
}

write_block 993001 SH600101 SH600102 SH600103 SH600104 SZ000301                    # harbours and shipping
write_block 993002 SH600105 SH600106 SH600107 SZ000302 SZ000303 SZ000304           # solar power
write_block 993003 SH600108 SH600109 SH600110 SH600103                             # rail equipment
write_block 993004 SH600111 SH600112 SZ000305 SZ000306 SZ000302                    # consumer electronics
write_block 993005 SH600113 SH600114 SH600115 SZ000307 SZ000308                    # medicines
write_block 993006 SH600116 SH600117 SH600118                                      # banks
write_block 993007 SH600119 SH600120 SZ000309                                      # water supply
write_block 993008 SZ000301 SZ000303 SZ000304 SZ000306 SZ000308 SZ000309 SZ000310 SZ000311  # small caps
# SZ000312 is a new listing that no block holds yet.

printf '%s\r\n' SH600105 SH600106 SZ000302 SZ000303 SH600103 SH600108 \
                SZ000304 SH600111 SZ000306 SH600113 SZ000312 SZ000310 >"$dir/stocks.txt"
