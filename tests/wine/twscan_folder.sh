# Sourced by the twscan test scripts with: <mingw build tree> <case> <folder name>.
# Copies the release folder's twscan.exe and QLX7K1.ds and the stand-in Source Manager
# into a folder of their own (the source allows one open at a time per file, so no other
# test's copy is touched), lists the source there and enters it. `fail` prints what
# twscan said (said.txt) and ends the case; the expect_ checks below use it. KEEP_WORK=1
# keeps the folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$1
case_name=$2

work=$(mktemp -d "$tree/twscan-$3.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
cp "$tree/release/twscan.exe" "$tree/release/QLX7K1.ds" "$tree/bin/TWAIN_32.DLL" "$work/"
export TWAIN_DSM_SOURCES="Z:$work"
cd "$work"

fail() {
  echo "FAIL ($case_name): $*" >&2
  echo "--- twscan said:" >&2
  cat "$work/said.txt" >&2
  exit 1
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_said() { grep -qF -- "$1" "$work/said.txt" || fail "twscan did not say: $1"; }

# The file's properties as ImageMagick reads them (default "format width height type";
# BMP3 is the Windows bitmap with the 40-byte header), against $2.
expect_image() {
  local file=$1 want=$2 properties=${3:-'%m %w %h %[type]'} got
  [ -f "$file" ] || fail "$file was not written"
  got=$(identify -format "$properties" "$file" 2>&1) || fail "identify cannot read $file: $got"
  [ "$got" = "$want" ] || fail "$file is \"$got\", expected \"$want\""
}

# The colour of one pixel as #RRGGBB, x and y from the top-left corner.
expect_pixel() {
  local file=$1 x=$2 y=$3 want=$4 got
  got=$(convert "$file" -crop "1x1+$x+$y" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1)
  [ "$got" = "$want" ] || fail "$file at $x, $y is $got, expected $want"
}
