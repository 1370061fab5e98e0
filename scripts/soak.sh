#!/usr/bin/env bash
# Soak: the real demo against synctool serve as its editor for many scene
# switches and key edits in one run. Each switch is a key edit of
# "global:switch" (toggling between 0 and 1) that at least one frame sees;
# between switches come plain edits of the scenes' tracks. After every switch
# it samples the demo's resident memory (/proc/PID/status) and the processor
# time the demo has used (/proc/PID/stat), and it times every switch cycle and
# every frame (the gaps between the rows the demo reports). Then it prints a
# summary and a verdict:
#   memory     the median resident memory of the last tenth of the switches may
#              exceed that of the first tenth after warm-up by at most
#              SOAK_RSS_LIMIT_MB (default 48: the driver hands a freed 31.6 MB
#              float target back only now and then, so samples jump by that);
#   frame time the demo's mean processor time per switch cycle (three frames,
#              one with a scene build) in the last tenth may exceed that of the
#              first tenth after warm-up by at most SOAK_TIME_LIMIT_PERCENT
#              (default 25). Processor time and not the wall clock: on a shared
#              machine the wall clock follows the other work there. The wall
#              clock figures are printed beside it.
# Live GL objects cannot be asked of the demo from outside; the test
# director_switch_test counts them in-process over fifty switches.
#
# usage: scripts/soak.sh [--switches N] [--edits N] [--build DIR]
#   defaults: 1000 switches, 10000 edits, build/ of this repository.
# Needs an X display (starts a virtual one through with-display.sh if there is
# none). Uses the editor port 1338; when run as root it takes a private
# network namespace of its own, so that nothing else on the machine is disturbed
# (SOAK_SHARED_NETWORK=1 keeps the machine's). Exit status 0 on PASS, 1 on FAIL,
# 2 on a fault of the run itself.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
switches=1000
edits=10000
build=$root/build
while [ $# -gt 0 ]; do
  case "$1" in
    --switches) switches=$2; shift 2 ;;
    --edits) edits=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--switches N] [--edits N] [--build DIR]" >&2; exit 2 ;;
  esac
done
rss_limit_mb=${SOAK_RSS_LIMIT_MB:-48}
time_limit_percent=${SOAK_TIME_LIMIT_PERCENT:-25}

if [ -z "${SOAK_INSIDE:-}" ]; then
  export SOAK_INSIDE=1
  args=(--switches "$switches" --edits "$edits" --build "$build")
  if [ "$(id -u)" = 0 ] && [ -z "${SOAK_SHARED_NETWORK:-}" ] && unshare -n true 2>/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$root/scripts/with-display.sh" "$0" "${args[@]}"
  fi
  exec "$root/scripts/with-display.sh" "$0" "${args[@]}"
fi

demo=$build/run/demo
synctool=$build/tools/synctool/synctool
for f in "$demo" "$synctool"; do
  [ -x "$f" ] || { echo "soak: $f is missing; build first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/demo-soak.XXXXXX)
for entry in shaders models texture quarnel.it; do ln -s "$build/run/$entry" "$work/$entry"; done
cat >"$work/tracks.txt" <<'EOF'
track blobs:rot.x
0 0.35 linear
track blobs:rot.y
0 0.3 linear
track blobs:rot.z
track blobs:blob1.t
track blobs:blob2.t
0 2.1 linear
track blobs:blob3.t
0 4.2 linear
track blobs:radius
0 2.5 linear
track global:switch
0 0 step
track trithing:scale.outer
0 1 linear
track trithing:displace.inner
track trithing:scale.middle
0 0.8 linear
track trithing:scale.inner
0 0.6 linear
track trithing:lightUp
EOF
# The tracks the plain edits go to, and the values they move between.
edit_tracks=(blobs:rot.x blobs:rot.y blobs:rot.z blobs:blob1.t blobs:blob2.t blobs:blob3.t blobs:radius
             trithing:scale.outer trithing:displace.inner trithing:scale.middle trithing:scale.inner trithing:lightUp)
edit_values=(0.2 0.35 0.5 1.1 2.4 0.05 2.6 1.0 0.01 0.8 0.6 0.3)

demo_pid=
serve_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  true
}
trap cleanup EXIT

coproc SERVE { cd "$work" && exec "$synctool" serve --timeout 600 tracks.txt 2>serve-err.txt; }
serve_pid=$SERVE_PID
serve_in=${SERVE[1]}
serve_out=${SERVE[0]}

# Reads serve's next event line into $event, waiting at most $1 seconds.
next_event() {
  IFS= read -r -t "$1" -u "$serve_out" event || { echo "soak: no event from serve in $1 s" >&2; exit 2; }
}

next_event 10
[ "$event" = "listening 1338" ] || { echo "soak: serve says '$event'" >&2; exit 2; }
(cd "$work" && exec "$demo" >demo-out.txt 2>demo-err.txt) &
demo_pid=$!

# Waits until the demo has asked for the first n tracks.
wait_requests() {
  while :; do
    next_event 300
    case "$event" in "request $(( $1 - 1 )) "*) return ;; esac
  done
}
wait_requests 8

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$demo_pid/status"; }
# Processor time the demo has used (all its threads), in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$demo_pid/stat" | awk '{ print $12 + $13 }'; }
ticks_per_second=$(getconf CLK_TCK)
# Microseconds on the wall clock.
now_us() { local t=${EPOCHREALTIME/[.,]/}; echo $(( 10#$t )); }
seconds() { printf '%d.%06d' $(( $1 / 1000000 )) $(( $1 % 1000000 )); }

echo "soak: $switches switches, $edits edits; working in $work"
edits_per_switch=$(( edits / switches ))
extra_edits=$(( edits % switches ))
edits_done=0
frame_log=$work/frames.txt   # switch index and gap between two row reports, in seconds
cycle_log=$work/cycles.txt   # switch index, seconds from the key to its frames being drawn, rss kB, cpu ticks
: >"$frame_log"
: >"$cycle_log"
start=$(now_us)
last_row_time=
for (( s = 1; s <= switches; s++ )); do
  kill -0 "$demo_pid" 2>/dev/null || { echo "soak: the demo ended at switch $s" >&2; exit 1; }
  cycle_start=$(now_us)
  echo "key global:switch 0 $(( s % 2 )) step" >&"$serve_in"
  n=$edits_per_switch
  [ "$s" -le "$extra_edits" ] && n=$(( n + 1 ))
  for (( e = 0; e < n; e++ )); do
    i=$(( edits_done % ${#edit_tracks[@]} ))
    echo "key ${edit_tracks[$i]} $(( edits_done % 64 )) ${edit_values[$i]} linear" >&"$serve_in"
    edits_done=$(( edits_done + 1 ))
  done
  if [ "$s" -eq 1 ]; then wait_requests 13; fi
  # The third row report after the key ends a frame that began after the key arrived.
  rows=0
  while [ "$rows" -lt 3 ]; do
    next_event 300
    case "$event" in
      "row "*)
        rows=$(( rows + 1 ))
        t=$(now_us)
        [ -n "$last_row_time" ] && echo "$s $(seconds $(( t - last_row_time )))" >>"$frame_log"
        last_row_time=$t ;;
      disconnected) echo "soak: the demo dropped the link at switch $s" >&2; exit 1 ;;
    esac
  done
  echo "$s $(seconds $(( $(now_us) - cycle_start ))) $(rss_kb) $(cpu_ticks)" >>"$cycle_log"
  if (( s % 50 == 0 )); then
    printf 'soak: %d switches, %d edits, %d s, %d MB resident\n' "$s" "$edits_done" \
      $(( ($(now_us) - start) / 1000000 )) $(( $(rss_kb) / 1024 ))
  fi
done
elapsed=$(seconds $(( $(now_us) - start )))

# A clean end: Escape, and the demo's own exit status.
window=$(xdotool search --pid "$demo_pid" 2>/dev/null | head -n1 || true)
if [ -n "$window" ]; then xdotool key --window "$window" Escape 2>/dev/null || true; else kill "$demo_pid"; fi
demo_status=0
for _ in $(seq 600); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
wait "$demo_pid" || demo_status=$?
demo_pid=
echo quit >&"$serve_in"

awk -v switches="$switches" -v edits="$edits_done" -v elapsed="$elapsed" -v rss_limit="$rss_limit_mb" \
    -v time_limit="$time_limit_percent" -v demo_status="$demo_status" -v frames="$frame_log" \
    -v hz="$ticks_per_second" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { cycle[$1] = $2; rss[$1] = $3 / 1024; cpu[$1] = $4 / hz }
  END {
    tenth = int(switches / 10); if (tenth < 1) tenth = 1
    warm = tenth  # the first tenth is warm-up
    for (i = 1; i <= tenth; i++) { a[i] = rss[warm + i]; b[i] = rss[switches - tenth + i] }
    rss_first = median(a, tenth); rss_last = median(b, tenth)
    max = 0; for (i = 1; i <= switches; i++) if (rss[i] > max) max = rss[i]
    c1 = 0; c2 = 0
    for (i = 1; i <= tenth; i++) { c1 += cycle[warm + i]; c2 += cycle[switches - tenth + i] }
    c1 /= tenth; c2 /= tenth
    p1 = (cpu[warm + tenth] - cpu[warm]) / tenth; p2 = (cpu[switches] - cpu[switches - tenth]) / tenth
    while ((getline line < frames) > 0) {
      split(line, f, " ")
      if (f[1] > warm && f[1] <= warm + tenth) { g1 += f[2]; n1++ }
      if (f[1] > switches - tenth) { g2 += f[2]; n2++ }
    }
    g1 = n1 ? g1 / n1 : 0; g2 = n2 ? g2 / n2 : 0
    rss_ok = rss_last - rss_first <= rss_limit
    time_ok = p2 <= p1 * (1 + time_limit / 100)
    printf "soak summary: %d switches and %d key edits in %.0f s\n", switches, edits, elapsed
    printf "  resident memory: %.0f MB after the first switch, median %.0f MB after warm-up (switches %d-%d), median %.0f MB at the end (switches %d-%d), %.0f MB at most; growth %+.1f MB (limit %d)\n", \
      rss[1], rss_first, warm + 1, warm + tenth, rss_last, switches - tenth + 1, switches, max, rss_last - rss_first, rss_limit
    printf "  processor time per switch cycle: %.2f s after warm-up, %.2f s at the end (%+.1f%%; limit %d%%)\n", p1, p2, p1 ? (p2 / p1 - 1) * 100 : 0, time_limit
    printf "  wall clock per switch cycle: %.2f s after warm-up, %.2f s at the end (%+.1f%%)\n", c1, c2, c1 ? (c2 / c1 - 1) * 100 : 0
    printf "  wall clock between row reports: %.3f s after warm-up, %.3f s at the end (%+.1f%%)\n", g1, g2, g1 ? (g2 / g1 - 1) * 100 : 0
    printf "  the demo ended with status %d\n", demo_status
    ok = rss_ok && time_ok && demo_status == 0
    printf "soak verdict: %s\n", ok ? "PASS" : "FAIL"
    exit ok ? 0 : 1
  }' "$cycle_log"
