# Sourced by the reader checks: pe_files DIR fills the array `files` with the
# PE files (those beginning with "MZ") directly in DIR, sorted by name, and
# exits 77 (skipped) when there are none.
pe_files() {
  files=()
  local f magic
  while IFS= read -r -d '' f; do
    magic=
    IFS= read -r -n 2 magic <"$f" || true
    [ "$magic" = MZ ] && files+=("$f")
  done < <(find "$1" -maxdepth 1 -type f -print0 | LC_ALL=C sort -z)
  if [ ${#files[@]} -eq 0 ]; then
    echo "no PE files in $1; skipped"
    exit 77
  fi
}
