#!/usr/bin/env bash
# Builds xfrutil.exe, the x86-64 Windows program, with Debian's mingw-w64 into
# build-windows/, and prints the path of the .exe on its last line.
#
# The libraries it links (RE2, abseil's time library, pugixml, libcurl with
# OpenSSL, nlohmann-json) are built from Debian's own source packages, of the
# versions the Linux build uses, once: into a cache folder outside the
# clone named after their versions and the compiler,
#   ${XFR_WINDOWS_DEPS:-/var/cache/xfr-windows-deps}/<key>
# so that a second run (or CI on the same machine) rebuilds only the project.
# The sources are fetched with `apt-get source` through an apt configuration of
# this script's own (its own sources file with the deb-src entries of the
# machine's Debian archive, its own state and cache folders); the machine's apt
# sources are never changed.
#
# With --tests it also builds GoogleTest (from Debian's googletest source
# package, into a cache folder of its own beside the libraries) and the unit
# test programs that build for Windows so far, for running under Wine.
#
# XFR_JOBS sets the build's parallel jobs (default: the number of cores).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${XFR_WINDOWS_BUILD_DIR:-$root/build-windows}
deps_base=${XFR_WINDOWS_DEPS:-/var/cache/xfr-windows-deps}
jobs=${XFR_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
say() { echo "build-windows: $*" >&2; }
with_tests=0
case "${1:-}" in
  --tests) with_tests=1 ;;
  "") ;;
  *) echo "usage: scripts/build-windows.sh [--tests]" >&2; exit 2 ;;
esac

# --- packages --------------------------------------------------------------
# The cross compilers, the tools that unpack Debian source packages, and Wine
# for running the program here.
packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
          cmake ninja-build ccache dpkg-dev xz-utils ca-certificates wine64
          # RE2's Unicode tables are made from Debian's Unicode data, as Debian does
          unicode-data perl python3)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if ((${#missing[@]})); then
  if ((${#sudo_cmd[@]})) && ! command -v sudo >/dev/null; then
    say "these packages are missing and installing them needs root: as root," \
      "apt-get install ${missing[*]}"
    exit 1
  fi
  say "installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- which versions --------------------------------------------------------
# The source version behind each library the Linux build uses: the installed
# development package's while the archive still offers it, else the one apt
# would install (a later update of the same release).
offered() {  # binary package, version -> whether an archive (not just dpkg) has it
  apt-cache policy "$1" | awk -v v="$2" '
    /^ \*\*\* / || /^     [^ ]/ { here = ($1 == v || $2 == v); next }
    here && /:\/\// { found = 1 }
    END { exit !found }'
}
source_version() {  # binary package -> "source version"
  local pkg=$1 line
  line=$(dpkg-query -W -f='${db:Status-Status} ${Version} ${source:Package} ${source:Version}\n' \
           "$pkg" 2>/dev/null || true)
  if [[ $line == installed\ * ]]; then
    read -r _ binary_version rest <<<"$line"
    if offered "$pkg" "$binary_version"; then
      echo "$rest"
      return
    fi
  fi
  local candidate
  candidate=$(apt-cache policy "$pkg" | awk '/Candidate:/ {print $2}')
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    say "no version of $pkg is known to apt"
    exit 1
  fi
  apt-cache show "$pkg=$candidate" | awk -v v="$candidate" '
    /^Source:/ { src = $2; if ($3 != "") { sv = $3; gsub(/[()]/, "", sv) } }
    /^Package:/ { pkg = $2 }
    END { if (src == "") src = pkg; if (sv == "") sv = v; print src, sv; exit }'
}
declare -A src_version
for dev in libre2-dev libabsl-dev libpugixml-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev; do
  read -r src ver < <(source_version "$dev")
  src_version[$src]=$ver
done
# The source packages of the libraries, as src_version names them.
sources=(re2 abseil pugixml openssl curl nlohmann-json3)
for s in "${sources[@]}"; do
  [ -n "${src_version[$s]:-}" ] || { say "cannot tell the version of $s"; exit 1; }
done

# The recipe below is part of the key: changing how the libraries are built
# (options, compiler) gives a new folder rather than a stale one.
recipe_version=2
compiler=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
key_text=$(for s in "${sources[@]}"; do echo "$s ${src_version[$s]}"; done
           echo "g++-mingw-w64-x86-64-posix $compiler"; echo "recipe $recipe_version")
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
deps=$deps_base/$key

# --- the libraries, once ---------------------------------------------------
# Fetches Debian's source packages "name=version"... into $1/src with
# apt-get source through a private apt configuration in $1/apt: deb-src
# entries for the Debian archives the machine uses, its own state and cache.
fetch_sources() {
  local work=$1; shift
  # A private apt: deb-src entries for the Debian archives the machine uses.
  local apt=$work/apt
  mkdir -p "$apt/etc/sources.list.d" "$apt/etc/preferences.d" "$apt/etc/apt.conf.d" \
           "$apt/state/lists/partial" "$apt/cache/archives/partial"
  : >"$apt/etc/sources.list"
  {
    # deb822 files: every stanza of the Debian archive, as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    # one-line files
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" && /debian/ {
             $1 = "deb-src"; print }' "$f"
    done
  } >"$apt/etc/sources.list.d/debian-src.sources.tmp"
  # Split the two syntaxes into files apt reads by their extension.
  grep -v '^deb-src ' "$apt/etc/sources.list.d/debian-src.sources.tmp" \
    >"$apt/etc/sources.list.d/debian-src.sources" || true
  grep '^deb-src ' "$apt/etc/sources.list.d/debian-src.sources.tmp" \
    >"$apt/etc/sources.list.d/debian-src.list" || true
  rm -f "$apt/etc/sources.list.d/debian-src.sources.tmp"
  local apt_opts=(-o "Dir::Etc::sourcelist=$apt/etc/sources.list"
                  -o "Dir::Etc::sourceparts=$apt/etc/sources.list.d"
                  -o "Dir::Etc::preferences=$apt/etc/preferences"
                  -o "Dir::Etc::preferencesparts=$apt/etc/preferences.d"
                  -o "Dir::State=$apt/state" -o "Dir::State::status=/var/lib/dpkg/status"
                  -o "Dir::Cache=$apt/cache"
                  -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
  say "fetching Debian's source packages"
  apt-get "${apt_opts[@]}" -q update >"$work/apt-update.log" 2>&1 ||
    { cat "$work/apt-update.log" >&2; exit 1; }
  mkdir -p "$work/src"
  # When the archive does not serve the source of the version asked for (a
  # security update whose sources are not mirrored, say), the newest source
  # of the same package it does serve is taken, and said in fetched.txt.
  local spec name version others
  : >"$work/fetched.txt"
  for spec in "$@"; do
    name=${spec%%=*}
    if ! (cd "$work/src" && apt-get "${apt_opts[@]}" -q source --only-source "$spec" \
            >"$work/source-$name.log" 2>&1); then
      others=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$name" 2>/dev/null |
                 awk '/^Version:/ { print $2 }' | sort -V -r | grep -vxF "${spec#*=}" || true)
      for version in $others ""; do
        [ -n "$version" ] || { cat "$work/source-$name.log" >&2; exit 1; }
        rm -rf "$work/src/$name"-* "$work/src/$name"_*
        if (cd "$work/src" && apt-get "${apt_opts[@]}" -q source --only-source "$name=$version" \
              >>"$work/source-$name.log" 2>&1); then
          say "the archive does not serve $spec: took $name $version"
          echo "$name $version (in place of ${spec#*=}, whose source the archive did not serve)" \
            >>"$work/fetched.txt"
          break
        fi
      done
    fi
  done
}

build_deps() {
  local work=$deps_base/work-$key
  local stage=$deps_base/$key.partial
  rm -rf "$work" "$stage"
  mkdir -p "$work" "$stage/include" "$stage/lib"

  local specs=()
  for s in "${sources[@]}"; do specs+=("$s=${src_version[$s]}"); done
  fetch_sources "$work" "${specs[@]}"
  srcdir() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }

  local cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
                      -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF
                      -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DBUILD_TESTING=OFF)

  say "building RE2"
  # Debian's source leaves out the generated tables and makes them at build
  # time (REBUILD_TABLES=1 in its rules): the same here.
  (cd "$(srcdir re2)" &&
     perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
     python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
     python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  cmake -S "$(srcdir re2)" -B "$work/b-re2" "${cmake_common[@]}" -DRE2_BUILD_TESTING=OFF \
    -DCMAKE_CXX_STANDARD=20 >"$work/re2.log"
  nice -n 10 cmake --build "$work/b-re2" -j "$jobs" --target re2 >>"$work/re2.log"
  cp "$work/b-re2/libre2.a" "$stage/lib/"
  mkdir -p "$stage/include/re2"
  cp "$(srcdir re2)"/re2/{filtered_re2,re2,set,stringpiece}.h "$stage/include/re2/"

  say "building abseil's time library"
  local absl_src
  absl_src=$(srcdir abseil)
  cmake -S "$absl_src" -B "$work/b-absl" "${cmake_common[@]}" -DCMAKE_CXX_STANDARD=20 \
    -DABSL_PROPAGATE_CXX_STD=ON -DABSL_BUILD_TESTING=OFF >"$work/absl.log"
  nice -n 10 cmake --build "$work/b-absl" -j "$jobs" \
    --target time civil_time time_zone >>"$work/absl.log"
  find "$work/b-absl" -name 'libabsl_*.a' -exec cp {} "$stage/lib/" \;
  (cd "$absl_src" && find absl \( -name '*.h' -o -name '*.inc' \) -not -path '*/testdata/*' \
     -exec cp --parents {} "$stage/include/" \;)
  # The build's own settings (ABSL_OPTION_*) as the headers were compiled.
  if [ -f "$work/b-absl/absl/base/options.h" ]; then
    cp "$work/b-absl/absl/base/options.h" "$stage/include/absl/base/options.h"
  fi

  say "building pugixml"
  cmake -S "$(srcdir pugixml)" -B "$work/b-pugixml" "${cmake_common[@]}" \
    -DPUGIXML_BUILD_TESTS=OFF >"$work/pugixml.log"
  nice -n 10 cmake --build "$work/b-pugixml" -j "$jobs" --target install >>"$work/pugixml.log"

  # The TLS library the Linux program uses, so that both check certificates
  # (names and addresses) alike and word their failures alike; libcurl takes
  # the roots from the Windows certificate store (CURLSSLOPT_NATIVE_CA).
  say "building OpenSSL's libraries"
  local ossl_src
  ossl_src=$(srcdir openssl)
  (cd "$ossl_src" &&
     ./Configure mingw64 no-shared no-tests no-dso no-engine no-module \
       --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$stage" --libdir=lib \
       >"$work/openssl.log" 2>&1 &&
     nice -n 10 make -j "$jobs" build_libs >>"$work/openssl.log" 2>&1 &&
     make install_dev >>"$work/openssl.log" 2>&1) ||
    { tail -n 40 "$work/openssl.log" >&2; exit 1; }
  rm -f "$stage"/lib/*.dll.a

  say "building libcurl (HTTP and HTTPS through OpenSSL)"
  cmake -S "$(srcdir curl)" -B "$work/b-curl" "${cmake_common[@]}" \
    -DBUILD_CURL_EXE=OFF -DCURL_STATICLIB=ON -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON \
    -DOPENSSL_INCLUDE_DIR="$stage/include" -DOPENSSL_CRYPTO_LIBRARY="$stage/lib/libcrypto.a" \
    -DOPENSSL_SSL_LIBRARY="$stage/lib/libssl.a" -DLIB_EAY="$stage/lib/libcrypto.a" \
    -DSSL_EAY="$stage/lib/libssl.a" -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON \
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NTLM=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >"$work/curl.log"
  nice -n 10 cmake --build "$work/b-curl" -j "$jobs" --target install >>"$work/curl.log"

  say "taking nlohmann-json's headers"
  cp -r "$(srcdir nlohmann-json3)/include/nlohmann" "$stage/include/"

  # Each library's licence, for whoever ships the program.
  mkdir -p "$stage/share/copyright"
  for s in "${sources[@]}"; do
    cp "$(srcdir "$s")/debian/copyright" "$stage/share/copyright/$s"
  done
  { printf '%s\n' "$key_text"; cat "$work/fetched.txt"; } >"$stage/versions.txt"
  mv "$stage" "$deps"
  rm -rf "$work"
}

# CPU seconds (user + system) of this shell's finished children, from what
# the `times` builtin wrote to file $1; the builtin must run in this shell
# itself (in a $(...) it would count the subshell's children).
cpu_seconds() { tail -n 1 "$1" | awk '{ gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }'; }
if [ ! -f "$deps/versions.txt" ]; then
  mkdir -p "$deps_base"
  say "building the libraries into $deps (once)"
  start=$(date +%s)
  times >"$deps_base/times-$key"
  cpu_before=$(cpu_seconds "$deps_base/times-$key")
  build_deps
  times >"$deps_base/times-$key"
  cpu_after=$(cpu_seconds "$deps_base/times-$key")
  rm -f "$deps_base/times-$key"
  cost="wall $(( $(date +%s) - start )) s, CPU $(awk -v a="$cpu_after" -v b="$cpu_before" \
         'BEGIN { printf "%.0f", a - b }') s (user + system), $jobs jobs"
  echo "$cost" >"$deps/build-cost.txt"
  say "libraries built: $cost"
else
  say "libraries from $deps"
fi

# --- GoogleTest, for --tests ------------------------------------------------
# In a folder of its own, so that the program's libraries do not depend on it.
test_args=(-DXFR_BUILD_TESTS=OFF)
targets=(xfrutil)
if ((with_tests)); then
  read -r _ gtest_version < <(source_version libgtest-dev)
  gtest_key=$(printf 'googletest %s\ng++-mingw-w64-x86-64-posix %s\nrecipe %s\n' \
                "$gtest_version" "$compiler" "$recipe_version" | sha256sum | cut -c1-16)
  gtest=$deps_base/googletest-$gtest_key
  if [ ! -f "$gtest/versions.txt" ]; then
    say "building GoogleTest $gtest_version into $gtest (once)"
    work=$deps_base/work-googletest-$gtest_key
    rm -rf "$work" "$gtest.partial"
    mkdir -p "$work"
    fetch_sources "$work" "googletest=$gtest_version"
    gtest_src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'googletest-*' | head -n 1)
    cmake -S "$gtest_src" -B "$work/b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest.partial" \
      -DBUILD_SHARED_LIBS=OFF -DCMAKE_CXX_STANDARD=20 >"$work/googletest.log"
    nice -n 10 cmake --build "$work/b" -j "$jobs" --target install >>"$work/googletest.log"
    mkdir -p "$gtest.partial/share/copyright"
    cp "$gtest_src/debian/copyright" "$gtest.partial/share/copyright/googletest"
    echo "googletest $gtest_version" >"$gtest.partial/versions.txt"
    mv "$gtest.partial" "$gtest"
    rm -rf "$work"
  fi
  test_args=(-DXFR_BUILD_TESTS=ON -DGTest_DIR="$gtest/lib/cmake/GTest")
  targets+=(xfr_windows_unit_tests)
fi

# --- the program -----------------------------------------------------------
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DXFR_WINDOWS_DEPS_DIR="$deps" \
  "${test_args[@]}" -DXFR_BUILD_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$build_dir" --target "${targets[@]}" -j "$jobs" >&2
echo "$build_dir/src/xfrutil.exe"
