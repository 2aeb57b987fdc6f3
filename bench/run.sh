#!/usr/bin/env bash
# Builds the benchmarks in Release (build-release/, beside build/) and runs
# them all, one after another; each prints its figures and their ratios to its
# reference. Settings: see bench/lib.sh (BENCH_RUNS, BENCH_ROUNDS, ...).
#
#   bench/run.sh            all of them
#   bench/run.sh request    only bench/request.sh (startup, request,
#                           connections, listing, decode, emulator_paging)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(startup request connections listing decode answer_memory batch)
status=0
for name in "${names[@]}"; do
  echo "### bench/$name.sh"
  "$here/$name.sh" || status=1
done
exit "$status"
