#!/usr/bin/env bash
# Installs everything the demo, its tools and its tests need, from Debian's packages.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libglfw3-dev libx11-dev libglm-dev python3-glad libgl1-mesa-dri
  libopenmpt-dev libsdl2-dev
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb x11-utils xdotool imagemagick mesa-utils iproute2
  ffmpeg libtinyobjloader-dev libstb-dev
  libimgui-dev
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev zip unzip
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
