#!/usr/bin/env bash
# A short walk through xfrutil with nothing but the built binary: the help, an
# auth-config run fed on standard input (HOME points at a scratch directory so
# no real configuration is touched), a command that fails and reports why in
# its envelope, and the command log with its secret masked.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_BUILD_DIR:-$root/build}
bin="$build_dir/src/xfrutil"
if [ ! -x "$bin" ]; then
  echo "demo: $bin is missing; run scripts/setup.sh first" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch"
unset XFR_ENDPOINT XFR_USERID XFR_ACCESSKEYID XFR_ACCESSKEYSECRET

heading() { printf '\n==== %s ====\n' "$*"; }
show() {
  printf '$ xfrutil %s\n' "$*"
  set +e
  "$bin" "$@"
  local rc=$?
  set -e
  printf '(exit status %d)\n' "$rc"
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

heading "a command log with the secret masked"
show get-job demo-job -k another-secret --log-dir "$scratch/logs"
echo "--- $scratch/logs/xfrutil.log:"
cat "$scratch/logs/xfrutil.log"
