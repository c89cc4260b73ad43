#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each from the committed seed corpus. A crash, a sanitizer finding, a leak, a GL
# state fault or a hang fails the run and leaves the input that caused it in
# build/fuzz/findings/<target>/ (replay: build/fuzz/fuzz/<binary> <file>).
#
#   scripts/robustness/run-fuzz.sh            the test command's run: a fixed number of inputs
#                                             per target, from a fixed seed and the committed
#                                             seeds only, so that a slow or loaded machine
#                                             tries as many inputs as a fast one
#   scripts/robustness/run-fuzz.sh SECONDS    a search: each target for SECONDS from a new seed,
#                                             its corpus kept and grown in build/fuzz/corpus/
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-}
start=$(date +%s)

bash scripts/install-deps.sh sanitizers
cmake --preset fuzz
cmake --build --preset fuzz

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/robustness/lsan.supp:print_suppressions=0"

# Inputs per target in the fixed run: about a minute each on a 2-core machine.
declare -A runs=([plugmain]=200000 [gl]=250)

status=0
for target in plugmain gl; do
  findings="build/fuzz/findings/$target"
  mkdir -p "$findings"
  extra=()
  if [ "$target" = plugmain ]; then extra+=(-max_len=12000); else extra+=(-max_len=512); fi
  if [ -n "$seconds" ]; then
    work="build/fuzz/corpus/$target"    # grows from search to search; the committed seeds stay
    extra+=(-max_total_time="$seconds")
    echo "run-fuzz: wisptrail_fuzz_$target for $seconds s"
  else
    work="build/fuzz/fixed-corpus/$target"
    rm -rf "$work"
    extra+=(-seed=1 -runs="${runs[$target]}")
    echo "run-fuzz: wisptrail_fuzz_$target, ${runs[$target]} inputs from seed 1"
  fi
  mkdir -p "$work"
  # -timeout and -rss_limit_mb guard against a hang and a runaway, far beyond what an input
  # takes (2 s at the most for the fixed inputs on a loaded machine; 2.5 GB at the most in a
  # 10-minute search); they bound no speed.
  if ! nice -n 10 "build/fuzz/fuzz/wisptrail_fuzz_$target" "${extra[@]}" \
      -timeout=60 -rss_limit_mb=6144 -print_final_stats=1 \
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
