#!/usr/bin/env bash
# The long form of the host fuzzer (tests/wine/host_fuzz_test.cpp): builds the Windows
# tree and runs the fuzzer's test executable under Wine inside Xvfb in several processes
# at once, each with its own range of sequences and its own copy of the executable and of
# QLX7K1.ds (the source's open flag is shared by every process that maps the same file).
# Each process runs sequences until its share of the triplets is reached, in a Wine prefix
# of its own (a linked copy of the build's), so that every process has its own Wine server
# and the processes do not queue for one. Prints the
# triplets, sequences, processes, seconds and failures; a failure's minimised trace and
# the line that replays it are in that process's log (build/host-fuzz/<n>/log).
#   scripts/host-fuzz.sh [triplets (default 1000000)] [processes (default nproc)]
set -euo pipefail
source "$(dirname "$0")/common.sh"

triplets=${1:-1000000}
processes=${2:-$jobs}
if ! [[ $triplets =~ ^[1-9][0-9]*$ && $processes =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [triplets] [processes]" >&2
  exit 2
fi

if [ -z "${QLX7K1_IN_X:-}" ]; then
  "$root/scripts/bootstrap.sh" >/dev/null
  build_windows_tree
  prepare_wine_prefix
  wineserver -k 2>/dev/null || true
  status=0
  in_x_server "$0" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
fi

prepare_wine_prefix
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
export WINEDLLOVERRIDES="twain_32=n"
work=$build/host-fuzz
rm -rf "$work"
# A sequence averages about 60 triplets with the checks; each process takes its share in
# rounds of sequences, numbered apart from every other process's.
per_process=$(((triplets + processes - 1) / processes))
round=100
start=$(date +%s)
for n in $(seq 1 "$processes"); do
  folder=$work/$n
  mkdir -p "$folder"
  cp "$build/mingw/bin/host_fuzz_test.exe" "$build/mingw/bin/QLX7K1.ds" "$folder/"
  cp "$build/mingw/bin/TWAIN_32.DLL" "$folder/" 2>/dev/null || true
  # Hard links for the prefix's files; the registry files, which Wine rewrites, copied.
  cp -al "$WINEPREFIX" "$folder/prefix"
  for reg in "$folder"/prefix/*.reg; do cp --remove-destination "$WINEPREFIX/$(basename "$reg")" "$reg"; done
  (
    export WINEPREFIX=$folder/prefix
    wineserver -p
    done_triplets=0 sequences=0 failures=0 status=0 r=0
    while [ "$done_triplets" -lt "$per_process" ]; do
      first=$((n * 100000000 + r * round))
      QLX7K1_HOST_FUZZ_SEEDS=$first:$round wine "$folder/host_fuzz_test.exe" >"$folder/round" 2>&1 || status=1
      cat "$folder/round" >>"$folder/log"
      line=$(grep '^host fuzz: sequences' "$folder/round" | tail -1)
      if [ -z "$line" ]; then
        echo "process $n: round from sequence $first ended without its figures (see $folder/log)" >>"$folder/log"
        failures=$((failures + 1))
        break
      fi
      done_triplets=$((done_triplets + $(echo "$line" | sed 's/.*, \([0-9]*\) triplets.*/\1/')))
      failures=$((failures + $(echo "$line" | sed 's/.* \([0-9]*\) failures.*/\1/')))
      sequences=$((sequences + round))
      r=$((r + 1))
    done
    echo "$done_triplets $sequences $failures $status" >"$folder/figures"
    wineserver -k 2>/dev/null || true
  ) &
done
echo "host fuzz: $triplets triplets in $processes processes, work in $work"
wait
seconds=$(($(date +%s) - start))

total=0 sequences=0 failures=0 status=0
for n in $(seq 1 "$processes"); do
  read -r t s f st <"$work/$n/figures"
  total=$((total + t)) sequences=$((sequences + s)) failures=$((failures + f))
  [ "$st" = 0 ] || status=1
  [ "$f" = 0 ] || echo "process $n: $f failures, see $work/$n/log"
done
rm -rf "$work"/*/prefix
echo "host fuzz: $total triplets, $sequences sequences, $processes processes, $seconds s, $failures failures"
[ "$failures" = 0 ] && [ "$status" = 0 ]
