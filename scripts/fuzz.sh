#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ and runs each for a time budget.
#
#   scripts/fuzz.sh [--smoke] [SECONDS | --runs N] [TARGET...]
#
# SECONDS is the time per target (default 120); --runs N runs each target for N
# executions instead, however long that takes. With no TARGET every target in
# fuzz/CMakeLists.txt runs, one after the other. Each run works on a copy of
# fuzz/corpus/TARGET/; afterwards only the new inputs that add coverage are
# merged back (libFuzzer's -merge=1), so the committed corpus stays small, and
# the run's figures replace that target's line in docs/fuzzing.md.
# --smoke leaves the corpus and docs/fuzzing.md alone (for CI).
# A crash, leak, timeout or out-of-memory input is kept in
# build-fuzz/fuzz-run/TARGET/artifacts/ and makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
seconds=120
runs=
if [ $# -gt 1 ] && [ "$1" = "--runs" ] && [[ "$2" =~ ^[0-9]+$ ]]; then
  runs=$2
  shift 2
elif [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
budget=(-max_total_time="$seconds")
[ -n "$runs" ] && budget=(-runs="$runs")
all_targets=$(sed -n 's/^demo_fuzz(\([a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  read -r -a targets <<<"$(echo $all_targets)"
fi
for t in "${targets[@]}"; do
  grep -qx "$t" <<<"$all_targets" || { echo "fuzz.sh: no fuzz target named $t (have: $(echo $all_targets))" >&2; exit 2; }
done

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDEMO_FUZZ=ON -DBUILD_TESTING=OFF -DDEMO_BENCH=OFF -DDEMO_WERROR="${DEMO_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

record=docs/fuzzing.md
run_root=build-fuzz/fuzz-run
passed=0
failed=0

# Puts one target's line into the record, replacing its previous one.
record_line() {
  local target=$1 line=$2
  if [ ! -f "$record" ]; then
    mkdir -p "$(dirname "$record")"
    cat >"$record" <<'EOF'
# Fuzzing record

Written by `scripts/fuzz.sh SECONDS [TARGET...]` (or `--runs N` for a number of
executions): the latest run of each libFuzzer target in `fuzz/`, one after the
other on the 2-core development machine, which other work shares. Executions
and coverage (`cov`: covered code edges, `ft`: features) are libFuzzer's closing
figures, executions per second are over the run's whole time; the corpus column counts `fuzz/corpus/TARGET/`
after the run's new inputs were merged in. Every crash found becomes a
regression test in its module's tests, with its fix.
CI runs a short `--smoke` run of every target, which leaves this file and the corpus alone.

| target | date | seconds | executions | per second | cov | ft | corpus | crashes |
|---|---|---|---|---|---|---|---|---|
EOF
  fi
  local rows
  rows=$( { grep -E '^\| fuzz_' "$record" | grep -v "^| $target |" || true; echo "$line"; } | sort)
  { sed '/^| fuzz_/d' "$record"; echo "$rows"; } >"$record.new"
  mv "$record.new" "$record"
}

for t in "${targets[@]}"; do
  work=$run_root/$t
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/corpus/"$t"/* "$work/corpus/"
  log=$work/fuzz.log
  if [ -n "$runs" ]; then echo "== $t: $runs executions"; else echo "== $t: $seconds s"; fi
  status=0
  started=$(date +%s)
  # Refusals on standard error would slow the run and bury the report;
  # libFuzzer keeps its own and the sanitizers' reports on a copy of it.
  (cd "$work" && "../../fuzz/$t" "${budget[@]}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -close_fd_mask=2 -artifact_prefix=artifacts/ corpus) >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  crashes=$(cd "$work/artifacts" && ls | tr '\n' ' ' | sed 's/ $//')
  if [ -z "$execs" ]; then
    execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  fi
  elapsed=$(( $(date +%s) - started ))
  [ "$elapsed" -gt 0 ] || elapsed=1
  rate=$(( ${execs:-0} / elapsed ))
  if [ $status -ne 0 ] || [ -n "$crashes" ]; then
    failed=$((failed + 1))
    echo "$t: FAILED (exit $status); inputs kept in $work/artifacts/: ${crashes:-none}"
    grep -E '^(==[0-9]+==|SUMMARY|.*runtime error|.*ERROR)' "$log" | head -20 || true
  fi
  [ $status -eq 0 ] && [ -z "$crashes" ] && passed=$((passed + 1))
  echo "$t: ${execs:-?} executions in $elapsed s ($rate/s), cov ${cov:-?}, ft ${ft:-?}, crashes: ${crashes:-0}"
  if [ $smoke -eq 0 ]; then
    # Only the inputs that add coverage go back into the committed corpus.
    "build-fuzz/fuzz/$t" -merge=1 -close_fd_mask=3 fuzz/corpus/"$t" "$work/corpus" >"$work/merge.log" 2>&1
    files=$(ls fuzz/corpus/"$t" | wc -l)
    record_line "$t" "| $t | $(date -u +%Y-%m-%d) | $elapsed | ${execs:-?} | $rate | ${cov:-?} | ${ft:-?} | $files files | ${crashes:-0} |"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
