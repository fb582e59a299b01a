#!/usr/bin/env bash
# The HTML page of large runs: builds the benchmark build, writes synthetic
# folders of 1,000 and 10,000 modules (each importing 2 or 8 of the others,
# and one with every tenth module deleted, so that a thousand are missing),
# runs tavrenik --json --html on each, prints the page's size against the
# JSON document's, and times opening, filtering and "problems only" in
# headless chromium (bench/html_page.py). Prints figures; not a test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}/bench

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTAVRENIK_TESTS=OFF -DTAVRENIK_SANITIZE=OFF \
  -DTAVRENIK_BENCH=ON >/dev/null
cmake --build "$build" >/dev/null

work="$build/html"
mkdir -p "$work"
pages=()
printf '%-28s %8s %8s %12s %12s %6s\n' run modules status "json bytes" "html bytes" ratio
for folder in "1000 2" "10000 2" "10000 8" "10000 2 holes"; do
  read -r modules k holes <<<"$folder"
  name="tree-$modules-$k${holes:+-$holes}"
  dir="$work/$name"
  if [[ ! -f "$dir/m00000.exe" ]]; then
    rm -rf "$dir"
    "$build/tavrenik_bench" --make-tree "$dir" "$modules" "$k"
    if [[ -n "$holes" ]]; then
      for ((i = 10; i < modules; i += 10)); do rm -f "$dir/$(printf 'm%05d.dll' "$i")"; done
    fi
  fi
  status=0
  "$build/tavrenik" --json "$work/$name.json" --html "$work/$name.html" "$dir/m00000.exe" "$work/$name.log" || status=$?
  rm -f "$work/$name.log"
  json=$(stat -c %s "$work/$name.json")
  html=$(stat -c %s "$work/$name.html")
  printf '%-28s %8s %8s %12s %12s %6s\n' "$name" "$modules" "$status" "$json" "$html" "$(awk "BEGIN { printf \"%.2f\", $html / $json }")"
  pages+=("$work/$name.html")
done
echo
python3 "$root/bench/html_page.py" "${TAVRENIK_CHROMIUM:-chromium}" "${pages[@]}"
