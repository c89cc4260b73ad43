#!/usr/bin/env bash
# The real OBS Studio with the plug-in, as a user runs it: a scene collection whose one source
# (the demo figure standing still, as an image source) carries the "Vyr FX Wisptrail" filter.
# OBS runs on a private Xvfb, in a network namespace with only loopback (it reaches for
# streaming services when it starts), with a configuration made here (no first-run wizard, no
# update check) and a home folder of its own, removed at the end whatever happens. Checks that
# OBS starts, loads the plug-in and registers the filter, logs nothing wrong from it or from its
# OpenGL renderer, that a screenshot of its window shows the filter's trails, and that a value
# typed into a 0..1 setting of the filter's dialog ("Detail" 0.3, keys pressed on the private
# display with xdotool) is what OBS saves in the scene collection, and that the filter finds its
# beat source by name as OBS loads the collection: a media source, listed after the filter's
# source, playing a drum loop made by the tests' generator (vyrfx_obs_drum_loop_wav, beside the
# picture check program).
#
#   bash scripts/obs/obs-app.sh <build dir> <picture check program> [<screenshot.png>]
#
# With a screenshot path the screenshot is kept there (docs/obs-live.png is made so, cropped to
# OBS's window).
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 <build dir> <picture check program> [<screenshot.png>]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
check=$2
keep=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
width=640
height=360

fail() {
  echo "obs-app: $*" >&2
  exit 1
}
for tool in Xvfb ffmpeg obs unshare ip xdotool jq; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (bash scripts/install-deps.sh)"
done
drum_loop=$(dirname "$check")/vyrfx_obs_drum_loop_wav
[ -x "$drum_loop" ] || fail "no $drum_loop (build vyrfx_obs_drum_loop_wav)"
plugin_dir=$build/obs/plugins/vyrfx-ffgl
[ -f "$plugin_dir/bin/64bit/vyrfx-ffgl.so" ] || fail "no plug-in in $plugin_dir (build vyrfx-ffgl)"
[ -x "$build/wisptrail-render" ] || fail "no wisptrail-render in $build"

scratch=$(mktemp -d)
xvfb_pid=""
obs_pid=""
cleanup() {
  if [ -n "$obs_pid" ]; then
    kill "$obs_pid" 2>/dev/null || true
    wait "$obs_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The figure itself ("Mix" at 0) with its alpha matte, standing still in one pose (the frame at
# 1.5 s): the echoes, each offset a step further, then build up to the same picture however fast
# or slow OBS draws, and the screenshot shows it whenever it is taken.
"$build/wisptrail-render" -q --size "${width}x${height}" --duration 1.6 --set "Mix=0" \
  -o "$scratch/figure/%04d.png"
cp "$scratch/figure/0045.png" "$scratch/figure.png"
# The music the filter follows: a drum loop at 128 BPM, looped by a media source in a scene of its
# own that is not shown (OBS keeps only sources that a scene holds; this one plays from the start,
# and OBS's mixer, which the screenshot shows, has no meter of it).
"$drum_loop" "$scratch/music.wav" 128 16

# OBS's configuration, in a home of its own.
home=$scratch/home
config=$home/.config/obs-studio
mkdir -p "$config/basic/profiles/VyrFX" "$config/basic/scenes" "$config/plugins"
ln -s "$plugin_dir" "$config/plugins/vyrfx-ffgl"
# FirstRun and LastVersion (29.0.2 as OBS packs it) keep the auto-configuration wizard away;
# Language keeps the dialog titles this script looks for in English whatever the system's locale.
cat >"$config/global.ini" <<INI
[General]
Language=en-US
FirstRun=true
LastVersion=486539266
EnableAutoUpdates=false
ConfirmOnExit=false

[Basic]
Profile=VyrFX
ProfileDir=VyrFX
SceneCollection=VyrFX
SceneCollectionFile=VyrFX
INI
cat >"$config/basic/profiles/VyrFX/basic.ini" <<INI
[General]
Name=VyrFX

[Video]
BaseCX=$width
BaseCY=$height
OutputCX=$width
OutputCY=$height
FPSType=0
FPSCommon=30
INI
# OBS opens the filters dialog of the source when this script sees the file $scratch/open-filters
# (the frontend call a user's right-click menu makes).
cat >"$scratch/open-filters.lua" <<LUA
obs = obslua
function poll()
  local f = io.open("$scratch/open-filters", "r")
  if f ~= nil then
    f:close()
    os.remove("$scratch/open-filters")
    local source = obs.obs_get_source_by_name("Dancer")
    if source ~= nil then
      obs.obs_frontend_open_source_filters(source)
      obs.obs_source_release(source)
    end
  end
end
function script_load(settings)
  obs.timer_add(poll, 200)
end
LUA
cat >"$config/basic/scenes/VyrFX.json" <<JSON
{
  "name": "VyrFX",
  "current_scene": "Live",
  "current_program_scene": "Live",
  "scene_order": [{"name": "Live"}, {"name": "Backstage"}],
  "sources": [
    {
      "id": "image_source",
      "versioned_id": "image_source",
      "name": "Dancer",
      "settings": {"file": "$scratch/figure.png"},
      "filters": [
        {
          "id": "ffgl_vyr_fx_wisptrail",
          "versioned_id": "ffgl_vyr_fx_wisptrail",
          "name": "Vyr FX Wisptrail",
          "settings": {"Style": "Neon Trails", "Echoes": 6.0, "Echo Delay": 0.12,
                       "Echo Offset X": -0.05, "Echo Offset Y": -0.01,
                       "Background": "Black", "BPM": 120.0,
                       "tempo: beat source": "Music"}
        }
      ]
    },
    {
      "id": "ffmpeg_source",
      "versioned_id": "ffmpeg_source",
      "name": "Music",
      "settings": {"is_local_file": true, "local_file": "$scratch/music.wav", "looping": true,
                   "restart_on_activate": false}
    },
    {
      "id": "scene",
      "versioned_id": "scene",
      "name": "Backstage",
      "settings": {
        "id_counter": 1,
        "items": [{"name": "Music", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
                   "scale": {"x": 1.0, "y": 1.0}, "align": 5, "bounds_type": 0}]
      }
    },
    {
      "id": "scene",
      "versioned_id": "scene",
      "name": "Live",
      "settings": {
        "id_counter": 1,
        "items": [{"name": "Dancer", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
                   "scale": {"x": 1.0, "y": 1.0}, "align": 5, "bounds_type": 0}]
      }
    }
  ],
  "modules": {"scripts-tool": [{"path": "$scratch/open-filters.lua", "settings": {}}]},
  "transitions": [],
  "current_transition": "Fade",
  "transition_duration": 300
}
JSON

# shellcheck source=scripts/gst/private-xvfb.sh
source "$here/../gst/private-xvfb.sh"
start_private_xvfb "$scratch" "1280x800x24" || fail "no private X display"

# Loopback only. Root makes the namespace directly; anyone else through a user namespace.
namespace=(unshare -n)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -r -n)
# On the private display through X whatever session this runs in (Qt would take a Wayland
# display or a platform named in the environment instead).
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=x11 \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  "${namespace[@]}" bash -c 'ip link set lo up && exec obs --disable-missing-files-check --multi' \
  >"$scratch/obs.out" 2>&1 &
obs_pid=$!

logs=$config/logs
started=""
for _ in $(seq 1 600); do
  kill -0 "$obs_pid" 2>/dev/null || { cat "$scratch/obs.out" >&2; fail "OBS exited"; }
  log=$(ls -t "$logs"/*.txt 2>/dev/null | head -n1 || true)
  if [ -n "$log" ] && grep -q "==== Startup complete" "$log"; then
    started=$log
    break
  fi
  sleep 0.5
done
[ -n "$started" ] || { cat "$scratch/obs.out" >&2; fail "OBS did not finish starting"; }
# The trails build up over "Echoes" x "Echo Delay" (0.72 s) of frames and then the picture
# stays as it is; a slow machine takes longer to draw them. So the screenshot is taken after 4 s
# and again about once a second until the check passes or a minute after start-up has gone.
trails=1
attempts=0
deadline=$(($(date +%s) + 60))
sleep 3
while :; do
  sleep 1
  kill -0 "$obs_pid" 2>/dev/null || { cat "$scratch/obs.out" >&2; fail "OBS exited"; }
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1280x800 -i "$DISPLAY+0,0" \
    -frames:v 1 "$scratch/screen.png"
  attempts=$((attempts + 1))
  if "$check" "$scratch/screen.png" >"$scratch/check.out" 2>&1; then
    trails=0
    break
  fi
  [ "$(date +%s)" -lt "$deadline" ] || break
done

# A person types 0.3 into the "Detail" box of the filter's dialog (0.55 before: the slider beside
# the box moves for it), at the place OBS 29's dialog has the box on this display (the dialog
# opens at the same size every time in a fresh home), and leaves it; OBS saves the collection
# when the dialog closes. It is typed as ".3": a leading "0" alone is a value of its own, which
# the slider would answer while the rest is still being typed.
typed=1
collection=$config/basic/scenes/VyrFX.json
detail_saved() {
  jq -e --argjson want "$1" \
    '[.sources[] | select(.name == "Dancer") | .filters[].settings.Detail] | any(. == $want)' \
    "$collection" >/dev/null 2>&1
}
# Open the dialog, type $1 (".3"), leave the box, close the dialog.
type_detail() {
  touch "$scratch/open-filters"
  local dialog="" geometry
  for _ in $(seq 1 100); do
    dialog=$(xdotool search --name "^Filters for 'Dancer'" 2>/dev/null | head -n1 || true)
    [ -n "$dialog" ] && break
    sleep 0.2
  done
  if [ -z "$dialog" ]; then
    echo "obs-app: OBS did not open the filters dialog" >&2
    return 1
  fi
  geometry=$(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Geometry: //p')
  if [ "$geometry" != "861x726" ]; then
    echo "obs-app: the filters dialog is ${geometry}, not 861x726: its layout is not the one" \
      "this script types into" >&2
    return 1
  fi
  sleep 2
  xdotool mousemove --window "$dialog" 770 619 click 1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 150 "$1"
  sleep 0.5
  xdotool key Tab
  sleep 0.5
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1280x800 -i "$DISPLAY+0,0" \
    -frames:v 1 "$scratch/dialog.png"
  xdotool mousemove --window "$dialog" 805 696 click 1  # Close
  for _ in $(seq 1 25); do
    detail_saved "0$1" && return 0
    sleep 0.2
  done
  return 1
}
# A second try when the first left nothing saved: a loaded machine may lay the dialog out after
# the click meant for its box. A setting that OBS does not save fails both.
typing_tries=0
for _ in 1 2; do
  typing_tries=$((typing_tries + 1))
  if type_detail .3; then
    typed=0
    break
  fi
  echo "obs-app: try $typing_tries: the saved \"Detail\" is" \
    "$(jq -c '[.sources[] | select(.name == "Dancer") | .filters[].settings.Detail]' \
      "$collection" 2>&1)" >&2
done
kill "$obs_pid"
wait "$obs_pid" 2>/dev/null || true
obs_pid=""

status=0
echo "obs-app: OBS log $started"
grep -F "[vyrfx-ffgl]" "$started" || true
grep -q 'filter "Vyr FX Wisptrail" (ffgl_vyr_fx_wisptrail) runs FFGL module' "$started" ||
  { echo "obs-app: the plug-in registered no filter" >&2; status=1; }
grep -q "\[vyrfx-ffgl\] Vyr FX Wisptrail: follows the beat of 'Music'" "$started" ||
  { echo "obs-app: the filter did not find its beat source 'Music'" >&2; status=1; }
# Anything else the plug-in says is a warning or an error; so is any failed GL call of OBS's
# renderer, which is what a GL state left wrong by the filter would give.
if grep -F "[vyrfx-ffgl]" "$started" | grep -v -e 'runs FFGL module' -e 'follows the beat of' |
  grep -q .; then
  echo "obs-app: the plug-in logged a problem" >&2
  status=1
fi
if grep -E "\(GL\) failed|GL error|glGetError" "$started"; then
  echo "obs-app: OBS's OpenGL renderer logged errors" >&2
  status=1
fi
cat "$scratch/check.out"
if [ "$typed" -ne 0 ]; then
  echo "obs-app: \"Detail\" 0.3 typed into the filter's dialog is not in the saved collection:" >&2
  jq -c '.sources[] | select(.name == "Dancer") | .filters[].settings' "$collection" >&2 || true
  if [ -n "$keep" ] && [ -f "$scratch/dialog.png" ]; then
    cp "$scratch/dialog.png" "${keep%.png}-dialog.png"
  fi
  status=1
else
  echo "obs-app: \"Detail\" 0.3 typed into the filter's dialog is in the saved collection" \
    "(try $typing_tries)"
fi
if [ "$trails" -ne 0 ]; then
  echo "obs-app: no trails in $attempts screenshots up to 60 s after start-up (the last above)" >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "obs-app: the end of OBS's log:" >&2
  tail -n 60 "$started" >&2
fi
if [ -n "$keep" ]; then
  mkdir -p "$(dirname "$keep")"
  cp "$scratch/screen.png" "$keep"
  echo "obs-app: screenshot $keep"
fi
exit $status
