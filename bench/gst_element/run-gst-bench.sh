#!/usr/bin/env bash
# Frames per second of the ffgl element against a pass-through GL filter, in the same pipeline:
#
#   videotestsrc ! video/x-raw,width=W,height=H,framerate=30/1 ! glupload ! FILTER ! fakesink
#
# with FILTER = gleffects effect=identity (GStreamer's own GL filter drawing a plain copy),
# ffgl-copy (the element around "Copy", an FFGL module that only draws its input: the element's
# own cost), the element with its defaults, and the element with eight echoes; plus no filter at
# all. All run in one go on a private Xvfb with GStreamer's GL (Mesa's llvmpipe when there is no
# GPU).
#
# Each pipeline runs twice per repetition, for SHORT and for LONG frames; the difference of the
# two runs removes start-up and tear-down (GL context, module load, shader builds), leaving the
# cost of LONG - SHORT frames. Repetitions take the pipelines in turn, so that load on a shared
# machine falls on all of them alike; the table gives medians. Wall time gives frames per
# second; the process's CPU time (all threads: llvmpipe draws on the CPU) gives ms per frame.
#
#   run-gst-bench.sh <build dir> <results dir>
#
# Then bench_gst_seek measures what a flushing seek costs in the same pipelines (SeekCost.cpp),
# and bench_gst_audio_chain what the audio pad costs per buffer of live audio
# (AudioChainCost.cpp).
#
# Environment: BENCH_GST_SIZE (default 1280x720), BENCH_GST_FRAMES (LONG, default 120; SHORT is
# a fifth of it), BENCH_GST_REPETITIONS (default 3), BENCH_GST_SEEKS (seeks per pipeline, default
# 5), BENCH_GST_AUDIO_PUSHES (audio buffers a row, default 3000). Writes
# <results dir>/gst-element.md.
set -euo pipefail
# Numbers with a decimal point throughout: under a comma locale bash's `time` prints "0,105",
# which gawk reads as 0, and mawk writes commas into the table.
export LC_ALL=C

if [ $# -ne 2 ]; then
  echo "usage: $0 <build dir> <results dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
size=${BENCH_GST_SIZE:-1280x720}
long=${BENCH_GST_FRAMES:-120}
short=$((long / 5))
reps=${BENCH_GST_REPETITIONS:-3}
width=${size%x*}
height=${size#*x}
plugins=$build/gst/plugins
module_dir=$build
copy_dir=$build/bench/gst_element/modules
seek_tool=$build/bench/gst_element/bench_gst_seek
seeks=${BENCH_GST_SEEKS:-5}
audio_tool=$build/bench/gst_element/bench_gst_audio_chain
pushes=${BENCH_GST_AUDIO_PUSHES:-3000}

fail() {
  echo "run-gst-bench: $*" >&2
  exit 1
}
[ -f "$plugins/libgstffgl.so" ] || fail "no plug-in at $plugins/libgstffgl.so (build target gstffgl)"
[ -f "$copy_dir/ffgl_copy.so" ] || fail "no Copy module at $copy_dir (build target ffgl_copy)"
[ -x "$seek_tool" ] || fail "no $seek_tool (build target bench_gst_seek)"
[ -x "$audio_tool" ] || fail "no $audio_tool (build target bench_gst_audio_chain)"
[ "$short" -ge 1 ] || fail "BENCH_GST_FRAMES must be at least 5"
for tool in gst-launch-1.0 Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (bash scripts/install-deps.sh)"
done

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=scripts/gst/private-xvfb.sh
source "$(dirname "$0")/../../scripts/gst/private-xvfb.sh"
start_private_xvfb "$scratch" 1280x800x24 || fail "no private X display"
export GST_REGISTRY=$scratch/registry.bin GST_PLUGIN_PATH=$plugins GST_GL_WINDOW=x11
export FFGL_PLUGIN_PATH=$copy_dir FFGL_PLUGIN_SYSTEM_PATH=$module_dir
unset GST_GL_API GST_GL_PLATFORM FXVYR_FIXED_DT

names=(passthrough copy element element8 none)
labels=("gleffects effect=identity (pass-through GL filter)"
        "ffgl-copy (the element around a module that only copies)"
        "ffgl-vyr-fx-wisptrail, defaults (1 echo)"
        "ffgl-vyr-fx-wisptrail echoes=8 style=\"Neon Trails\""
        "no filter (glupload ! fakesink)")
filters=("gleffects effect=identity !"
         "ffgl-copy !"
         "ffgl-vyr-fx-wisptrail !"
         "ffgl-vyr-fx-wisptrail echoes=8 style=Neon\\ Trails !"
         "")

# One run: prints "wall user sys" in seconds.
run_once() {
  local filter=$1 frames=$2 times=$scratch/times
  local TIMEFORMAT='%R %U %S'
  # shellcheck disable=SC2086  # the filter is a word list on purpose
  { time nice -n 10 gst-launch-1.0 -q videotestsrc num-buffers="$frames" ! \
      video/x-raw,width="$width",height="$height",framerate=30/1 ! glupload ! $filter \
      fakesink sync=false >"$scratch/run.log" 2>&1; } 2>"$times" ||
    { cat "$scratch/run.log" >&2; fail "the pipeline with '$filter' failed"; }
  cat "$times"
}

gst-launch-1.0 -q videotestsrc num-buffers=1 ! glupload ! ffgl-vyr-fx-wisptrail ! fakesink \
  >"$scratch/warm.log" 2>&1 || { cat "$scratch/warm.log" >&2; fail "the element does not run"; }

echo "run-gst-bench: ${width}x${height}, $short and $long frames, $reps repetitions, DISPLAY=$DISPLAY"
: >"$scratch/samples"
for rep in $(seq 1 "$reps"); do
  for i in "${!names[@]}"; do
    read -r w1 u1 s1 < <(run_once "${filters[$i]}" "$short")
    read -r w2 u2 s2 < <(run_once "${filters[$i]}" "$long")
    # frames per second of wall time, and CPU ms per frame, over the LONG - SHORT frames
    awk -v n="${names[$i]}" -v f=$((long - short)) -v w1="$w1" -v w2="$w2" \
        -v c1="$(awk -v u="$u1" -v s="$s1" 'BEGIN{print u + s}')" \
        -v c2="$(awk -v u="$u2" -v s="$s2" 'BEGIN{print u + s}')" \
        'BEGIN { printf "%s %.6f %.6f\n", n, f / (w2 - w1), 1000 * (c2 - c1) / f }' \
        >>"$scratch/samples"
    echo "  repetition $rep: $(tail -n1 "$scratch/samples")"
  done
done

median() {  # median of field $2 for pipeline $1
  awk -v n="$1" -v k="$2" '$1 == n { print $k }' "$scratch/samples" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

base_fps=$(median passthrough 2)
base_cpu=$(median passthrough 3)
{
  echo "| Pipeline at ${width}x${height} | frames/s (wall) | ÷ pass-through | CPU ms/frame | ÷ pass-through |"
  echo "|---|---|---|---|---|"
  for i in "${!names[@]}"; do
    fps=$(median "${names[$i]}" 2)
    cpu=$(median "${names[$i]}" 3)
    awk -v l="${labels[$i]}" -v f="$fps" -v c="$cpu" -v bf="$base_fps" -v bc="$base_cpu" \
      'BEGIN { printf "| %s | %.1f | %.2f | %.1f | %.2f |\n", l, f, f / bf, c, c / bc }'
  done
  echo
  echo "Medians of $reps repetitions; each figure from $((long - short)) frames ($long-frame run" \
       "minus $short-frame run). CPU time is the whole gst-launch-1.0 process, all threads."
} >"$out/gst-element.md"

echo "run-gst-bench: flushing seeks, $seeks per pipeline"
nice -n 10 "$seek_tool" "$width" "$height" "$seeks" >"$scratch/seek.md" 2>"$scratch/seek.log" ||
  { cat "$scratch/seek.log" >&2; fail "the seek measurement failed"; }
{ echo; cat "$scratch/seek.md"; } >>"$out/gst-element.md"

echo "run-gst-bench: the audio pad, $pushes buffers a row"
nice -n 10 "$audio_tool" "$pushes" >"$scratch/audio.md" 2>"$scratch/audio.log" ||
  { cat "$scratch/audio.log" >&2; fail "the audio pad measurement failed"; }
{ echo; cat "$scratch/audio.md"; } >>"$out/gst-element.md"
cat "$out/gst-element.md"
