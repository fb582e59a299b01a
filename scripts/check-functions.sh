#!/usr/bin/env bash
# Compares the imported functions and the exports our readers find in every
# PE file of a directory (the build gives Wine's own x86-64 DLLs and EXEs)
# with llvm-readobj's --coff-imports and --coff-exports listings, and the
# forwarders with objdump's export table. Files llvm-readobj cannot parse are
# left out. Usage: check-functions.sh CHECKER DIRECTORY
# Exits 77 (skipped) when the directory or the tools are missing.
set -euo pipefail
checker=$1
dir=$2
readobj=${LLVM_READOBJ:-llvm-readobj}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

if [ ! -d "$dir" ] || ! command -v "$readobj" >/dev/null || ! command -v "$objdump" >/dev/null; then
  echo "no directory $dir, $readobj or $objdump; skipped"
  exit 77
fi
. "$(dirname "$0")/pe-files.sh"
pe_files "$dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# llvm-readobj stops at the first file it cannot parse: run it again from the
# next one. A file either tool refuses is left out.
readobj_all() {
  local option=$1 out=$2 rest=("${files[@]}") bad
  : >"$out"
  while [ ${#rest[@]} -gt 0 ]; do
    if "$readobj" "$option" "${rest[@]}" >>"$out" 2>"$work/error"; then break; fi
    bad=$(sed -n "s/^.*error: '\(.*\)': .*/\1/p" "$work/error" | head -n 1)
    [ -n "$bad" ] || { cat "$work/error"; exit 1; }
    echo "$bad" >>"$work/refused"
    local i
    for i in "${!rest[@]}"; do [ "${rest[$i]}" = "$bad" ] && break; done
    rest=("${rest[@]:$((i + 1))}")
  done
}
: >"$work/refused"
readobj_all --coff-exports "$work/readobj"
readobj_all --coff-imports "$work/readobj-imports"
"$objdump" -p "${files[@]}" >"$work/objdump" 2>>"$work/refused" || true
kept=()
for f in "${files[@]}"; do
  grep -qF "$f" "$work/refused" || kept+=("$f")
done
files=("${kept[@]}")

# Imports: each "Import {" or "DelayImport {" block names its module, then
# lists "Symbol: NAME (HINT)", or " (ORDINAL)" for an import by ordinal.
awk -v refused="$work/refused" '
  BEGIN { while ((getline line < refused) > 0) { n = split(line, parts, "/"); skip[parts[n]] = 1 } }
  /^File: / { n = split($2, parts, "/"); out = !(parts[n] in skip); if (out) print "File: " parts[n]; next }
  !out { next }
  /^(Import|DelayImport) \{$/ { block = 1; next }
  /^\}$/ { block = 0; next }
  block && /^  Name: / { sub(/^  Name: /, ""); print "  " $0; next }
  block && /^  Symbol: / { sub(/^  Symbol: /, ""); sub(/^ /, ""); print "    " $0 }
' "$work/readobj-imports" >"$work/imports.expected"
"$checker" imports "${files[@]}" >"$work/imports.actual"

# Exports: Ordinal, Name, RVA per entry; then objdump's forwarders, by ordinal.
awk -v work="$work" '
  /^File: / { n = split($2, parts, "/"); file = parts[n]; next }
  /^  Ordinal: / { ordinal = $2 }
  /^  Name:/ { name = substr($0, 9) }
  /^  RVA: / { entries[file] = entries[file] "  " ordinal " " name " " $2 "\n" }
  END { for (f in entries) { out = work "/readobj." f; printf "%s", entries[f] > out; close(out) } }
' "$work/readobj"
awk -v work="$work" '
  /: +file format / { sub(/: +file format .*/, ""); n = split($0, parts, "/"); file = parts[n]; next }
  / Forwarder RVA -- / {
    match($0, /\+base\[ *[0-9]+\]/); b = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", b)
    sub(/.* Forwarder RVA -- /, ""); forwards[file] = forwards[file] "  " b " -> " $0 "\n"
  }
  END { for (f in forwards) { out = work "/objdump." f; printf "%s", forwards[f] > out; close(out) } }
' "$work/objdump"
for f in "${files[@]}"; do
  base=${f##*/}
  echo "File: $base"
  cat "$work/readobj.$base" "$work/objdump.$base" 2>/dev/null || true
done >"$work/exports.expected"
"$checker" exports "${files[@]}" >"$work/exports.actual"

status=0
for part in imports exports; do
  if ! diff -u "$work/$part.expected" "$work/$part.actual" >"$work/$part.diff"; then
    head -n 60 "$work/$part.diff"
    echo "$part differ from the tools' listings"
    status=1
  fi
done
[ $status -eq 0 ] && echo "imported functions and exports of ${#files[@]} files match the tools' listings"
exit $status
