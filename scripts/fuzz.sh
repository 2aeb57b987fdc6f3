#!/usr/bin/env bash
# Runs one libFuzzer target for a while:
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer flags...]
# TARGET is cli, config, envelope, xml, settings or names; SECONDS defaults
# to 600. The fuzzers
# are built with clang, ASan and UBSan in their own tree (build-fuzz/, or
# $XFR_FUZZ_BUILD_DIR). Inputs that found new paths are kept in
# build-fuzz/corpus/TARGET and grow from run to run; a crash, a hang (an input
# running longer than 10 s) or an allocation past 2 GiB stops the run, is saved
# under build-fuzz/findings/TARGET/ and makes this script fail. See
# fuzz/README.md.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_FUZZ_BUILD_DIR:-$root/build-fuzz}

if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz.sh cli|config|envelope|xml|settings|names [seconds] [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=${2:-600}
shift $(($# >= 2 ? 2 : 1))
case "$target" in
  cli | config | envelope | xml | settings | names) ;;
  *) echo "fuzz: unknown target '$target' (cli, config, envelope, xml, settings, names)" >&2; exit 2 ;;
esac
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing; scripts/setup.sh installs it" >&2
  exit 2
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  # Only the fuzz programs and the library under them; tests and benchmarks
  # have their own trees.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DXFR_FUZZ=ON -DXFR_SANITIZE=ON -DXFR_BUILD_TESTS=OFF -DXFR_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build_dir" --target "fuzz_$target" -j "$(nproc)"

corpus=$build_dir/corpus/$target
findings=$build_dir/findings/$target
log=$build_dir/logs/$target.log
mkdir -p "$corpus" "$findings" "$(dirname "$log")"
# Read-only seeds after the working corpus: hand-made ones, the inputs of past
# findings, and for the XML answers the test fixtures.
seeds=("$root/fuzz/corpus/$target")
[ -d "$root/fuzz/regressions/$target" ] && seeds+=("$root/fuzz/regressions/$target")
if [ "$target" = xml ]; then
  seeds+=("$root/tests/fixtures/answers" "$root/tests/fixtures/xml")
fi
flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048
       -print_final_stats=1 -artifact_prefix="$findings/")
[ -f "$root/fuzz/dict/$target.dict" ] && flags+=(-dict="$root/fuzz/dict/$target.dict")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "fuzz: $target for ${seconds}s (log: $log)"
status=0
"$build_dir/fuzz/fuzz_$target" "${flags[@]}" "$@" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz: $target FAILED after ${runs:-?} executions; the input is in $findings/" >&2
  exit 1
fi
echo "fuzz: $target: ${runs:-?} executions, $(find "$corpus" -type f | wc -l) inputs in its corpus, no findings"
