# Sourced by the benchmark scripts: the Release build, a scratch directory,
# the emulator started and stopped by its pid, throw-away TLS material, and
# comparisons printed as ratios to a reference timed in the same run.
#
# Settings (environment):
#   BENCH_RUNS      timed runs per command and round (default 30)
#   BENCH_WARMUP    untimed runs first (default 5)
#   BENCH_ROUNDS    rounds of each comparison, the order of the commands
#                   turned round every other round (default 3); the ratio
#                   printed is the median of the rounds' ratios of medians
#   XFRUTIL         the xfrutil binary to time (default: this build's)
#   EMULATOR        the xfr-emulator binary (default: this build's)
#   BENCH_CALLGRIND 0 to skip the instruction counts

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-release}"
BENCH_RUNS=${BENCH_RUNS:-30}
BENCH_WARMUP=${BENCH_WARMUP:-5}
BENCH_ROUNDS=${BENCH_ROUNDS:-3}
BENCH_CALLGRIND=${BENCH_CALLGRIND:-1}

bench_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXFR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install $tool)" >&2; exit 1; }
  done
}

xfrutil="${XFRUTIL:-$build/src/xfrutil}"
emulator="${EMULATOR:-$build/emulator/xfr-emulator}"
signed_curl="$build/bench/signed_curl"

scratch=$(mktemp -d)
emu_pid=
emulator_stop() {
  [ -n "$emu_pid" ] || return 0
  kill -TERM "$emu_pid" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$emu_pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$emu_pid" 2>/dev/null || true
  wait "$emu_pid" 2>/dev/null || true
  emu_pid=
}
# A page or answer server of a script's own, started in the background with
# its pid in $srv_pid.
srv_pid=
server_stop() {
  [ -n "$srv_pid" ] || return 0
  kill -TERM "$srv_pid" 2>/dev/null || true
  wait "$srv_pid" 2>/dev/null || true
  srv_pid=
}
trap 'server_stop; emulator_stop; rm -rf "$scratch"' EXIT

unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy DEBUG SSL_CERT_DIR
export XFR_EMULATOR_ACCESS_KEY_ID=bench-key XFR_EMULATOR_ACCESS_KEY_SECRET=bench-secret
export XFR_ACCESSKEYID=bench-key XFR_ACCESSKEYSECRET=bench-secret XFR_USERID=1234567890
export HOME="$scratch/home"
mkdir -p "$HOME"

# A self-signed certificate for 127.0.0.1; SSL_CERT_FILE makes both the tool
# and curl (through signed_curl's --cacert) trust it, and nothing else extra.
make_cert() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
  export SSL_CERT_FILE="$scratch/cert.pem"
}

# await_port PID PORT_FILE ERR_FILE TRIES: waits, 10 ms a try, until the
# server PID has written its port as the first line of PORT_FILE and prints
# it; for a server that died first it shows ERR_FILE and fails, which ends
# the calling script (set -e).
await_port() {
  local pid=$1 file=$2 err=$3 tries=$4
  for _ in $(seq "$tries"); do
    [ -s "$file" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$err" >&2; exit 1; }
    sleep 0.01
  done
  head -1 "$file"
}

# emulator_start http|https [emulator options...]: sets $emu_pid, $endpoint
# and XFR_ENDPOINT.
emulator_start() {
  local scheme=$1
  shift
  local tls=()
  if [ "$scheme" = https ]; then
    [ -s "$scratch/cert.pem" ] || make_cert
    tls=(--tls-cert "$scratch/cert.pem" --tls-key "$scratch/key.pem")
  fi
  rm -f "$scratch/port"
  "$emulator" --data-root "$scratch/data" "${tls[@]}" "$@" >"$scratch/port" 2>"$scratch/emulator.err" &
  emu_pid=$!
  endpoint="$scheme://127.0.0.1:$(await_port "$emu_pid" "$scratch/port" "$scratch/emulator.err" 12000)"
  export XFR_ENDPOINT="$endpoint"
}

# emulator_stats: the running emulator's counters (GET /__emulator/stats), as
# JSON; reading them is itself one connection (and one TLS handshake).
emulator_stats() {
  curl -sS --cacert "${SSL_CERT_FILE:-/dev/null}" "$endpoint/__emulator/stats"
}
# stat_of NAME JSON: one counter of what emulator_stats printed.
stat_of() {
  grep -o "\"$1\":[0-9]*" <<<"$2" | head -1 | cut -d: -f2
}
# emulator_stat NAME: one counter, read afresh.
emulator_stat() {
  stat_of "$1" "$(emulator_stats)"
}
emulator_reset_stats() {
  curl -sS --cacert "${SSL_CERT_FILE:-/dev/null}" -X DELETE "$endpoint/__emulator/stats" >/dev/null
}

# The curl command line sending what `xfrutil ARGS...` sends (the command is
# run once to find out).
curl_for() {
  "$signed_curl" "$@"
}

# Runs a command once and fails the benchmark unless it exits with `want`.
check_exit() {
  local want=$1
  shift
  local got=0
  "$@" >"$scratch/check.out" 2>&1 || got=$?
  if [ "$got" != "$want" ]; then
    echo "bench: '$*' exited $got, expected $want:" >&2
    head -20 "$scratch/check.out" >&2
    exit 1
  fi
}

# compare TITLE NAME GOAL COMMAND [NAME GOAL COMMAND]...
# (Also leaves "name<TAB>median seconds<TAB>ratio" lines in $scratch/compare.tsv.)
# Times the commands with hyperfine (no shell in between; COMMAND is split
# into words the way a shell would) and prints each one's median and mean,
# and its ratio to the first (the reference) with the goal it is held to
# (GOAL "-": none). Exit statuses are not checked: check_exit beforehand.
compare() {
  local title=$1
  shift
  local names=() goals=() cmds=()
  while [ $# -gt 0 ]; do
    names+=("$1") goals+=("$2") cmds+=("$3")
    shift 3
  done
  local n=${#names[@]} csvs=()
  rm -f "$scratch/compare.tsv"
  for round in $(seq "$BENCH_ROUNDS"); do
    local order=() args=()
    if ((round % 2)); then order=($(seq 0 $((n - 1)))); else order=($(seq $((n - 1)) -1 0)); fi
    for i in "${order[@]}"; do args+=(-n "$i" "${cmds[$i]}"); done
    hyperfine -N -i -w "$BENCH_WARMUP" -r "$BENCH_RUNS" --style none --export-csv "$scratch/round$round.csv" \
      "${args[@]}" >/dev/null 2>"$scratch/hyperfine.err" || { cat "$scratch/hyperfine.err" >&2; exit 1; }
    csvs+=("$scratch/round$round.csv")
  done
  echo "== $title"
  printf '  %-40s %10s %17s %8s %9s %8s  %s\n' "command" "median ms" "mean ms" "ratio" "cpu ms" "ratio" "goal (wall ratio)"
  local names_joined goals_joined
  names_joined=$(printf '%s\t' "${names[@]}")
  goals_joined=$(printf '%s\t' "${goals[@]}")
  awk -F, -v names="$names_joined" -v goals="$goals_joined" -v n="$n" -v out="$scratch/compare.tsv" '
    function median(a, k,    i, j, t) {
      for (i = 2; i <= k; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    FNR == 1 { r++; next }
    { med[r, $1] = $4; mean[$1] += $2; sd[$1] += $3; cpu[r, $1] = $5 + $6 }
    END {
      split(names, nm, "\t"); split(goals, gl, "\t")
      for (i = 0; i < n; i++) {
        k = 0; delete m; delete q; delete c; delete cq
        for (j = 1; j <= r; j++) {
          m[++k] = med[j, i]; q[k] = med[j, i] / med[j, 0]; c[k] = cpu[j, i]; cq[k] = cpu[j, i] / cpu[j, 0]
        }
        ratio = median(q, k); cpu_ratio = median(cq, k); cpu_ms = median(c, k) * 1000
        goal = gl[i + 1]; verdict = ""
        if (i == 0) verdict = "reference"
        else if (goal != "-") verdict = sprintf("<= %s: %s", goal, ratio <= goal + 0 ? "met" : "MISSED")
        printf "%s\t%.6f\t%.6f\n", nm[i + 1], median(m, k), ratio > out
        printf "  %-40s %10.2f %9.2f ± %5.2f %8.2f %9.2f %8.2f  %s\n", nm[i + 1], median(m, k) * 1000,
          mean[i] / r * 1000, sd[i] / r * 1000, ratio, cpu_ms, cpu_ratio, verdict
      }
    }' "${csvs[@]}"
}

# instructions TITLE NAME GOAL COMMAND [NAME GOAL COMMAND]...
# The same comparison by the user-space instructions callgrind counts (the
# dynamic loader included), which the machine's load does not disturb.
instructions() {
  [ "$BENCH_CALLGRIND" = 1 ] || return 0
  command -v valgrind >/dev/null || { echo "  (valgrind missing: no instruction counts)"; return 0; }
  local title=$1
  shift
  echo "== $title (instructions, callgrind)"
  local ref=
  local first=1
  while [ $# -gt 0 ]; do
    local name=$1 goal=$2 cmd=$3
    shift 3
    local words
    eval "words=($cmd)"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${words[@]}" >/dev/null 2>"$scratch/cg.err" || true
    local count
    count=$(grep -o 'Collected : [0-9]*' "$scratch/cg.err" | grep -o '[0-9]*$')
    [ -n "$ref" ] || ref=$count
    awk -v name="$name" -v c="$count" -v ref="$ref" -v goal="$goal" -v first="$first" 'BEGIN {
      ratio = c / ref
      verdict = first ? "reference" : goal == "-" ? "" : sprintf("<= %s: %s", goal, ratio <= goal + 0 ? "met" : "MISSED")
      printf "  %-44s %12.2fM %8.2f  %s\n", name, c / 1e6, ratio, verdict
    }'
    first=0
  done
}
