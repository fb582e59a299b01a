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
# For a long run, the environment sets a count instead of a time and widens
# the limits: FUZZ_RUNS (total runs per target, spread over FUZZ_WORKERS
# processes, default 2, as jobs of a million runs each), FUZZ_MAX_LEN (bytes
# per input) and FUZZ_RSS_MB (memory per process). For example, 10 million
# runs of inputs up to 2 MiB within 256 MiB:
#
#   FUZZ_RUNS=10000000 FUZZ_MAX_LEN=2097152 FUZZ_RSS_MB=256 scripts/fuzz.sh 0 image_fuzz
#
# or 10 million runs of the profile reader within 64 MiB, without
# AddressSanitizer (FUZZ_ASAN=0, below):
#
#   FUZZ_ASAN=0 FUZZ_RUNS=10000000 FUZZ_MAX_LEN=8192 FUZZ_RSS_MB=64 scripts/fuzz.sh 0 profile_fuzz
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
[ ${#targets[@]} -gt 0 ] || targets=(image_fuzz version_fuzz view_fuzz profile_fuzz manifest_fuzz)

# Files of up to 128 KiB; nothing they lead to needs more than a
# few MiB at once, so a larger allocation is a fault in itself.
max_len=${FUZZ_MAX_LEN:-131072}
if [ -n "${FUZZ_RSS_MB:-}" ]; then
  # The sanitizer's quarantine of freed blocks would fill the limit by
  # itself; what is measured is what the readers hold.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
  options=(-rss_limit_mb="$FUZZ_RSS_MB" -malloc_limit_mb="$FUZZ_RSS_MB" -timeout=10 -print_final_stats=1)
else
  options=(-rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=10 -print_final_stats=1)
fi
# The view target reads headers and tables only, which fit in far less,
# unless FUZZ_MAX_LEN asks for larger inputs (a long run).
max_len_of() {
  if [ "$1" = view_fuzz ] && [ -z "${FUZZ_MAX_LEN:-}" ]; then echo $((max_len < 65536 ? max_len : 65536)); else echo $max_len; fi
}

"$root/scripts/install-deps.sh"

# FUZZ_ASAN=0 builds the targets without AddressSanitizer (UndefinedBehavior-
# Sanitizer still), in a folder of their own: some ten times the runs a
# second, and within 64 MiB, for a run of millions of inputs.
out="$build/fuzz"
address=ON
if [ "${FUZZ_ASAN:-1}" = 0 ]; then out="$build/fuzz-ubsan" address=OFF; fi
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVRENIK_FUZZ=ON -DTAVRENIK_FUZZ_ADDRESS=$address \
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
for dll in version.dll dwmapi.dll aclui.dll icmp.dll apisetschema.dll; do
  [ -f "$wine_dlls/$dll" ] || continue
  x86_64-w64-mingw32-strip -o "$seeds/$dll" "$wine_dlls/$dll"
  add_seed "$seeds/$dll"
  rm "$seeds/$dll"
done

# Manifests: the fixtures' and those of Wine's side-by-side store, when a
# prefix of the tests' is there.
for f in "$root"/tests/fixtures/loader/*.manifest "$build"/wineprefix/drive_c/windows/winsxs/manifests/*.manifest; do
  [ -f "$f" ] && add_seed "$f"
done

# Profiles, plain and in gzip form, of the system-directory fixtures and of
# the stripped Wine DLLs above, written by this build's tavrenik.
profile_dirs=()
[ -d "$build/linux-test/fixtures/system32" ] && profile_dirs+=("$build/linux-test/fixtures/system32")
wine_few=$(mktemp -d)
for dll in version.dll dwmapi.dll icmp.dll apisetschema.dll; do
  [ -f "$wine_dlls/$dll" ] && x86_64-w64-mingw32-strip -o "$wine_few/$dll" "$wine_dlls/$dll"
done
profile_dirs+=("$wine_few")
for dir in "${profile_dirs[@]}"; do
  for ext in json json.gz; do
    "$out/tavrenik" --save-profile "$seeds/profile.$ext" --system-dir "$dir" 2>/dev/null && add_seed "$seeds/profile.$ext"
    rm -f "$seeds/profile.$ext"
  done
done
rm -rf "$wine_few"

mkdir -p "$out/findings" "$out/logs"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  log="$out/logs/$t.log"
  # -runs=0 runs every input of the directories once and stops.
  if [ -n "$replay" ]; then run=(-runs=0); else run=(-max_total_time="$seconds"); fi
  if [ -z "$replay" ] && [ -n "${FUZZ_RUNS:-}" ]; then
    per_job=1000000
    jobs=$(( (FUZZ_RUNS + per_job - 1) / per_job ))
    rm -f "$out/logs/$t".job-*.log
    # Each job logs to fuzz-N.log in the current directory.
    if (cd "$out/logs" && "$out/tests/fuzz/$t" "${options[@]}" -max_len="$(max_len_of "$t")" \
          -runs=$per_job -jobs=$jobs -workers="${FUZZ_WORKERS:-2}" \
          -artifact_prefix="$out/findings/$t-" "$out/corpus/$t" "$seeds" >"$log" 2>&1); then
      runs=0
      for job in $(seq 0 $((jobs - 1))); do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/fuzz-$job.log")
        if [ -z "$n" ] || grep -qE 'ERROR|SUMMARY: ' "$out/logs/fuzz-$job.log"; then
          status=1
          echo "fuzz: $t job $job FAILED; log $out/logs/fuzz-$job.log" >&2
        fi
        runs=$((runs + ${n:-0}))
        mv "$out/logs/fuzz-$job.log" "$out/logs/$t.job-$job.log"
      done
      peak=$(cat "$out/logs/$t".job-*.log | sed -n 's/^stat::peak_rss_mb: *//p' | sort -n | tail -n 1)
      echo "fuzz: $t: $runs runs in $jobs jobs, inputs up to $(max_len_of "$t") bytes, peak RSS ${peak:-?} MiB"
    else
      status=1
      echo "fuzz: $t FAILED; logs in $out/logs" >&2
    fi
    continue
  fi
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
