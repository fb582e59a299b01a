#!/usr/bin/env bash
# Compares the module names our reader collects from every PE file in a
# directory (the build gives Wine's own x86-64 DLLs and EXEs) with the names
# llvm-readobj lists: the import directory, then the delay-load directory,
# in order. Usage: check-import-names.sh CHECKER DIRECTORY
# Exits 77 (skipped) when the directory is missing.
set -euo pipefail
checker=$1
dir=$2
readobj=${LLVM_READOBJ:-llvm-readobj}

if [ ! -d "$dir" ]; then
  echo "no directory $dir; skipped"
  exit 77
fi
. "$(dirname "$0")/pe-files.sh"
pe_files "$dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# llvm-readobj prints each module as a top-level "Import {" or "DelayImport {"
# block whose first line is its name; imported functions are nested blocks.
"$readobj" --coff-imports "${files[@]}" | awk '
  /^File: / { n = split($2, parts, "/"); print "File: " parts[n]; next }
  /^(Import|DelayImport) \{$/ { want = 1; next }
  want && /^  Name: / { sub(/^  Name: /, ""); print "  " $0 }
  { want = 0 }
' >"$work/expected"
"$checker" "${files[@]}" >"$work/actual"

if ! diff -u "$work/expected" "$work/actual" >"$work/diff"; then
  head -n 100 "$work/diff"
  echo "import names differ from llvm-readobj's"
  exit 1
fi
echo "import names of ${#files[@]} files match llvm-readobj's"
