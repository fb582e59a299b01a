#!/usr/bin/env bash
# Fetches axe-core, the accessibility engine the HTML page's browser tests
# run over the page, at one pinned version, with npm into the build folder
# (never committed). Does nothing when that version is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=4.10.2
dest=${TAVRENIK_BUILD_DIR:-$root/build}/axe-core
if [ "$(cat "$dest/VERSION" 2>/dev/null)" = "$version" ] && [ -f "$dest/package/axe.min.js" ]; then exit 0; fi
rm -rf "$dest"
mkdir -p "$dest"
(cd "$dest" && npm pack --silent "axe-core@$version" >/dev/null && tar -xzf "axe-core-$version.tgz" && rm "axe-core-$version.tgz")
echo "$version" >"$dest/VERSION"
