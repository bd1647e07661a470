#!/usr/bin/env bash
# Builds the Windows tree and runs the whole-image acquisition benchmark under Wine inside
# Xvfb: a 600-dpi colour Legal page from the simulated scanner through scan_to_image_file,
# plain, turned and sharpened, beside a baseline that reads the same bytes and writes them
# to a file unprocessed. Arguments go to the benchmark (--repeat N, --case NAME).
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

prepare_wine_prefix
status=0
"$root/scripts/wine-run.sh" "$build/mingw/bin/acquisition_bench.exe" "$@" || status=$?
# The desktop process must end while its X server is still there.
wineserver -k 2>/dev/null || true
exit $status
