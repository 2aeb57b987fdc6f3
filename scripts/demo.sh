#!/usr/bin/env bash
# The main job end to end: a real migration between two local directories,
# driven by xfrutil alone against xfr-emulator, the local stand-in for the
# service. Every xfrutil command is printed before it runs, so the output reads
# as a walk through the tool:
#   1. the emulator on a free port of 127.0.0.1 with a scratch data root holding
#      a small sample tree, one object of which cannot be read (a symbolic link
#      to a file that does not exist yet; root reads past permission bits);
#   2. auth-config fed on standard input; deploy-agent --force (tunnel and agent);
#      create-address for the source and the destination; create-job with a key
#      filter and a report; start-job; get-job-status until the run ends: one
#      object failed and the run is retryable;
#   3. the link's target is created; retry-job; the retry job is followed until
#      it succeeds; list-job as a table, list-job-history and get-report;
#   4. the destination is compared with the filtered source (names, sizes,
#      SHA-256 of the contents).
# Each envelope is checked (Code and the fields that matter); the demo stops
# with exit status 1 at the first step that does not hold. The emulator is
# stopped by its process id, also when the demo ends early.
#
# XFR_PROGRAM, when set, names the program run for each xfrutil command (say a
# launcher of the Windows build under Wine, as scripts/test-windows.sh makes),
# and XFR_OWNER_ONLY_CHECK a program that exits 0 when only the current user
# may use the file it is given (there, the file's Windows access list); the
# demo checks mode 600 without it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_BUILD_DIR:-$root/build}
for program in "$build_dir/src/xfrutil" "$build_dir/emulator/xfr-emulator"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; run scripts/setup.sh first" >&2
    exit 1
  fi
done
# Debian's own interpreter first: a version manager's shim in front of it can
# cost most of a second per call.
python=$(command -v /usr/bin/python3 || command -v python3 || true)
if [ -z "$python" ]; then
  echo "demo: python3 is needed to read the envelopes" >&2
  exit 1
fi
# The printed commands are the ones a user types with build/src on the PATH.
export PATH="$build_dir/src:$build_dir/emulator:$PATH"
if [ -n "${XFR_PROGRAM:-}" ]; then
  xfrutil() { "$XFR_PROGRAM" "$@"; }
fi
owner_only() {
  if [ -n "${XFR_OWNER_ONLY_CHECK:-}" ]; then
    "$XFR_OWNER_ONLY_CHECK" "$1"
  else
    [ "$(stat -c %a "$1")" = 600 ]
  fi
}

scratch=$(mktemp -d)
emulator_pid=
stop_emulator() {
  [ -n "$emulator_pid" ] || return 0
  kill -TERM "$emulator_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  emulator_pid=
}
trap 'stop_emulator; rm -rf "$scratch"' EXIT
# A scratch HOME keeps the user's own configuration untouched; nothing of the
# surrounding shell (keys, proxies, trace) may change what the demo shows.
export HOME="$scratch/home"
mkdir -p "$HOME"
unset XFR_ENDPOINT XFR_USERID XFR_ACCESSKEYID XFR_ACCESSKEYSECRET DEBUG
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy

key_id=demo-key-id
key_secret=demo-key-secret
user_id=1234567890
data="$scratch/data"
agent=demo-agent
job=demo-job
exclude='\.log$'

heading() { printf '\n==== %s ====\n' "$*"; }
note() { printf -- '-- %s\n' "$*"; }
fail() {
  printf '\ndemo: FAILED: %s\n' "$*" >&2
  exit 1
}

# An argument as a user would type it: quoted only when the shell needs it.
quote() {
  if [[ "$1" =~ ^[A-Za-z0-9_./:=,@%+-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}
print_command() {
  local line="\$" arg
  for arg in "$@"; do line+=" $(quote "$arg")"; done
  printf '%s\n' "$line"
}

# Runs xfrutil with the given arguments after printing the command line, shows
# what it printed, and keeps it in $out; fails the demo unless the envelope
# says "success".
out=
xfr() {
  print_command xfrutil "$@"
  local rc=0
  out=$(xfrutil "$@") || rc=$?
  printf '%s\n' "$out"
  [ "$rc" -eq 0 ] || fail "xfrutil $1 ended with exit status $rc"
  expect Code=success
}

# Members of the envelope in $out by their dotted paths (Data.Status,
# Data.JobHistory.0.RuntimeId), one line each: true/false for booleans, empty
# when missing.
field() {
  "$python" - "$out" "$@" <<'EOF'
import json, sys
try:
    envelope = json.loads(sys.argv[1])
except ValueError:
    envelope = None
for path in sys.argv[2:]:
    value = envelope
    try:
        for part in path.split("."):
            value = value[int(part)] if isinstance(value, list) else value[part]
    except (ValueError, KeyError, IndexError, TypeError):
        value = ""
    print(json.dumps(value) if isinstance(value, (bool, dict, list)) or value is None else value)
EOF
}
# expect PATH=VALUE...: each member of the envelope in $out must hold its value.
expect() {
  local pair got i=0
  local -a paths=() wants=()
  for pair in "$@"; do
    paths+=("${pair%%=*}")
    wants+=("${pair#*=}")
  done
  while IFS= read -r got; do
    [ "$got" = "${wants[$i]}" ] || fail "${paths[$i]} is '$got', expected '${wants[$i]}'"
    i=$((i + 1))
  done < <(field "${paths[@]}")
  [ "$i" -eq "${#paths[@]}" ] || fail "the envelope could not be read"
}

# get-job-status every 0.2 s until the job's run has ended (at most 20 s),
# printing each state it passes through and the last envelope whole.
follow() {
  local name=$1 state seen=
  print_command xfrutil get-job-status "$name"
  note "repeated every 0.2 s until the run ends"
  for _ in $(seq 100); do
    out=$(xfrutil get-job-status "$name") || fail "get-job-status $name failed: $out"
    state=$(field Data.Status)
    if [ "$state" != "$seen" ]; then
      printf '   Status: %s\n' "$state"
      seen=$state
    fi
    case "$state" in
      succeed | failed | interrupt) printf '%s\n' "$out"; return 0 ;;
    esac
    sleep 0.2
  done
  fail "job $name did not end within 20 s (last state '$seen')"
}

heading "a sample tree under the emulator's data root"
mkdir -p "$data/source/docs/notes" "$data/source/media" "$data/source/logs" \
  "$data/destination" "$data/shared"
printf 'Read me first.\n' >"$data/source/docs/read me.txt"
printf 'Grüße aus Zürich, 日本語のメモ.\n' >"$data/source/docs/notes/grüße-日本.txt"
head -c 3145728 /dev/urandom >"$data/source/media/sample.bin"
printf 'build log, left behind by the key filter\n' >"$data/source/logs/build.log"
# The object that cannot be read: a link to a file that does not exist yet.
ln -s ../../shared/summary.txt "$data/source/docs/summary.txt"
(cd "$data" && find source -mindepth 1 | sort | while read -r p; do
  if [ -L "$p" ]; then
    printf '  %s -> %s (missing)\n' "$p" "$(readlink "$p")"
  elif [ -d "$p" ]; then
    printf '  %s/\n' "$p"
  else
    printf '  %s (%s bytes)\n' "$p" "$(stat -c %s "$p")"
  fi
done)

heading "the local service emulator"
printf '$ XFR_EMULATOR_ACCESS_KEY_ID=%s XFR_EMULATOR_ACCESS_KEY_SECRET=%s xfr-emulator --data-root %s --port 0 &\n' \
  "$key_id" "$key_secret" "$(quote "$data")"
XFR_EMULATOR_ACCESS_KEY_ID=$key_id XFR_EMULATOR_ACCESS_KEY_SECRET=$key_secret \
  xfr-emulator --data-root "$data" --port 0 \
  >"$scratch/emulator.out" 2>"$scratch/emulator.err" </dev/null &
emulator_pid=$!
port=
for _ in $(seq 200); do
  port=$(head -n 1 "$scratch/emulator.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  kill -0 "$emulator_pid" 2>/dev/null || break
  sleep 0.05
done
if ! [[ "$port" =~ ^[0-9]+$ ]]; then
  cat "$scratch/emulator.err" >&2
  fail "the emulator did not start"
fi
endpoint="http://127.0.0.1:$port"
note "xfr-emulator (pid $emulator_pid) prints its port first: it listens on $endpoint"

heading "connection settings: auth-config reads them from standard input"
printf '$ printf %s | xfrutil auth-config\n' \
  "'$key_id\\n$key_secret\\n$endpoint\\n$user_id\\n'"
auth=$(printf '%s\n%s\n%s\n%s\n' "$key_id" "$key_secret" "$endpoint" "$user_id" |
  xfrutil auth-config) || fail "auth-config failed: $auth"
printf '%s\n' "$auth"
owner_only "$HOME/.xfrutilconfig" || fail "the configuration file is not owner-only"
note "every later command takes endpoint, user id and keys from $HOME/.xfrutilconfig"

heading "an agent next to the data: deploy-agent makes its tunnel and the agent"
xfr deploy-agent "$agent" --force --deploy-method default --agent-endpoint "$endpoint"
deploy_cmd=$(field Data.DeployCmd)
[[ "$deploy_cmd" == *" -n $agent "* && "$deploy_cmd" =~ \ -t\ [A-Za-z0-9]+\  ]] ||
  fail "the deploy command line names no tunnel or agent: $deploy_cmd"
note "the deploy line carries the access key pair on purpose: the agent's machine needs it"

heading "where data is read and written: two local addresses served by the agent"
xfr create-address demo-source --address-type local --prefix source --agent-list "$agent"
expect Data.Status=available
xfr create-address demo-destination --address-type local --prefix destination --agent-list "$agent"
expect Data.Status=available

heading "the migration job: everything but *.log files, with a report of each run"
xfr create-job "$job" --src-address demo-source --dest-address demo-destination \
  --transfer-mode all --overwrite-mode always --key-filters-excludes "$exclude" --create-report
expect Data.Status=IMPORT_JOB_BEGIN
xfr start-job "$job"
follow "$job"
expect Data.Status=failed Data.FailedCount=1 Data.Retryable=true
note "exactly one object failed (the dangling link) and the service can retry it"

heading "the failed object becomes readable; retry-job retries just that object"
printf '$ printf %s > %s\n' "'Summary written after the first run.\\n'" "$(quote "$data/shared/summary.txt")"
printf 'Summary written after the first run.\n' >"$data/shared/summary.txt"
xfr retry-job "$job"
child=$(field Data.RetryJob)
expect Data.WaitRetryJob="$job" Data.RootJob="$job"
[[ "$child" == "$job-retry-"* ]] || fail "unexpected retry job name '$child'"
follow "$child"
expect Data.Status=succeed Data.TotalCount=1 Data.CopiedCount=1

heading "what the service knows now"
print_command xfrutil list-job
table=$(xfrutil list-job) || fail "list-job failed: $table"
printf '%s\n' "$table"
grep -q "^[0-9-]* [0-9:]*[[:space:]]*$job[[:space:]]" <<<"$table" || fail "list-job does not show $job"
grep -q "[[:space:]]$child[[:space:]]" <<<"$table" || fail "list-job does not show $child"
xfr list-job-history "$job"
expect Data.JobHistory.0.RuntimeId=1 Data.JobHistory.0.FailedCount=1
run_id=$(field Data.JobHistory.0.RuntimeId)
xfr get-report "$job" --runtime-id "$run_id"
expect Data.FailedCount=1
total=$(field Data.TotalCount)

heading "the destination against the filtered source"
"$python" - "$data/source" "$data/destination" "$exclude" "$total" <<'EOF' || fail "the trees differ"
import hashlib, os, re, sys, unicodedata
source, dest, exclude, total = sys.argv[1], sys.argv[2], re.compile(sys.argv[3]), int(sys.argv[4])

def tree(top, keep):
    """Key -> (size, sha256) of every file, key -> None of every directory;
    keys are paths relative to `top`, directories ending in '/'."""
    found = {}
    for path, dirs, files in os.walk(top):
        for d in dirs:
            key = os.path.relpath(os.path.join(path, d), top) + "/"
            if keep(key):
                found[key] = None
        for f in files:
            full = os.path.join(path, f)
            key = os.path.relpath(full, top)
            if keep(key):
                with open(full, "rb") as h:  # follows the link, as the copy did
                    found[key] = (os.path.getsize(full), hashlib.sha256(h.read()).hexdigest())
    return found

want = tree(source, lambda key: not exclude.search(key))
got = tree(dest, lambda key: True)
for key in sorted(set(want) | set(got)):
    w, g = want.get(key, "missing"), got.get(key, "missing")
    mark = "ok " if w == g else "BAD"
    shown = g if g != "missing" else w
    desc = "directory" if shown is None else f"{shown[0]:>8} bytes  sha256 {shown[1][:16]}"
    # Wide characters take two columns of the terminal.
    width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in key)
    print(f"  {mark} {key}{' ' * max(1, 34 - width)} {desc}" + ("" if w == g else f"  (source {w}, destination {g})"))
if want != got:
    sys.exit(1)
if len(want) != total:
    print(f"the report counted {total} objects, the filtered source holds {len(want)}")
    sys.exit(1)
files = [v for v in want.values() if v]
print(f"-- the destination equals the filtered source: {len(files)} files "
      f"({sum(v[0] for v in files)} bytes) and {len(want) - len(files)} directories, "
      f"{total} objects as the report counted; logs/build.log was left out by the filter")
EOF

heading "stopping the emulator"
print_command kill "$emulator_pid"
stop_emulator
note "stopped; every step held"
