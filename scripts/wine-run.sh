#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, with the stand-in Source Manager
# beside it taking the place of Wine's own TWAIN_32.DLL.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the build}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# Only Wine's own fonts, so that the dialogs look the same on every machine.
export FONTCONFIG_FILE=${FONTCONFIG_FILE:-$(dirname "$0")/wine-fonts.conf}
export WINEDLLOVERRIDES="twain_32=n${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec wine "$@"
