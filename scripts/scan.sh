#!/usr/bin/env bash
# Installs what is missing, builds the data source, installs it in the build's Wine
# prefix and runs twscan under Wine with the simulated scanner. Arguments go to twscan
# (scripts/scan.sh --help lists them); without any, twscan scans the simulator's chart
# at 300 dpi in colour, the Letter page, into scan-1.bmp in the current folder.
# With --ui the source shows its own windows on the user's display, where the user
# scans (scripts/scan.sh --ui).
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -z "${QLX7K1_IN_X:-}" ]; then
  mkdir -p "$build"
  if ! { "$root/scripts/bootstrap.sh" && build_windows_tree; } >"$build/scan-build.log" 2>&1; then
    cat "$build/scan-build.log" >&2
    echo "scan: setting up or building failed (log: $build/scan-build.log)" >&2
    exit 1
  fi
  prepare_wine_prefix
  # Install the source where a Source Manager looks for it. A new file takes the old
  # one's name, so a program that has the old one loaded keeps it intact.
  install_folder="$WINEPREFIX/drive_c/windows/twain_32/QLX7K1"
  mkdir -p "$install_folder"
  if ! cmp -s "$build/mingw/bin/QLX7K1.ds" "$install_folder/QLX7K1.ds"; then
    cp "$build/mingw/bin/QLX7K1.ds" "$install_folder/QLX7K1.ds.new"
    mv -f "$install_folder/QLX7K1.ds.new" "$install_folder/QLX7K1.ds"
  fi
  status=0
  # --ui shows the source's own windows: they need the user's display. Without one they
  # open in a virtual screen nobody sees, where only twscan --press can work them.
  if [ -z "${DISPLAY:-}" ] && [[ " $* " == *" --ui "* ]] && [[ " $* " != *" --press "* ]]; then
    echo "scan: --ui needs a display to show the source's windows on (set DISPLAY)" >&2
    exit 2
  fi
  if [ -n "${DISPLAY:-}" ]; then
    DISPLAY_GIVEN=1 QLX7K1_IN_X=1 "$0" "$@" || status=$?
  else
    wineserver -k 2>/dev/null || true
    in_x_server "$0" "$@" || status=$?
    wineserver -k 2>/dev/null || true
  fi
  exit $status
fi

prepare_wine_prefix
export QLX7K1_SIM=${QLX7K1_SIM:-1}
status=0
"$root/scripts/wine-run.sh" "$build/mingw/bin/twscan.exe" "$@" || status=$?
# The desktop process must end while its X server is still there.
[ -z "${DISPLAY_GIVEN:-}" ] && wineserver -k 2>/dev/null
exit $status
