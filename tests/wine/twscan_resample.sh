#!/usr/bin/env bash
# twscan at a resolution the scanner does not make (200 dpi, scanned at 300): the page
# and any frame arrive at 200 dpi by every mechanism. Black box: the release folder's
# twscan.exe and QLX7K1.ds under Wine with the stand-in Source Manager, in a folder of
# their own; ImageMagick reads what twscan writes.
# usage: twscan_resample.sh <mingw build tree> <case>
set -euo pipefail
source "$(dirname "$0")/twscan_folder.sh" "$1" "$2" resample

twscan() {
  status=0
  QLX7K1_SIM=1 "$root/scripts/wine-run.sh" "$work/twscan.exe" "$@" >"$work/said.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status"
  ! grep -qF "note: the frame" "$work/said.txt" || fail "twscan found the scan other than it asked"
}

# The BMP's pixels per metre across and along: 200 dpi is 7874.
expect_bmp_resolution() {
  local got
  got=$(od -An -t u4 -j 38 -N 8 "$1" | tr -s ' ' | sed 's/^ //; s/ $//')
  [ "$got" = "7874 7874" ] || fail "$1 has $got pixels per metre, expected 7874 7874"
}

expect_same_pixels() {
  local a=$1 b=$2 differ
  differ=$(compare -metric AE "$a" "$b" null: 2>&1) || fail "$b differs from $a: $differ"
  [ "$differ" = "0" ] || fail "$b differs from $a in $differ pixels"
}

case $case_name in
page)
  # The Letter page (2551 x 3295 at 300 dpi) at 200 dpi, its corner marks (200 units of
  # 1/600 in square, 100 units in from the top corners) where 200 dpi puts them.
  twscan --dpi 200 --output page.bmp
  grep -qF "ICAP_XRESOLUTION set to 200" said.txt || fail "the resolution was not set"
  expect_image page.bmp "BMP3 1701 2197 TrueColor"
  expect_bmp_resolution page.bmp
  expect_pixel page.bmp 66 66 "#FF0000"
  expect_pixel page.bmp 1633 66 "#00FF00"
  ;;
feeder)
  # Each page from the feeder is a scan job of its own, each delivered at 200 dpi.
  twscan --adf 2 --pixel gray --dpi 200 --output "page-%d.bmp"
  grep -qF "2 pages scanned" said.txt || fail "twscan did not scan two pages"
  for page in 1 2; do
    expect_image "page-$page.bmp" "BMP3 1701 2197 Grayscale"
    expect_bmp_resolution "page-$page.bmp"
  done
  [ ! -e page-3.bmp ] || fail "a third page was written"
  ;;
frame)
  # A frame in pixels at 200 dpi and the same in inches: 2.5 x 1.5 in, 500 x 300 pixels.
  twscan --pixel gray --dpi 200 --units px --frame 200,200,700,500 --output pixels.bmp
  expect_image pixels.bmp "BMP3 500 300 Grayscale"
  expect_bmp_resolution pixels.bmp
  twscan --pixel gray --dpi 200 --units in --frame 1,1,3.5,2.5 --output inches.bmp
  expect_image inches.bmp "BMP3 500 300 Grayscale"
  expect_same_pixels pixels.bmp inches.bmp
  ;;
mechanisms)
  # The memory and file transfers deliver the native transfer's pixels.
  for pixel in gray bw; do
    twscan --pixel "$pixel" --dpi 200 --frame 1,1,3.5,2.5 --output "native-$pixel.bmp"
    twscan --pixel "$pixel" --dpi 200 --frame 1,1,3.5,2.5 --xfer memory --buffers app-pointer \
      --output "memory-$pixel.bmp"
    twscan --pixel "$pixel" --dpi 200 --frame 1,1,3.5,2.5 --xfer file --format tiff --out "file-$pixel.tif"
    type=$([ "$pixel" = gray ] && echo Grayscale || echo Bilevel)
    expect_image "native-$pixel.bmp" "BMP3 500 300 $type"
    expect_image "file-$pixel.tif" "TIFF 500 300 $type"
    expect_same_pixels "native-$pixel.bmp" "memory-$pixel.bmp"
    expect_same_pixels "native-$pixel.bmp" "file-$pixel.tif"
  done
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "PASS ($case_name)"
