#!/usr/bin/env bash
# Installs the dependencies and builds everything into build/ (the demo's
# working directory is staged at build/run/). DEMO_WERROR=ON makes every
# warning of the project's code an error, as the test run does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_WERROR="${DEMO_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
