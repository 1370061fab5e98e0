#!/usr/bin/env bash
# Makes the release archive dist/quarnel-linux-x86_64.tar.gz and, beside it
# (never inside), the rest of the compo kit: file_id.diz, a screenshot
# quarnel-1920x1080.png with its 160x90 thumbnail quarnel-160x90.png, and with
# --video the compo video quarnel-compo.mp4.
#
# The demo runs on a stock desktop: it is built inside a Debian 11 root
# (scripts/debian-root.sh), whose glibc 2.31 is the oldest it asks for,
# with GLFW, SDL2 and libopenmpt built there as static libraries
# (scripts/linux-deps.sh) and the C++ runtime linked in (docs/release.md).
# Its data and the folder quarnel/ are laid out by `cmake --install`. Two runs
# from one commit give the same bytes: the build happens at the same paths in
# the root, the entries are sorted, carry the commit's time and owner 0.
#
# usage: scripts/release.sh [--build-dir DIR] [--out DIR] [--no-kit] [--video] [--fps 30|60]
#        scripts/release.sh --windows [--build-dir DIR] [--out DIR]
#   --windows    makes dist/quarnel-windows-x86_64.zip instead (scripts/release-windows.sh)
#   --build-dir  where to build (build-release/; emptied first)
#   --out        where the archive and the kit go (dist/)
#   --no-kit     the archive alone
#   --video      the compo video too (a long offline render: see demo-capture)
#   --fps        the compo video's frame rate (30)
# DEMO_WERROR=ON makes a warning of the project's code an error, as in build.sh.
set -euo pipefail
if [ "${1:-}" = --windows ]; then
  shift
  exec bash "$(dirname "$0")/release-windows.sh" "$@"
fi
build_dir=build-release
out_dir=dist
kit=1
video=0
fps=30
usage() {
  echo "usage: scripts/release.sh [--build-dir DIR] [--out DIR] [--no-kit] [--video] [--fps 30|60]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) [ $# -ge 2 ] || usage; build_dir=$(realpath -m -- "$2"); shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out_dir=$(realpath -m -- "$2"); shift 2 ;;
    --no-kit) kit=0; shift ;;
    --video) video=1; shift ;;
    --fps) [ $# -ge 2 ] || usage; fps=$2; shift 2 ;;
    *) usage ;;
  esac
done
case $fps in 30 | 60) ;; *) echo "release: --fps is 30 or 60, not '$fps'" >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."
source_dir=$PWD
archive=quarnel-linux-x86_64.tar.gz
# The screenshots' row: the trithing scene in full glow, the scroller running.
screenshot_row=96
thumbnail_size=160x90

# A folder is only emptied when this script made it: anything else in it
# (a working build with an editor's saves, say) is somebody's work.
marker=.release-build
if [ -e "$build_dir" ] && [ -n "$(ls -A "$build_dir")" ] && [ ! -e "$build_dir/$marker" ]; then
  echo "release: $build_dir is not a folder this script made; give another --build-dir" >&2
  exit 1
fi
rm -rf "$build_dir"
mkdir -p "$build_dir" "$out_dir"
touch "$build_dir/$marker"
build_dir=$(cd "$build_dir" && pwd)
stage=$build_dir/stage

bash scripts/install-deps.sh

# Every time in the release is the commit's: the archive's entries and
# anything the compiler would stamp.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain)" ]; then
  echo "release: the working tree has changes that are not committed: this archive cannot be made again from a commit" >&2
fi

# The Debian 11 root the release is built in: the compiler and the headers of
# the project and of the three libraries built there (scripts/linux-deps.sh).
build_root_packages=(
  g++ make cmake pkg-config dpkg-dev xz-utils
  libglm-dev libfreetype-dev fonts-dejavu-core
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxxf86vm-dev
  libasound2-dev libpulse-dev
)

# Prints how long a step took.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "release: $name took $((SECONDS - start)) s" >&2
}

# The demo and its data, built in the Debian 11 root and installed into
# $stage/quarnel. The root sees the sources at /src and the build at /build,
# whatever their folders here, and the compiler maps both out of the binary.
build_linux() {
  local root deps
  root=$(scripts/debian-root.sh build "${build_root_packages[@]}")
  deps=$(scripts/linux-deps.sh "$root")
  # The root has no glad: the loader is generated here, as the build would.
  /usr/bin/python3 -m glad --api gl:compatibility=3.3 --extensions= --out-path "$build_dir/glad" --quiet \
    --reproducible c
  scripts/in-root.sh "$root" --bind "$source_dir" /src --bind "$build_dir" /build \
    --env SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" --env DEMO_WERROR="${DEMO_WERROR:-OFF}" --env DEPS="$deps" \
    --env JOBS="$(nproc)" -- /bin/bash -euo pipefail -c '
      prefix_maps="-ffile-prefix-map=/src=. -ffile-prefix-map=/build=build"
      cmake -S /src -B /build/linux -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDEMO_BENCH=OFF \
        -DDEMO_EDITOR=OFF -DDEMO_WERROR="$DEMO_WERROR" -DDEMO_GLAD_DIR=/build/glad \
        -DPKG_CONFIG_EXECUTABLE="$DEPS/bin/pkg-config" \
        -DCMAKE_EXE_LINKER_FLAGS="-static-libstdc++ -static-libgcc" \
        -DCMAKE_C_FLAGS="$prefix_maps" -DCMAKE_CXX_FLAGS="$prefix_maps" >/dev/null
      cmake --build /build/linux --target release -j"$JOBS"
      cmake --install /build/linux --prefix /build/stage --strip >/dev/null'
}

# One owner, one time and plain modes for every entry, in name order; gzip
# without a name or time of its own.
pack() {
  tar -C "$stage" --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" \
    --owner=0 --group=0 --numeric-owner --mode='u+rw,go-w,a+rX' -cf - quarnel |
    gzip -n -9 >"$out_dir/$1.part"
  mv "$out_dir/$1.part" "$out_dir/$1"
  echo "release: $out_dir/$1"
  sha256sum "$out_dir/$1"
}

# demo-capture built here (it needs ffmpeg and this machine's display), run in
# the release's own folder, so that its pictures are of the released data.
capture() {
  if [ ! -x "$build_dir/host/run/demo-capture" ]; then
    cmake -S . -B "$build_dir/host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDEMO_BENCH=OFF \
      -DDEMO_EDITOR=OFF >/dev/null
    cmake --build "$build_dir/host" --target demo-capture -j"$(nproc)" >/dev/null
  fi
  (cd "$stage/quarnel" && "$source_dir/scripts/with-display.sh" "$build_dir/host/run/demo-capture" "$@")
}

# Beside the archive: the party's info file, the screenshots and the video.
compo_kit() {
  cp "$build_dir/linux/release/file_id.diz" "$out_dir/file_id.diz"
  capture --still "r$screenshot_row" --out "$out_dir/quarnel-1920x1080.png"
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$out_dir/quarnel-1920x1080.png" \
    -vf "scale=${thumbnail_size/x/:}:flags=area" "$out_dir/quarnel-$thumbnail_size.png"
  if [ $video -eq 1 ]; then
    capture --compo --fps "$fps" --out "$out_dir/quarnel-compo.mp4"
  fi
  echo "release: the compo kit is in $out_dir (file_id.diz, screenshots$([ $video -eq 1 ] && echo ", video"))"
}

timed "the Linux build" build_linux

# The release plays the tracks of the text. An editor's save in the working
# build that the text does not hold yet is not in it: say so.
for saved in build/run/sync_*.track; do
  [ -e "$saved" ] || continue
  if ! cmp -s "$saved" "$stage/quarnel/${saved##*/}"; then
    echo "release: $saved differs from the release's track, built from data/tracks/quarnel.tracks; if it is a save to release, fold it into the text first ('synctool dump $saved')" >&2
  fi
done

pack "$archive"
if [ $kit -eq 1 ]; then
  timed "the compo kit" compo_kit
fi
