#!/usr/bin/env bash
# A short walk through the built xfrutil: the help, an auth-config run fed on
# standard input (HOME points at a scratch directory so no real configuration
# is touched), commands that fail before any request and report why in their
# envelope, then the local service emulator on a free port of 127.0.0.1 and
# read commands against it: the service's own error code and request id, the
# signed request trace, a refused signature and the command log with its
# secret masked. Every wait is bounded; the emulator is stopped by its PID.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_BUILD_DIR:-$root/build}
bin="$build_dir/src/xfrutil"
emulator="$build_dir/emulator/xfr-emulator"
for program in "$bin" "$emulator"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; run scripts/setup.sh first" >&2
    exit 1
  fi
done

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
export HOME="$scratch"
unset XFR_ENDPOINT XFR_USERID XFR_ACCESSKEYID XFR_ACCESSKEYSECRET DEBUG
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy

heading() { printf '\n==== %s ====\n' "$*"; }
show() {
  printf '$ xfrutil %s\n' "$*"
  set +e
  "$bin" "$@"
  local rc=$?
  set -e
  printf '(exit status %d)\n' "$rc"
}
# Like show, but the run must fail with the given error code; the demo stops
# with an error when it does not.
expect_failure() {
  local code=$1
  shift
  printf '$ %sxfrutil %s\n' "${DEBUG:+DEBUG=$DEBUG }" "$*"
  local out rc
  set +e
  out=$("$bin" "$@")
  rc=$?
  set -e
  printf '%s\n(exit status %d)\n' "$out" "$rc"
  if [ "$rc" -ne 1 ] || ! grep -q "\"ErrorCode\": \"$code\"" <<<"$out"; then
    echo "demo: expected a failure with the error code $code" >&2
    exit 1
  fi
}

heading "version and help"
show --version
show --help

heading "help of one command"
show help create-job

heading "auth-config, answers fed on standard input"
printf 'demo-key-id\ndemo-secret\nhttps://cn-demo.example.com\ndemo-user\n' | show auth-config
echo
echo "--- $HOME/.xfrutilconfig ($(stat -c %a "$HOME/.xfrutilconfig")):"
cat "$HOME/.xfrutilconfig"
echo

heading "a malformed command line"
show get-job

heading "a failed option check (no service call is made)"
show create-job demo-job --src-address src --config-path /nonexistent.json

heading "the local service emulator"
# Keys through its environment, data under the scratch directory; the first
# line it prints is the port it listens on.
XFR_EMULATOR_ACCESS_KEY_ID=demo-key-id XFR_EMULATOR_ACCESS_KEY_SECRET=demo-secret \
  "$emulator" --data-root "$scratch/emulator-data" \
  >"$scratch/emulator.out" 2>"$scratch/emulator.err" </dev/null &
emulator_pid=$!
port=
for _ in $(seq 200); do
  port=$(head -n 1 "$scratch/emulator.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  if ! kill -0 "$emulator_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! [[ "$port" =~ ^[0-9]+$ ]]; then
  echo "demo: the emulator did not start:" >&2
  cat "$scratch/emulator.err" >&2
  exit 1
fi
echo "xfr-emulator (pid $emulator_pid) listens on 127.0.0.1:$port"

heading "auth-config pointing at the emulator"
printf 'demo-key-id\ndemo-secret\nhttp://127.0.0.1:%s\n1234567890\n' "$port" | show auth-config

heading "a missing address: the service's own error code and request id"
expect_failure NoSuchImportAddress get-address missing-address

heading "the same kind of call with the signed request trace (DEBUG=tovi)"
DEBUG=tovi expect_failure NoSuchImportJob get-job missing-job

heading "a wrong secret, and the command log with the secret masked"
expect_failure SignatureDoesNotMatch get-job demo-job -k another-secret --log-dir "$scratch/logs"
echo "--- $scratch/logs/xfrutil.log:"
cat "$scratch/logs/xfrutil.log"

heading "stopping the emulator"
stop_emulator
echo "stopped"
