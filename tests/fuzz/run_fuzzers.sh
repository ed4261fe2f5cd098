#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) each, starting from the seed
# corpus; new inputs go to the build folder, crashes fail the run.
#   cmake --workflow --preset fuzz && tests/fuzz/run_fuzzers.sh 600
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD:-$here/../../build/fuzz}

for target in sysex_to_text text_to_sysex command_line; do
  dict=$here/dumpline.dict
  [ "$target" = command_line ] && dict=$here/command_line.dict
  work=$build/corpus/$target
  mkdir -p "$work" "$build/artifacts"
  echo "== $target: $seconds s"
  status=0
  "$build/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -dict="$dict" \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$build/artifacts/${target}-" \
    "$work" "$here/corpus/$target" >"$build/$target.log" 2>&1 || status=$?
  # The log holds libFuzzer's progress lines; show the summary and any report.
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|invariant)' \
    "$build/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "$target failed (status $status): see $build/$target.log and $build/artifacts"
    exit 1
  fi
done
