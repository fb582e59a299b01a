#!/usr/bin/env bash
# Regenerates docs/sample-report.png and docs/sample-report-dark.png, the
# README's pictures: the sample folder's HTML page (scripts/build-sample.sh,
# checked by the Linux build) as headless chromium, the browser the tests
# use, shows it in the light and the dark colour scheme. TAVRENIK_EXE: a
# Linux tavrenik to use instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
tool=${TAVRENIK_EXE:-}
if [[ -z "$tool" ]]; then
  cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/linux" >/dev/null
  tool=$build/linux/tavrenik
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrenik-screenshot.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/scripts/build-sample.sh" "$work/Demo" >/dev/null
status=0
"$tool" --html "$work/sample-report.html" "$work/Demo/sample.exe" "$work/run.log" || status=$?
if [[ $status -ne 1 ]]; then
  echo "screenshot.sh: the sample's run ended with status $status, not 1" >&2
  exit 1
fi

mkdir -p "$root/docs"
for scheme in light dark; do
  shot=$root/docs/sample-report.png
  flags=()
  if [[ $scheme == dark ]]; then
    shot=$root/docs/sample-report-dark.png
    flags=(--force-dark-mode)
  fi
  "${TAVRENIK_CHROMIUM:-chromium}" --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
    --host-resolver-rules="MAP * ~NOTFOUND" --user-data-dir="$work/profile-$scheme" "${flags[@]}" \
    --hide-scrollbars --window-size=1200,1100 --screenshot="$shot" \
    "file://$work/sample-report.html" >/dev/null 2>&1
  echo "${shot#"$root/"}: $(stat -c %s "$shot") bytes"
done
