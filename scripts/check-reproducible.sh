#!/usr/bin/env bash
# Builds the release twice from copies of the sources in two different
# folders (different path lengths and umasks) and checks that both
# give the same bytes: tavrenik.exe, the Linux tool, the ZIP, the .deb and the
# .tar.gz. Uses the last commit's time, as scripts/package.sh does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRENIK_BUILD_DIR:-$root/build}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

work="$build/reproducible"
rm -rf "$work"
copies=("$work/a/src" "$work/second-folder/tavrenik-source")
for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  if command -v git >/dev/null && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    # The tracked files and new ones not ignored, as a fresh clone would have.
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
       xargs -0 tar cf - --) | tar xf - -C "$copy"
  else
    # No git on this machine: the tree without what .gitignore leaves out.
    (cd "$root" && tar cf - --exclude=./.git --exclude=./build --exclude=./out --exclude=./dist \
       --exclude="./${build#"$root"/}" .) | tar xf - -C "$copy"
  fi
done
(umask 022 && "${copies[0]}/scripts/package.sh" >/dev/null)
(umask 077 && "${copies[1]}/scripts/package.sh" >/dev/null)

status=0
compare() { # relative path in both copies
  if cmp -s "${copies[0]}/$1" "${copies[1]}/$1"; then
    echo "same: $1 $(sha256sum < "${copies[0]}/$1" | cut -c1-16)"
  else
    echo "DIFFERENT: $1" >&2
    cmp -l "${copies[0]}/$1" "${copies[1]}/$1" 2>&1 | head -5 >&2 || true
    status=1
  fi
}
compare build/package-windows/tavrenik.exe
compare build/package-linux/tavrenik
for f in "${copies[0]}"/dist/*; do compare "dist/$(basename "$f")"; done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
