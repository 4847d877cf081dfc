#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. Sourced by
# scripts/test.sh and scripts/demo.sh; runs as root on a fresh Debian machine.
set -euo pipefail

varnel_packages_cross=(cmake make g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix
                       binutils-mingw-w64-i686 googletest wine wine32:i386
                       libcli11-dev nlohmann-json3-dev zip unzip cmark-gfm)
varnel_packages_native=(g++ googletest libbenchmark-dev clang libclang-rt-14-dev chromium libssl-dev locales
                        qemu-user)
varnel_packages_coverage=(gcovr)
# The simulator's tests run it under Wine in these languages (code pages 932, 936, 949 and
# 1251): Wine reads the command line in the locale's own UTF-8, which must be there.
varnel_locales=(ja_JP zh_CN ko_KR ru_RU)

varnel_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  printf '%s\n' "${missing[@]}"
}

# ensure_locales: each of varnel_locales in UTF-8, made once.
ensure_locales() {
  local l sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  for l in "${varnel_locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "$l.utf-\?8" || $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8"
  done
}

# ensure_packages [native|coverage]: the cross toolchain and Wine, and with "native" the
# native test tools and the test locales too; with "coverage", those and gcovr.
ensure_packages() {
  local want=("${varnel_packages_cross[@]}") native=""
  case "${1:-}" in
    native) native=1 ;;
    coverage) native=1; want+=("${varnel_packages_coverage[@]}") ;;
  esac
  [ -n "$native" ] && want+=("${varnel_packages_native[@]}")
  local missing
  missing=$(varnel_missing "${want[@]}")
  if [ -z "$missing" ]; then
    if [ -n "$native" ]; then ensure_locales; fi
    return 0
  fi
  echo "Installing: $(echo $missing | tr '\n' ' ')"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
  if [ -n "$native" ]; then ensure_locales; fi
}
