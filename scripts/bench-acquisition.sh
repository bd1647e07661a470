#!/usr/bin/env bash
# Builds the Windows tree and runs the whole-image acquisition benchmark under Wine inside
# Xvfb: a 600-dpi colour Legal page from the simulated scanner through scan_to_image_file,
# plain, turned, sharpened and with every adjustment, beside the simulator read alone and a
# baseline that reads the same bytes and writes them to a file unprocessed, the progress
# dialog alone (opened, a hundred updates, closed) and the ring's events alone (the page's
# hand-overs without the data). In the same
# rounds libvips (the vips command, one thread) does the adjusted case's work on the same
# page: its tone tables (maplut), the sharpness-2 mask in integer precision (conv), the
# quarter turn (rot d90) and the three chained, its files in /dev/shm. The rounds take
# every case and every libvips step in turn, so that a busy moment of the machine falls on
# all alike; the table gives medians and spreads.
#
#   scripts/bench-acquisition.sh [--repeat N] [--case NAME]... [--no-vips]
#
# N rounds (5 unless given); only the named cases (all unless given).
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -z "${QLX7K1_IN_X:-}" ]; then
  "$root/scripts/bootstrap.sh" >/dev/null
  build_windows_tree >/dev/null
  prepare_wine_prefix
  status=0
  in_x_server "$0" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
fi

repeat=5
vips_steps=1
cases=()
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --case) cases+=("$2"); shift 2 ;;
    --no-vips) vips_steps=0; shift ;;
    *) echo "usage: $0 [--repeat N] [--case NAME]... [--no-vips]" >&2; exit 2 ;;
  esac
done
[ ${#cases[@]} -gt 0 ] || cases=(progress read baseline baseline_new ring handover turn copy plain right left sharpen right_sharpen adjusted)

prepare_wine_prefix
bench() { "$root/scripts/wine-run.sh" "$build/mingw/bin/acquisition_bench.exe" "$@"; }
work=$(mktemp -d /dev/shm/qlx-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
figures=$work/figures.txt
: >"$figures"

export VIPS_CONCURRENCY=1
if [ "$vips_steps" = 1 ]; then
  bench --export "Z:$work"
  vips copy "$work/page.ppm" "$work/page.v"
  vips copy "$work/lut.ppm" "$work/lut.v"
  rm -f "$work/page.ppm" "$work/lut.ppm"
  # Sharpness 2 is 2P - S4/4: the mask (8P - S4) / 4.
  printf '3 3 4 0\n0 -1 0\n-1 8 -1\n0 -1 0\n' >"$work/sharpen.mat"
fi

seconds_now() { date +%s.%N; }
# Appends "name seconds" for the commands after the name, run one after another.
timed() {
  local name=$1 start end
  shift
  start=$(seconds_now)
  "$@"
  end=$(seconds_now)
  echo "$name $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')" >>"$figures"
}
vips_chain() {
  vips maplut "$work/page.v" "$work/t1.v" "$work/lut.v"
  vips conv "$work/t1.v" "$work/t2.v" "$work/sharpen.mat" --precision integer
  vips rot "$work/t2.v" "$work/t3.v" d90
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= repeat; round++)); do
  for c in "${cases[@]}"; do
    line=$(bench --run "$c") || { echo "$c: run $round failed" >&2; exit 1; }
    echo "$c $line" >>"$figures"
  done
  if [ "$vips_steps" = 1 ]; then
    timed vips_maplut vips maplut "$work/page.v" "$work/out.v" "$work/lut.v"
    timed vips_conv_integer vips conv "$work/page.v" "$work/out.v" "$work/sharpen.mat" --precision integer
    timed vips_rot_d90 vips rot "$work/page.v" "$work/out.v" d90
    timed vips_chain_all_three vips_chain
    rm -f "$work"/out.v "$work"/t?.v
  fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "Whole-image acquisition: 600-dpi colour Legal page from the simulated scanner, unlimited rate"
echo "$repeat rounds, each run in its own process; seconds: median (fastest-slowest); MB = 10^6 bytes;"
echo "processing = seconds - the median of read; libvips with VIPS_CONCURRENCY=1"
echo
status=0
bench --table "Z:$figures" || status=$?
# The desktop process must end while its X server is still there.
wineserver -k 2>/dev/null || true
exit $status
