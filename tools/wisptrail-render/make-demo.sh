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

# A look that shows what the effect does: five echoes trailing the dancer.
look=(--set "Style=Neon Trails" --set "Echoes=5" --set "Echo Delay=0.12"
      --set "Echo Fade=0.3" --set "Background=Black" --bpm 120)

"$tool" -o "$out/demo.mp4" --size 640x360 --fps 30 --duration 10 "${look[@]}" \
  --contact-sheet "$out/looks.png" --sheet-at 2.5
"$tool" -o "$out/demo.gif" --size 320x180 --fps 15 --duration 4 "${look[@]}"

echo
echo "demo written:"
for f in demo.mp4 demo.gif looks.png; do
  echo "  $(cd "$out" && pwd)/$f"
done
