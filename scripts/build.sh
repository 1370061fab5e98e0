#!/usr/bin/env bash
# Installs the dependencies and builds everything into build/ (the demo's
# working directory is staged at build/run/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
