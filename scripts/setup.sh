#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need, then
# configures and builds everything into build/. Safe to run again: packages that
# are present are not reinstalled and the build is incremental.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_BUILD_DIR:-$root/build}

packages=(
  g++ cmake ninja-build pkg-config ccache
  libcurl4-openssl-dev libssl-dev libre2-dev libpugixml-dev nlohmann-json3-dev
  libabsl-dev libcpp-httplib-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tinyproxy openssl ca-certificates tzdata
  zsh fish  # the completion scripts are checked by the shells that read them
  clang libclang-rt-dev  # libFuzzer comes with clang
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  # tinyproxy is only a tool for the proxy tests, which start their own copy on
  # 127.0.0.1; keep the package from starting a system-wide daemon on install.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    made_policy=1
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  if [ "$made_policy" = 1 ]; then
    "${sudo_cmd[@]}" rm -f "$policy"
    trap - EXIT
  fi
fi

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
echo "setup: built into $build_dir"
