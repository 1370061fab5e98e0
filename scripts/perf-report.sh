#!/usr/bin/env bash
# Runs every benchmark (GL ones on a virtual display when there is no other,
# all where nothing answers on the editor port) and regenerates
# docs/performance.md from their results.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
results=build/bench-results
rm -rf "$results" && mkdir -p "$results"
for bench in build/bench/*_bench; do
  name=$(basename "$bench")
  echo "running $name" >&2
  # The repetitions of a binary's benchmarks run interleaved, so that a ratio of
  # two of them is not a ratio of two different moments of a shared machine.
  scripts/private-net.sh scripts/with-display.sh "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_format=json --benchmark_out="$results/$name.json" --benchmark_out_format=json >/dev/null
done
renderer=$(scripts/with-display.sh glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p' || true)
PERF_GL_RENDERER="$renderer" /usr/bin/python3 tools/perfreport/perf_report.py "$results" docs/performance.md
echo "wrote docs/performance.md"
