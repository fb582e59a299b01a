# The same sources give the same bytes, whatever folder they and the build
# are in and whenever they are built.

# No source or build path in objects (assertion texts, debug information).
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")

if(WIN32)
  # A zero PE time stamp instead of the link time. The release exe carries no
  # symbol table: its .file entries would name the objects' paths.
  add_link_options(-Wl,--no-insert-timestamp $<$<CONFIG:Release>:-s>)
endif()
