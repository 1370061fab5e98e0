#!/usr/bin/env bash
# Sets up, builds and runs the demo. With a display it runs fullscreen until
# Escape; without one it plays on a virtual screen for a while, saves
# screenshots of what it showed, and renders the show's start into a video.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd build/run && exec ./demo
fi
seconds=${DEMO_SECONDS:-30}
shots=build/screenshots
rm -rf "$shots" && mkdir -p "$shots"
scripts/with-display.sh bash -c '
  cd build/run && ./demo & demo=$!
  for i in $(seq -w 1 '"$seconds"'); do
    sleep 1
    kill -0 $demo 2>/dev/null || break
    import -window root "../screenshots/shot-$i.png" 2>/dev/null
  done
  xdotool key Escape 2>/dev/null; sleep 1; kill $demo 2>/dev/null; wait $demo 2>/dev/null || true'
echo "No display here: the demo ran ${seconds}s on a virtual screen. Screenshots: $(pwd)/$shots/"
# The real-time run drops frames on a slow machine; the capture draws every one.
video_seconds=${DEMO_VIDEO_SECONDS:-10}
if [ "$video_seconds" != 0 ]; then
  echo "Rendering the first ${video_seconds}s of the show into a video, every frame (slow without a GPU)..."
  rm -f build/show.mp4
  scripts/with-display.sh bash -c "cd build/run && ./demo-capture --fps 24 --to $video_seconds --out ../show.mp4 >/dev/null"
  echo "Video of the show: $(pwd)/build/show.mp4"
fi
