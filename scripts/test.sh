#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test: native, native
# under AddressSanitizer and UBSan, and the Windows tests under Wine inside Xvfb.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -z "${QLX7K1_IN_X:-}" ]; then
  "$root/scripts/bootstrap.sh"
  configure_and_build "$build/native"
  configure_and_build "$build/native-asan" -DQLX_SANITIZE=ON
  # The fuzzing tree: the standalone project in fuzz/, built with clang.
  configure_and_build_project "$root/fuzz" "$build/fuzz"
  build_windows_tree
  prepare_wine_prefix
  wineserver -k 2>/dev/null || true
  cat >"$build/CTestTestfile.cmake" <<CTEST
subdirs("native" "native-asan" "mingw" "fuzz")
CTEST
  status=0
  in_x_server "$0" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
fi

# Inside the X server: one Wine server for the whole run (it would otherwise stop and
# start again whenever no test runs for a moment), and the prefix warmed up, so that the
# first test's windows are not lost.
prepare_wine_prefix
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
mkdir -p "$build/screens"
cd "$build"
status=0
# A test that fails is run once more, so that one disturbed by the load of a full parallel
# run does not fail the whole run; ctest still reports a test that failed both times.
ctest --output-on-failure -j "$jobs" --repeat until-pass:2 "$@" || status=$?
# The desktop process must end while its X server is still there.
wineserver -k 2>/dev/null || true
exit $status
