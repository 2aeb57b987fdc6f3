#!/usr/bin/env bash
# Peak memory of one request whose answer has no Content-Length and runs to
# the end of the connection: 100 MB (refused at the 64 MiB limit) and 48 MB
# (taken whole; get-job then finds it is no record). A loopback server on
# 127.0.0.1 sends the answer as fast as the client takes it; it is stopped by
# its pid. Goal: the answer is held once while it arrives, so the 100 MB run
# peaks under 100 MB (max RSS, /usr/bin/time).
#
#   bench/answer_memory.sh [MB...]     (default 100 48)
#   XFRUTIL=build/src/xfrutil bench/answer_memory.sh   (any build, none made)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need python3
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
[ -n "${XFRUTIL:-}" ] || bench_build xfrutil
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 48)

for mb in "${sizes[@]}"; do
  rm -f "$scratch/port"
  python3 - "$mb" >"$scratch/port" 2>"$scratch/srv.err" <<'PY' &
import socket, sys
total = int(sys.argv[1]) * 1000 * 1000
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
print(s.getsockname()[1], flush=True)
chunk = b"x" * (1 << 16)
while True:
    c, _ = s.accept()
    head = b""
    while b"\r\n\r\n" not in head:
        got = c.recv(65536)
        if not got:
            break
        head += got
    try:
        c.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
        sent = 0
        while sent < total:
            n = min(len(chunk), total - sent)
            c.sendall(chunk[:n])
            sent += n
    except OSError:
        pass
    c.close()
PY
  srv_pid=$!
  port=$(await_port "$srv_pid" "$scratch/port" "$scratch/srv.err" 500)
  /usr/bin/time -f %M -o "$scratch/rss" "$xfrutil" -e "http://127.0.0.1:$port" -u 1 -i AK -k SK \
    get-job x >"$scratch/out" 2>&1 || true
  kb=$(tail -1 "$scratch/rss")
  why=$(grep -o '"ErrorMsg": "[^"]*' "$scratch/out" | cut -c14- | cut -c1-110)
  peak=$((kb * 1024 / 1000000))
  goal=
  # An answer past the limit is refused as it arrives: the run must peak
  # below the answer's own size.
  if [ "$mb" -gt 67 ]; then
    if [ "$peak" -lt "$mb" ]; then goal=" (goal: under $mb MB, met)"; else goal=" (goal: under $mb MB, MISSED)"; fi
  fi
  printf '%4d MB answer without Content-Length: peak %d MB (max RSS)%s\n  %s\n' \
    "$mb" "$peak" "$goal" "$why"
  server_stop
done
