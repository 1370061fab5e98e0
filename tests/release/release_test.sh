#!/usr/bin/env bash
# The release as the party gets it. scripts/release.sh runs twice from scratch,
# in two unrelated build folders, and must give the same bytes; the archive
# holds exactly the expected files, with fixed owners and times and no path of
# this machine, and the compo kit lies beside it.
#
# The party machine is a stock Debian 11 made here (scripts/debian-root.sh):
# a minimal system plus what a desktop has for X11 clients, sound and Mesa's
# OpenGL (STOCK_PACKAGES), and no libopenmpt, GLFW, SDL2 or newer C++ runtime. In it the
# unpacked archive's run.sh plays the show in file mode on this machine's
# virtual screen; the released demo held on a row by an editor draws what the
# development build's capture draws there; run.sh says in one line what is
# missing when the display or Mesa's drivers are; the demo loads only
# libraries of the allowed table and no glibc newer than the root's.
#
# run.sh's library check is also fed ldd reports (ldd-*.txt): ldd-complete.txt
# is ldd's report on the released demo in the stock root; ldd-missing-x11.txt
# the same without libX11 (and the libraries only it loads); ldd-too-old.txt
# the report with a C library older than the demo's (GLIBC_2.29 and 2.27 missing).
#
# Runs as root (debootstrap, chroot, mounts). Work and screenshots stay in
# build-release-test/. Each test prints its time; the last line counts the
# tests as ctest does.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
fixtures=$PWD/tests/release
work=$PWD/build-release-test
rm -rf "$work"
mkdir -p "$work"
passed=0
failed=0

# The party machine: what a desktop has for X11 clients (GLFW's and what it
# loads), sound and Mesa's OpenGL. No libopenmpt, GLFW, SDL2 or C++ runtime
# newer than Debian 11's.
STOCK_PACKAGES=(
  libx11-6 libx11-xcb1 libxext6 libxrandr2 libxinerama1 libxcursor1 libxi6 libxxf86vm1
  libasound2 libpulse0
  libgl1 libglx-mesa0 libgl1-mesa-dri
)
# The newest glibc symbol version the demo may use: Debian 11's.
GLIBC_FLOOR=2.31
# Mesa 20.3's software renderer, Debian 11's, offers a compatibility context
# of OpenGL 3.1 only (its hardware drivers offer 4.x), while the demo's
# shaders are GLSL 3.30: the stock root's demo is told to take what the
# renderer can do.
STOCK_GL=(--env MESA_GL_VERSION_OVERRIDE=3.3COMPAT --env MESA_GLSL_VERSION_OVERRIDE=330)
# The libraries the released demo may load: glibc's, and X11's client library
# with what it loads itself. Everything else travels inside the demo.
ALLOWED_LIBRARIES=(
  linux-vdso.so.1 /lib64/ld-linux-x86-64.so.2
  libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1
  libX11.so.6 libxcb.so.1 libXau.so.6 libXdmcp.so.6 libbsd.so.0 libmd.so.0
)
# The rows the released demo is held on: the blobs scene, then the trithing one.
HELD_ROWS=(40 96)
# The largest mean difference of a held frame from the development build's, as
# ImageMagick's normalised mean absolute error: another Mesa and FreeType draw
# a few pixels apart; another row differs by far more.
HELD_FRAME_MAE=0.01

# Runs one test, a function, with its output in its log; shows the log when it
# fails, and how long it took either way.
run_test() {
  local name=$1 start=$SECONDS
  if "$@" >"$work/$name.log" 2>&1; then
    echo "release: $name passed ($((SECONDS - start)) s)"
    passed=$((passed + 1))
  else
    echo "release: $name FAILED ($((SECONDS - start)) s)"
    sed 's/^/    /' "$work/$name.log"
    failed=$((failed + 1))
  fi
}

archive_a=$work/a/dist/quarnel-linux-x86_64.tar.gz
archive_b=$work/b/dist/quarnel-linux-x86_64.tar.gz

# Runs a command where nothing answers on the editor port: in a network
# namespace of its own.
isolated() {
  unshare -n bash -c 'ip link set lo up 2>/dev/null; exec "$@"' isolated "$@"
}

# A virtual screen of the test's own for everything below, the release's
# screenshots too; its number is the first free one from :50.
start_screen() {
  local n
  for n in $(seq 50 89); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:$n
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "release: Xvfb did not start on $DISPLAY" >&2
  return 1
}

# The stock Debian 11: made once per machine, then taken from the cache.
stock_root() {
  stock=$(scripts/debian-root.sh stock "${STOCK_PACKAGES[@]}") && echo "$stock"
}

# The first release, kit included: it must build and pack.
release_builds() {
  scripts/release.sh --build-dir "$work/a/build" --out "$work/a/dist" && [ -s "$archive_a" ]
}

# A second release of the same commit, built in a folder of another name and
# depth, gives the same bytes.
release_is_reproducible() {
  scripts/release.sh --no-kit --build-dir "$work/b/elsewhere/build-2" --out "$work/b/dist" || return 1
  local a b
  a=$(sha256sum <"$archive_a") b=$(sha256sum <"$archive_b")
  echo "sha256: $a / $b"
  if [ "$a" != "$b" ]; then
    diff -r "$work/a/build/stage" "$work/b/elsewhere/build-2/stage"
    return 1
  fi
}

# Exactly the expected files, owned by 0/0, all at the commit's time, the
# programs executable, and nothing that names a folder of this machine.
archive_contents() {
  local ok=0 epoch
  diff -u "$fixtures/expected-files.txt" <(tar -tzf "$archive_a") || ok=1
  epoch=$(git log -1 --format=%ct)
  tar --full-time --numeric-owner -tvzf "$archive_a" | awk -v when="$(date -u -d "@$epoch" '+%F %T')" '
    $2 != "0/0" { print "owner", $2, "of", $6; bad = 1 }
    $4 " " $5 != when { print "time", $4, $5, "of", $6, "not", when; bad = 1 }
    $6 ~ /\/(demo|run\.sh)$/ && $1 != "-rwxr-xr-x" { print "mode", $1, "of", $6; bad = 1 }
    END { exit bad }' || ok=1
  if readelf -d "$work/contents/quarnel/demo" | grep -E 'RPATH|RUNPATH'; then ok=1; fi
  if grep -rlF "$PWD" "$work/contents"; then ok=1; fi
  return $ok
}

# The newest glibc symbol version a program uses.
newest_glibc() {
  objdump -T "$1" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' | sed 's/GLIBC_//' | sort -uV | tail -n1
}

# README.txt credits the people the scroller names (its text read from the
# released demo itself), says how to start and end the show and which glibc it
# needs.
party_info() {
  local readme=$work/contents/quarnel/README.txt text credits pair ok=0
  # grep reads to the end: stopping at the first match would leave strings
  # writing into a closed pipe, and pipefail would count that as a failure.
  text=$(strings -n 20 "$work/contents/quarnel/demo" | grep ' by [^:]*: ') || return 1
  text=${text%%$'\n'*}
  credits=${text#*: }
  credits=${credits%%.*}
  IFS=, read -ra pairs <<<"$credits"
  for pair in "${pairs[@]}"; do
    pair=${pair# }
    grep -qE "^ +${pair%% *} +${pair#* }$" "$readme" || { echo "no '$pair' in README.txt"; ok=1; }
  done
  grep -q '^  \./run\.sh$' "$readme" && grep -q 'Escape' "$readme" || ok=1
  grep -q "glibc $(newest_glibc "$work/contents/quarnel/demo") or newer" "$readme" ||
    { echo "README.txt does not name the demo's glibc"; ok=1; }
  return $ok
}

# Beside the archive: file_id.diz at most 45 columns wide with the group and
# how to start; the screenshot and its thumbnail at their sizes, each a
# picture of the show rather than a blank screen.
compo_kit() {
  local dist=$work/a/dist ok=0 name size colours
  [ "$(ls "$dist" | sort | paste -sd' ')" = \
    "file_id.diz quarnel-160x90.png quarnel-1920x1080.png quarnel-linux-x86_64.tar.gz" ] ||
    { echo "dist holds: $(ls "$dist")"; ok=1; }
  cat "$dist/file_id.diz"
  awk 'length > 45 { print "line " NR " is " length " columns wide"; bad = 1 } END { exit bad || NR > 10 }' \
    "$dist/file_id.diz" || ok=1
  grep -q 'quarnel/run.sh' "$dist/file_id.diz" && grep -q "glibc $(newest_glibc "$work/contents/quarnel/demo")+" \
    "$dist/file_id.diz" || ok=1
  for name in 1920x1080 160x90; do
    size=$(identify -format '%wx%h' "$dist/quarnel-$name.png") colours=$(identify -format %k "$dist/quarnel-$name.png")
    echo "quarnel-$name.png: $size, $colours colours"
    [ "$size" = "$name" ] && [ "$colours" -ge 500 ] || ok=1
  done
  return $ok
}

# Runs a command in the stock root with the unpacked archive at /party, the
# virtual screen's socket shared and $DISPLAY set; more in-root.sh options may
# come before "--".
in_stock() {
  scripts/in-root.sh "$stock" --bind "$work/party" /party --bind /tmp/.X11-unix /tmp/.X11-unix \
    --env DISPLAY="$DISPLAY" "${STOCK_GL[@]}" "$@"
}
# The longest the demo may run in a test: it never outlives one that failed.
DEMO_TIMEOUT=300

# The released demo loads only libraries of the allowed table, and asks for no
# glibc symbol newer than the floor.
stock_libraries() {
  local report name ok=0 newest
  report=$(in_stock -- /usr/bin/ldd /party/quarnel/demo) || { echo "$report"; return 1; }
  echo "$report"
  while read -r name _; do
    [[ " ${ALLOWED_LIBRARIES[*]} " == *" $name "* ]] || { echo "not allowed: $name"; ok=1; }
  done <<<"$report"
  newest=$(newest_glibc "$work/party/quarnel/demo")
  echo "newest glibc symbol version: $newest"
  [ "$(printf '%s\n' "$newest" "$GLIBC_FLOOR" | sort -V | tail -n1)" = "$GLIBC_FLOOR" ] || ok=1
  return $ok
}

# In the stock root, run.sh plays the show in file mode until Escape: the
# demo says it found no editor, the screen fills with the show, and Escape
# ends it with status 0.
stock_show() {
  isolated bash -c "$(declare -f in_stock); $(declare -p STOCK_GL); stock=$stock work=$work
    in_stock -- timeout $DEMO_TIMEOUT /party/quarnel/run.sh" >"$work/show.out" 2>"$work/show.err" &
  local runner=$! colours=0 shot=$work/stock-show.png status
  for _ in $(seq 600); do
    grep -q "Switching to non-client mode." "$work/show.err" && break
    kill -0 $runner 2>/dev/null || break
    sleep 0.1
  done
  # The first frames take a while on a software renderer: look until the show is there.
  for _ in $(seq 120); do
    kill -0 $runner 2>/dev/null || break
    import -silent -window root "$shot" 2>/dev/null &&
      colours=$(identify -format %k "$shot" 2>/dev/null) && [ "$colours" -ge 1000 ] && break
    sleep 1
  done
  echo "colours on the screen: $colours (screenshot $shot)"
  xdotool key Escape
  for _ in $(seq 300); do
    kill -0 $runner 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $runner 2>/dev/null && echo "the demo did not end on Escape"
  wait $runner
  status=$?
  cat "$work/show.err"
  echo "the demo ended with status $status"
  grep -q "Switching to non-client mode." "$work/show.err" && [ "$colours" -ge 1000 ] && [ $status -eq 0 ]
}

# The normalised mean absolute difference of two pictures of one size.
mean_difference() {
  compare -metric MAE "$1" "$2" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'
}

# In the stock root, the released demo is held on each row by the development
# build's editor (paused, then seeked), and its screen matches the
# development build's capture of that row from the same tracks, within a small
# mean difference, while differing far more from the other row's.
stock_held_rows() {
  cmake --build build -j"$(nproc)" --target demo-capture synctool \
    soundtrack stage_shaders show_tracks blobs_data_files trithing_models font_atlas >/dev/null || return 1
  local row
  for row in "${HELD_ROWS[@]}"; do
    (cd build/run && ./demo-capture --still "r$row" --out "$work/still-$row.png") 2>&1 | tail -n1
    [ -s "$work/still-$row.png" ] || return 1
  done
  isolated bash -c "$(declare -f in_stock held_rows_isolated mean_difference); $(declare -p STOCK_GL)
    stock=$stock work=$work HELD_FRAME_MAE=$HELD_FRAME_MAE DEMO_TIMEOUT=$DEMO_TIMEOUT
    held_rows_isolated ${HELD_ROWS[*]}"
}

# The editor and the demo in one network of their own (see stock_held_rows).
held_rows_isolated() {
  local ok=0 row other difference far deadline
  rm -f "$work/serve.in" && mkfifo "$work/serve.in"
  build/tools/synctool/synctool serve --timeout 120 data/tracks/quarnel.tracks <"$work/serve.in" \
    >"$work/serve.out" 2>&1 &
  local serve=$!
  exec 3>"$work/serve.in"
  for _ in $(seq 100); do grep -q listening "$work/serve.out" && break; sleep 0.1; done
  in_stock -- timeout "$DEMO_TIMEOUT" /party/quarnel/run.sh >"$work/held.out" 2>"$work/held.err" &
  local demo=$!
  echo "wait-connect" >&3
  echo "pause" >&3
  for row in "$@"; do
    echo "seek $row" >&3
    other=$([ "$row" = "$1" ] && echo "${!#}" || echo "$1")
    deadline=$((SECONDS + 90))
    difference=1
    while [ $SECONDS -lt $deadline ]; do
      sleep 1
      import -silent -window root "$work/held-$row.png" 2>/dev/null || continue
      difference=$(mean_difference "$work/held-$row.png" "$work/still-$row.png")
      awk -v d="$difference" -v most="$HELD_FRAME_MAE" 'BEGIN { exit !(d <= most) }' && break
    done
    far=$(mean_difference "$work/held-$row.png" "$work/still-$other.png")
    echo "row $row: mean difference $difference from its still, $far from row $other's"
    awk -v d="$difference" -v f="$far" -v most="$HELD_FRAME_MAE" 'BEGIN { exit !(d <= most && f > 5 * most) }' ||
      ok=1
  done
  echo "quit" >&3
  exec 3>&-
  wait $serve
  for _ in $(seq 300); do kill -0 $demo 2>/dev/null || break; sleep 0.1; done
  kill $demo 2>/dev/null
  wait $demo
  cat "$work/serve.out" "$work/held.err"
  return $ok
}

# In the stock root, run.sh says in one line what is missing and stops with
# status 1 before the demo starts: without a display, with a display nobody
# serves, and with Mesa's DRI drivers hidden. The demo itself, started without
# the drivers, ends with its own error and does not crash.
stock_missing() {
  local ok=0 case name expected said status empty=$work/empty
  mkdir -p "$empty"
  local cases=(
    "no display|DISPLAY=|no X or Wayland display (DISPLAY is not set)"
    "display without a server|DISPLAY=:4242|no X display: nothing answers on DISPLAY=:4242"
    "Wayland without XWayland|DISPLAY=|no X display: this Wayland session has no XWayland"
    "no Mesa drivers|hide-dri|no OpenGL driver: Mesa's GLX library is there without its DRI drivers"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r name setting expected <<<"$case"
    local options=()
    case $setting in
      hide-dri) options=(--bind "$empty" /usr/lib/x86_64-linux-gnu/dri) ;;
      *) options=(--env "$setting") ;;
    esac
    [ "$name" = "Wayland without XWayland" ] && options+=(--env WAYLAND_DISPLAY=wayland-0)
    said=$(in_stock "${options[@]}" -- /party/quarnel/run.sh 2>&1)
    status=$?
    echo "$name: status $status: $said"
    [ $status -eq 1 ] && [ "$(wc -l <<<"$said")" -eq 1 ] &&
      [[ $said == "run.sh: the demo cannot start: $expected"* ]] || { echo "  FAILED"; ok=1; }
  done
  said=$(in_stock --bind "$empty" /usr/lib/x86_64-linux-gnu/dri -- timeout "$DEMO_TIMEOUT" bash -c 'cd /party/quarnel && ./demo' 2>&1)
  status=$?
  echo "the demo without Mesa's drivers: status $status: $said"
  # Its fatal exit is status 255; 124 would be the time-out, 129 to 192 a signal.
  [ $status -ne 0 ] && [ $status -ne 124 ] && { [ $status -le 128 ] || [ $status -gt 192 ]; } ||
    { echo "  FAILED: it crashed or went on"; ok=1; }
  return $ok
}

# The compo video of a short stretch, from the development build's capture in
# the release's folder: H.264 Main at level 4.1 or lower, 1920x1080 at 30 fps,
# 8 Mbit/s or more; AAC-LC stereo at 192 kbit/s or more; in MP4.
compo_video() {
  local video=$work/compo.mp4 capture=$PWD/build/run/demo-capture probe
  (cd "$work/party/quarnel" && "$capture" --compo --from 10 --to 11 --out "$video") 2>&1 | tail -n3
  probe=$(for stream in v:0 a:0; do
    ffprobe -v error -select_streams "$stream" -show_entries \
      stream=codec_type,codec_name,profile,level,width,height,r_frame_rate,bit_rate,channels \
      -of default=noprint_wrappers=1 "$video" | sed "s/^/${stream%:0} /"
  done
  ffprobe -v error -show_entries format=format_name -of default=noprint_wrappers=1 "$video")
  echo "$probe"
  awk '
    { split($NF, field, "="); key = NF > 1 ? $1 " " field[1] : field[1]; value = field[2] }
    key == "v codec_name" { ok += value == "h264" }
    key == "v profile" { ok += value == "Main" }
    key == "v level" { ok += value > 0 && value <= 41 }
    key == "v width" { ok += value == 1920 }
    key == "v height" { ok += value == 1080 }
    key == "v r_frame_rate" { ok += value == "30/1" }
    key == "v bit_rate" { ok += value >= 8000000 }
    key == "a codec_name" { ok += value == "aac" }
    key == "a profile" { ok += value == "LC" }
    key == "a channels" { ok += value == 2 }
    key == "a bit_rate" { ok += value >= 192000 }
    key == "format_name" { ok += value ~ /mp4/ }
    END { print ok " of 12 fields as parties ask"; exit ok != 12 }' <<<"$probe"
}

# run.sh beside a stand-in demo that records where and with what it ran, and
# an ldd that reports a fixture; prints run.sh's status and messages.
run_with_ldd() {
  local fake=$work/fake-$1
  rm -rf "$fake" && mkdir -p "$fake/bin"
  tar -xzf "$archive_a" -C "$fake" quarnel/run.sh
  printf '#!/bin/sh\npwd >started\nprintf "[%%s]" "$@" >>started\n' >"$fake/quarnel/demo"
  printf '#!/bin/sh\ncat "%s"\n' "$fixtures/$1" >"$fake/bin/ldd"
  chmod +x "$fake/quarnel/demo" "$fake/bin/ldd"
  (cd / && PATH="$fake/bin:$PATH" "$fake/quarnel/run.sh" one "two words")
  echo "status $?"
}

# A missing library: named in one line, the status is 1, the demo never starts.
ldd_check_missing() {
  local said
  said=$(run_with_ldd ldd-missing-x11.txt 2>&1)
  echo "$said"
  [ "$said" = "run.sh: the demo cannot start: libX11.so.6 is missing (a library of every desktop's base system)"$'\n'"status 1" ] &&
    [ ! -e "$work/fake-ldd-missing-x11.txt/quarnel/started" ]
}

# A C library older than the floor: one line naming the floor, the status is 1.
ldd_check_too_old() {
  local said
  said=$(run_with_ldd ldd-too-old.txt 2>&1)
  echo "$said"
  grep -q "^run.sh: the demo cannot start: the C library is older than glibc $(newest_glibc \
    "$work/contents/quarnel/demo")" <<<"$said" &&
    [ "$(grep -c run.sh: <<<"$said")" -eq 1 ] &&
    grep -q "^status 1$" <<<"$said" && [ ! -e "$work/fake-ldd-too-old.txt/quarnel/started" ]
}

# Every library there: the demo starts in run.sh's folder with its arguments.
ldd_check_complete() {
  local said started=$work/fake-ldd-complete.txt/quarnel/started
  said=$(run_with_ldd ldd-complete.txt 2>&1)
  echo "$said"
  [ "$(cat "$started")" = "$work/fake-ldd-complete.txt/quarnel"$'\n'"[one][two words]" ] &&
    grep -q "^status 0$" <<<"$said" && ! grep -q "run.sh:" <<<"$said"
}

tests_after_build=(release_is_reproducible archive_contents party_info compo_kit stock_libraries stock_show
  stock_held_rows stock_missing compo_video ldd_check_missing ldd_check_too_old ldd_check_complete)
if [ "$(id -u)" -ne 0 ]; then
  echo "release: these tests make and enter a Debian root: run them as root"
  failed=$((2 + ${#tests_after_build[@]}))
elif ! start_screen; then
  failed=$((2 + ${#tests_after_build[@]}))
else
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  run_test stock_root
  run_test release_builds
  grep -h '^release: .* took' "$work/release_builds.log" | sed 's/^release: /  /'
  if [ $failed -eq 0 ]; then
    mkdir -p "$work/contents" "$work/party"
    tar -xzf "$archive_a" -C "$work/contents"
    tar -xzf "$archive_a" -C "$work/party"
    for test in "${tests_after_build[@]}"; do run_test "$test"; done
  else
    # Without the root or an archive the others cannot run: they count as failed.
    failed=$((failed + ${#tests_after_build[@]}))
  fi
fi
rm -rf "$work/a/build" "$work/b"
echo "release: $failed tests failed out of $((passed + failed))"
[ $failed -eq 0 ]
