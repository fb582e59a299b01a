#!/usr/bin/env bash
# Builds the release packages into dist/ (or TAVRENIK_DIST_DIR): the Windows
# ZIP, the Linux .deb and .tar.gz, and SHA256SUMS over the three. Archive
# times come from SOURCE_DATE_EPOCH, by default the last commit's time, so
# building the same commit again gives the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}
dist=${TAVRENIK_DIST_DIR:-$root/dist}

"$root/scripts/install-deps.sh"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
umask 022  # the modes of the files and folders CPack makes

# The packaged Linux tool looks for system DLLs where Debian's Wine keeps
# them, whether or not the build machine has Wine.
cmake -S "$root" -B "$build/package-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake -S "$root" -B "$build/package-linux" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAVRENIK_SYSTEM_DIR=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows >/dev/null

rm -rf "$dist"
mkdir -p "$dist"
version=$(sed -n 's/^project(tavrenik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
expected=("tavrenik-$version-win64.zip" "tavrenik_${version}_amd64.deb" "tavrenik-$version-linux-x86_64.tar.gz")
for platform in windows linux; do
  dir="$build/package-$platform"
  cmake --build "$dir"
  rm -f "$dir"/*.zip "$dir"/*.deb "$dir"/*.tar.gz
  (cd "$dir" && cpack --config CPackConfig.cmake >/dev/null)
  for made in "$dir"/*.zip "$dir"/*.deb "$dir"/*.tar.gz; do
    [ -e "$made" ] && cp "$made" "$dist"/
  done
done
# Sums are written only for the whole set: a release short of a file fails.
for name in "${expected[@]}"; do
  if [ ! -s "$dist/$name" ]; then
    echo "package.sh: $name was not made" >&2
    exit 1
  fi
done
(cd "$dist" && sha256sum -- "${expected[@]}" > SHA256SUMS)
cat "$dist/SHA256SUMS"
