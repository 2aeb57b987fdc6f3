#!/usr/bin/env bash
# Listing at scale: the emulator preloaded with 10,000 and 100,000 jobs
# (--seed-jobs); list-job with all pages as a text table and as JSON, next to
# curl fetching the same signed pages over one connection.
# Goals: at most 1.5 x curl; peak memory (max RSS) at most 200 MB for 100,000
# jobs; the 100k/10k time ratio at most 11.
#
#   bench/listing.sh [COUNT...]          (default 10000 100000)
#   BENCH_SCHEME=https bench/listing.sh  (default http)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need hyperfine curl openssl
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build xfrutil xfr-emulator signed_curl
scheme=${BENCH_SCHEME:-http}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)

declare -A table_s json_s
for n in "${counts[@]}"; do
  emulator_start "$scheme" --seed-jobs "$n"
  table="$xfrutil list-job"
  json="$xfrutil list-job --json"
  check_exit 0 $table
  [ "$(grep -c seed-job- "$scratch/check.out")" = "$n" ] || { echo "bench: the table does not hold $n jobs" >&2; exit 1; }
  check_exit 0 $json
  ref=$(curl_for list-job)
  check_exit 0 bash -c "$ref"
  compare "list-job, $n jobs ($((n / 1000)) pages) over $scheme" \
    "curl, same pages, one connection" - "$ref" \
    "xfrutil list-job (table)" 1.5 "$table" \
    "xfrutil list-job --json" 1.5 "$json"
  table_s[$n]=$(awk -F'\t' '$1 ~ /table/ { print $2 }' "$scratch/compare.tsv")
  json_s[$n]=$(awk -F'\t' '$1 ~ /json/ { print $2 }' "$scratch/compare.tsv")
  echo "  peak memory (max RSS):"
  for mode in table json; do
    cmd=$table
    [ "$mode" = json ] && cmd=$json
    /usr/bin/time -f %M -o "$scratch/rss" $cmd >/dev/null
    kb=$(tail -1 "$scratch/rss")
    verdict=
    [ "$n" -ge 100000 ] && verdict=$(awk -v kb="$kb" 'BEGIN { print kb / 1024 <= 200 ? "<= 200 MB: met" : "<= 200 MB: MISSED" }')
    printf '    %-38s %8.1f MB  %s\n' "xfrutil list-job ($mode)" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$verdict"
  done
  emulator_stop
done

if [ -n "${table_s[10000]:-}" ] && [ -n "${table_s[100000]:-}" ]; then
  echo "== growth, 100,000 jobs over 10,000 (median times; goal <= 11)"
  for mode in table json; do
    if [ "$mode" = table ]; then a=${table_s[10000]} b=${table_s[100000]}; else a=${json_s[10000]} b=${json_s[100000]}; fi
    awk -v a="$a" -v b="$b" -v m="$mode" 'BEGIN { r = b / a; printf "  %-40s %8.2f  %s\n", "xfrutil list-job (" m ")", r, r <= 11 ? "met" : "MISSED" }'
  done
fi
