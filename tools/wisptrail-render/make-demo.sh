#!/usr/bin/env bash
# Renders the built-in demo clip with wisptrail-render: out/demo.mp4, out/demo.gif and
# out/looks.png (one frame in each look). Usage: make-demo.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build="${1:?usage: make-demo.sh BUILD_DIR [OUT_DIR]}"
out="${2:-out}"
tool="$build/wisptrail-render"
if [ ! -x "$tool" ]; then
  echo "make-demo: $tool is not built" >&2
  exit 2
fi
mkdir -p "$out"

# Echoes that show what the effect does: five of them trailing the dancer.
echoes=(--set "Echoes=5" --set "Echo Delay=0.12" --set "Echo Fade=0.3")
# The clip itself in one look, on black, with the beat flash following 120 bpm.
look=(--set "Style=Neon Trails" --set "Background=Black" --set "Beat Flash=on" --bpm 120)

"$tool" -o "$out/demo.mp4" --size 640x360 --fps 30 --duration 10 "${echoes[@]}" "${look[@]}"
"$tool" -o "$out/demo.gif" --size 320x180 --fps 15 --duration 4 "${echoes[@]}" "${look[@]}"
# Every look on its own background, 2.5 s into the clip.
"$tool" --contact-sheet "$out/looks.png" --size 320x180 --sheet-at 2.5 "${echoes[@]}"

echo
echo "demo written:"
for f in demo.mp4 demo.gif looks.png; do
  echo "  $(cd "$out" && pwd)/$f"
done
