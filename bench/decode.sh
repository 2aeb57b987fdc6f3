#!/usr/bin/env bash
# Decoding: one 1000-job ListJob answer, XML text to the typed ListJobResponse,
# next to pugixml's raw parse of the same text (Google Benchmark, in process).
# Goal: at most 1.5 x the raw parse. The benchmarks run interleaved, so that
# none of them alone meets a busy machine. Extra arguments go to the benchmark.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_build decode_bench
"$build/bench/decode_bench" --benchmark_min_time=0.5 --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
  --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true "$@"
