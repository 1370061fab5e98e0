#!/usr/bin/env bash
# Sets up, builds and runs every test (GL tests on a virtual display when there
# is no other); then the same tests built with the sanitizers
# (scripts/test-sanitized.sh), a short run of every fuzz target
# (scripts/fuzz.sh --smoke), the release archive, made twice, unpacked and
# run (tests/release/release_test.sh), and the Windows build under wine
# (tests/windows/windows_test.sh). The tests run in a network of their own
# where they can (scripts/private-net.sh), so that nothing else on the machine
# answers on the editor port. Every stage runs even when an earlier one failed
# and ends with its time; the last line counts the tests of all stages (a fuzz
# target counts as one), and the exit status is non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_SMOKE_SECONDS=20
# The test run builds as CI does: a warning in the project's code is an error.
export DEMO_WERROR=ON
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
passed=0
failed=0

# Runs one stage, showing its output, and adds the counts its runner closed
# with to the totals; a stage that failed without a count counts as one failure.
run_stage() {
  local name=$1
  shift
  echo "==== $name"
  local started=$SECONDS
  "$@" 2>&1 | tee "$logs/$name.log"
  local status=${PIPESTATUS[0]}
  echo "==== $name: $((SECONDS - started)) s"
  local line bad total
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+$|^(fuzz|windows): [0-9]+ passed, [0-9]+ failed$' "$logs/$name.log" | tail -1)
  if [[ "$line" =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    bad=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
  elif [[ "$line" =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    bad=${BASH_REMATCH[2]}
    total=$((BASH_REMATCH[1] + bad))
  else
    bad=0
    total=0
  fi
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    bad=1
    total=$((total + 1))
    echo "$name: failed (exit $status)"
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

run_stage tests bash -c 'bash scripts/build.sh &&
  scripts/private-net.sh scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)"'
run_stage sanitized scripts/test-sanitized.sh
run_stage fuzz scripts/fuzz.sh --smoke "$FUZZ_SMOKE_SECONDS"
run_stage release tests/release/release_test.sh
run_stage windows tests/windows/windows_test.sh

echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
