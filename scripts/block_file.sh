# block_file.sh — sourced, never run: the one shell writer of block files, for the sample
# market (make_sample_data.sh) and the simulator's session tests (tests/sim/sim_session.sh).
# Needs only bash.

# write_block_file FILE HEADER MEMBER...: a block file as the host keeps it: four header
# bytes (the first is HEADER, 0 to 255, the others zero), then each member code followed
# by four zero bytes.
write_block_file() {
  local file=$1 header=$2
  shift 2
  {
    # shellcheck disable=SC2059  # the format is built on purpose: an octal escape
    printf "\\$(printf '%03o' "$header")\\0\\0\\0"
    local member
    for member in "$@"; do printf '%s\0\0\0\0' "$member"; done
  } >"$file"
}
