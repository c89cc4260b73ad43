#!/usr/bin/env bash
# The README's picture of the element live in a window: the demo figure (rendered once to PNG
# frames, 10 s, by wisptrail-render with "Mix" at 0, so they are the figure itself) loops through
# ffgl-vyr-fx-wisptrail into glimagesink on a private Xvfb screen, which ffmpeg captures.
#
#   bash scripts/gst/live-screenshot.sh <build dir> <picture.png>
#
# Needs the build's module, wisptrail-render and plug-in (make build), Xvfb and ffmpeg.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build dir> <picture.png>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
picture=$2
width=640
height=360

fail() {
  echo "live-screenshot: $*" >&2
  exit 1
}
for tool in Xvfb ffmpeg gst-launch-1.0; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (bash scripts/install-deps.sh)"
done
[ -x "$build/wisptrail-render" ] || fail "no wisptrail-render in $build (make build)"
[ -f "$build/gst/plugins/libgstffgl.so" ] || fail "no plug-in in $build/gst/plugins (make build)"

scratch=$(mktemp -d)
xvfb_pid=""
gst_pid=""
cleanup() {
  if [ -n "$gst_pid" ]; then kill "$gst_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

"$build/wisptrail-render" -q --size "${width}x${height}" --duration 10 --set "Mix=0" \
  -o "$scratch/figure/%04d.png"

# shellcheck source=scripts/gst/private-xvfb.sh
source "$(dirname "$0")/private-xvfb.sh"
start_private_xvfb "$scratch" "${width}x${height}x24" || fail "no private X display"
export GST_PLUGIN_PATH=$build/gst/plugins GST_REGISTRY=$scratch/registry.bin GST_GL_WINDOW=x11

# The window is the size of the picture and opens at the screen's corner (no window manager).
gst-launch-1.0 -q multifilesrc location="$scratch/figure/%04d.png" index=1 start-index=1 \
  loop=true caps=image/png,framerate=30/1 ! pngdec ! videoconvert ! glupload ! \
  ffgl-vyr-fx-wisptrail style="Neon Trails" echoes=6 echo-delay=0.12 background=Black ! \
  glimagesink >"$scratch/gst.log" 2>&1 &
gst_pid=$!
sleep 5
kill -0 "$gst_pid" 2>/dev/null || { cat "$scratch/gst.log" >&2; fail "the pipeline stopped"; }
mkdir -p "$(dirname "$picture")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${width}x${height}" -i "$DISPLAY+0,0" \
  -frames:v 1 "$picture"
echo "live-screenshot: $picture"
