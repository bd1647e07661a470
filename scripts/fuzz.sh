#!/usr/bin/env bash
# The long form of the fuzzing tests: builds the fuzzing tree (build/fuzz, clang with
# libFuzzer, AddressSanitizer and UBSan) and runs every fuzz/<name>_fuzz.cpp target at once
# for the given seconds each (default 600). Each target works in build/fuzz-long/<name>/:
# its corpus (grown from the seeds in fuzz/corpus/<name>/ and kept for the next run), its
# log, and any failing input (crash-*, leak-*, timeout-*, oom-*). Prints each target's runs,
# seconds, corpus and result; fails when any target failed.
#   scripts/fuzz.sh [seconds per target]
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-600}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi

"$root/scripts/bootstrap.sh" >/dev/null
tree=$build/fuzz
configure_and_build_project "$root/fuzz" "$tree"

long=$build/fuzz-long
names=()
for source in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  names+=("$name")
  work=$long/$name
  mkdir -p "$work/corpus"
  touch "$work/started"
  # Each run starts from what the last one found plus the seeds.
  (
    cd "$work"
    status=0
    start=$(date +%s)
    TMPDIR=$work "$tree/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$root/fuzz/corpus/$name" \
      >"$work/log" 2>&1 || status=$?
    echo $(($(date +%s) - start)) >"$work/seconds"
    echo "$status" >"$work/status"
  ) &
done
echo "fuzzing ${#names[@]} targets for $seconds s each in $long"
wait

failed=0
printf '%-18s %12s %8s %16s  %s\n' target runs seconds corpus result
for name in "${names[@]}"; do
  work=$long/$name
  status=$(cat "$work/status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  time=$(cat "$work/seconds")
  files=$(find "$work/corpus" -type f | wc -l)
  bytes=$(du -sb "$work/corpus" | cut -f1)
  artifacts=$(find "$work" -maxdepth 1 -type f -newer "$work/started" \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | sort | tr '\n' ' ')
  if [ "$status" = 0 ]; then
    result=passed
  else
    result="FAILED (exit $status) ${artifacts:-see $work/log}"
    failed=1
  fi
  printf '%-18s %12s %8s %16s  %s\n' "$name" "${runs:-?}" "${time:-?}" "$files files/${bytes}B" "$result"
done
exit $failed
