#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with; skips what is already present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev fonts-dejavu-core fonts-liberation2
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libsdl2-dev
  libfluidsynth-dev timgm6mb-soundfont ffmpeg libespeak-ng-dev
  libturbojpeg0-dev libjpeg-dev libpng-dev libgif-dev libtiff-dev
  clang libclang-rt-14-dev
  xvfb openbox xdotool x11-utils xclip imagemagick xdg-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# One update when the package lists are empty, a package is unknown to them, or they are too old to install from.
updated=0
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ] ||
   ! apt-cache show "${missing[@]}" >/dev/null 2>&1; then
  "${sudo[@]}" apt-get update
  updated=1
fi
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  [ $updated -eq 1 ] && exit 1
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
