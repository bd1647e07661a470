#!/usr/bin/env bash
# The README's main command, run as a user runs it, from an empty folder: it checks the
# set-up, builds (nothing is left to do after the test command's own build), installs
# the source in the build's Wine prefix, scans the simulator's chart and leaves the page
# in that folder, saying where. ImageMagick reads the page.
# usage: scan_command.sh <build root>   (inside the test command's X server)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_root=$1

# Without the test command's X server the script would start one of its own and end
# every Wine program of the prefix when it is done, other tests' included.
if [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: run inside the X server of scripts/test.sh (DISPLAY is not set)" >&2
  exit 1
fi

work=$(mktemp -d "$build_root/scan-command.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
env -u QLX7K1_IN_X -u QLX7K1_SIM -u TWAIN_DSM_SOURCES QLX7K1_BUILD="$build_root" \
  "$root/scripts/scan.sh" >said.txt 2>&1 || status=$?
fail() {
  echo "FAIL: $*" >&2
  echo "--- scripts/scan.sh said:" >&2
  cat said.txt >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qF "= $work/scan-1.bmp" said.txt || fail "it did not say where the page is"
[ "$(ls "$work"/*.bmp)" = "$work/scan-1.bmp" ] || fail "pages written: $(ls "$work"/*.bmp)"
got=$(identify -format '%m %w %h %[type] %[resolution.x]' scan-1.bmp 2>&1) || fail "identify: $got"
# 300 dpi is 11811 pixels per metre, which ImageMagick shows per centimetre.
[ "$got" = "BMP3 2551 3295 TrueColor 118.11" ] || fail "the page is \"$got\""
echo "PASS: $(grep -F 'page 1:' said.txt | tr -d '\r')"
