#!/usr/bin/env bash
# The Windows demo as the party gets it, run under wine on a virtual screen.
# scripts/release.sh --windows runs twice, in two unrelated build folders, and
# must give the same bytes; the zip holds the expected files, README.txt with
# CRLF line ends, and no path of this machine; demo.exe and sync-editor.exe
# import only Windows' own DLLs; unpacked into an empty folder demo.exe plays
# the show in file mode and ends on Escape or Alt+F4; and against synctool
# serve on 127.0.0.1:1338 it greets, asks for its tracks, takes a key edit, a seek while paused and a
# save, and then shows the picture the Linux demo shows and saves the same
# track files; and sync-editor.exe, under wine beside the Linux demo, serves
# the show's tracks, sends a key typed into its window and saves.
#
# The wine prefix is made once and kept in ${QUARNEL_CACHE:-~/.cache/quarnel}/wine;
# work and screenshots stay in build-windows-test/. Displays :40 to :49 are used.
# The last line counts the tests; the one before it gives the stage's time.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
root=$PWD
fixtures=$root/tests/windows
work=$root/build-windows-test
stage_start=$SECONDS
rm -rf "$work"
mkdir -p "$work"
passed=0
failed=0
triplet=x86_64-w64-mingw32
archive_name=quarnel-windows-x86_64.zip
archive_a=$work/a/dist/$archive_name
archive_b=$work/b/dist/$archive_name

# run_test NAME COMMAND...: runs one test, a function, with its output in
# NAME's log; shows the log when it fails.
run_test() {
  local name=$1
  shift
  local t=$SECONDS
  if "$@" >"$work/$name.log" 2>&1; then
    echo "windows: $name passed ($((SECONDS - t)) s)"
    passed=$((passed + 1))
  else
    echo "windows: $name FAILED ($((SECONDS - t)) s)"
    sed 's/^/    /' "$work/$name.log"
    failed=$((failed + 1))
  fi
}

# The first release: it must build and pack.
release_builds() {
  scripts/release.sh --windows --build-dir "$work/a/build" --out "$work/a/dist" && [ -s "$archive_a" ] &&
    mkdir -p "$work/contents" && (cd "$work/contents" && unzip -q "$archive_a")
}

# A second release of the same commit, built in a folder of another name and
# depth, gives the same bytes.
release_is_reproducible() {
  scripts/release.sh --windows --build-dir "$work/b/elsewhere/build-2" --out "$work/b/dist" || return 1
  local a b
  a=$(sha256sum <"$archive_a") b=$(sha256sum <"$archive_b")
  echo "sha256: $a / $b"
  if [ "$a" != "$b" ]; then
    mkdir -p "$work/contents-b" && (cd "$work/contents-b" && unzip -q "$archive_b")
    diff -r "$work/contents" "$work/contents-b"
    return 1
  fi
}

# Exactly the expected files in one folder, all at one time, README.txt with
# CRLF line ends throughout, and nothing that names a folder of this machine.
archive_contents() {
  local ok=0 readme=$work/contents/quarnel/README.txt
  # The Linux archive's files, with demo.exe for demo and no run.sh.
  diff -u <(sed -e 's#^quarnel/demo$#quarnel/demo.exe#' -e '\#^quarnel/run\.sh$#d' "$root/tests/release/expected-files.txt" |
    LC_ALL=C sort) <(unzip -Z1 "$archive_a") || ok=1
  # Zip keeps times to two seconds, an odd second rounded up.
  local epoch times
  epoch=$(git log -1 --format=%ct)
  times=$(unzip -Z -T "$archive_a" | awk '/^[-d]/ { print $7 }' | sort -u)
  [ "$times" = "$(date -u -d "@$(((epoch + 1) / 2 * 2))" +%Y%m%d.%H%M%S)" ] ||
    { echo "the entries' times are not the commit's: $times"; ok=1; }
  if [ "$(grep -c $'\r$' "$readme")" -ne "$(wc -l <"$readme")" ] || [ ! -s "$readme" ]; then
    echo "README.txt does not end every line with CRLF"
    ok=1
  fi
  grep -q 'demo.exe' "$readme" || { echo "README.txt does not say how to start demo.exe"; ok=1; }
  if grep -rlF -e "$root" -e "$HOME" "$work/contents"; then ok=1; fi
  return $ok
}

# Every DLL a program (demo.exe, sync-editor.exe) imports is one of Windows'
# own or one shipped beside it.
imports_are_windows() {
  local exe=$1 ok=0 dll
  local dlls
  dlls=$("$triplet-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  echo "imports: $(echo $dlls)"
  [ -n "$dlls" ] || return 1
  for dll in $dlls; do
    grep -qxF "$dll" "$fixtures/system-dlls.txt" && continue
    [ -e "$(dirname "$exe")/$dll" ] && continue
    echo "$dll is neither a Windows DLL nor shipped beside ${exe##*/}"
    ok=1
  done
  return $ok
}

# The wine every run below shares: a persistent wineserver (a process start
# then costs a tenth of a second, not seconds) on the prefix made once. The
# machine has no sound device, so both demos play on their silent clocks.
export WINEPREFIX=${QUARNEL_CACHE:-$HOME/.cache/quarnel}/wine/prefix-$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || echo unknown)
# Wine's ALSA driver is left out: there is no card for it, only its complaints.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d"

# Makes the wine prefix once; a half-made one is made again.
wine_prefix() {
  [ -f "$WINEPREFIX/.complete" ] && return 0
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Made with the display there, so that wine takes its screen from it.
  DISPLAY=$display wineboot -i && wineserver -w && touch "$WINEPREFIX/.complete"
}

# Starts a free display of this test's range; prints its name.
start_display() {
  local n display=
  for n in $(seq 40 49); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] || { display=":$n"; break; }
  done
  [ -n "$display" ] || { echo "no free display in :40-:49" >&2; return 1; }
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  echo "$!" >>"$work/xvfb-pids"
  for _ in $(seq 50); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && { echo "$display"; return 0; }
    sleep 0.1
  done
  echo "Xvfb $display did not start" >&2
  return 1
}

# Waits until a file holds a line matching a pattern or a process ends; true when it does.
wait_for_line() {
  local file=$1 pattern=$2 pid=$3 tenths=$4
  for _ in $(seq "$tenths"); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qE "$pattern" "$file" 2>/dev/null
}

# Screenshots the display until the picture has at least 1000 colours; true when it does.
shot_until_shown() {
  local shot=$1 pid=$2 colours=0
  for _ in $(seq 120); do
    kill -0 "$pid" 2>/dev/null || break
    DISPLAY=$display import -silent -window root "$shot" 2>/dev/null &&
      colours=$(identify -format %k "$shot" 2>/dev/null) && [ "$colours" -ge 1000 ] && break
    sleep 1
  done
  echo "colours on the screen: $colours (screenshot $shot)"
  [ "$colours" -ge 1000 ]
}

# Screenshots the display until two shots a second apart are the same picture
# of the show (frames come slowly on a busy machine: the first after the
# editor's commands may not be drawn yet); true when they are.
shot_when_held() {
  local shot=$1 pid=$2 last= now
  for _ in $(seq 90); do
    kill -0 "$pid" 2>/dev/null || break
    if DISPLAY=$display import -silent -window root "$shot" 2>/dev/null &&
      [ "$(identify -format %k "$shot" 2>/dev/null)" -ge 1000 ]; then
      now=$(identify -format %# "$shot")
      [ "$now" = "$last" ] && { echo "held picture: $shot"; return 0; }
      last=$now
    fi
    sleep 1
  done
  echo "the picture did not hold still (last screenshot $shot)"
  return 1
}

# True when every track file of one folder is the same in another; names those that differ.
same_track_files() {
  local ok=0 f
  for f in "$1"/sync_*.track; do
    cmp "$f" "$2/${f##*/}" || { echo "${f##*/} differs"; ok=1; }
  done
  return $ok
}

# Ends a program by its id, and waits for it.
stop_program() {
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Unpacked into an empty folder and started from another one, demo.exe plays
# the show from its track files (no editor answers) and ends on the key given
# (Escape, or Alt+F4 as Windows closes a window).
party_show() {
  local key=$1 folder=$work/party
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder"
    (cd "$folder" && unzip -q "$archive_a")
  fi
  (cd / && DISPLAY=$display exec wine "$folder/quarnel/demo.exe") >"$work/party.out" 2>"$work/party.err" &
  local demo=$!
  local ok=0
  wait_for_line "$work/party.err" "Switching to non-client mode." "$demo" 600 ||
    { echo "the demo did not go to file mode"; ok=1; }
  [ $ok -eq 0 ] && { shot_until_shown "$work/party-screen.png" "$demo" || { echo "the screen stayed blank"; ok=1; }; }
  if [ $ok -eq 0 ]; then
    local window
    window=$(DISPLAY=$display xdotool search --name '.' 2>/dev/null | tail -n1)
    DISPLAY=$display xdotool key ${window:+--window "$window"} "$key"
    for _ in $(seq 300); do
      kill -0 "$demo" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$demo" 2>/dev/null; then
      echo "the demo did not end on $key"
      ok=1
    else
      wait "$demo"
      local status=$?
      echo "the demo ended with status $status"
      [ $status -eq 0 ] || ok=1
    fi
  fi
  stop_program "$demo"
  echo "--- demo's standard error:"
  cat "$work/party.err"
  return $ok
}

# The editor's script: greeted, the tracks asked for, then paused, a seek, a
# key edit at the held row and a save; the picture is then held for the shot.
session_script() {
  cat <<EOF
wait-connect
wait-requests 13
pause
seek $held_row
key blobs:radius $held_row 4.2 step
sleep 1
save
sleep 2
echo held
sleep 120
quit
EOF
}
held_row=24

# One demo (the command) on a display against synctool serve in a copy of the
# run folder: the editor's events, a screenshot at the held row and the saved
# files stay in OUT/.
editor_session() {
  local out=$1 display=$2
  shift 2
  mkdir -p "$out/run"
  cp -r "$work/contents/quarnel/." "$out/run/"
  session_script >"$out/script"
  (cd "$out/run" && exec "$synctool" serve --timeout 300 "$root/data/tracks/quarnel.tracks" "$out/script") \
    >"$out/serve.out" 2>"$out/serve.err" &
  local serve=$!
  wait_for_line "$out/serve.out" '^listening' "$serve" 100 || { cat "$out/serve.err"; stop_program "$serve"; return 1; }
  (cd "$out/run" && DISPLAY=$display exec "$@") >"$out/demo.out" 2>"$out/demo.err" &
  local demo=$!
  local ok=0
  wait_for_line "$out/serve.out" '^echo held$' "$demo" 1200 || { echo "the session did not reach the held row"; ok=1; }
  # The save comes after the edit and the seek: once the edited track is
  # written, the frames that follow show them.
  local saved=$out/run/sync_blobs-3Aradius.track
  for _ in $(seq 600); do
    cmp -s "$saved" "$work/contents/quarnel/${saved##*/}" || break
    sleep 0.1
  done
  [ $ok -eq 0 ] && { shot_when_held "$out/screen.png" "$demo" || ok=1; }
  stop_program "$demo"
  stop_program "$serve"
  echo "--- $out: editor's events:"
  cat "$out/serve.out"
  return $ok
}

# Against the editor, the Windows demo greets, asks for the 13 tracks, takes
# the key edit, the seek while paused and the save; at the held row its
# picture matches the Linux demo's, and the two saved the same track files.
editor_link() {
  local ok=0
  # The Linux demo on a display of its own: wine's desktop on the other
  # could take the focus from a fullscreen window, which ends it.
  editor_session "$work/session-linux" "$linux_display" "$work/demo.linux" || ok=1
  editor_session "$work/session-windows" "$display" wine "$work/session-windows/run/demo.exe" || ok=1
  [ $ok -eq 0 ] || return 1
  local w=$work/session-windows
  grep -qx 'connected 1' "$w/serve.out" || { echo "the Windows demo did not greet"; ok=1; }
  [ "$(grep -c '^request ' "$w/serve.out")" -eq 13 ] || { echo "the Windows demo did not ask for its 13 tracks"; ok=1; }
  diff <(grep '^request ' "$work/session-linux/serve.out") <(grep '^request ' "$w/serve.out") ||
    { echo "the two demos asked for other tracks"; ok=1; }
  same_track_files "$work/session-linux/run" "$w/run" || { echo "the two demos saved other track files"; ok=1; }
  cmp -s "$work/contents/quarnel/sync_blobs-3Aradius.track" "$w/run/sync_blobs-3Aradius.track" &&
    { echo "the save did not write the edited track"; ok=1; }
  local mae
  mae=$(compare -metric MAE "$work/session-linux/screen.png" "$w/screen.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
  echo "mean difference of the pictures at row $held_row: $mae (of 1)"
  awk -v d="${mae:-1}" 'BEGIN { exit !(d < 0.02) }' || { echo "the pictures differ"; ok=1; }
  return $ok
}

# sync-editor.exe under wine opens the show's quarnel.tracks and listens on
# 127.0.0.1:1338; the Linux demo (on a display of its own) connects and gets
# its tracks. Paused from the editor, a value typed into its window (blobs:rot.x),
# Ctrl+S and Ctrl+E (the demo writes its track files): the saved .tracks has
# the key, and the demo's 13 files are exactly what that saved text builds, so
# every track and the edit reached it.
editor_windows() {
  local dir=$work/editor-windows ok=0
  mkdir -p "$dir/demo" "$dir/expected"
  cp "$work/a/build/cross/run/sync-editor.exe" "$root/data/tracks/quarnel.tracks" "$dir/"
  cp -r "$work/contents/quarnel/." "$dir/demo/"
  (cd "$dir" && DISPLAY=$display exec wine sync-editor.exe quarnel.tracks) >"$dir/editor.out" 2>"$dir/editor.err" &
  local editor=$!
  local window= title=
  for _ in $(seq 600); do
    window=$(DISPLAY=$display xdotool search --name '^quarnel.tracks - sync-editor$' 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    kill -0 "$editor" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no editor window"; cat "$dir/editor.err"; stop_program "$editor"; return 1; }
  (cd "$dir/demo" && DISPLAY=$linux_display exec "$work/demo.linux") >"$dir/demo.out" 2>"$dir/demo.err" &
  local demo=$!
  keys() { DISPLAY=$display xdotool windowfocus --sync "$window" key --window "$window" "$@"; }
  # Once the demo has its tracks, Ctrl+E makes it write them (before, the
  # editor only says no demo is connected).
  local mark=$dir/mark written=0
  for _ in $(seq 60); do
    touch "$mark"
    keys ctrl+e
    sleep 1
    [ -n "$(find "$dir/demo" -name 'sync_*.track' -newer "$mark")" ] && { written=1; break; }
    kill -0 "$demo" 2>/dev/null && kill -0 "$editor" 2>/dev/null || break
  done
  [ $written -eq 1 ] || { echo "the demo never wrote its tracks: no connection"; ok=1; }
  if [ $ok -eq 0 ]; then
    # Paused first, so that the cursor stops following the playing demo;
    # the row it stops at is the one typed into.
    keys space
    sleep 1
    keys Right
    DISPLAY=$display xdotool type --window "$window" 0.5
    keys Return ctrl+s
    local added=
    for _ in $(seq 100); do
      added=$(diff "$root/data/tracks/quarnel.tracks" "$dir/quarnel.tracks" | grep -E '^> [0-9]+ +0\.5 +[a-z]+$')
      [ -n "$added" ] && break
      sleep 0.1
    done
    title=$(DISPLAY=$display xdotool getwindowname "$window" 2>/dev/null)
    echo "saved: ${added:-nothing} (title: $title)"
    [ -n "$added" ] && [ "$title" = "quarnel.tracks - sync-editor" ] || { echo "the save did not write the key"; ok=1; }
    touch "$mark"
    keys ctrl+e
    for _ in $(seq 100); do
      [ "$dir/demo/sync_blobs-3Arot.x.track" -nt "$mark" ] && break
      sleep 0.1
    done
    sleep 1
    "$synctool" build "$dir/quarnel.tracks" "$dir/expected" >/dev/null || ok=1
    [ "$(ls "$dir/expected" | wc -l)" -eq 13 ] || { echo "the saved text builds no 13 tracks"; ok=1; }
    same_track_files "$dir/expected" "$dir/demo" || { echo "the demo's track files are not the editor's"; ok=1; }
    cmp -s "$dir/demo/sync_blobs-3Arot.x.track" "$work/contents/quarnel/sync_blobs-3Arot.x.track" &&
      { echo "the key edit did not reach the demo"; ok=1; }
  fi
  stop_program "$demo"
  stop_program "$editor"
  echo "--- editor's standard error:"
  cat "$dir/editor.err"
  return $ok
}

# Runs the tests that need wine, a display and the editor port, in a network
# namespace of their own.
under_wine() {
  trap 'wineserver -k 2>/dev/null; [ -f "$work/xvfb-pids" ] && kill $(cat "$work/xvfb-pids") 2>/dev/null' EXIT
  display=$(start_display) && linux_display=$(start_display) || return 1
  wine_prefix >"$work/wine-prefix.log" 2>&1 || { echo "windows: the wine prefix could not be made"; cat "$work/wine-prefix.log"; return 1; }
  wineserver -p
  run_test party_show party_show Escape
  run_test party_show_alt_f4 party_show alt+F4
  run_test editor_link editor_link
  run_test editor_windows editor_windows
  echo "$passed $failed" >"$work/wine-counts"
}

run_test release_builds release_builds
if [ -s "$archive_a" ]; then
  run_test release_is_reproducible release_is_reproducible
  run_test archive_contents archive_contents
  run_test imports_are_windows imports_are_windows "$work/contents/quarnel/demo.exe"
  run_test editor_imports_are_windows imports_are_windows "$work/a/build/cross/run/sync-editor.exe"
  # The Linux demo and the editor's side, from the native build the release took its data from.
  cmake --build "$root/build" --target demo synctool -j"${JOBS:-$(nproc)}" >/dev/null
  synctool=$root/build/tools/synctool/synctool
  cp "$root/build/run/demo" "$work/demo.linux"
  export -f run_test party_show editor_session editor_link editor_windows same_track_files session_script shot_until_shown shot_when_held wait_for_line \
    stop_program start_display wine_prefix under_wine
  export work root fixtures archive_a held_row synctool
  before="$passed $failed"
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c 'ip link set lo up && passed=0 failed=0 && under_wine'
  else
    echo "windows: no private network here (unshare -n needs root): the editor port is the machine's"
    bash -c 'passed=0 failed=0 && under_wine'
  fi
  if [ -s "$work/wine-counts" ]; then
    read -r p f <"$work/wine-counts"
    passed=$((passed + p))
    failed=$((failed + f))
  else
    failed=$((failed + 4))
  fi
fi

echo "windows: stage took $((SECONDS - stage_start)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
