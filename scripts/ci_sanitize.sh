#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# tree of its own (build-asan/, or $XFR_SANITIZE_BUILD_DIR) and runs the whole
# suite on it. The end-to-end tests run the binaries of the tree they were
# built in, so they run the sanitized xfrutil and xfr-emulator. Any report
# ends the reporting program with status 86, which fails the test around it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_SANITIZE_BUILD_DIR:-$root/build-asan}

# -O1 and line tables only: much quicker to build than -O2 -g, and the reports
# still name file and line.
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DXFR_SANITIZE=ON -DXFR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:exitcode=86}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:exitcode=86}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600
