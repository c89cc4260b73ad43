#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the tools need and
# this machine lacks. Safe to run again: it does nothing when all is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri mesa-utils-bin
  libpng-dev zlib1g-dev
  ffmpeg
)
# Extra groups: pass their names as arguments (for example "windows").
for group in "$@"; do
  case "$group" in
    windows) packages+=(mingw-w64 wine wine64 xvfb xauth) ;;
    bench) packages+=(gnuplot-nox) ;;
    sanitizers) packages+=(clang libclang-rt-dev) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
