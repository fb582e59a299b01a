#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for
# SECONDS_PER_TARGET seconds (default 20), or only the TARGETs named. With
# --replay it fuzzes nothing: every seed and corpus input is run once, in a
# fixed order, which is what scripts/test.sh does.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]
#   scripts/fuzz.sh --replay [TARGET...]
#
# Each target keeps its corpus in build/fuzz/corpus/TARGET across runs and
# starts from seeds made here: builder-made images, the Linux test build's
# fixtures when that build exists, and a few of Wine's DLLs. Any crash, leak,
# sanitizer report, out-of-memory or timeout fails the script; the input that
# caused it is left in build/fuzz/findings and the log in build/fuzz/logs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}
replay=
if [ "${1:-}" = --replay ]; then replay=1; shift; fi
seconds=20
if [ -z "$replay" ] && [ $# -gt 0 ]; then seconds=$1; shift; fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(image_fuzz version_fuzz view_fuzz)

# Files of up to 128 KiB; nothing they lead to needs more than a
# few MiB at once, so a larger allocation is a fault in itself. The view
# target reads headers and tables only, which fit in far less.
max_len=131072
options=(-rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=10 -print_final_stats=1)
max_len_of() { if [ "$1" = view_fuzz ]; then echo 65536; else echo $max_len; fi; }

"$root/scripts/install-deps.sh"

out="$build/fuzz"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVRENIK_FUZZ=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${TAVRENIK_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$out"

# Seeds, each named by its content so that copies of one file count once.
seeds="$out/seeds"
rm -rf "$seeds"
"$out/tests/fuzz/fuzz_seeds" "$seeds"
add_seed() {
  local size
  size=$(stat -c %s "$1")
  [ "$size" -gt 0 ] && [ "$size" -le $max_len ] || return 0
  cp "$1" "$seeds/$(sha1sum <"$1" | cut -c1-40)"
}
if [ -d "$build/linux-test/fixtures" ]; then
  while IFS= read -r -d '' f; do add_seed "$f"; done \
    < <(find "$build/linux-test/fixtures" -type f -print0)
fi
# Wine's DLLs carry debug sections; without them they are real images of a
# size that keeps runs fast.
wine_dlls=$(sed -n 's/^TAVRENIK_WINE_DLL_DIR:PATH=//p' "$out/CMakeCache.txt")
for dll in version.dll dwmapi.dll aclui.dll icmp.dll; do
  [ -f "$wine_dlls/$dll" ] || continue
  x86_64-w64-mingw32-strip -o "$seeds/$dll" "$wine_dlls/$dll"
  add_seed "$seeds/$dll"
  rm "$seeds/$dll"
done

mkdir -p "$out/findings" "$out/logs"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  log="$out/logs/$t.log"
  # -runs=0 runs every input of the directories once and stops.
  if [ -n "$replay" ]; then run=(-runs=0); else run=(-max_total_time="$seconds"); fi
  if "$out/tests/fuzz/$t" "${options[@]}" -max_len="$(max_len_of "$t")" "${run[@]}" \
       -artifact_prefix="$out/findings/$t-" "$out/corpus/$t" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    if [ -n "$replay" ]; then
      inputs=$(sed -n 's/.*seed corpus: files: \([0-9]*\).*/\1/p' "$log" | head -n 1)
      echo "fuzz: $t: ${inputs:-?} inputs replayed once each, no fault"
    else
      echo "fuzz: $t: ${runs:-?} runs, ${rate:-?}/s, no fault"
    fi
  else
    status=1
    echo "fuzz: $t FAILED; log $log, inputs in $out/findings:" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -n 20 "$log" >&2
  fi
done
exit $status
