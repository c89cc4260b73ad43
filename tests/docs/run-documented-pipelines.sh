#!/usr/bin/env bash
# run-documented-pipelines.sh PLUGIN_DIR SCRATCH DOC...
# Runs every gst-launch-1.0 command in the ```sh blocks of each DOC (continued lines joined) with the
# plug-in of PLUGIN_DIR, in SCRATCH, on a private Xvfb, changed only where this machine differs
# from a user's: v4l2src becomes a moving ball from videotestsrc, bounded in frames; pulsesrc
# (the microphone) a live source of ticks at 120 bpm; a udpsink sends to 127.0.0.1 on a free
# port, where the udpsrc commands listen; in.mp4 is a short clip and song.ogg a short song of
# ticks, made here. Every command must end cleanly; every MP4 written must hold H.264 in yuv420p
# with every frame; every receiver must decode the stream.
set -euo pipefail
plugins=$(realpath "$1") scratch=$(realpath -m "$2")
shift 2
docs=()
for doc in "$@"; do docs+=("$(realpath "$doc")"); done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/gst/private-xvfb.sh
. "$here/../../scripts/gst/private-xvfb.sh"

fail() {
  echo "documented-pipelines: FAILED: $*"
  exit 1
}

frames=60     # frames of every camera
in_frames=45  # frames of in.mp4

# The commands, one a line; every DOC given holds at least one.
commands=()
for doc in "${docs[@]}"; do
  before=${#commands[@]} in_block=0 current=
  while IFS= read -r line || [ -n "$line" ]; do
    if [ $in_block = 0 ]; then
      [[ $line =~ ^\`\`\`(sh|bash)$ ]] && in_block=1
      continue
    fi
    if [[ $line =~ ^\`\`\` ]]; then in_block=0 current=; continue; fi
    if [[ -z $current && ( $line =~ ^[[:space:]]*# || -z ${line// } ) ]]; then continue; fi
    if [[ $line =~ \\$ ]]; then
      current+="${line%\\} "
      continue
    fi
    current+=$line
    current=$(sed -E -e 's/^ +//' -e 's/ +/ /g' -e 's/[[:space:]]+#.*$//' <<<"$current")
    if [[ $current == gst-launch-1.0\ * ]]; then commands+=("$current"); fi
    current=
  done <"$doc"
  [ ${#commands[@]} -gt "$before" ] || fail "no gst-launch-1.0 command in $doc"
done

rm -rf "$scratch"
mkdir -p "$scratch/home"
cd "$scratch"
xvfb_pid=
receivers=() receiver_logs=()
cleanup() {
  local pid
  for pid in "${receivers[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

unset FFGL_PLUGIN_PATH FFGL_PLUGIN_SYSTEM_PATH FXVYR_FIXED_DT WAYLAND_DISPLAY
export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$scratch/registry.bin HOME=$scratch/home
# gst-launch-1.0's own messages, which this script reads, in English whatever the locale (the
# locale itself stays: the pipelines run as a user's would).
export LANGUAGE=en
start_private_xvfb "$scratch" 1280x720x24

# A free UDP port for the stream.
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) \
  || port=$((20000 + $$ % 20000))

gst-launch-1.0 -q videotestsrc num-buffers=$in_frames pattern=ball motion=sweep ! \
  video/x-raw,width=320,height=180,framerate=30/1 ! videoconvert ! video/x-raw,format=I420 ! \
  x264enc ! mp4mux ! filesink location=in.mp4 >in.log 2>&1 || { cat in.log; fail "making in.mp4"; }
gst-launch-1.0 -q audiotestsrc num-buffers=130 wave=ticks tick-interval=500000000 ! \
  audioconvert ! vorbisenc ! oggmux ! filesink location=song.ogg >song.log 2>&1 ||
  { cat song.log; fail "making song.ogg"; }

# This machine's form of a documented command.
localise() {
  sed -E -e "s/(^| )v4l2src( |$)/\1videotestsrc num-buffers=$frames pattern=ball motion=sweep is-live=true\2/" \
    -e "s/(^| )pulsesrc( |$)/\1audiotestsrc is-live=true wave=ticks tick-interval=500000000\2/" \
    -e "s/udpsink host=[^ ]+/udpsink host=127.0.0.1/" -e "s/port=5000( |$)/port=$port\1/g" <<<"$1"
}

# The MP4 files a command writes: H.264 in yuv420p; from a file, every frame; from a camera
# (live: a late frame may be dropped, as with a real camera on a busy machine) some frames.
check_outputs() {
  local cmd=$1 file probe got
  for file in $(grep -oE 'location=[^ ]+\.mp4' <<<"$cmd" | sed 's/location=//' | grep -vx in.mp4); do
    [ -s "$file" ] || fail "no $file from: $cmd"
    probe=$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=codec_name,pix_fmt,nb_read_frames -of csv=p=0 "$file")
    [[ $probe == h264,yuv420p,* ]] || fail "$file is '$probe', not H.264 in yuv420p, from: $cmd"
    got=${probe##*,}
    if [[ $cmd == *filesrc* ]]; then
      [ "$got" -eq $in_frames ] || fail "$file holds $got frames of $in_frames, from: $cmd"
    else
      [ "$got" -ge 1 ] && [ "$got" -le $frames ] || fail "$file holds $got frames, from: $cmd"
    fi
    echo "documented-pipelines: $file: $probe"
  done
}

n=0
senders=()
for cmd in "${commands[@]}"; do
  local_cmd=$(localise "$cmd")
  if grep -qE 'host=' <<<"$local_cmd" && grep -oE 'host=[^ ]+' <<<"$local_cmd" | grep -vqx 'host=127.0.0.1'; then
    fail "a command would send beyond 127.0.0.1: $local_cmd"
  fi
  if [[ $local_cmd == *udpsink* ]]; then senders+=("$local_cmd"); continue; fi
  n=$((n + 1))
  if [[ $local_cmd == *udpsrc* ]]; then
    # A receiver never ends by itself: started first, stopped once it has decoded the stream.
    # exec: the background job is gst-launch-1.0 itself, not a shell around it, so that the
    # kill below (and the one at exit) reaches it.
    log=receiver-$n.log
    eval "exec ${local_cmd/gst-launch-1.0/gst-launch-1.0 -v}" >"$log" 2>&1 &
    receivers+=("$!")
    receiver_logs+=("$log")
    for _ in $(seq 600); do
      grep -q "Setting pipeline to PLAYING" "$log" && break
      kill -0 "${receivers[-1]}" 2>/dev/null || { cat "$log"; fail "the receiver ended: $cmd"; }
      sleep 0.1
    done
    grep -q "Setting pipeline to PLAYING" "$log" ||
      { cat "$log"; fail "the receiver did not start playing within a minute: $cmd"; }
    continue
  fi
  echo "documented-pipelines: running $local_cmd"
  eval "$local_cmd" >"run-$n.log" 2>&1 || { cat "run-$n.log"; fail "$cmd"; }
  check_outputs "$local_cmd"
done

[ ${#receivers[@]} -gt 0 ] || [ ${#senders[@]} -eq 0 ] || fail "a stream is sent but never received"
for cmd in "${senders[@]}"; do
  n=$((n + 1))
  echo "documented-pipelines: running $cmd"
  eval "$cmd" >"run-$n.log" 2>&1 || { cat "run-$n.log"; fail "$cmd"; }
done
# Each receiver has decoded pictures once its video sink has raw video caps; they were all sent
# before this point, so a receiver that shows none within a minute has lost the stream.
for i in "${!receivers[@]}"; do
  pid=${receivers[$i]} log=${receiver_logs[$i]}
  for _ in $(seq 600); do
    grep -qE 'autovideosink.*caps = video/x-raw' "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qE 'autovideosink.*caps = video/x-raw' "$log" || { cat "$log"; fail "a receiver decoded nothing"; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

echo "documented-pipelines: ${#commands[@]} commands OK"
