#!/usr/bin/env bash
# Runs bench_obs_scene on a private Xvfb and writes its table.
#
#   bash bench/obs_scene/run-obs-bench.sh <build dir> [<table.md>]
#
# Environment: BENCH_OBS_SECONDS (per phase, default 8), BENCH_OBS_ROUNDS (default 2),
# BENCH_OBS_GAP_ROUNDS (the frame back after a gap, default 5), BENCH_OBS_BEAT_SECONDS (music per
# canvas for kick to flash, default 40), BENCH_OBS_BEAT_SIZES (canvases for kick to flash,
# default "320x180 1280x720").
set -euo pipefail
build=$(cd "$1" && pwd)
table=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bench/obs_scene/bench_obs_scene
[ -x "$bench" ] || { echo "run-obs-bench: no $bench (build bench_obs_scene)" >&2; exit 1; }
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# shellcheck source=scripts/gst/private-xvfb.sh
source "$here/../../scripts/gst/private-xvfb.sh"
start_private_xvfb "$scratch" "1280x800x24" || exit 1
# The table goes to standard output, and into <table.md> too when one is given; the bench's
# messages are kept aside and shown only if it fails.
LC_ALL=C "$bench" --seconds "${BENCH_OBS_SECONDS:-8}" --rounds "${BENCH_OBS_ROUNDS:-2}" \
  >"$scratch/table.md" 2>"$scratch/obs.log" ||
  { cat "$scratch/obs.log" >&2; echo "run-obs-bench: $bench failed" >&2; exit 1; }
# Then the frame the filter shows again after a gap in drawing.
echo >>"$scratch/table.md"
LC_ALL=C "$bench" --gap --rounds "${BENCH_OBS_GAP_ROUNDS:-5}" >>"$scratch/table.md" \
  2>"$scratch/obs.log" ||
  { cat "$scratch/obs.log" >&2; echo "run-obs-bench: $bench --gap failed" >&2; exit 1; }
# Then kick to flash on screen, with a media source as the beat source, at 60 and 30 fps.
for size in ${BENCH_OBS_BEAT_SIZES:-320x180 1280x720}; do
  echo >>"$scratch/table.md"
  LC_ALL=C "$bench" --beat --size "$size" --seconds "${BENCH_OBS_BEAT_SECONDS:-40}" \
    >>"$scratch/table.md" 2>"$scratch/obs.log" ||
    { cat "$scratch/obs.log" >&2; echo "run-obs-bench: $bench --beat failed" >&2; exit 1; }
done
if [ -n "$table" ]; then cp "$scratch/table.md" "$table"; fi
cat "$scratch/table.md"
