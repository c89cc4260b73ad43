#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded time from the committed seed corpus. A crash, a sanitizer
# finding, a leak, a GL state fault or a timeout fails the run and leaves the input that
# caused it in build/fuzz/findings/<target>/ (replay: build/fuzz/fuzz/<binary> <file>).
#
#   scripts/robustness/run-fuzz.sh [seconds per target]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
start=$(date +%s)

bash scripts/install-deps.sh sanitizers
cmake --preset fuzz
cmake --build --preset fuzz

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/robustness/lsan.supp:print_suppressions=0"

status=0
for target in plugmain gl; do
  work="build/fuzz/corpus/$target"      # grows during the run; the committed seeds stay as they are
  findings="build/fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  extra=()
  if [ "$target" = plugmain ]; then extra+=(-max_len=12000); else extra+=(-max_len=512); fi
  echo "run-fuzz: wisptrail_fuzz_$target for $seconds s"
  if ! nice -n 10 "build/fuzz/fuzz/wisptrail_fuzz_$target" "${extra[@]}" \
      -max_total_time="$seconds" -timeout=60 -rss_limit_mb=6144 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" \
      > "build/fuzz/$target.log" 2>&1; then
    status=1
    echo "run-fuzz: wisptrail_fuzz_$target FAILED; input kept in $findings/" >&2
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' \
    "build/fuzz/$target.log" | sed "s/^/run-fuzz: $target /" || true
  tail -n 30 "build/fuzz/$target.log" | grep -E 'ERROR|SUMMARY|fuzz_(gl|plugmain):' || true
done
echo "run-fuzz: both targets took $(( $(date +%s) - start )) s"
exit $status
