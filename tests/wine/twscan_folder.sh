# Sourced by the twscan test scripts with: <mingw build tree> <case> <folder name>.
# Copies the release folder's twscan.exe and QLX7K1.ds and the stand-in Source Manager
# into a folder of their own (the source allows one open at a time per file, so no other
# test's copy is touched), lists the source there and enters it. `fail` prints what
# twscan said (said.txt) and ends the case. KEEP_WORK=1 keeps the folder.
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
