#!/usr/bin/env bash
# Runs a command with an X display: the one in $DISPLAY, or else a virtual
# 1920x1080x24 screen (Xvfb) started for the command and stopped after it.
# The screen never resets: Xvfb otherwise resets whenever its last client
# leaves, and a program that connects during the reset (the next test's demo,
# right after the last one ended) fails to open the display.
set -u
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
for n in $(seq 90 140); do
  [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null' EXIT
for _ in $(seq 50); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY=$display "$@"
