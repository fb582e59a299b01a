#!/usr/bin/env bash
# Builds the sample program folder from sample/ into OUTDIR:
#   sample.exe        x64, imports samplecore.dll as "SampleCore.DLL", an API-set
#                     name, samplecodec.dll (never built), samplelegacy.dll,
#                     KERNEL32.dll and USER32.dll; delay-loads sampleplugin.dll
#   samplecore.dll    x64, imports samplemath.dll
#   samplemath.dll    x64, imports nothing, no version resource
#   sampleplugin.dll  x64, imports samplecore.dll and notanimage.dll
#   samplelegacy.dll  i686
#   notanimage.dll    a text file
# Running it again rebuilds the same files in place. Any missing tool stops it.
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi

need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "build-sample.sh: '$1' not found (Debian package $2)" >&2
        exit 1
    fi
}
need x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix
need i686-w64-mingw32-gcc-posix gcc-mingw-w64-i686-posix
need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
need x86_64-w64-mingw32-dlltool binutils-mingw-w64-x86-64
need i686-w64-mingw32-windres binutils-mingw-w64-i686
need clang clang
need ld.lld lld
need llvm-dlltool llvm

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../sample" && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tavrenik-sample.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# No C runtime anywhere: every import in these images is one we asked for.
cflags=(-O2 -Wall -Wextra -Werror -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables)
gcc64=(x86_64-w64-mingw32-gcc-posix "${cflags[@]}")
gcc32=(i686-w64-mingw32-gcc-posix "${cflags[@]}")
# No symbol table and a fixed image base: ld would otherwise record the
# temporary paths and hash them into the base, and no two builds would match.
# ld lists import descriptors in an order of its own, not the command line's.
dllflags=(-shared -nostdlib -s -Wl,--no-insert-timestamp -Wl,--disable-auto-image-base)

# samplemath.dll: no imports, no version resource.
"${gcc64[@]}" -c "$src/samplemath.c" -o "$work/samplemath.o"
"${gcc64[@]}" "${dllflags[@]}" -Wl,--entry=DllMain -o "$work/samplemath.dll" \
    "$work/samplemath.o" "$src/samplemath.def"
x86_64-w64-mingw32-dlltool -d "$src/samplemath.def" -l "$work/libsamplemath.a"

# samplecore.dll: imports samplemath.dll and KERNEL32.dll.
"${gcc64[@]}" -c "$src/samplecore.c" -o "$work/samplecore.o"
x86_64-w64-mingw32-windres -O coff -i "$src/samplecore.rc" -o "$work/samplecore.res.o"
"${gcc64[@]}" "${dllflags[@]}" -Wl,--entry=DllMain -o "$work/samplecore.dll" \
    "$work/samplecore.o" "$work/samplecore.res.o" "$src/samplecore.def" \
    -lkernel32 "$work/libsamplemath.a"

# sampleplugin.dll: imports notanimage.dll, samplecore.dll (in lower case this
# time) and KERNEL32.dll.
x86_64-w64-mingw32-dlltool -d "$src/samplecore.def" -D samplecore.dll -l "$work/libsamplecore.a"
x86_64-w64-mingw32-dlltool -d "$src/notanimage.def" -l "$work/libnotanimage.a"
"${gcc64[@]}" -c "$src/sampleplugin.c" -o "$work/sampleplugin.o"
x86_64-w64-mingw32-windres -O coff -i "$src/sampleplugin.rc" -o "$work/sampleplugin.res.o"
"${gcc64[@]}" "${dllflags[@]}" -Wl,--entry=DllMain -o "$work/sampleplugin.dll" \
    "$work/sampleplugin.o" "$work/sampleplugin.res.o" "$src/sampleplugin.def" \
    -lkernel32 "$work/libsamplecore.a" "$work/libnotanimage.a"

# samplelegacy.dll: the 32-bit build, importing KERNEL32.dll.
"${gcc32[@]}" -c "$src/samplelegacy.c" -o "$work/samplelegacy.o"
i686-w64-mingw32-windres -O coff -i "$src/samplelegacy.rc" -o "$work/samplelegacy.res.o"
"${gcc32[@]}" "${dllflags[@]}" -Wl,--entry=_DllMain@12 -o "$work/samplelegacy.dll" \
    "$work/samplelegacy.o" "$work/samplelegacy.res.o" "$src/samplelegacy.def" -lkernel32

# sample.exe: linked by lld, which writes a proper delay-load directory. All
# its import libraries are short-format ones from llvm-dlltool, which lld
# lists in the import table in the order they appear on the command line.
implib() { # def, name stored in the importer, library
    llvm-dlltool -m i386:x86-64 -d "$1" -D "$2" -l "$3"
}
implib "$src/kernel32.def" KERNEL32.dll "$work/exe-kernel32.a"
implib "$src/samplecore.def" SampleCore.DLL "$work/exe-samplecore.a"
implib "$src/synch.def" api-ms-win-core-synch-l1-2-0.dll "$work/exe-synch.a"
implib "$src/samplecodec.def" samplecodec.dll "$work/exe-samplecodec.a"
implib "$src/samplelegacy.def" samplelegacy.dll "$work/exe-samplelegacy.a"
implib "$src/user32.def" USER32.dll "$work/exe-user32.a"
implib "$src/sampleplugin.def" sampleplugin.dll "$work/exe-sampleplugin.a"
clang64=(clang --target=x86_64-w64-mingw32 "${cflags[@]}")
"${clang64[@]}" -c "$src/sample.c" -o "$work/sample.o"
"${clang64[@]}" -c "$src/delayload.c" -o "$work/delayload.o"
x86_64-w64-mingw32-windres -O coff -i "$src/sample.rc" -o "$work/sample.res.o"
"${clang64[@]}" -fuse-ld=lld -nostdlib -Wl,--no-insert-timestamp \
    -Wl,--subsystem,console -Wl,--entry=sampleMain -Wl,--delayload=sampleplugin.dll \
    -o "$work/sample.exe" "$work/sample.o" "$work/delayload.o" "$work/sample.res.o" \
    "$work/exe-kernel32.a" "$work/exe-samplecore.a" "$work/exe-synch.a" \
    "$work/exe-samplecodec.a" "$work/exe-samplelegacy.a" "$work/exe-user32.a" \
    "$work/exe-sampleplugin.a"

cp "$src/notanimage.txt" "$work/notanimage.dll"

# samplecodec.dll must stay missing, whatever was left here before.
rm -f "$out/samplecodec.dll"
for f in sample.exe samplecore.dll samplemath.dll sampleplugin.dll samplelegacy.dll notanimage.dll; do
    cp -f "$work/$f" "$out/$f.tmp"
    mv -f "$out/$f.tmp" "$out/$f"
done
