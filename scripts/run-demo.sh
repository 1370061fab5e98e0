#!/usr/bin/env bash
# Sets up, builds and runs the demo, passing it this script's options (for
# example --window). With a display it runs fullscreen until Escape; without
# one it plays on a virtual screen for a while, saves screenshots of what it
# showed, and renders the show's start into a video.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd build/run && exec ./demo "$@"
fi
seconds=${DEMO_SECONDS:-30}
shots=build/screenshots
rm -rf "$shots" && mkdir -p "$shots"
scripts/with-display.sh bash -c '
  cd build/run && ./demo "$@" & demo=$!
  for i in $(seq -w 1 '"$seconds"'); do
    sleep 1
    kill -0 $demo 2>/dev/null || break
    import -window root "../screenshots/shot-$i.png" 2>/dev/null
  done
  xdotool key Escape 2>/dev/null; sleep 1; kill $demo 2>/dev/null; wait $demo 2>/dev/null || true' demo "$@"
echo "No display here: the demo ran ${seconds}s on a virtual screen. Screenshots: $(pwd)/$shots/"
# The real-time run drops frames on a slow machine; the capture draws every one.
if [ "${DEMO_VIDEO:-1}" != 0 ]; then
  from=${DEMO_VIDEO_FROM:-r48} to=${DEMO_VIDEO_TO:-r80}
  echo "Rendering the show from $from to $to into a video, every frame (slow without a GPU)..."
  scripts/with-display.sh bash -c 'cd build/run && ./demo-capture --fps 24 --from "$0" --to "$1" --out ../show.mp4 >/dev/null' "$from" "$to"
  echo "Video of the show: $(pwd)/build/show.mp4"
fi
