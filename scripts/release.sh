#!/usr/bin/env bash
# Makes the release archive dist/quarnel-linux-x86_64.tar.gz: a Release build
# from scratch of what the demo needs at run time, installed into one folder
# quarnel/ (the same layout `cmake --install` gives) and packed. Two runs from
# one commit give the same bytes: the entries are sorted, carry the commit's
# time and owner 0, and no path of this machine is in the executable.
#
# usage: scripts/release.sh [--windows] [--build-dir DIR] [--out DIR]
#   --windows    makes dist/quarnel-windows-x86_64.zip (scripts/release-windows.sh)
#   --build-dir  where to build (build-release/; emptied first)
#   --out        where the archive goes (dist/)
# DEMO_WERROR=ON makes a warning of the project's code an error, as in build.sh.
set -euo pipefail
# scripts/release.sh --windows [--build-dir DIR] [--out DIR]: the Windows zip instead.
if [ "${1:-}" = --windows ]; then
  shift
  exec bash "$(dirname "$0")/release-windows.sh" "$@"
fi
build_dir=build-release
out_dir=dist
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$(realpath -m -- "$2"); shift 2 ;;
    --out) out_dir=$(realpath -m -- "$2"); shift 2 ;;
    *) echo "usage: scripts/release.sh [--build-dir DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
source_dir=$PWD
archive=quarnel-linux-x86_64.tar.gz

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

bash scripts/install-deps.sh

# Every time in the release is the commit's: the archive's entries and
# anything the compiler would stamp.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain)" ]; then
  echo "release: the working tree has changes that are not committed: this archive cannot be made again from a commit" >&2
fi

# Paths of this machine (the sources, the build) become relative in the binary.
# The last map that matches wins, and the build may lie inside the sources.
prefix_maps="-ffile-prefix-map=$source_dir=. -ffile-prefix-map=$build_dir=build"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDEMO_BENCH=OFF \
  -DDEMO_WERROR="${DEMO_WERROR:-OFF}" \
  -DCMAKE_C_FLAGS="$prefix_maps" -DCMAKE_CXX_FLAGS="$prefix_maps" >/dev/null
cmake --build "$build_dir" --target release -j"$(nproc)"
stage=$build_dir/stage
cmake --install "$build_dir" --prefix "$stage" --strip >/dev/null

# The release plays the tracks of the text. An editor's save in the working
# build that the text does not hold yet is not in it: say so.
for saved in build/run/sync_*.track; do
  [ -e "$saved" ] || continue
  if ! cmp -s "$saved" "$stage/quarnel/${saved##*/}"; then
    echo "release: $saved differs from the release's track, built from data/tracks/quarnel.tracks; if it is a save to release, fold it into the text first ('synctool dump $saved')" >&2
  fi
done

# One owner, one time and plain modes for every entry, in name order; gzip
# without a name or time of its own.
tar -C "$stage" --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" \
  --owner=0 --group=0 --numeric-owner --mode='u+rw,go-w,a+rX' -cf - quarnel |
  gzip -n -9 >"$out_dir/$archive.part"
mv "$out_dir/$archive.part" "$out_dir/$archive"
echo "release: $out_dir/$archive"
sha256sum "$out_dir/$archive"
