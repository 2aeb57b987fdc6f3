#!/usr/bin/env bash
# Installs the Debian packages that the README's commands use, then configures
# the build in build/ and builds what the main job needs: xfrutil and
# xfr-emulator (scripts/test.sh builds the rest). Safe to run again: packages
# that are present are not reinstalled and the build is incremental.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_BUILD_DIR:-$root/build}

# Every package is named here, none left to arrive as a dependency of another.
packages=(
  # building
  g++ cmake ninja-build pkg-config ccache
  libcurl4-openssl-dev libssl-dev libre2-dev libpugixml-dev nlohmann-json3-dev
  libabsl-dev libcpp-httplib-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the demo reads the envelopes with python; the layer check is a python script
  python3
  # the tests: a TLS front and a proxy on 127.0.0.1, the trust store, time
  # zones, and the shells that load the completion scripts
  tinyproxy openssl ca-certificates tzdata bash-completion zsh fish
  # packaging: cpack's dependency scan needs file and dpkg-shlibdeps
  file dpkg-dev
  # the sanitizer and fuzzing trees (libFuzzer comes with clang)
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: these packages are missing and installing them needs root: run" \
        "scripts/setup.sh as root, or as root: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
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
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  if [ "$made_policy" = 1 ]; then
    "${sudo_cmd[@]}" rm -f "$policy"
    trap - EXIT
  fi
fi

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target xfrutil xfr-emulator -j "$(nproc)"
echo "setup: built xfrutil and xfr-emulator into $build_dir"
