#!/usr/bin/env bash
# Builds every test with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer into build-asan/ (clang) and runs them all, GL tests on a
# virtual display when there is no other, in a network of their own where they
# can (scripts/private-net.sh). Any report fails the test it is in.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The tools that make the demo's data run at build time, sanitized too, so the
# options are set before building.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# intercept_tls_get_addr=0: this runtime's record of a thread's dynamic TLS
# reads a header older C libraries put before the block, and where a block's
# address happens to fit that layout it takes garbage for the range to scan: at
# exit the leak check then crashed ("Tracer caught signal 11", in half of the
# demo's runs beside two busy processes). The blocks are found all the same,
# reachable from the thread's own TLS through the C library's table of them.
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0
# Mesa's software renderer, whatever GPU the machine may have.
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDEMO_SANITIZE=ON -DDEMO_BENCH=OFF -DDEMO_WERROR="${DEMO_WERROR:-OFF}" >/dev/null
cmake --build build-asan -j"$(nproc)"
scripts/private-net.sh scripts/with-display.sh ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
