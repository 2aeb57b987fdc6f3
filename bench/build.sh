#!/usr/bin/env bash
# Where the build's time goes: a clean tree configured in a temporary folder
# (the project's default build type, Ninja, ccache off), built in two steps:
#   1. the two programs (--target xfrutil xfr-emulator),
#   2. the rest of the tree (tests, fuzz targets, benchmarks, generated pages).
# It prints the CPU seconds (user + system of everything each step ran,
# linking included) of the programs and of the whole tree, the slowest
# translation units with their own CPU seconds, and the count of units above
# 30 s. bench/cpu_time.py times both: as the compiler launcher for each unit,
# and around each `cmake --build`.
#
#   bench/build.sh [-j N] [--top N] [--programs-only] [--keep] [--source DIR]
#
#   -j N             parallel jobs (default: the number of cores)
#   --top N          slowest units listed (default 25)
#   --programs-only  stop after the two programs
#   --keep           keep the build tree (its path is printed) and its logs:
#                    units.tsv (seconds, object), build-*.log
#   --source DIR     the tree to build (default: the repository holding this
#                    script)
#
# CPU seconds do not depend on the niceness and much less than wall time on
# the load, so on a shared machine run it as `nice -n 15 bench/build.sh -j2`.
# They still grow when other work shares the cores (a unit took 8.4 CPU-s in
# a loaded build and 6.0 alone), so compare figures measured back to back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need cmake ninja python3

jobs=$(nproc)
top=25
slow=30
programs_only=0
keep=0
source_dir=$root
while [ $# -gt 0 ]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --top) top=$2; shift 2 ;;
    --programs-only) programs_only=1; shift ;;
    --keep) keep=1; shift ;;
    --source) source_dir=$(cd "$2" && pwd); shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/build.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

# The tree lives in lib.sh's scratch folder, which goes at the end, unless it
# is to be kept.
if [ "$keep" = 1 ]; then tree=$(mktemp -d -t xfr-build.XXXXXX); else tree="$scratch/tree"; fi
timer="$root/bench/cpu_time.py"
units="$tree/units.tsv"
mkdir -p "$tree"
: >"$units"

# The top CMakeLists makes ccache the launcher when it finds one, over a
# launcher given on the command line; naming the timer as the ccache program
# it looks for puts the timer there instead. CCACHE_DISABLE covers the rest.
export CCACHE_DISABLE=1
launcher="python3;$timer;--units;$units"
cmake -S "$source_dir" -B "$tree" -G Ninja \
  "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher" "-DCCACHE_PROGRAM:STRING=$launcher" >"$tree/configure.log" 2>&1 ||
  { tail -30 "$tree/configure.log" >&2; exit 1; }
# The project's default build type is set in its CMakeLists, not in the
# cache: the flags of a unit show it.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$tree/CMakeCache.txt")
flags=$(grep -m1 -o '"command": "[^"]*' "$tree/compile_commands.json" | grep -oE ' (-O[0-9sgz]?|-g[0-9]?|-DNDEBUG)\b' | tr -d '\n' || true)
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$tree/CMakeCache.txt")

# build STEP [cmake --build arguments...]: the step's CPU seconds in $tree/STEP.cpu.
build() {
  local step=$1
  shift
  local start=$SECONDS
  python3 "$timer" --total "$tree/$step.cpu" cmake --build "$tree" -j "$jobs" "$@" >"$tree/build-$step.log" 2>&1 ||
    { tail -40 "$tree/build-$step.log" >&2; echo "bench/build.sh: the $step build failed (--keep keeps its log)" >&2; exit 1; }
  echo $((SECONDS - start)) >"$tree/$step.wall"
}

echo "== build of $source_dir ($(git -C "$source_dir" describe --always --dirty 2>/dev/null || echo '?'))"
echo "   ${build_type:-default build type} (${flags# }), Ninja, -j $jobs, $("$compiler" --version | head -1), ccache off"
echo "   tree: $tree"
build programs --target xfrutil xfr-emulator
[ -s "$units" ] || { echo "bench/build.sh: the launcher logged no unit: was it replaced?" >&2; exit 1; }
programs_cpu=$(cat "$tree/programs.cpu")
programs_units=$(wc -l <"$units")
if [ "$programs_only" = 0 ]; then
  build rest
  rest_cpu=$(cat "$tree/rest.cpu")
fi

# An object's source for the listing: dir/CMakeFiles/target.dir/x/y.cpp.o is
# dir/x/y.cpp of target.
name_units() {
  sed -E 's#^([0-9.]+)\t(.*/)?CMakeFiles/([^/]+)\.dir/(.*)\.o$#\1\t\2\4\t\3#'
}
all_units=$(wc -l <"$units")
units_cpu=$(awk -F'\t' '{ s += $1 } END { printf "%.0f", s }' "$units")
above=$(awk -F'\t' -v slow="$slow" '$1 > slow { n++ } END { print n + 0 }' "$units")

echo
echo "== slowest $top of $all_units units (CPU-s, source, target)"
# awk, not head: head leaves early and sort's broken pipe would end the script.
sort -t$'\t' -k1,1gr "$units" | awk -v n="$top" 'NR <= n' | name_units |
  awk -F'\t' '{ printf "  %7.1f  %-52s %s\n", $1, $2, $3 }'
echo
echo "== summary"
printf '  programs step: %.0f CPU-s in %s s of wall time, %s units compiled\n' \
  "$programs_cpu" "$(cat "$tree/programs.wall")" "$programs_units"
if [ "$programs_only" = 0 ]; then
  printf '  rest step:     %.0f CPU-s in %s s of wall time, %s units compiled\n' \
    "$rest_cpu" "$(cat "$tree/rest.wall")" "$((all_units - programs_units))"
fi
printf '  compiling:     %s CPU-s of the units; the rest is linking, generating and the tools\n' "$units_cpu"
echo
printf 'programs (xfrutil, xfr-emulator): %.0f CPU-s\n' "$programs_cpu"
if [ "$programs_only" = 0 ]; then
  awk -v a="$programs_cpu" -v b="$rest_cpu" 'BEGIN { printf "whole tree: %.0f CPU-s\n", a + b }'
fi
echo "units above $slow s: $above"
