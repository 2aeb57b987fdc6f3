#!/usr/bin/env bash
# One request: `xfrutil get-job` against the loopback emulator next to curl
# sending the same signed GET (signed_curl prints it), over HTTP and HTTPS.
# Goal: at most 1.0 x curl.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need hyperfine curl openssl
bench_build xfrutil xfr-emulator signed_curl

for scheme in http https; do
  emulator_start "$scheme" --seed-jobs 1
  job=seed-job-0000001
  tool="$xfrutil get-job $job"
  check_exit 0 $tool
  ref=$(curl_for get-job "$job")
  check_exit 0 bash -c "$ref"
  compare "get-job over $scheme" "curl, same signed GET" - "$ref" "xfrutil get-job" 1.0 "$tool"
  instructions "get-job over $scheme" "curl, same signed GET" - "$ref" "xfrutil get-job" 1.0 "$tool"
  emulator_stop
done
