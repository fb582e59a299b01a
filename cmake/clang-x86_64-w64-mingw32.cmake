# Cross-build for Windows x64 with clang and lld instead of gcc and ld, on
# Debian's mingw-w64 headers, C runtime and libstdc++ (posix threading
# variant, as the gcc build uses), so that a second compiler and linker check
# the code.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
# Debian ships llvm-windres only with the LLVM version in its name.
find_program(CMAKE_RC_COMPILER NAMES llvm-windres llvm-windres-16 llvm-windres-15 llvm-windres-14 REQUIRED)

# clang 14 does not find a gcc whose folder is named "12-posix": name its
# libstdc++ headers and libraries, and winpthreads, which libstdc++ calls.
execute_process(COMMAND x86_64-w64-mingw32-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_gcc_dir "${_libgcc}" DIRECTORY)
set(_cxx "${_gcc_dir}/include/c++")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${_cxx}" "${_cxx}/x86_64-w64-mingw32" "${_cxx}/backward")
# lld resolves archives in any order, so -lpthread may come first.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_gcc_dir} -lpthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_gcc_dir} -lpthread")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
