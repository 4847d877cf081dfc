#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. Sourced by
# scripts/test.sh and scripts/demo.sh; runs as root on a fresh Debian machine.
set -euo pipefail

varnel_packages_cross=(cmake make g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix
                       binutils-mingw-w64-i686 googletest wine wine32:i386
                       libcli11-dev nlohmann-json3-dev zip unzip cmark-gfm)
varnel_packages_native=(g++ googletest libbenchmark-dev clang libclang-rt-14-dev chromium qemu-user)
varnel_packages_coverage=(gcovr)

varnel_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  printf '%s\n' "${missing[@]}"
}

# ensure_packages [native|coverage]: the cross toolchain and Wine, and with "native" the
# native test tools too; with "coverage", those and gcovr.
ensure_packages() {
  local want=("${varnel_packages_cross[@]}")
  [ "${1:-}" = native ] || [ "${1:-}" = coverage ] && want+=("${varnel_packages_native[@]}")
  [ "${1:-}" = coverage ] && want+=("${varnel_packages_coverage[@]}")
  local missing
  missing=$(varnel_missing "${want[@]}")
  [ -z "$missing" ] && return 0
  echo "Installing: $(echo $missing | tr '\n' ' ')"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}
