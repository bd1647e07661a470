#!/usr/bin/env bash
# Builds the native tree and runs the benchmarks of the portable core. Arguments go to
# Google Benchmark (for example --benchmark_filter='Lines|Rotate').
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/bootstrap.sh" >/dev/null
configure_and_build "$build/native" >/dev/null
exec "$build/native/qlx_bench" "$@"
