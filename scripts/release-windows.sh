#!/usr/bin/env bash
# Makes the Windows release archive dist/quarnel-windows-x86_64.zip: a cross
# build from scratch of demo.exe (scripts/build-windows.sh), with its data, the
# track files and README.txt (CRLF line ends) in one folder quarnel/, as a party
# takes it: unpacked, demo.exe runs on a stock Windows 10 with nothing else
# installed. Two runs from one commit give the same bytes: the entries are in
# name order with the commit's time and plain modes, the linker stamps no time
# and no path of this machine is in the executable.
#
# usage: scripts/release-windows.sh [--build-dir DIR] [--out DIR]
#   (also: scripts/release.sh --windows ...)
#   --build-dir  where to build (build-release-windows/; emptied first)
#   --out        where the archive goes (dist/)
set -euo pipefail
build_dir=build-release-windows
out_dir=dist
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$(realpath -m -- "$2"); shift 2 ;;
    --out) out_dir=$(realpath -m -- "$2"); shift 2 ;;
    *) echo "usage: scripts/release.sh --windows [--build-dir DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
archive=quarnel-windows-x86_64.zip
folder=quarnel
triplet=x86_64-w64-mingw32

# A folder is only emptied when this script made it.
marker=.release-build
if [ -e "$build_dir" ] && [ -n "$(ls -A "$build_dir")" ] && [ ! -e "$build_dir/$marker" ]; then
  echo "release: $build_dir is not a folder this script made; give another --build-dir" >&2
  exit 1
fi
rm -rf "$build_dir"
mkdir -p "$build_dir" "$out_dir"
touch "$build_dir/$marker"
build_dir=$(cd "$build_dir" && pwd)

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain)" ]; then
  echo "release: the working tree has changes that are not committed: this archive cannot be made again from a commit" >&2
fi

bash scripts/build-windows.sh --build-dir "$build_dir/cross"
run=$build_dir/cross/run
stage=$build_dir/stage/$folder
mkdir -p "$stage"

"$triplet-strip" -o "$stage/demo.exe" "$run/demo.exe"
cp "$run/quarnel.it" "$run"/sync_*.track "$stage/"
cp -r "$run/shaders" "$run/models" "$run/texture" "$stage/"

# README.txt: the party info file of the Linux release (its credits and
# greetings come from the scroller's text, through release/README.txt.in),
# with the part on running it written for Windows, in Windows' line ends.
make_readme() {
  local linux_demo=build/run/demo
  [ -x "$linux_demo" ] || { echo "release: no $linux_demo to fill README.txt from" >&2; return 1; }
  bash release/make-release-files.sh "$folder" "$linux_demo" scenes/scroller.cpp release "$build_dir/linux-files" >&2
  local linux=$build_dir/linux-files/README.txt
  grep -q '^Running it$' "$linux" || { echo "release: README.txt.in has no 'Running it' part to replace" >&2; return 1; }
  grep -q '^A real-time demo for Linux' "$linux" || { echo "release: README.txt.in does not open with 'A real-time demo for Linux'" >&2; return 1; }
  {
    sed -n '/^Running it$/q; s/^A real-time demo for Linux/A real-time demo for Windows/; p' "$linux"
    cat <<'EOF'
Running it
  Double-click demo.exe, or start it from a prompt in any folder:
    demo.exe             fullscreen at 1920x1080
    demo.exe --window    in an ordinary window
    demo.exe --help      the options

  Escape or Alt+F4 ends the demo.

  On start the demo looks for a sync editor on localhost port 1338; at the
  party none is there, so it says on standard error "Started in client mode,
  but could not connect to editor!" and "Switching to non-client mode." and
  plays the show from the track files beside it. Both lines are expected.

Requirements
  Windows 10 (64-bit) with the graphics card's driver: OpenGL 3.3 and a
  1920x1080 screen. Nothing to install: demo.exe holds its libraries and uses
  only Windows' own DLLs. Without a sound device it plays silently.
EOF
  } | sed 's/$/\r/'
}
make_readme >"$stage/README.txt"

# One time and plain modes for every entry, in name order; zip's own extra
# fields (owners, Unix times) left out, its times read in UTC.
find "$build_dir/stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
find "$build_dir/stage" -type d -exec chmod 755 {} +
find "$build_dir/stage" -type f -exec chmod 644 {} +
rm -f "$out_dir/$archive.part"
(cd "$build_dir/stage" && find "$folder" | LC_ALL=C sort | TZ=UTC zip -q -X -9 "$out_dir/$archive.part" -@)
mv "$out_dir/$archive.part" "$out_dir/$archive"
echo "release: $out_dir/$archive"
sha256sum "$out_dir/$archive"
