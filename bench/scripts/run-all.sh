#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every one of them, then draws the plots.
#
#   bash bench/scripts/run-all.sh            (what `make bench` runs)
#
# Environment: BENCH_BUILD_DIR (default build/bench), BENCH_REPETITIONS (CPU benchmark,
# default 5), BENCH_MIN_TIME (CPU benchmark, seconds per repetition, default 0.2),
# BENCH_GPU_REPETITIONS (default 3), BENCH_GPU_FRAMES (timed frames per repetition, default 4),
# BENCH_LIVE_ROUNDS (rounds of live parameter changes per repetition, default 3),
# BENCH_OUT (default $BENCH_BUILD_DIR/results), BENCH_PLOTS (directory of the PNGs, default
# docs), BENCH_MODULE (module to measure; default the one built here), BENCH_BEFORE (results
# directory of an earlier run, drawn dashed in the echo plot) with BENCH_BEFORE_LABEL;
# BENCH_GST_SIZE, BENCH_GST_FRAMES, BENCH_GST_REPETITIONS (the GStreamer element's run, see
# bench/gst_element/run-gst-bench.sh).
# Tables land in $BENCH_OUT/*.md, raw Google Benchmark output in $BENCH_OUT/*.json.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BENCH_BUILD_DIR:-build/bench}
reps=${BENCH_REPETITIONS:-5}
min_time=${BENCH_MIN_TIME:-0.2}
gpu_reps=${BENCH_GPU_REPETITIONS:-3}
gpu_frames=${BENCH_GPU_FRAMES:-4}
live_rounds=${BENCH_LIVE_ROUNDS:-3}
module_args=()
if [ -n "${BENCH_MODULE:-}" ]; then module_args=(--module="$BENCH_MODULE"); fi
out=${BENCH_OUT:-$build/results}
plots=${BENCH_PLOTS:-docs}
jobs=${JOBS:-2}

# Warnings are shown, not errors, as in the release build (CI builds these strictly).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVYRFX_WERROR=OFF -DVYRFX_BUILD_BENCH=ON \
  -DVYRFX_BUILD_TESTS=OFF -DVYRFX_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target bench_cpu_frame bench_gpu_frame bench_history_memory \
  gstffgl ffgl_copy bench_gst_seek bench_gst_audio_chain bench_beat_follower
mkdir -p "$out" "$plots"

# Timed runs share the machine with others: lower priority, medians of repetitions.
echo "== CPU cost per frame (stub GL) =="
nice -n 10 "$build/bench/cpu_frame/bench_cpu_frame" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time" \
  --summary_dir="$out" --benchmark_out="$out/cpu-frame.json" --benchmark_out_format=json

echo "== GPU cost per frame (headless context) =="
nice -n 10 "$build/bench/gpu_frame/bench_gpu_frame" "${module_args[@]}" \
  --benchmark_repetitions="$gpu_reps" --benchmark_report_aggregates_only=true \
  --frames_per_run="$gpu_frames" --live_rounds="$live_rounds" --summary_dir="$out" \
  --benchmark_out="$out/gpu-frame.json" --benchmark_out_format=json

echo "== History memory =="
nice -n 10 "$build/bench/gpu_frame/bench_history_memory" "${module_args[@]}" --summary_dir="$out"

echo "== Beat follower =="
nice -n 10 "$build/bench/beat_follower/bench_beat_follower" --summary_dir="$out"

echo "== GStreamer element against a pass-through GL filter =="
bash bench/gst_element/run-gst-bench.sh "$build" "$out"

if command -v gnuplot >/dev/null 2>&1; then
  before=()
  if [ -n "${BENCH_BEFORE:-}" ]; then
    before=(-e "beforedir='$BENCH_BEFORE'; beforelabel='${BENCH_BEFORE_LABEL:-before}'")
  fi
  gnuplot -e "datadir='$out'; outdir='$plots'" "${before[@]}" bench/scripts/plot.gp
  echo "plots: $plots/bench-pixels.png $plots/bench-echoes.png"
else
  echo "gnuplot not found: no plots (bash scripts/install-deps.sh bench installs it)" >&2
fi
echo "tables: $out/cpu-frame.md $out/gpu-frame.md $out/gpu-floor.md $out/gpu-live.md" \
  "$out/gpu-initgl.md $out/history-memory.md $out/gst-element.md"
