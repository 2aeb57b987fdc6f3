#!/usr/bin/env bash
# Peak memory (max RSS) of list-job against pages that hold a lot: a loopback
# page server (bench/page_server.py) whose listing never ends, markers never
# repeating, each page of generated records.
#
#   one page of 1,000,000 tiny records (an answer of 45 MB): goal a few
#     times the answer, not the 35 x it once took;
#   the page bound: pages of 99 records, given up after 10,000 pages;
#   the record bound: pages of 1,000 records, given up past 1,000,000;
# each as a table and as JSON (lite, and the full records for the bounds).
# Goal at the bounds: under 1 GiB, the run ending with ListJobErr and the
# failure envelope alone.
#
#   bench/listing_bounds.sh             (the Release build, as the others)
#   XFRUTIL=build/src/xfrutil bench/listing_bounds.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need python3
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
[ -n "${XFRUTIL:-}" ] || bench_build xfrutil


# server_start PAGE_SERVER_OPTIONS...: sets XFR_ENDPOINT.
server_start() {
  rm -f "$scratch/srv.port"
  python3 "$root/bench/page_server.py" "$@" >"$scratch/srv.port" 2>"$scratch/srv.err" &
  srv_pid=$!
  local port
  port=$(await_port "$srv_pid" "$scratch/srv.port" "$scratch/srv.err" 1000)
  export XFR_ENDPOINT="http://127.0.0.1:$port"
}

# measure NAME WANT_EXIT WANT_TEXT ARGS...: one run, its peak and time; the
# exit status and a text its output must hold are checked.
measure() {
  local name=$1 want=$2 text=$3
  shift 3
  local got=0
  /usr/bin/time -f '%M %e' -o "$scratch/rss" "$xfrutil" "$@" >"$scratch/out" 2>&1 || got=$?
  # (time writes a line of its own first when the command fails)
  read -r kb secs < <(tail -1 "$scratch/rss")
  local verdict=met
  awk -v kb="$kb" 'BEGIN { exit !(kb / 1024 < 1024) }' || verdict=MISSED
  [ "$got" = "$want" ] || verdict="MISSED (exit $got, expected $want)"
  grep -q -- "$text" "$scratch/out" || verdict="MISSED (output lacks '$text')"
  if [ "$want" = 1 ] && [ "$(grep -c . "$scratch/out")" -gt 12 ]; then
    verdict="MISSED (more than the failure envelope printed)"
  fi
  printf '  %-44s %9.1f MB %7.1f s  %s\n' "$name" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$secs" "< 1 GiB: $verdict"
}

echo "== one page of 1,000,000 tiny records"
server_start --per-page 1000000 --record tiny --pages 1
answer=$(curl -s "$XFR_ENDPOINT/joblist" | wc -c)
echo "  answer: $(awk -v b="$answer" 'BEGIN { printf "%.1f MB", b / 1048576 }')"
measure "list-job --count 1000000 (table)" 0 "j0-999999" list-job --count 1000000
measure "list-job --count 1000000 --json" 0 '"j0-999999"' list-job --count 1000000 --json
measure "list-job --count 1000000 --json --detail" 0 '"j0-999999"' list-job --count 1000000 --json --detail
server_stop

for kind in tiny job; do
  echo "== the page bound: 10,000 pages of 99 $kind records, never ending"
  server_start --per-page 99 --record "$kind"
  measure "list-job (table)" 1 "within 10000 pages" list-job
  measure "list-job --json" 1 "within 10000 pages" list-job --json
  measure "list-job --json --detail" 1 "within 10000 pages" list-job --json --detail
  server_stop

  echo "== the record bound: pages of 1,000 $kind records, never ending"
  server_start --per-page 1000 --record "$kind"
  measure "list-job (table)" 1 "more than 1000000 records" list-job
  measure "list-job --json" 1 "more than 1000000 records" list-job --json
  measure "list-job --json --detail" 1 "more than 1000000 records" list-job --json --detail
  server_stop
done
