#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the tools need and
# this machine lacks (Debian 12 and its derivatives). Safe to run again: it does
# nothing when all is present.
#
#   bash scripts/install-deps.sh            # build, tests, tools
#   bash scripts/install-deps.sh windows    # ... plus the Windows cross-build and Wine
set -euo pipefail

packages=(
  # compiler, make, CMake
  build-essential cmake pkg-config
  # GoogleTest (its CMake package also names the gmock libraries) and Google Benchmark
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the format check of `make test` (clang-format 14, as .clang-format is written for)
  clang-format
  # OpenGL and EGL headers and libraries; Mesa's EGL driver and its software rasteriser
  # (llvmpipe), which give the tests a headless GL 4.1+ core context without a GPU
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri mesa-utils-bin
  # the renderer tool: PNG output, and MP4/GIF encoding
  libpng-dev zlib1g-dev
  ffmpeg
  # the beat follower (beat/): aubio's beat tracker and onset detector
  libaubio-dev
  # the Khronos reference GLSL front end (glslangValidator): the shaders' portability check
  glslang-tools
  # locale data: the tests run the module under a comma-decimal locale (generated below)
  locales
  # the GStreamer plug-in (gst/): GStreamer 1.22 with its GL library; gst-launch-1.0 and
  # gst-inspect-1.0, the elements its tests run (videotestsrc, glupload, pngdec, imagefreeze,
  # multifilesrc, appsink), and the X server its GL tests draw on (GStreamer's GL needs one)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-gl xvfb
  # the OBS Studio plug-in (obs/): libobs 29's development files, and the OBS application its
  # tests run (with its OpenGL renderer, its media source, and the X library the libobs test
  # opens the display with); `ip` and `unshare` give the application a network of loopback only;
  # xdotool types into its dialogs on the private display, jq reads its saved scene collection
  libobs-dev obs-studio obs-plugins libx11-dev iproute2 util-linux xdotool jq
  # the documented pipelines, which the tests run: H.264 encoding (x264enc), decoding
  # (avdec_h264) and the window of autovideosink on X (ximagesink)
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-x
  # the Debian package: CPack finds its dependencies with dpkg-shlibdeps (dpkg-dev) among the
  # files that `file` names ELF; lintian checks it
  dpkg-dev file lintian
)
# The locale those tests set, as a host may: numbers with a decimal comma.
test_locale=de_DE.UTF-8
# Extra groups: pass their names as arguments (for example "windows").
for group in "$@"; do
  case "$group" in
    # Wine loads these X libraries for its display driver at run time (only recommended by
    # the wine packages, so a --no-install-recommends install would miss them).
    windows) packages+=(mingw-w64 wine wine64 xvfb xauth libxrender1 libxrandr2 libxi6 libxcursor1
                        libxfixes3 libxinerama1 libxcomposite1 libxxf86vm1) ;;
    bench) packages+=(gnuplot-nox) ;;
    sanitizers) packages+=(clang libclang-rt-dev) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: this script needs a Debian-like system with apt-get; install by hand:" >&2
  echo "  ${packages[*]}" >&2
  exit 1
fi

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

# True when the test locale is not installed (`locale -a` spells it "de_DE.utf8").
locale_missing() {
  ! locale -a 2>/dev/null | grep -qixE "${test_locale%%.*}\.utf-?8"
}

mapfile -t missing < <(missing_packages)
if [ ${#missing[@]} -eq 0 ] && ! locale_missing; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: something is missing and this is not root (no sudo either); as root run:" >&2
    if [ ${#missing[@]} -ne 0 ]; then
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    fi
    echo "  localedef -i ${test_locale%%.*} -f UTF-8 $test_locale" >&2
    exit 1
  fi
  SUDO=(sudo)
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

  mapfile -t still_missing < <(missing_packages)
  if [ ${#still_missing[@]} -ne 0 ]; then
    echo "install-deps: still missing after apt-get: ${still_missing[*]}" >&2
    exit 1
  fi
fi

if locale_missing; then
  echo "install-deps: generating the $test_locale locale" >&2
  # localedef exits 1 after mere warnings; whether the locale now exists is what counts.
  "${SUDO[@]}" localedef -i "${test_locale%%.*}" -f UTF-8 "$test_locale" || true
  if locale_missing; then
    echo "install-deps: the $test_locale locale is still missing after localedef" >&2
    exit 1
  fi
fi
echo "install-deps: done" >&2
