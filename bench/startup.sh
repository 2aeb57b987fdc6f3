#!/usr/bin/env bash
# Start-up: `xfrutil --version`, a parser failure and a FlagRequired failure
# next to `curl --version` (the reference) and /bin/true (the floor).
# Goal: no slower than `curl --version`.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need hyperfine curl
bench_build xfrutil

version="$xfrutil --version"
parser="$xfrutil get-job"                                   # accepts 1 arg(s), received 0
required="$xfrutil get-report myjob"                      # --runtime-id is required
check_exit 0 $version
check_exit 1 $parser
grep -q '"InvalidArgument"' "$scratch/check.out" || { echo "bench: no parser failure" >&2; exit 1; }
check_exit 1 $required
grep -q '"FlagRequired"' "$scratch/check.out" || { echo "bench: no FlagRequired failure" >&2; exit 1; }

compare "start-up" \
  "curl --version" - "curl --version" \
  "/bin/true" - "/bin/true" \
  "xfrutil --version" 1.0 "$version" \
  "xfrutil parser failure" 1.0 "$parser" \
  "xfrutil FlagRequired failure" 1.0 "$required"
instructions "start-up" \
  "curl --version" - "curl --version" \
  "/bin/true" - "/bin/true" \
  "xfrutil --version" 1.0 "$version" \
  "xfrutil parser failure" 1.0 "$parser" \
  "xfrutil FlagRequired failure" 1.0 "$required"
