#!/usr/bin/env bash
# A developer's check of the README's two commands on a fresh machine: builds
# a minimal Debian 12 root with debootstrap (kept as a tarball between runs),
# unpacks a clean copy of it, clones this repository's HEAD into it and runs,
# inside it,
#   scripts/setup.sh && scripts/demo.sh     then     scripts/test.sh
# printing how long each took and how it ended. Needs root (chroot, mounts).
#
#   scripts/fresh-check.sh [--as root|user|nosudo] [--first-only] [--keep]
#
#   --as root     (default) run as root
#   --as user     run as a user who may use sudo (sudo is installed first)
#   --as nosudo   run setup.sh as a user without sudo: it must stop at once
#                 with one line naming what to install
#   --first-only  run only the first command
#   --keep        leave the unpacked root in place afterwards
#
# The cache lives in $XFR_FRESH_CACHE (default /var/cache/xfr-fresh-check);
# the unpacked root in a temporary folder. Not part of CI.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
as=root
first_only=0
keep=0
while (($#)); do
  case "$1" in
    --as) as=${2:?--as needs root, user or nosudo}; shift 2 ;;
    --first-only) first_only=1; shift ;;
    --keep) keep=1; shift ;;
    *) echo "fresh-check: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
case "$as" in root | user | nosudo) ;; *) echo "fresh-check: --as root|user|nosudo" >&2; exit 2 ;; esac
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check: needs root (debootstrap, chroot and mounts)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null
fi

cache=${XFR_FRESH_CACHE:-/var/cache/xfr-fresh-check}
tarball=$cache/bookworm-minbase.tar
mkdir -p "$cache"
if [ ! -s "$tarball" ]; then
  echo "fresh-check: making a minimal Debian 12 root (once; cached in $tarball)"
  staging=$(mktemp -d)
  debootstrap --variant=minbase bookworm "$staging" http://deb.debian.org/debian >"$cache/debootstrap.log" 2>&1 || {
    echo "fresh-check: debootstrap failed; see $cache/debootstrap.log" >&2
    rm -rf "$staging"
    exit 1
  }
  # The archive areas a Debian 12 installation has.
  cat >"$staging/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  rm -rf "$staging"/var/lib/apt/lists/* "$staging"/var/cache/apt/archives/*.deb
  tar -C "$staging" -cf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  rm -rf "$staging"
fi

fresh=$(mktemp -d /var/tmp/xfr-fresh.XXXXXX)
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if [ "$keep" = 1 ]; then
    echo "fresh-check: the root is left in $fresh"
  else
    rm -rf "$fresh"
  fi
}
trap cleanup EXIT
tar -C "$fresh" -xf "$tarball"
chmod 755 "$fresh"  # mktemp made it private
for m in proc sys dev dev/pts; do
  mkdir -p "$fresh/$m"
  case "$m" in
    proc) mount -t proc proc "$fresh/proc" ;;
    sys) mount -t sysfs sysfs "$fresh/sys" ;;
    dev) mount --bind /dev "$fresh/dev" ;;
    dev/pts) mount --bind /dev/pts "$fresh/dev/pts" ;;
  esac
  mounted+=("$fresh/$m")
done
cp /etc/resolv.conf "$fresh/etc/resolv.conf"
mkdir -p "$fresh/tmp" && chmod 1777 "$fresh/tmp"

# A clean clone of what is committed, as a new user would have it.
git clone -q --no-hardlinks "$root" "$fresh/src/xfrutil"
git -C "$fresh/src/xfrutil" checkout -q "$(git -C "$root" rev-parse HEAD)"
echo "fresh-check: $(git -C "$root" log -1 --format='%h %s') as $as"

in_root() { chroot "$fresh" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
runner=(bash -c)
case "$as" in
  user | nosudo)
    in_root useradd --create-home --shell /bin/bash builder
    if [ "$as" = user ]; then
      in_root apt-get update -q >/dev/null
      in_root DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends sudo >/dev/null
      echo 'builder ALL=(ALL) NOPASSWD:ALL' >"$fresh/etc/sudoers.d/builder"
      chmod 440 "$fresh/etc/sudoers.d/builder"
      # A fresh machine's package lists are empty again.
      rm -rf "$fresh"/var/lib/apt/lists/*
    fi
    chown -R 1000:1000 "$fresh/src/xfrutil"
    runner=(su - builder -c)
    ;;
esac

timed() {
  local label=$1 started=$SECONDS status=0
  shift
  echo "fresh-check: $label"
  in_root "${runner[@]}" "cd /src/xfrutil && $*" >"$fresh/$label.log" 2>&1 || status=$?
  local took=$((SECONDS - started))
  tail -n 5 "$fresh/$label.log" | sed 's/^/    /'
  printf 'fresh-check: %s: exit %d after %dm%02ds (log: %s)\n' "$label" "$status" $((took / 60)) \
    $((took % 60)) "$fresh/$label.log"
  return "$status"
}

if [ "$as" = nosudo ]; then
  status=0
  timed setup scripts/setup.sh || status=$?
  lines=$(wc -l <"$fresh/setup.log")
  if [ "$status" = 1 ] && [ "$lines" = 1 ] && grep -q 'needs root' "$fresh/setup.log"; then
    echo "fresh-check: without sudo, setup.sh stops with one line: passed"
    exit 0
  fi
  echo "fresh-check: without sudo, setup.sh should stop with status 1 and one line" >&2
  exit 1
fi

overall=0
timed first-command 'scripts/setup.sh && scripts/demo.sh' || overall=1
if [ "$first_only" = 0 ] && [ "$overall" = 0 ]; then
  timed tests scripts/test.sh || overall=1
  grep -E 'tests passed|tests failed' "$fresh/tests.log" | sed 's/^/    /' || true
fi
if [ "$overall" = 0 ]; then
  echo "fresh-check: passed"
else
  echo "fresh-check: FAILED" >&2
fi
exit "$overall"
