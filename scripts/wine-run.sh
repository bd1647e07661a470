#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, with the stand-in Source Manager
# beside it taking the place of Wine's own TWAIN_32.DLL.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the build}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# Only Wine's own fonts, so that the dialogs look the same on every machine. The path is
# absolute: Wine's own processes (the desktop, the server's helpers) run in other folders,
# and a relative one would let them register every font of the system in the prefix.
export FONTCONFIG_FILE=${FONTCONFIG_FILE:-$(cd "$(dirname "$0")" && pwd)/wine-fonts.conf}
export WINEDLLOVERRIDES="twain_32=n${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec wine "$@"
