#!/usr/bin/env bash
# Installs, with apt-get, whatever the builds and tests need and this machine
# lacks (runs as root or through sudo; does nothing when all is present),
# then the browser tests' pinned accessibility engine (scripts/fetch-axe.sh).
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev googletest nlohmann-json3-dev python3 zlib1g-dev libz-mingw-w64-dev libpugixml-dev dpkg-dev debian-archive-keyring
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  clang lld llvm libclang-rt-dev
  wine wine64 libwine
  zip dpkg-dev file
  chromium fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm fetches the browser tests' accessibility engine; any npm will do.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# pugixml's source, for the Windows builds (Debian builds it for Linux only).
"$(dirname "$0")/fetch-pugixml.sh"
"$(dirname "$0")/fetch-axe.sh"
