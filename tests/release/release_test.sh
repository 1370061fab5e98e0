#!/usr/bin/env bash
# The release as the party gets it. scripts/release.sh runs twice from scratch,
# in two unrelated build folders, and must give the same bytes; the archive
# holds exactly the expected files, with fixed owners and times and no path of
# this machine; unpacked into an empty folder, run.sh plays the show from the
# track files under a virtual screen with no editor to answer; and run.sh's
# library check, fed ldd reports recorded on this system (ldd-*.txt), names
# the packages to install or starts the demo.
#
# The fixtures: ldd-complete.txt is ldd's report on the released demo;
# ldd-missing-openmpt.txt is the same with libopenmpt0 removed (its library
# not found, the libraries only it loads gone); ldd-too-old.txt adds what
# ldd says on an older Debian whose libc and libstdc++ lack symbol versions
# the demo uses.
#
# Work and a screenshot of the show stay in build-release-test/. The last line
# counts the tests as ctest does.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
fixtures=$PWD/tests/release
work=$PWD/build-release-test
rm -rf "$work"
mkdir -p "$work"
passed=0
failed=0

# Runs one test, a function, with its output in its log; shows the log when it fails.
run_test() {
  local name=$1
  if "$@" >"$work/$name.log" 2>&1; then
    echo "release: $name passed"
    passed=$((passed + 1))
  else
    echo "release: $name FAILED"
    sed 's/^/    /' "$work/$name.log"
    failed=$((failed + 1))
  fi
}

archive_a=$work/a/dist/quarnel-linux-x86_64.tar.gz
archive_b=$work/b/dist/quarnel-linux-x86_64.tar.gz

# The first release: it must build and pack.
release_builds() {
  scripts/release.sh --build-dir "$work/a/build" --out "$work/a/dist" && [ -s "$archive_a" ]
}

# A second release of the same commit, built in a folder of another name and
# depth, gives the same bytes.
release_is_reproducible() {
  scripts/release.sh --build-dir "$work/b/elsewhere/build-2" --out "$work/b/dist" || return 1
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

# README.txt credits the people the scroller names (its text read from the
# released demo itself) and says how to start and end the show.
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
  return $ok
}

# Runs a command where nothing answers on the editor port: in a network
# namespace of its own when this user may make one. Elsewhere the demo's own
# message still shows whether it went to file mode.
isolated() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c 'ip link set lo up 2>/dev/null; exec "$@"' isolated "$@"
  elif unshare -rn true 2>/dev/null; then
    unshare -rn bash -c 'ip link set lo up 2>/dev/null; exec "$@"' isolated "$@"
  else
    "$@"
  fi
}

# Under the display: starts run.sh from another folder and watches the demo;
# it never outlives the watch.
party_show() {
  (cd / && exec "$1") >"$work/party.out" 2>"$work/party.err" &
  local demo=$!
  party_watch "$demo" "$2"
  local status=$?
  kill "$demo" 2>/dev/null
  return $status
}

# Waits for file mode and a picture that is not blank, presses Escape, and
# wants a clean end.
party_watch() {
  local demo=$1 shot=$2 colours=0 window
  for _ in $(seq 600); do
    grep -q "Switching to non-client mode." "$work/party.err" && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "Switching to non-client mode." "$work/party.err" || { echo "the demo did not go to file mode"; return 1; }
  # The first frames take a while on a software renderer: look until the show is there.
  for _ in $(seq 120); do
    kill -0 "$demo" 2>/dev/null || break
    import -silent -window root "$shot" 2>/dev/null &&
      colours=$(identify -format %k "$shot" 2>/dev/null) && [ "$colours" -ge 1000 ] && break
    sleep 1
  done
  echo "colours on the screen: $colours (screenshot $shot)"
  [ "$colours" -ge 1000 ] || { echo "the screen stayed blank"; return 1; }
  window=$(xdotool search --pid "$demo" 2>/dev/null | head -n1)
  xdotool key ${window:+--window "$window"} Escape
  for _ in $(seq 300); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$demo" 2>/dev/null && { echo "the demo did not end on Escape"; return 1; }
  wait "$demo"
  local status=$?
  echo "the demo ended with status $status"
  [ $status -eq 0 ]
}
export -f party_show party_watch
export work

# Unpacked into an empty folder, run.sh plays the show in file mode until Escape.
party_run() {
  mkdir -p "$work/party"
  tar -xzf "$archive_a" -C "$work/party"
  isolated scripts/with-display.sh bash -c 'party_show "$@"' party_show \
    "$work/party/quarnel/run.sh" "$work/party-screen.png"
  local status=$?
  cat "$work/party.err"
  return $status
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

# A missing library: its package is named, the status is 1, the demo never starts.
ldd_check_missing() {
  local said
  said=$(run_with_ldd ldd-missing-openmpt.txt 2>&1)
  echo "$said"
  grep -q "libopenmpt.so.0 is missing" <<<"$said" &&
    grep -q "apt-get install libopenmpt0$" <<<"$said" &&
    grep -q "^status 1$" <<<"$said" && [ ! -e "$work/fake-ldd-missing-openmpt.txt/quarnel/started" ]
}

# Libraries too old for the demo: each package named once, the status is 1.
ldd_check_too_old() {
  local said
  said=$(run_with_ldd ldd-too-old.txt 2>&1)
  echo "$said"
  grep -q "libc.so.6 is too old: it lacks GLIBC_2.34" <<<"$said" &&
    grep -q "libstdc++.so.6 is too old: it lacks GLIBCXX_3.4.29" <<<"$said" &&
    grep -q "apt-get install libc6 libstdc++6$" <<<"$said" &&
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

run_test release_builds
if [ $failed -eq 0 ]; then
  mkdir -p "$work/contents"
  tar -xzf "$archive_a" -C "$work/contents"
  run_test release_is_reproducible
  run_test archive_contents
  run_test party_info
  run_test party_run
  run_test ldd_check_missing
  run_test ldd_check_too_old
  run_test ldd_check_complete
else
  # Without an archive the other seven cannot run: they count as failed.
  failed=$((failed + 7))
fi
rm -rf "$work/a/build" "$work/b"
echo "release: $failed tests failed out of $((passed + failed))"
[ $failed -eq 0 ]
