#!/usr/bin/env bash
# Sets up, builds and runs the demo, passing it this script's options (for
# example --window). With a display it runs fullscreen until Escape; without
# one it plays on a virtual screen for a while, saves screenshots of what it
# showed, and renders the show's start into a video.
#
# DEMO_SECONDS, DEMO_VIDEO, DEMO_VIDEO_FROM and DEMO_VIDEO_TO shape the run
# without a display (see the README). DEMO_BUILD_DIR names the build to run
# (build/ by default); DEMO_BUILD=0 runs it as it is, without the set-up and
# the build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DEMO_BUILD_DIR:-build}
if [ "${DEMO_BUILD:-1}" != 0 ]; then
  bash scripts/build.sh
fi
run=$(cd "$build/run" && pwd)
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd "$run" && exec ./demo "$@"
fi
seconds=${DEMO_SECONDS:-30}
shots=$(cd "$build" && pwd)/screenshots
rm -rf "$shots" && mkdir -p "$shots"
# The run is timed from the demo's first frame: until then the screen is
# black, for a few seconds or, on a busy machine, far longer. Then a screenshot
# a second, kept raw while the demo runs (with the demo using every processor,
# compressing one takes many seconds) and made a PNG after.
scripts/with-display.sh bash -c '
  run=$1 shots=$2 seconds=$3
  shift 3
  (cd "$run" && exec ./demo "$@") & demo=$!
  while [ "$(import -silent -window root -format "%[max]" info: 2>/dev/null || echo 0)" = 0 ]; do
    kill -0 $demo 2>/dev/null || break
    if [ $SECONDS -ge 300 ]; then
      echo "run-demo: the screen is still black after ${SECONDS}s" >&2
      break
    fi
    sleep 0.5
  done
  SECONDS=0 shot=0
  while [ $SECONDS -lt "$seconds" ]; do
    sleep 1
    if ! kill -0 $demo 2>/dev/null; then
      echo "run-demo: the demo ended after ${SECONDS}s" >&2
      break
    fi
    shot=$((shot + 1))
    name=$(printf "%s/shot-%03d.xwd" "$shots" $shot)
    import -window root "$name" || echo "run-demo: screenshot $name failed" >&2
  done
  xdotool key Escape 2>/dev/null; sleep 1; kill $demo 2>/dev/null; wait $demo 2>/dev/null || true' \
  run-demo "$run" "$shots" "$seconds" "$@"
for raw in "$shots"/shot-*.xwd; do
  [ -e "$raw" ] || break
  convert "$raw" "${raw%.xwd}.png" || echo "run-demo: $raw could not be made a PNG" >&2
  rm -f "$raw"
done
count=$(find "$shots" -name 'shot-*.png' -size +0 | wc -l)
if [ "$count" -eq 0 ]; then
  echo "run-demo: no screenshot was saved in $shots/" >&2
  exit 1
fi
echo "No display here: the demo played ${seconds}s on a virtual screen. Screenshots ($count): $shots/"
# The real-time run drops frames on a slow machine; the capture draws every one.
if [ "${DEMO_VIDEO:-1}" != 0 ]; then
  from=${DEMO_VIDEO_FROM:-r48} to=${DEMO_VIDEO_TO:-r80}
  video=$(cd "$build" && pwd)/show.mp4
  echo "Rendering the show from $from to $to into a video, every frame (slow without a GPU)..."
  scripts/with-display.sh bash -c 'cd "$0" && ./demo-capture --fps 24 --from "$1" --to "$2" --out "$3" >/dev/null' \
    "$run" "$from" "$to" "$video"
  echo "Video of the show: $video"
fi
