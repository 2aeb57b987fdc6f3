#!/usr/bin/env bash
# Start-up of the Windows program under Wine: `wine64 xfrutil.exe --version`
# (scripts/build-windows.sh) next to the Linux build's `xfrutil --version`
# (the reference), with a wineserver kept running in a prefix of this run's
# own, as a Windows console keeps its system running. An empty Windows
# program, built here with the same compiler, shows what any program's start
# costs under Wine.
# Goal: at most 3 × the Linux program.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need hyperfine
bench_build xfrutil
exe=$("$root/scripts/build-windows.sh" | tail -n 1)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
# The server changes into the prefix first: without the folder it would end
# at once, and every program would start a short-lived server of its own.
mkdir -p "$WINEPREFIX"
"$wineserver" -f -p &
server_pid=$!
trap '"$wineserver" -k 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
timeout 300 "$wine" "$exe" --version >/dev/null  # makes the prefix
empty=$scratch/empty.exe
printf 'int main(void) { return 0; }\n' >"$scratch/empty.c"
x86_64-w64-mingw32-gcc-posix -O2 -static "$scratch/empty.c" -o "$empty"

check_exit 0 "$wine" "$exe" --version
compare "start-up under Wine" \
  "xfrutil --version (Linux)" - "$xfrutil --version" \
  "wine64 empty.exe" - "$wine $empty" \
  "wine64 xfrutil.exe --version" 3.0 "$wine $exe --version"
