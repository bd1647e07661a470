#!/usr/bin/env bash
# twscan --ui, black box: the release folder's twscan.exe and QLX7K1.ds under Wine with
# the stand-in Source Manager and the simulated scanner, in a folder of their own. The
# source shows its own windows; twscan --press clicks their buttons as a user would, and
# ImageMagick reads the pages twscan and the source write.
# usage: twscan_ui.sh <mingw build tree> <case>
set -euo pipefail
source "$(dirname "$0")/twscan_folder.sh" "$1" "$2" ui

# The forms come up with the user's settings of the prefix's temporary folder: every case
# starts from none (the scans of this prefix take turns on that folder).
for folder in "$WINEPREFIX"/drive_c/users/*/Temp "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp; do
  [ -d "$folder" ] && rm -f "$folder/ZJXXXX.ini" "$folder/QM4471.MAP" "$folder/QUILVA.TMP"
done

twscan() {
  local sim=$1
  shift
  status=0
  QLX7K1_SIM=$sim "$root/scripts/wine-run.sh" "$work/twscan.exe" "$@" >"$work/said.txt" 2>&1 || status=$?
}

expect_count() {
  local got
  got=$(grep -cF -- "$1" "$work/said.txt" || true)
  [ "$got" -eq "$2" ] || fail "twscan said \"$1\" $got times, expected $2"
}
expect_no_file() { ! ls "$work"/scan-* >/dev/null 2>&1 || fail "a page was left: $(ls "$work"/scan-*)"; }

# Pages are checked by format, width and type: their length follows the scan area the
# preview draws for the paper size.
case $case_name in
native)
  # Enable with the windows, Scan, the native transfer, the windows again, Close.
  twscan 1 --ui --pixel gray --dpi 150 --press scan,close
  expect_status 0
  expect_said "the source shows its own windows"
  expect_said "the source announced an image (MSG_XFERREADY)"
  expect_said "page 1: 1275 x "
  expect_said "1 page scanned"
  expect_said "the source asked to be closed (MSG_CLOSEDSREQ)"
  expect_image scan-1.bmp "BMP3 1275 Grayscale" '%m %w %[type]'
  [ ! -e scan-2.bmp ] || fail "a second page was written"
  ;;
memory_twice)
  # Two Scans in one session, by memory transfer: the pages are numbered on.
  twscan 1 --ui --pixel rgb --dpi 150 --xfer memory --press scan,scan,close
  expect_status 0
  expect_count "the source announced an image (MSG_XFERREADY)" 2
  expect_said "ICAP_XFERMECH set to TWSX_MEMORY"
  # Once the preview has painted, Auto mode applies its automatic tables: the second page
  # may hold few enough colours to read as a palette picture.
  expect_image scan-1.bmp "BMP3 1275 sRGB 8" '%m %w %[colorspace] %[depth]'
  expect_image scan-2.bmp "BMP3 1275 sRGB 8" '%m %w %[colorspace] %[depth]'
  expect_said "page 2 saved as"
  ;;
file_feeder)
  # The source writes the files; a Scan with two pages in the feeder gives both.
  twscan 1 --ui --adf 2 --pixel bw --dpi 150 --xfer file --format tiff --press scan,close
  expect_status 0
  expect_said "ICAP_XFERMECH set to TWSX_FILE"
  expect_said "2 pages scanned"
  expect_image scan-1.tif "TIFF 1275 Bilevel" '%m %w %[type]'
  expect_image scan-2.tif "TIFF 1275 Bilevel" '%m %w %[type]'
  [ ! -e scan-3.tif ] || fail "a third page was written"
  ;;
refused_then_close)
  # True Color is refused with a document in the feeder: the message is answered, the
  # forms stay, and Close ends the session without a page.
  twscan 1 --ui --adf 1 --pixel rgb --press scan,close
  expect_status 3
  expect_said "ADF scanning not support Color mode"
  expect_said "the source asked to be closed (MSG_CLOSEDSREQ)"
  expect_said "no page was scanned"
  expect_no_file
  ;;
arguments)
  twscan 1 --press scan
  expect_status 2
  expect_said "--press goes with --ui"
  twscan 1 --ui --press scan,later
  expect_status 2
  expect_said "--press takes a comma-separated list of scan and close"
  expect_no_file
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "PASS ($case_name)"
