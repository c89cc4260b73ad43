#!/usr/bin/env bash
# Runs the Windows test host (wisptrail_wine_tests.exe) against the Windows DLL under Wine, on
# a private Xvfb display, with a Wine prefix inside the build directory.
#
#   run-wine-tests.sh <windows build dir> <frames dir>
#
# The test host writes the rendered frame set and the parameter table into <frames dir>.
# Exits non-zero when Wine, Xvfb or the GL context is unavailable, or when any test fails:
# nothing here is skipped.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <windows build dir> <frames dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
frames=$2
exe=$build/tests/windows/wisptrail_wine_tests.exe
dll=$build/VyrFXWisptrail.dll
started=$(date +%s%N)
seconds_since() { local ms=$((($(date +%s%N) - $1) / 1000000)); printf '%d.%03d' $((ms / 1000)) $((ms % 1000)); }

fail() {
  echo "run-wine-tests: $*" >&2
  exit 1
}
for tool in wine wineserver winepath Xvfb; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "$tool is not installed (bash scripts/install-deps.sh windows installs it)"
done
[ -f "$exe" ] || fail "no test host at $exe (build the Windows tree first)"
[ -f "$dll" ] || fail "no DLL at $dll (build the Windows tree first)"

export WINEPREFIX=${VYRFX_WINEPREFIX:-$build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installers: the test host needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export FXVYR_FIXED_DT=${FXVYR_FIXED_DT:-0.0333333333}

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  # Only what this script started: the wineserver of its own prefix and its Xvfb.
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb on a display of its own; CTest's timeout guards one that hangs on start.
# shellcheck source=scripts/gst/private-xvfb.sh
source "$(dirname "$0")/../gst/private-xvfb.sh"
start_private_xvfb "$scratch" 1024x768x24 || fail "no private X display"
echo "run-wine-tests: Xvfb on $DISPLAY"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  boot_start=$(date +%s%N)
  wineboot -i >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log" >&2; fail "wineboot failed"; }
  wineserver -w
  echo "run-wine-tests: new Wine prefix $WINEPREFIX in $(seconds_since "$boot_start") s"
fi

rm -rf "$frames"
mkdir -p "$frames"
export VYRFX_MODULE_PATH
VYRFX_MODULE_PATH=$(winepath -w "$dll")
export VYRFX_FRAMES_DIR
VYRFX_FRAMES_DIR=$(winepath -w "$(cd "$frames" && pwd)")

# Runs the test host once with a filter; fails unless it ran at least one test and all passed.
run() {
  local filter=$1 log=$scratch/run.log status=0
  wine "$exe" --gtest_filter="$filter" --gtest_color=no 2>&1 | tr -d '\r' | tee "$log" || status=$?
  [ "$status" -eq 0 ] || fail "the test host failed ($filter, exit $status)"
  grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log" || fail "no test ran for filter $filter"
}
# The entry points load once per process, so the no-context case gets a process of its own.
run 'WineFreshProcess.*'
run '-WineFreshProcess.*'

count=$(find "$frames" -name '*.rgba' | wc -l)
[ "$count" -gt 0 ] || fail "no frames were written to $frames"
echo "run-wine-tests: $count frames in $frames; wall time $(seconds_since "$started") s"
