#!/bin/sh
# Reads the files that wine.file_transfer_test had the source write, with readers that
# share no code with it: libtiff's own tiffinfo and tiffdump, and ImageMagick. Each scan's
# BMP and TIFF must show the image the test computed from the chart (its .pnm beside
# them) pixel for pixel; the small files must carry the fields their sizes give.
# Argument: the folder of the files.
set -eu
folder=$1
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The pixels that differ between two images, as ImageMagick counts them.
differing_pixels() {
  compare -metric AE "$1" "$2" null: 2>&1 || true
}

# tiffdump's line for a tag, e.g. "StripByteCounts (279) LONG (4) 1<378>".
expect_tag() {
  file=$1
  line=$2
  tiffdump "$folder/$file" | grep -qxF "$line" || fail "$file: no \"$line\" in tiffdump"
}

expect_info() {
  file=$1
  line=$2
  tiffinfo "$folder/$file" 2>/dev/null | grep -qF "$line" || fail "$file: no \"$line\" in tiffinfo"
}

scans=0
for expected in "$folder"/scan-*.pnm; do
  [ -e "$expected" ] || break
  scans=$((scans + 1))
  for written in "${expected%.pnm}.bmp" "${expected%.pnm}.tif"; do
    if [ ! -e "$written" ]; then
      fail "$written is missing"
      continue
    fi
    n=$(differing_pixels "$written" "$expected")
    [ "$n" = 0 ] || fail "$(basename "$written"): $n pixels differ from the scan's image"
  done
done
# Colour, gray, Photo and black and white.
[ "$scans" = 4 ] || fail "$scans scans in $folder, 4 expected (has wine.file_transfer_test run?)"

# A gray TIFF of width 1001: 8 bits, one sample, black is zero, 1001-byte scanlines.
expect_info gray-1001.tif "Image Width: 1001 Image Length: 3"
expect_info gray-1001.tif "Bits/Sample: 8"
expect_info gray-1001.tif "Samples/Pixel: 1"
expect_info gray-1001.tif "Photometric Interpretation: min-is-black"
expect_info gray-1001.tif "Compression Scheme: None"
expect_info gray-1001.tif "Resolution: 300, 300 pixels/inch"
expect_tag gray-1001.tif "StripByteCounts (279) LONG (4) 1<3003>"

# One bit of width 1001: scanlines of 126 bytes, although the image file's rows had 128.
expect_tag one-bit-1001.tif "BitsPerSample (258) SHORT (3) 1<1>"
expect_tag one-bit-1001.tif "Photometric (262) SHORT (3) 1<1>"
expect_tag one-bit-1001.tif "StripByteCounts (279) LONG (4) 1<378>"

# Colour: three samples of 8 bits, RGB.
expect_tag colour-2.tif "BitsPerSample (258) SHORT (3) 3<8 8 8>"
expect_tag colour-2.tif "SamplesPerPixel (277) SHORT (3) 1<3>"
expect_tag colour-2.tif "Photometric (262) SHORT (3) 1<2>"

# The 2 x 2 colour bitmap: 70 bytes, and the pixels the test wrote.
shape=$(identify -format "%m %w %h %B" "$folder/two-by-two.bmp" 2>&1 || true)
[ "$shape" = "BMP3 2 2 70" ] || fail "two-by-two.bmp: identify says \"$shape\""
n=$(differing_pixels "$folder/two-by-two.bmp" "$folder/two-by-two.pnm")
[ "$n" = 0 ] || fail "two-by-two.bmp: $n pixels differ"

if [ "$failures" != 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "every file reads as written ($scans scans)"
