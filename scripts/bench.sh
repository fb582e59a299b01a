#!/usr/bin/env bash
# Builds the Linux release build with the benchmark programs and runs the
# benchmark: the tool against its floor on Wine's own modules and on
# synthetic folders, with and without --exports and --api-sets, and on hostile
# input.
# Prints figures; it is not a test and CI does not run it.
# Extra arguments go to the driver (e.g. --runs 9, or --quick for a short run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}/bench

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTAVRENIK_TESTS=OFF -DTAVRENIK_SANITIZE=OFF \
  -DTAVRENIK_BENCH=ON >/dev/null
cmake --build "$build" >/dev/null

echo "tavrenik benchmark: $(uname -srm), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/tavrenik_bench" --tool "$build/tavrenik" --floor "$build/tavrenik_floor" \
  --plain-floor "$build/tavrenik_plain_floor" --pread-floor "$build/tavrenik_pread_floor" \
  --work "$build/work" "$@"
