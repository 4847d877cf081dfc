#!/bin/sh
# Runs a Windows program under Wine, headless and quiet, in a prefix of the build's own
# (WINEPREFIX, set by the caller or by ctest through the environment) so that no user
# prefix is touched and no dialog asks to install optional components.
: "${WINEPREFIX:=${VARNEL_WINEPREFIX:-$PWD/.wine}}"
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w 2>/dev/null
fi
exec wine "$@"
