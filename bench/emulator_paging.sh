#!/usr/bin/env bash
# How the emulator holds up under a listing benchmark: for each job count
# (default 10000 and 100000) it loads that many jobs from a state file, then
#   - times five kept-alive requests of one curl run over HTTP and HTTPS
#     (curl -w: a stall after the headers shows in time_total), and
#   - lists every job 1000 a page through the program's own client
#     (emulator_paging), reporting the wall time next to the emulator's own.
# Finally it times starting the emulator with --seed-jobs for each count.
#
#   bench/emulator_paging.sh [COUNT...]
#   EMULATOR=/path/to/xfr-emulator bench/emulator_paging.sh   # another build
#
# Builds Release into build-release/ (beside build/), as bench/lib.sh does for
# every benchmark. Everything runs on 127.0.0.1 and each emulator is stopped
# by its PID.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need curl openssl sqlite3
bench_build xfr-emulator emulator_paging
driver="$build/bench/emulator_paging"
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
make_cert

# A state file of N jobs, written by sqlite3 so that any emulator build loads it.
state_of() {
  local n=$1 file="$scratch/state-$1.db"
  rm -f "$file"
  sqlite3 "$file" <<SQL
CREATE TABLE resources (kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,
                        PRIMARY KEY (kind, key));
BEGIN;
INSERT INTO resources
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $n)
  SELECT 'job', printf('seed-job-%07d', i),
         json_object('CreateReport', json('false'),
                     'CreateTime', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', printf('-%d seconds', $n - i)),
                     'DestAddress', 'seed-dst', 'ModifyTime', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
                     'Name', printf('seed-job-%07d', i), 'OverwriteMode', 'always', 'Owner', '',
                     'SrcAddress', 'seed-src', 'Status', 'IMPORT_JOB_BEGIN', 'TransferMode', 'all',
                     'Version', lower(hex(randomblob(12))))
  FROM n;
COMMIT;
SQL
  echo "$file"
}

curl_timings() {
  local url=$1 outs=()
  for _ in 1 2 3 4 5; do outs+=(-o /dev/null); done
  curl -s --cacert "$SSL_CERT_FILE" "${outs[@]}" -w '    time_total %{time_total}s, time_starttransfer %{time_starttransfer}s, new connections %{num_connects}\n' \
    "$url" "$url" "$url" "$url" "$url"
}

echo "emulator: $emulator"
for n in "${counts[@]}"; do
  state=$(state_of "$n")
  for scheme in http https; do
    cp "$state" "$scratch/state.db"
    emulator_start "$scheme" --state "$scratch/state.db"
    echo "== $n jobs over $scheme"
    echo "  curl, five requests on one connection (/__emulator/health):"
    curl_timings "$endpoint/__emulator/health"
    echo "  listing every job:"
    "$driver" "$endpoint" "$XFR_EMULATOR_ACCESS_KEY_ID" "$XFR_EMULATOR_ACCESS_KEY_SECRET" 2 | sed 's/^/    /'
    emulator_stop
  done
done

if "$emulator" --help | grep -q -- --seed-jobs; then
  echo "== seeding at start (--seed-jobs)"
  for n in "${counts[@]}"; do
    begun=$(date +%s%N)
    emulator_start http --seed-jobs "$n"
    ended=$(date +%s%N)
    emulator_stop
    echo "  $n jobs: serving after $(( (ended - begun) / 1000000 )) ms"
  done
fi
