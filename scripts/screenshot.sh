#!/usr/bin/env bash
# Regenerates docs/sample-report.png, the README's picture: the sample
# folder's HTML page (scripts/build-sample.sh, checked by the Linux build) as
# headless chromium, the browser the tests use, shows it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/linux" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrenik-screenshot.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/scripts/build-sample.sh" "$work/Demo" >/dev/null
status=0
"$build/linux/tavrenik" --html "$work/sample-report.html" "$work/Demo/sample.exe" "$work/run.log" || status=$?
if [[ $status -ne 1 ]]; then
  echo "screenshot.sh: the sample's run ended with status $status, not 1" >&2
  exit 1
fi

mkdir -p "$root/docs"
"${TAVRENIK_CHROMIUM:-chromium}" --headless --no-sandbox --disable-gpu --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
  --host-resolver-rules="MAP * ~NOTFOUND" --user-data-dir="$work/profile" \
  --hide-scrollbars --window-size=1200,1100 --screenshot="$root/docs/sample-report.png" \
  "file://$work/sample-report.html" >/dev/null 2>&1
echo "docs/sample-report.png: $(stat -c %s "$root/docs/sample-report.png") bytes"
