#!/usr/bin/env bash
# Runs bench_obs_scene on a private Xvfb and writes its table.
#
#   bash bench/obs_scene/run-obs-bench.sh <build dir> [<table.md>]
#
# Environment: BENCH_OBS_SECONDS (per phase, default 8), BENCH_OBS_ROUNDS (default 2).
set -euo pipefail
build=$(cd "$1" && pwd)
table=${2:-/dev/stdout}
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
LC_ALL=C "$bench" --seconds "${BENCH_OBS_SECONDS:-8}" --rounds "${BENCH_OBS_ROUNDS:-2}" \
  2>"$scratch/obs.log" | tee "$table"
