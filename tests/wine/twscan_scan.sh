#!/usr/bin/env bash
# twscan's scan, black box: the release folder's twscan.exe and QLX7K1.ds run under Wine
# with the stand-in Source Manager and the simulated scanner, in a folder of their own
# (the source allows one open at a time per file, so no other test's copy is touched).
# ImageMagick, which knows nothing of the source, reads the BMP files that twscan writes.
# usage: twscan_scan.sh <mingw build tree> <case>
set -euo pipefail
source "$(dirname "$0")/twscan_folder.sh" "$1" "$2" scan

# Runs twscan with the simulator's settings $1 and the arguments after it; its exit
# status lands in $status, what it printed in said.txt.
twscan() {
  local sim=$1
  shift
  status=0
  QLX7K1_SIM=$sim "$root/scripts/wine-run.sh" "$work/twscan.exe" "$@" >"$work/said.txt" 2>&1 || status=$?
}

expect_no_bmp() { ! ls "$work"/*.bmp >/dev/null 2>&1 || fail "a BMP file was left: $(ls "$work"/*.bmp)"; }

# The same scan by native transfer as native.bmp, then the file $2 of another transfer
# against it: 0 differing pixels.
native_scan() {
  twscan 1 "$@" --output native.bmp
  expect_status 0
}
expect_same_pixels() {
  local file=$1 differ
  differ=$(compare -metric AE native.bmp "$file" null: 2>&1) || fail "$file differs from native.bmp: $differ"
  [ "$differ" = "0" ] || fail "$file differs from native.bmp in $differ pixels"
}

# The scans of the memory and file cases: "arguments|identify's description".
scan_arguments() {
  case $1 in
  rgb) echo "--pixel rgb --dpi 150|1275 1647 TrueColor" ;;
  gray) echo "--pixel gray --dpi 150|1275 1647 Grayscale" ;;
  bw) echo "--pixel bw --dpi 300|2551 3295 Bilevel" ;;
  esac
}

case $case_name in
memory_*)
  # The memory transfer in each ownership of its buffers, assembled strip by strip: the
  # same pixels as the native transfer of the same scan. memory_<buffers>_<pixel>.
  rest=${case_name#memory_}
  buffers=${rest%_*}
  IFS='|' read -r arguments described <<<"$(scan_arguments "${rest##*_}")"
  # shellcheck disable=SC2086
  native_scan $arguments
  # shellcheck disable=SC2086
  twscan 1 $arguments --xfer memory --buffers "$buffers" --output memory.bmp
  expect_status 0
  expect_said "ICAP_XFERMECH set to TWSX_MEMORY"
  # Strips of the most whole rows (each padded to 4 bytes) that the source's preferred
  # buffer of 65000 bytes holds.
  read -r width height _ <<<"$described"
  case ${rest##*_} in rgb) row=$((width * 3)) ;; gray) row=$width ;; bw) row=$(((width + 7) / 8)) ;; esac
  rows=$((65000 / ((row + 3) / 4 * 4)))
  expect_said "page 1: $(((height + rows - 1) / rows)) strips in buffers of 65000 bytes ($buffers)"
  expect_image memory.bmp "BMP3 $described"
  expect_same_pixels memory.bmp
  ;;
file_bmp | file_tiff)
  # The source writes the file itself; ImageMagick reads it back.
  format=${case_name#file_}
  IFS='|' read -r arguments described <<<"$(scan_arguments "$([ "$format" = bmp ] && echo rgb || echo gray)")"
  # shellcheck disable=SC2086
  native_scan $arguments
  # shellcheck disable=SC2086
  twscan 1 $arguments --xfer file --format "$format" --out "written.$format"
  expect_status 0
  expect_said "ICAP_XFERMECH set to TWSX_FILE"
  expect_said "page 1 saved as"
  expect_image "written.$format" "$([ "$format" = bmp ] && echo BMP3 || echo TIFF) $described"
  expect_same_pixels "written.$format"
  ;;
file_feeder)
  # One file a page from the feeder, one bit deep, each the native transfer's page.
  twscan 1 --adf 2 --pixel bw --dpi 150 --output "native-%d.bmp"
  expect_status 0
  twscan 1 --adf 2 --pixel bw --dpi 150 --xfer file --format tiff --out "page-%d.tif"
  expect_status 0
  expect_said "2 pages scanned"
  for page in 1 2; do
    expect_image "page-$page.tif" "TIFF 1275 1647 Bilevel"
    cp "native-$page.bmp" native.bmp
    expect_same_pixels "page-$page.tif"
  done
  [ ! -e page-3.tif ] || fail "a third page was written"
  ;;
file_unwritable)
  # A folder that does not exist: the source cannot write, says so with code 7, and no
  # file is left.
  twscan 1 --pixel gray --dpi 150 --xfer file --out "missing/page.bmp"
  expect_status 1
  expect_said "DAT_IMAGEFILEXFER MSG_GET) failed: TWRC_FAILURE, condition code 7"
  [ ! -e missing ] || fail "the missing folder was made"
  expect_no_bmp
  ;;
transfer_arguments)
  twscan 1 --xfer memory --buffers dsm-pointer
  expect_status 2
  expect_said "--buffers takes app-pointer, app-handle, source-pointer or source-handle"
  twscan 1 --buffers app-handle
  expect_status 2
  expect_said "--buffers goes with --xfer memory"
  twscan 1 --xfer file --format pict
  expect_status 2
  expect_said "--format takes bmp or tiff"
  expect_no_bmp
  ;;
colour)
  # The default scan: the chart's Letter page at 300 dpi in colour. The chart's corner
  # marks are 200 units (1/600 in) square at 100 units from the top-left (red) and from
  # the top-right (green) corner of the 8.5 in page: at 300 dpi centred on x 100 and 2450.
  twscan 1
  expect_status 0
  expect_image scan-1.bmp "BMP3 2551 3295 TrueColor"
  expect_pixel scan-1.bmp 100 100 "#FF0000"
  expect_pixel scan-1.bmp 2450 100 "#00FF00"
  expect_pixel scan-1.bmp 1275 10 "#FFFFFF"
  expect_said "page 1 saved as"
  expect_said "1 page scanned"
  ;;
gray)
  # Gray at 150 dpi with the frame given in centimetres: the source scans the frame
  # (3.93 in, whole hundredths, is 589 pixels), which twscan finds as it asked.
  twscan 1 --pixel gray --dpi 150 --units cm --frame 0,0,10,10 --output "gray.bmp"
  expect_status 0
  expect_image gray.bmp "BMP3 589 589 Grayscale"
  expect_said "ICAP_UNITS set to TWUN_CENTIMETERS"
  ! grep -qF "note: the frame" "$work/said.txt" || fail "twscan found the scan other than its frame"
  ;;
feeder)
  # Two pages in the feeder, black and white: two files, numbered by the pattern.
  twscan 1 --adf 2 --pixel bw --dpi 150 --output "page-%02d.bmp"
  expect_status 0
  expect_image page-01.bmp "BMP3 1275 1647 Bilevel"
  expect_image page-02.bmp "BMP3 1275 1647 Bilevel"
  [ ! -e page-03.bmp ] || fail "a third page was written"
  expect_said "2 pages scanned"
  ;;
busy)
  # A busy scanner refuses the open: the condition code and the source's message.
  twscan "status=3"
  expect_status 1
  expect_said "(MSG_OPENDS) failed: TWRC_FAILURE, condition code"
  expect_said "Scanner Busy"
  expect_no_bmp
  ;;
colour_feeder)
  # The feeder refuses colour: the transfer fails with the condition code and message.
  twscan 1 --adf 1
  expect_status 1
  expect_said "DAT_IMAGENATIVEXFER MSG_GET) of page 1 failed: TWRC_FAILURE, condition code 0"
  expect_said "ADF scanning not support Color mode"
  expect_no_bmp
  ;;
arguments)
  twscan 1 --frame 1,2
  expect_status 2
  expect_said "--frame takes left,top,right,bottom"
  expect_no_bmp
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "PASS ($case_name)"
