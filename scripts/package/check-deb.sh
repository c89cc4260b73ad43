#!/usr/bin/env bash
# The Debian package as a user meets it, on this machine: builds it from BUILD_DIR with CPack,
# checks it with lintian (no errors), installs it with apt-get and, with no variable of ours or
# GStreamer's search path set, checks that GStreamer finds the element, that a short pipeline
# renders through it (on a private Xvfb: GStreamer's GL needs a display) and that the installed
# wisptrail-render renders the demo clip; then removes it and checks that none of its files is
# left. A trap removes the package whatever fails. Needs root or sudo (apt-get, dpkg).
#
#   bash scripts/package/check-deb.sh build/ci
set -euo pipefail

build=${1:?usage: check-deb.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../gst/private-xvfb.sh
. "$here/../gst/private-xvfb.sh"
package=vyrfx-wisptrail

fail() {
  echo "check-deb: FAILED: $*" >&2
  exit 1
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || fail "installing the package needs root or sudo"
  SUDO=(sudo)
fi
apt_get=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)

# One check at a time on a machine: each installs and removes the same package.
exec 9>"${TMPDIR:-/tmp}/$package-check-deb.lock"
flock 9

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q " installed$"; then
  fail "$package is installed on this machine; this check installs and removes it, so remove" \
       "it first (apt-get remove $package)"
fi

scratch=$(mktemp -d)
installed=0
xvfb_pid=
cleanup() {
  local rc=$?
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ "$installed" = 1 ]; then
    echo "check-deb: removing $package after a failure" >&2
    "${apt_get[@]}" purge "$package" >&2 || rc=1
  fi
  rm -rf "$scratch"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Build the package (CPack brings the build up to date first).
rm -f "$build/${package}"_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$build/${package}"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single $package .deb in $build"
deb=${debs[0]}
echo "check-deb: built $deb"
# CPack reads the package's variables back from its own configuration file: a warning there, or
# a list separator in the description, means one was written wrong.
if grep -q "Warning" "$scratch/cpack.log"; then
  cat "$scratch/cpack.log" >&2
  fail "cpack warned"
fi
dpkg-deb -f "$deb" Description >"$scratch/description"
if grep -q ";" "$scratch/description" || ! grep -q '"Vyr FX Wisptrail"' "$scratch/description"; then
  cat "$scratch/description" >&2
  fail "the package's description is not the one written in DebianPackage.cmake"
fi

# lintian: errors fail the check; its warnings are shown.
lintian_rc=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || lintian_rc=$?
grep -v "running with root privileges" "$scratch/lintian.log" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian: errors above (exit status $lintian_rc)"

# The licences as shipped: every program of the package that links libaubio (GPL-3+) is named in
# the copyright file as distributed under the GPL-3+, none that does not, and the FFGL module
# links no GPL library.
mkdir -p "$scratch/tree"
dpkg-deb -x "$deb" "$scratch/tree"
copyright="$scratch/tree/usr/share/doc/$package/copyright"
[ -f "$copyright" ] || fail "no copyright file in the package"
# The copyright file's statement of the programs under the GPL-3+, as one line.
gpl_statement=$(sed -n '/^Comment:/,/^$/p' "$copyright" | tr '\n' ' ')
while IFS= read -r -d '' elf; do
  name=$(basename "$elf")
  if readelf -d "$elf" 2>/dev/null | grep -q 'NEEDED.*\[libaubio\.so'; then
    links_aubio=1
  else
    links_aubio=0
  fi
  named_gpl=0
  if grep -qF "$name" <<<"$gpl_statement"; then named_gpl=1; fi
  case "$name" in
    VyrFXWisptrail.so)
      [ "$links_aubio" -eq 0 ] || fail "the FFGL module $name links libaubio"
      ;;
    *)
      [ "$links_aubio" -eq "$named_gpl" ] \
        || fail "$name: links libaubio: $links_aubio, named under the GPL-3+ in the copyright file: $named_gpl"
      ;;
  esac
done < <(find "$scratch/tree" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' _ {} \; -print0)
echo "check-deb: the copyright file names every program that links libaubio (GPL-3+)"

# What the package holds, and which of its folders exist already (those stay after removal).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' \
  >"$scratch/contents"
while read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$scratch/contents" >"$scratch/there-before"

"${apt_get[@]}" install --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 \
  || { cat "$scratch/apt.log" >&2; fail "apt-get install"; }
installed=1
echo "check-deb: installed"

mkdir -p "$scratch/home"
# A clean environment: no GST_PLUGIN_PATH, no FFGL_PLUGIN_PATH, no user plug-in folder (HOME is
# empty); a fresh registry file so that no cached scan answers for the installed tree.
clean() {
  env -i PATH=/usr/bin:/bin HOME="$scratch/home" GST_REGISTRY="$scratch/registry.bin" \
    ${DISPLAY:+DISPLAY="$DISPLAY"} "$@"
}

plugin=$(dpkg -L "$package" | grep '/gstreamer-1.0/libgstffgl\.so$') || fail "no plug-in listed"
module=$(dpkg -L "$package" | grep '/ffgl/VyrFXWisptrail\.so$') || fail "no module listed"
# The OBS Studio plug-in sits in the system OBS's plug-in folder, the module in its default
# folder beside it (../ffgl).
obs_plugin=$(dpkg -L "$package" | grep '/obs-plugins/vyrfx-ffgl\.so$') \
  || fail "no OBS plug-in listed"
[ "$(readlink -f "$(dirname "$obs_plugin")/../ffgl/VyrFXWisptrail.so")" = "$(readlink -f "$module")" ] \
  || fail "the module is not in the OBS plug-in's default folder"
clean gst-inspect-1.0 ffgl-vyr-fx-wisptrail >"$scratch/inspect.txt" 2>&1 \
  || { cat "$scratch/inspect.txt" >&2; fail "gst-inspect-1.0 does not find ffgl-vyr-fx-wisptrail"; }
# The files named there, as real paths (on a merged /usr, /lib is /usr/lib).
named() {
  local path
  path=$(sed -n "s/^ *$1 *//p" "$scratch/inspect.txt")
  if [ -n "$path" ]; then readlink -f "$path"; fi
}
[ "$(named Filename)" = "$(readlink -f "$plugin")" ] \
  || { cat "$scratch/inspect.txt" >&2; fail "the element is not from $plugin"; }
[ "$(named Ffgl-module)" = "$(readlink -f "$module")" ] \
  || { cat "$scratch/inspect.txt" >&2; fail "the element does not run $module"; }
echo "check-deb: gst-inspect-1.0 finds ffgl-vyr-fx-wisptrail ($plugin, $module)"
# The parameter notes, where the README and the OBS and GStreamer manuals send users.
notes=/usr/share/doc/$package/parameters.txt
grep -q "Key Threshold" "$notes" 2>/dev/null || fail "no parameter notes in $notes"
for doc in README.md docs/obs.md; do
  grep -q "$notes" "/usr/share/doc/$package/$doc" \
    || fail "/usr/share/doc/$package/$doc does not send users to $notes"
done

# A short pipeline through the element, and the same without it: 30 frames of 160x120 RGBA.
start_private_xvfb "$scratch" 640x480x24
src='videotestsrc num-buffers=30 pattern=ball ! video/x-raw,width=160,height=120,framerate=30/1'
sink='videoconvert ! video/x-raw,format=RGBA ! filesink'
# shellcheck disable=SC2086
clean gst-launch-1.0 -q $src ! glupload ! ffgl-vyr-fx-wisptrail subject-key="Bright Subject" \
  echoes=4 ! gldownload ! $sink location="$scratch/out.rgba" >"$scratch/launch.log" 2>&1 \
  || { cat "$scratch/launch.log" >&2; fail "the pipeline through the element"; }
# shellcheck disable=SC2086
clean gst-launch-1.0 -q $src ! $sink location="$scratch/in.rgba" >/dev/null 2>&1 || fail "videotestsrc"
size=$(stat -c %s "$scratch/out.rgba")
[ "$size" -eq $((30 * 160 * 120 * 4)) ] || fail "the pipeline gave $size bytes, not 30 frames"
! cmp -s "$scratch/in.rgba" "$scratch/out.rgba" || fail "the element passed the frames unchanged"
echo "check-deb: a pipeline renders 30 frames through the element"

# The installed renderer, found on the PATH, renders (2 s of) the demo clip with the installed
# module.
[ "$(clean sh -c 'command -v wisptrail-render')" = /usr/bin/wisptrail-render ] \
  || fail "wisptrail-render is not /usr/bin/wisptrail-render"
clean wisptrail-render -q -o "$scratch/demo.mp4" --duration 2 --size 320x180 \
  || fail "the installed wisptrail-render"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 "$scratch/demo.mp4")
[ "$probe" = "320,180,yuv420p,60" ] || fail "the demo clip is '$probe', not 320,180,yuv420p,60"
echo "check-deb: the installed wisptrail-render renders the demo clip ($probe)"

"${apt_get[@]}" purge "$package" >"$scratch/apt.log" 2>&1 \
  || { cat "$scratch/apt.log" >&2; fail "apt-get purge"; }
installed=0
left=()
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    grep -qxF "$path" "$scratch/there-before" || left+=("$path")
  fi
done <"$scratch/contents"
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
! dpkg-query -W "$package" >/dev/null 2>&1 || fail "dpkg still knows $package"
echo "check-deb: removed; no file of the package is left"
echo "check-deb: OK"
