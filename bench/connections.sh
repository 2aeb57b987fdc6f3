#!/usr/bin/env bash
# Many calls, one connection: the commands that make several calls
# (get-job-status, retry-job, deploy-agent, list-job over 100 pages) against
# the emulator over HTTPS, each run counted on the emulator's side
# (GET /__emulator/stats): goal one connection and one TLS handshake per run.
# Then list-job (all pages) over 100 pages of HTTPS timed next to curl
# fetching the same 100 signed pages over one connection.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need hyperfine curl openssl
bench_build xfrutil xfr-emulator signed_curl

jobs=${BENCH_JOBS:-100000}
emulator_start https --seed-jobs "$jobs"

# A run that failed on one object, for retry-job: the seeded jobs copy
# seed-src, where a link to nothing cannot be read.
ln -s nothing "$scratch/data/seed-src/dangling"
check_exit 0 "$xfrutil" start-job seed-job-0000001
for _ in $(seq 300); do
  "$xfrutil" get-job-status seed-job-0000001 >"$scratch/status.json" || true
  grep -q '"Status": "failed"' "$scratch/status.json" && break
  sleep 0.1
done
grep -q '"Status": "failed"' "$scratch/status.json" || { echo "bench: the run did not fail" >&2; cat "$scratch/status.json" >&2; exit 1; }

echo "== connections per run over https ($jobs jobs)"
printf '  %-36s %9s %12s %15s  %s\n' command requests connections "TLS handshakes" "goal (1 and 1)"
missed=0
count_run() {
  local name=$1
  shift
  emulator_reset_stats
  check_exit 0 "$@"
  # One reading of the counters, which is itself one more connection and
  # handshake.
  local stats requests connections handshakes verdict=met
  stats=$(emulator_stats)
  requests=$(stat_of requests "$stats")
  connections=$(($(stat_of connections "$stats") - 1))
  handshakes=$(($(stat_of tlsHandshakes "$stats") - 1))
  if [ "$connections" != 1 ] || [ "$handshakes" != 1 ]; then verdict=MISSED; missed=1; fi
  printf '  %-36s %9s %12s %15s  %s\n' "$name" "$requests" "$connections" "$handshakes" "$verdict"
}
count_run "get-job-status" "$xfrutil" get-job-status seed-job-0000001
count_run "retry-job" "$xfrutil" retry-job seed-job-0000001
count_run "deploy-agent (creates tunnel, agent)" "$xfrutil" deploy-agent bench-agent \
  --agent-endpoint http://127.0.0.1:1 --deploy-method default --force
count_run "list-job, all $((jobs / 1000)) pages" "$xfrutil" list-job

tool="$xfrutil list-job"
ref=$(curl_for list-job)
check_exit 0 bash -c "$ref"
compare "list-job, all $((jobs / 1000)) pages over https" \
  "curl, same $((jobs / 1000)) pages, one connection" - "$ref" \
  "xfrutil list-job" - "$tool"
exit "$missed"
