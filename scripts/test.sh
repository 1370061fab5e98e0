#!/usr/bin/env bash
# Sets up, builds and runs every test (GL tests on a virtual display when there is no other).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)"
