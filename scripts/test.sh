#!/usr/bin/env bash
# Builds both builds and runs every test: the Linux unit and end-to-end tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows unit tests
# and the end-to-end tests of tavrenik.exe under Wine, built by gcc and again
# by clang and lld; then checks that the release packages build reproducibly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"

export WINEPREFIX="$build/wineprefix"
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTAVRENIK_TESTS=ON -DTAVRENIK_WINEPREFIX="$WINEPREFIX" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build/windows"
cmake -S "$root" -B "$build/windows-clang" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-x86_64-w64-mingw32.cmake" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build/windows-clang"
cmake -S "$root" -B "$build/linux-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTAVRENIK_TESTS=ON -DTAVRENIK_SANITIZE=ON \
  -DTAVRENIK_SYSTEM_DIR="$build/linux-test/fixtures/system32" \
  -DTAVRENIK_WINDOWS_EXE="$build/windows/tavrenik.exe" \
  -DTAVRENIK_WINDOWS_CLANG_EXE="$build/windows-clang/tavrenik.exe" \
  -DTAVRENIK_WINEPREFIX="$WINEPREFIX" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build/linux-test"

# One private prefix and one persistent server for every Wine test. The
# server must not hold this script's output open, or whoever reads it waits
# for the server to go away.
stop_wine() { wineserver -k >/dev/null 2>&1 </dev/null || true; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$root/scripts/wine-run.sh" wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w >/dev/null 2>&1 </dev/null || true
fi
wineserver -p >/dev/null 2>&1 </dev/null || true  # one may already be running

status=0
ctest --test-dir "$build/linux-test" --output-on-failure || status=1
ctest --test-dir "$build/windows" --output-on-failure || status=1
"$root/scripts/check-reproducible.sh" || status=1
TAVRENIK_WARNINGS_AS_ERRORS=ON "$root/scripts/fuzz.sh" --replay || status=1
exit $status
