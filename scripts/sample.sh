#!/usr/bin/env bash
# Builds the Linux tool and the sample program folder, runs tavrenik on the
# sample's EXE and shows the report it appended and the exit status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/linux" >/dev/null
"$root/scripts/build-sample.sh" "$build/sample" >/dev/null

log="$build/sample-report.log"
rm -f "$log"
status=0
"$build/linux/tavrenik" "$build/sample/sample.exe" "$log" || status=$?
tr -d '\r' < "$log"
echo
echo "exit status: $status"
