# The same sources give the same bytes, whatever folder they and the build
# are in and whenever they are built. Set on each of our targets by
# tavrenik_target_options, not on the directory.
function(tavrenik_reproducible_options target)
  # No source or build path in objects (assertion texts, debug information).
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=;-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
  if(WIN32)
    # A zero PE time stamp instead of the link time. The release exe carries
    # no symbol table: its .file entries would name the objects' paths.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp $<$<CONFIG:Release>:-s>)
  endif()
endfunction()
