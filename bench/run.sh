#!/usr/bin/env bash
# Builds the benchmarks in Release (build-release/, beside build/) and runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXFR_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-release" -j2 --target decode_bench
"$root/build-release/bench/decode_bench" --benchmark_min_time=1 "$@"
