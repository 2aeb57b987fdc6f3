#!/usr/bin/env bash
# Many commands in one process: `xfrutil batch` against the loopback emulator.
#
#  1. 1,000 get-job lines over HTTPS, one after the other, next to curl
#     sending the same 1,000 signed requests in one run over one connection
#     (signed_curl runs the batch through its recording transport and prints
#     one `--next` section per line). Goal: at most 1.3 x curl.
#  2. The same 1,000 as separate `xfrutil get-job` runs from a shell loop,
#     next to the batch (3 runs, one round: a loop takes half a minute).
#     Expected: at least 10 x the batch.
#  3. 200 lines with the emulator holding every answer 5 ms (a delay fault):
#     --parallel 8 next to one line at a time (at most 10 runs a round).
#     Goal: at most 0.25 x.
#  4. Peak memory (max RSS, /usr/bin/time) of a batch of 100,000 get-job
#     lines over HTTP, beside one of 1,000. Goal: under 50 MB.
#
#   bench/batch.sh
#   BENCH_RUNS=10 BENCH_ROUNDS=1 bench/batch.sh      (a quicker look)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need hyperfine curl openssl xargs
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build xfrutil xfr-emulator signed_curl
missed=0

# lines FILE COUNT: COUNT get-job lines, over the 1,000 seeded jobs in turn.
lines() {
  awk -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "get-job seed-job-%07d\n", i % 1000 + 1 }' >"$1"
}
# ok_records COUNT FILE: fails the benchmark unless the batch's output FILE
# has COUNT records, every one with exit status 0.
ok_records() {
  local got
  got=$(grep -c '"ExitStatus":0,' "$2" || true)
  [ "$got" = "$1" ] || { echo "bench: $got of $1 lines succeeded:" >&2; grep -v '"ExitStatus":0,' "$2" | head -3 >&2; exit 1; }
}
# requests_and_connections COMMAND...: runs it once and prints the service
# requests and connections the emulator counted for it (the reading of the
# counters is one more connection, left out).
requests_and_connections() {
  emulator_reset_stats
  "$@" >/dev/null
  local stats
  stats=$(emulator_stats)
  echo "$(stat_of requests "$stats") requests, $(($(stat_of connections "$stats") - 1)) connection(s)"
}
# listen_overflows: the kernel's count of connections dropped because a
# listening socket's queue was full (the whole machine's, /proc/net/netstat).
listen_overflows() {
  awk '$1 == "TcpExt:" { if (!h) { for (i = 2; i <= NF; i++) col[$i] = i; h = 1 } else print $col["ListenOverflows"] }' /proc/net/netstat
}

emulator_start https --seed-jobs 1000
lines "$scratch/lines1000" 1000
batch="$xfrutil batch $scratch/lines1000"
check_exit 0 $batch
ok_records 1000 "$scratch/check.out"

# --- 1. the batch next to curl ------------------------------------------------
# The curl line is over 500 KB, more than one argument may hold (128 KiB), so
# neither `bash -c` nor hyperfine can take it as one word: its words go into a
# file, NUL after each, and xargs hands them all to one curl run (-n and -x:
# or none at all, rather than several runs).
# The signatures carry a date: the line is made right before it is timed.
ref_words() {
  local line words
  line=$(curl_for batch "$scratch/lines1000")
  printf '%s\n' "$line" >"$scratch/curl.line"
  eval "words=($line)"
  [ "${words[0]}" = curl ] || { echo "bench: signed_curl printed no curl line" >&2; exit 1; }
  printf '%s\0' "${words[@]:1}" >"$scratch/curl.args"
  # A copy that also prints each answer's status, to check them.
  for w in "${words[@]:1}"; do
    printf '%s\0' "$w"
    [ "$w" != -sS ] || printf '%s\0' -w '%{http_code}\n'
  done >"$scratch/curl.check.args"
  grep -o -- ' --next' <<<"$line" | wc -l
}
sections=$(($(ref_words) + 1))
[ "$sections" = 1000 ] || { echo "bench: the curl line sends $sections requests, not 1000" >&2; exit 1; }
# xargs -0 -x -n WORDS -s BYTES -a FILE curl, for a FILE of such words.
xargs_curl() {
  echo "xargs -0 -x -n $(tr -cd '\0' <"$1" | wc -c) -s $(($(wc -c <"$1") + 4096)) -a $1 curl"
}
ref=$(xargs_curl "$scratch/curl.args")
$(xargs_curl "$scratch/curl.check.args") >"$scratch/codes"
[ "$(grep -c '^200$' "$scratch/codes")" = 1000 ] || { echo "bench: curl's answers were not all 200:" >&2; sort "$scratch/codes" | uniq -c >&2; exit 1; }
echo "== one run each over https, counted by the emulator"
printf '  %-40s %s\n' "xfrutil batch, 1,000 get-job lines" "$(requests_and_connections $batch)"
printf '  %-40s %s\n' "curl, the same 1,000 signed GETs" "$(requests_and_connections $ref)"
compare "1,000 get-job lines over https, one at a time" \
  "curl, same 1,000 signed GETs, one run" - "$ref" \
  "xfrutil batch" 1.3 "$batch"
awk -F'\t' '$1 == "xfrutil batch" { exit ($3 <= 1.3 ? 0 : 1) }' "$scratch/compare.tsv" || missed=1
# By callgrind, curl itself (its 24,000 words are within what one command
# line may hold altogether).
instructions "1,000 get-job lines over https" \
  "curl, same 1,000 signed GETs, one run" - "$(<"$scratch/curl.line")" \
  "xfrutil batch" - "$batch"

# --- 2. the same lines as separate runs --------------------------------------
cat >"$scratch/loop.sh" <<EOF
while read -r command job; do
  "$xfrutil" "\$command" "\$job" >/dev/null || exit 1
done <"\$1"
EOF
head -5 "$scratch/lines1000" >"$scratch/lines5"
check_exit 0 bash "$scratch/loop.sh" "$scratch/lines5"
BENCH_RUNS=3 BENCH_WARMUP=0 BENCH_ROUNDS=1 compare "1,000 get-job over https: one batch against 1,000 runs" \
  "xfrutil batch" - "$batch" \
  "xfrutil get-job, 1,000 runs (shell loop)" - "bash $scratch/loop.sh $scratch/lines1000"
awk -F'\t' '$1 ~ /shell loop/ { r = $3; printf "  separate runs / batch: %.1f x  (expected >= 10: %s)\n", r, (r >= 10 ? "met" : "MISSED"); exit (r >= 10 ? 0 : 1) }' \
  "$scratch/compare.tsv" || missed=1

# --- 3. in parallel, with a slow service -------------------------------------
curl -sS --cacert "$SSL_CERT_FILE" -X POST -d '{"count":1000000,"delayMs":5}' "$endpoint/__emulator/faults" >/dev/null
lines "$scratch/lines200" 200
one="$xfrutil batch $scratch/lines200"
eight="$xfrutil batch --parallel 8 $scratch/lines200"
check_exit 0 $one
ok_records 200 "$scratch/check.out"
sed 's/"LogTime":"[^"]*"//' "$scratch/check.out" >"$scratch/one.out"
check_exit 0 $eight
sed 's/"LogTime":"[^"]*"//' "$scratch/check.out" | cmp -s - "$scratch/one.out" ||
  { echo "bench: --parallel 8 wrote other records than one at a time" >&2; exit 1; }
echo "== one run each over https, every answer 5 ms late"
printf '  %-40s %s\n' "xfrutil batch (200 lines)" "$(requests_and_connections $one)"
printf '  %-40s %s\n' "xfrutil batch --parallel 8" "$(requests_and_connections $eight)"
# Eight connections opened at once can overflow the emulator's listening
# queue; each that does waits for the kernel to send its SYN again (1 s).
overflows=$(listen_overflows)
BENCH_RUNS=$((BENCH_RUNS < 10 ? BENCH_RUNS : 10)) compare "200 get-job lines over https, each answer 5 ms late" \
  "xfrutil batch, one at a time" - "$one" \
  "xfrutil batch --parallel 8" 0.25 "$eight"
awk -F'\t' '$1 ~ /parallel/ { exit ($3 <= 0.25 ? 0 : 1) }' "$scratch/compare.tsv" || missed=1
echo "  connections dropped by a full listening queue meanwhile (the whole machine): $(($(listen_overflows) - overflows))"
emulator_stop

# --- 4. peak memory ------------------------------------------------------------
emulator_start http --seed-jobs 1000
echo "== peak memory (max RSS) over http"
for n in 1000 100000; do
  lines "$scratch/lines" "$n"
  /usr/bin/time -f '%M %e' -o "$scratch/rss" "$xfrutil" batch "$scratch/lines" >"$scratch/records"
  ok_records "$n" "$scratch/records"
  read -r kb seconds < <(tail -1 "$scratch/rss")
  verdict=
  if [ "$n" = 100000 ]; then
    verdict=$(awk -v kb="$kb" 'BEGIN { print (kb / 1024 < 50 ? "< 50 MB: met" : "< 50 MB: MISSED") }')
    [ "${verdict##*: }" = met ] || missed=1
  fi
  printf '  %-40s %8.1f MB %8.1f s  %s\n' "xfrutil batch, $n get-job lines" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$seconds" "$verdict"
done
emulator_stop
exit "$missed"
