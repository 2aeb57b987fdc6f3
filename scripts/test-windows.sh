#!/usr/bin/env bash
# The Windows program's checks, run here under Wine:
#   1. builds xfrutil.exe and the Windows unit test programs
#      (scripts/build-windows.sh --tests) and runs every one of them;
#   2. runs the Linux build's command-line and end-to-end test programs with
#      xfrutil.exe, under Wine, as the program they test (against the Linux
#      xfr-emulator on 127.0.0.1, over HTTP, HTTPS and proxies), scans
#      everything those runs printed for secrets, and runs the demo's
#      migration (scripts/demo.sh) with xfrutil.exe, and sends Ctrl+C to a
#      slow request and to auth-config; and types at it on Wine's console;
#   3. runs the same commands with the Linux and the Windows program against
#      one xfr-emulator on 127.0.0.1, over HTTP and over HTTPS (a throw-away
#      authority named by SSL_CERT_FILE, the service as the HTTP round left
#      it), and compares what they print and their exit statuses, byte for
#      byte; only the log time and the request id, which change from run to
#      run, are masked;
#   4. makes the zip for Windows users (scripts/package-windows.sh) and checks
#      that it holds the program, the README and every licence notice.
# The Linux programs come from the Linux build (XFR_BUILD_DIR, default
# build/, made by scripts/setup.sh). Wine runs in a prefix of this run's own,
# with one wineserver kept for the run; the emulator and the wineserver are
# stopped at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${XFR_BUILD_DIR:-$root/build}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
say() { echo "test-windows: $*"; }

for program in "$linux_build/src/xfrutil" "$linux_build/emulator/xfr-emulator"; do
  [ -x "$program" ] || { say "$program is missing: run scripts/setup.sh first" >&2; exit 1; }
done
exe=$("$root/scripts/build-windows.sh" --tests | tail -n 1)
[ -f "$exe" ] || { say "build-windows.sh did not make $exe" >&2; exit 1; }
windows_build=$(cd "$(dirname "$exe")/.." && pwd)

scratch=$(mktemp -d -t xfr-windows.XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
emu_pid=
server_pid=
cleanup() {
  if [ -n "$emu_pid" ]; then kill -TERM "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then
    "$wineserver" -k 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# The server changes into the prefix first: without the folder it would end
# at once, and every program would start a short-lived server of its own.
mkdir -p "$WINEPREFIX"
"$wineserver" -f -p &
server_pid=$!
# The first program makes the prefix, which takes a while.
timeout 300 "$wine" "$exe" --version >/dev/null

failed=0
# --- 1. the unit test programs ---------------------------------------------
for t in "$windows_build"/tests/unit_*.exe; do
  name=$(basename "$t" .exe)
  if timeout 900 "$wine" "$t" --gtest_brief=1 >"$scratch/$name.log" 2>&1; then
    say "$name: $(grep -m1 -oE '[0-9]+ tests?( from [0-9]+ test suites?)? ran' "$scratch/$name.log" || echo 'passed')"
  else
    say "$name FAILED:"
    tail -n 40 "$scratch/$name.log"
    failed=1
  fi
done

# --- 2. the Linux suite's command-line and end-to-end tests, run against ----
# xfrutil.exe: the test programs of the Linux build, with a launcher in place
# of the Linux program. Wine hides HOME from Windows programs; given as
# WINEHOME it reaches them as HOME, while Wine keeps its own files in a home
# of its own. Every run leaves what it printed for the secrets scan.
wine_home=$scratch/wine-home
mkdir -p "$wine_home"
under_wine() {  # under_wine LAUNCHER PROGRAM: writes a launcher of PROGRAM under Wine
  cat >"$1" <<EOF
#!/bin/sh
if [ -n "\${HOME+x}" ]; then WINEHOME=\$HOME; export WINEHOME; fi
HOME='$wine_home' WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all
export HOME WINEPREFIX WINEDEBUG
exec '$wine' '$2' "\$@"
EOF
  chmod +x "$1"
}
under_wine "$scratch/xfrutil-under-wine" "$exe"
under_wine "$scratch/owner-only-check-under-wine" "$windows_build/tests/owner_only_check.exe"
captures=$scratch/captures
"$linux_build/tests/e2e_capture_scan" --reset "$captures" >/dev/null
for suite in cli_tests e2e_tests; do
  # The installation tests install and package the Linux build: nothing of
  # the Windows program.
  if timeout 1800 env XFR_PROGRAM_UNDER_TEST="$scratch/xfrutil-under-wine" XFR_PROGRAM_UNDER_WINE=1 \
      XFR_OWNER_ONLY_CHECK="$scratch/owner-only-check-under-wine" XFR_E2E_CAPTURE_DIR="$captures" \
      "$linux_build/tests/$suite" --gtest_brief=1 --gtest_filter=-Install.* >"$scratch/$suite.log" 2>&1; then
    say "$suite against xfrutil.exe: $(grep -m1 -oE '[0-9]+ tests? from [0-9]+ test suites? ran' "$scratch/$suite.log")"
  else
    say "$suite against xfrutil.exe FAILED:"
    tail -n 60 "$scratch/$suite.log"
    failed=1
  fi
done
# Ctrl+C stops a run at once, as a signal does on Linux (Wine turns SIGINT
# into the console's Ctrl+C event), and the run says so in its envelope.
# During a request that gets no answer, and while auth-config waits for its
# second answer (the configuration file before it must stay as it was, with
# no half-written copy beside it).
ctrl_c() {  # ctrl_c NAME INPUT ARGS...: runs xfrutil.exe, Ctrl+C after 2 s; sets rc and took
  local name=$1 input=$2 start pid
  shift 2
  start=$(date +%s)
  "$scratch/xfrutil-under-wine" "$@" <"$input" >"$scratch/ctrl-c-$name.out" 2>&1 &
  pid=$!
  sleep 2
  kill -INT "$pid" 2>/dev/null || true
  rc=0
  wait "$pid" || rc=$?
  took=$(($(date +%s) - start))
}
# A server that takes the connection and never answers; it writes the port it
# took, once it listens.
python3 -c '
import os, socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held, _ = s.accept()
time.sleep(60)' "$scratch/silent.port" &
silent_pid=$!
for _ in $(seq 50); do [ -f "$scratch/silent.port" ] && break; sleep 0.1; done
silent_port=$(cat "$scratch/silent.port")
ctrl_c request /dev/null get-job j -e "http://127.0.0.1:$silent_port" -u 1 -i AK -k SK
kill "$silent_pid" 2>/dev/null || true
wait "$silent_pid" 2>/dev/null || true
# 58: the low byte of STATUS_CONTROL_C_EXIT, as Wine hands it on.
interrupted='"ErrorCode": "Interrupted"'
if [ "$rc" = 58 ] && [ "$took" -le 6 ] && grep -q "$interrupted" "$scratch/ctrl-c-request.out"; then
  say "Ctrl+C during a request: ended after ${took} s, status $rc, the envelope says it was interrupted"
else
  say "Ctrl+C during a request FAILED: status $rc after ${took} s:"
  cat "$scratch/ctrl-c-request.out"
  failed=1
fi
ctrl_home=$scratch/ctrl-c-home
mkdir -p "$ctrl_home"
printf 'before\n' >"$ctrl_home/.xfrutilconfig"
mkfifo "$scratch/answers"
{ printf 'AK\n'; sleep 8; } >"$scratch/answers" &
feeder=$!
HOME=$ctrl_home ctrl_c auth-config "$scratch/answers" auth-config
kill "$feeder" 2>/dev/null || true
wait "$feeder" 2>/dev/null || true
left=$(find "$ctrl_home" -mindepth 1 -maxdepth 1 ! -name .xfrutilconfig | wc -l)
if [ "$rc" = 58 ] && [ "$took" -le 6 ] && [ "$(cat "$ctrl_home/.xfrutilconfig")" = before ] && [ "$left" = 0 ] &&
   grep -q "$interrupted" "$scratch/ctrl-c-auth-config.out"; then
  say "Ctrl+C during auth-config: ended after ${took} s, the configuration file as it was, the envelope says it was interrupted"
else
  say "Ctrl+C during auth-config FAILED: status $rc after ${took} s, $left other files:"
  cat "$scratch/ctrl-c-auth-config.out"
  ls -la "$ctrl_home"
  failed=1
fi

# Given a terminal, xfrutil.exe gets a Windows console of Wine's: the secret
# typed at auth-config, CJK names in a table and an envelope, Ctrl+C typed
# there, and the desktop notice (tests/tools/wine_console_check.py).
console_rc=0
timeout 600 python3 "$root/tests/tools/wine_console_check.py" --exe "$exe" --wine "$wine" \
  --linux-xfrutil "$linux_build/src/xfrutil" --emulator "$linux_build/emulator/xfr-emulator" \
  --scratch "$scratch/console" >"$scratch/console.log" 2>&1 || console_rc=$?
sed 's/^console:/test-windows: console:/' "$scratch/console.log"
if [ "$console_rc" != 0 ]; then
  say "the console checks FAILED (status $console_rc)"
  failed=1
fi

# The README's main job, with xfrutil.exe running every xfrutil command.
if XFR_BUILD_DIR=$linux_build XFR_PROGRAM="$scratch/xfrutil-under-wine" \
    XFR_OWNER_ONLY_CHECK="$scratch/owner-only-check-under-wine" \
    timeout 600 "$root/scripts/demo.sh" >"$scratch/demo.log" 2>&1; then
  say "the demo's migration with xfrutil.exe: passed"
else
  say "the demo's migration with xfrutil.exe FAILED:"
  tail -n 30 "$scratch/demo.log"
  failed=1
fi
if "$linux_build/tests/e2e_capture_scan" "$captures" >"$scratch/scan.log" 2>&1; then
  say "secrets scan of xfrutil.exe's runs: $(tail -n 1 "$scratch/scan.log")"
else
  say "secrets scan of xfrutil.exe's runs FAILED:"
  tail -n 30 "$scratch/scan.log"
  failed=1
fi

# --- 3. the same commands, the same bytes -----------------------------------
linux=$linux_build/src/xfrutil
key_id=AKWINDOWSCHECK
key_secret=SKWINDOWSCHECK
tls_dir=$scratch/tls
mkdir -p "$tls_dir"
(
  cd "$tls_dir"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=xfrutil windows check authority" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
    -subj "/CN=localhost" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem >/dev/null 2>&1
)

compare_over() {  # compare_over http|https
  local scheme=$1 data=$scratch/data out=$scratch/$1/out
  mkdir -p "$data/source" "$data/destination" "$out" "$scratch/$1/home"
  printf 'hello\n' >"$data/source/a.txt"
  local tls=() host=127.0.0.1
  if [ "$scheme" = https ]; then
    tls=(--tls-cert "$tls_dir/server.pem" --tls-key "$tls_dir/server.key")
  fi
  coproc EMU { XFR_EMULATOR_ACCESS_KEY_ID=$key_id XFR_EMULATOR_ACCESS_KEY_SECRET=$key_secret \
    exec "$linux_build/emulator/xfr-emulator" --data-root "$data" --state "$scratch/state.db" \
      --port 0 "${tls[@]}"; }
  emu_pid=$EMU_PID
  local port
  read -r -t 30 port <&"${EMU[0]}" || { say "the emulator did not start"; failed=1; return; }
  local global=(-e "$scheme://$host:$port" -i "$key_id" -k "$key_secret" -u 1234567890)
  local cert=()
  [ "$scheme" = https ] && cert=(env "SSL_CERT_FILE=$tls_dir/ca.pem")
  local same=0 differ=0
  windows_only() {  # the Windows program alone: the commands that change the service
    local name=$1 rc=0
    shift
    "${cert[@]}" timeout 120 "$wine" "$exe" "${global[@]}" "$@" >"$out/$name.win" 2>&1 || rc=$?
    if [ "$rc" != 0 ]; then
      say "$scheme: xfrutil.exe $name ended with $rc:"
      cat "$out/$name.win"
      differ=$((differ + 1))
    fi
  }
  both() {  # both NAME STATUS ARGS...: both programs, the status each ended with, then the bytes
    local name=$1 want=$2 lrc=0 wrc=0
    shift 2
    "${cert[@]}" env HOME="$scratch/$scheme/home" timeout 60 "$linux" "${global[@]}" "$@" \
      >"$out/$name.linux" 2>"$out/$name.linux.err" || lrc=$?
    "${cert[@]}" timeout 120 "$wine" "$exe" "${global[@]}" "$@" \
      >"$out/$name.win" 2>"$out/$name.win.err" || wrc=$?
    local f
    for f in "$out/$name.linux" "$out/$name.win" "$out/$name.linux.err" "$out/$name.win.err"; do
      sed -E -e 's/"(LogTime|RequestId)": "[^"]*"/"\1": "-"/' \
        -e "s/'requestId':'[^']*'/'requestId':'-'/" "$f" >"$f.masked"
    done
    if [ "$lrc" = "$want" ] && [ "$wrc" = "$want" ] && cmp -s "$out/$name.linux.masked" "$out/$name.win.masked" &&
      cmp -s "$out/$name.linux.err.masked" "$out/$name.win.err.masked"; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      say "$scheme: $name differs (exit: Linux $lrc, Windows $wrc, expected $want)"
      diff "$out/$name.linux.masked" "$out/$name.win.masked" | head -n 20 || true
      diff "$out/$name.linux.err.masked" "$out/$name.win.err.masked" | head -n 20 || true
    fi
  }
  if [ "$scheme" = http ]; then
    windows_only deploy-agent deploy-agent check-agent --force --deploy-method default \
      --agent-endpoint "$scheme://127.0.0.1:$port"
    windows_only create-source create-address src1 --address-type local --prefix source \
      --agent-list check-agent
    windows_only create-destination create-address dst1 --address-type local --prefix destination \
      --agent-list check-agent
    windows_only create-job create-job job1 --src-address src1 --dest-address dst1 \
      --transfer-mode all --overwrite-mode always --create-report
    windows_only start-job start-job job1
    windows_only wait-job wait-job job1 --interval 1 --timeout 60
  else
    # The service as the HTTP round left it; one more change, over HTTPS.
    windows_only create-second create-address src2 --address-type local --prefix source \
      --agent-list check-agent
  fi
  both get-address 0 get-address src1
  both list-address 0 list-address
  both list-address-json 0 list-address --json
  both get-job 0 get-job job1
  both list-job 0 list-job
  both list-job-history 0 list-job-history job1
  both get-job-status 0 get-job-status job1
  both get-job-missing 1 get-job nosuch
  both bad-flag 1 get-job --no-such-flag
  both help 0 help get-job
  both version 0 --version
  # The completion scripts: bash, zsh and fish are Linux programs, so the
  # scripts the .exe prints are held to the Linux program's, which the shells
  # load in the Linux suite.
  local shell
  for shell in bash zsh fish powershell; do
    both "completion-$shell" 0 completion "$shell"
  done
  # A parameter file nested as deep as the reader takes: read, refused, and
  # no stack overflow on either system.
  python3 -c 'import sys; n = 9990; sys.stdout.write("{\"List\":" + "[" * n + "]" * n + "}")' \
    >"$scratch/$scheme/deep.json"
  both deep-config 1 create-job deep1 --config-path "$scratch/$scheme/deep.json"
  if ! cmp -s "$data/source/a.txt" "$data/destination/a.txt"; then
    say "$scheme: the job run by xfrutil.exe did not copy a.txt"
    differ=$((differ + 1))
  fi
  kill -TERM "$emu_pid" 2>/dev/null || true
  wait "$emu_pid" 2>/dev/null || true
  emu_pid=
  say "$scheme: $same outputs the same as Linux, $differ failed"
  [ "$differ" = 0 ] || failed=1
}
compare_over http
compare_over https

# --- 4. the zip for Windows users -------------------------------------------
zip=$("$root/scripts/package-windows.sh" | tail -n 1)
if python3 - "$zip" "$exe" <<'EOF'
import sys, zipfile
zip_path, exe = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(zip_path)
top = zip_path.rsplit("/", 1)[-1][:-len(".zip")]
names = set(z.namelist())
wanted = ["xfrutil.exe", "xfrutil.ps1", "README.md"] + [
    "licenses/%s.txt" % n for n in
    ("xfrutil", "re2", "abseil", "pugixml", "curl", "openssl", "nlohmann-json", "mingw-w64-runtime", "gcc-runtime")]
missing = [w for w in wanted if top + "/" + w not in names]
empty = [w for w in wanted if top + "/" + w in names and z.getinfo(top + "/" + w).file_size == 0]
same_exe = top + "/xfrutil.exe" in names and z.read(top + "/xfrutil.exe") == open(exe, "rb").read()
if missing or empty or not same_exe:
    print("test-windows: the zip lacks", missing, "has empty", empty, "holds the built program:", same_exe)
    sys.exit(1)
EOF
then
  say "package: $(basename "$zip") holds the program, the README and the notices"
else
  failed=1
fi

if [ "$failed" != 0 ]; then
  say "FAILED"
  exit 1
fi
say "all passed"
