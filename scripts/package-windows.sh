#!/usr/bin/env bash
# Makes build-windows/packages/xfrutil-<version>-windows-amd64.zip: the Windows
# program (built by scripts/build-windows.sh), its PowerShell completion
# (xfrutil.ps1, to dot-source), the README, this project's copyright and the
# licence notices of every library linked into the program, and prints the
# zip's path on its last line. It needs the Linux build (scripts/setup.sh).
#
# The notices are Debian's copyright files of the packages the libraries were
# built from (the same versions as the Linux build's), with the full text of
# any licence they name from /usr/share/common-licenses, so that each one
# stands alone outside Debian.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "package-windows: $*" >&2; }

exe=$("$root/scripts/build-windows.sh" | tail -n 1)
[ -f "$exe" ] || { say "build-windows.sh did not make $exe"; exit 1; }
version=$(sed -nE 's/^project\(xfrutil VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { say "no version in CMakeLists.txt"; exit 1; }
name=xfrutil-$version-windows-amd64
out_dir=$(cd "$(dirname "$exe")/.." && pwd)/packages
stage=$(mktemp -d -t xfr-package.XXXXXX)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/licenses" "$out_dir"

cp "$exe" "$stage/$name/xfrutil.exe"
cp "$root/README.md" "$stage/$name/README.md"
cp "$root/packaging/copyright" "$stage/$name/licenses/xfrutil.txt"
# The PowerShell completion, made from the same command tree by the Linux
# build of the same sources.
linux=${XFR_BUILD_DIR:-$root/build}/src/xfrutil
[ -x "$linux" ] || { say "$linux is missing: run scripts/setup.sh first"; exit 1; }
"$linux" completion powershell >"$stage/$name/xfrutil.ps1"

# What the program links, and the Debian package whose copyright file covers
# it: the libraries of build-windows.sh, the C and C++ runtimes of mingw-w64
# (its C library, threads and headers; gcc's libstdc++ and libgcc).
notices=(
  "re2:libre2-dev"
  "abseil:libabsl-dev"
  "pugixml:libpugixml-dev"
  "curl:libcurl4-openssl-dev"
  "openssl:libssl-dev"
  "nlohmann-json:nlohmann-json3-dev"
  "mingw-w64-runtime:mingw-w64-x86-64-dev"
  "gcc-runtime:gcc-mingw-w64-base"
)
for entry in "${notices[@]}"; do
  library=${entry%%:*}
  package=${entry#*:}
  copyright=/usr/share/doc/$package/copyright
  [ -f "$copyright" ] || { say "$copyright is missing: is $package installed?"; exit 1; }
  target=$stage/$name/licenses/$library.txt
  cp "$copyright" "$target"
  # The licences a Debian copyright file names by their common path.
  { grep -oE '/usr/share/common-licenses/[A-Za-z0-9.+-]+' "$copyright" || true; } | sort -u |
    while read -r licence; do
      [ -f "$licence" ] || continue
      printf '\n\n----- %s -----\n\n' "$(basename "$licence")" >>"$target"
      cat "$licence" >>"$target"
    done
done

zip=$out_dir/$name.zip
rm -f "$zip"
(cd "$stage" && python3 - "$zip" "$name" <<'EOF'
import os, sys, zipfile
zip_path, top = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            z.write(os.path.join(folder, f))
EOF
)
say "$(python3 -m zipfile -l "$zip" | tail -n +2 | wc -l) files in $zip"
echo "$zip"
