# What a release holds: the Windows exe's version resource and manifest, the
# install layout, the Linux man page, and the packages CPack makes (a ZIP for
# Windows, a .deb and a .tar.gz for Linux). The version is project()'s.
include(GNUInstallDirs)

set(TAVRENIK_COPYRIGHT "Copyright (c) 2026 The tavrenik authors")
set(_release "${CMAKE_SOURCE_DIR}/release")

if(WIN32)
  enable_language(RC)
  set(TAVRENIK_MANIFEST "${CMAKE_BINARY_DIR}/tavrenik.exe.manifest")
  configure_file("${_release}/tavrenik.exe.manifest" "${TAVRENIK_MANIFEST}" @ONLY)
  configure_file("${_release}/tavrenik.rc.in" "${CMAKE_BINARY_DIR}/tavrenik.rc" @ONLY)
  target_sources(tavrenik PRIVATE "${CMAKE_BINARY_DIR}/tavrenik.rc")
  set_property(SOURCE "${CMAKE_BINARY_DIR}/tavrenik.rc" APPEND PROPERTY OBJECT_DEPENDS "${TAVRENIK_MANIFEST}")
endif()

install(TARGETS tavrenik RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/LICENSE"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The pages the README links to.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs"
        FILES_MATCHING PATTERN "*.md")
# pugixml is linked into the program: its MIT notice goes with it.
if(WIN32)
  set(_pugixml_notice "${TAVRENIK_PUGIXML_SOURCE_DIR}/LICENSE.md")
else()
  set(_pugixml_notice "/usr/share/doc/libpugixml-dev/copyright")
endif()
install(FILES "${_pugixml_notice}" DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME pugixml-license.txt)
if(NOT WIN32)
  # Compressed as Debian keeps man pages; -n leaves out name and time.
  set(_man "${CMAKE_BINARY_DIR}/tavrenik.1.gz")
  add_custom_command(OUTPUT "${_man}"
    COMMAND gzip -9n -c "${_release}/tavrenik.1" > "${_man}"
    DEPENDS "${_release}/tavrenik.1" VERBATIM)
  add_custom_target(tavrenik_man ALL DEPENDS "${_man}")
  install(FILES "${_man}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

set(CPACK_PACKAGE_NAME tavrenik)
set(CPACK_PACKAGE_VENDOR "The tavrenik authors")
set(CPACK_PACKAGE_CONTACT "The tavrenik authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/cpack-fixed-times.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/cpack-sorted-archives.cmake")
set(CPACK_SOURCE_GENERATOR "")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME linux-x86_64)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Wine's DLLs make a ready system directory, but the tool runs without them.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libwine")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Checks a Windows x64 program folder from Linux: maps each image read-only, reads its\nmachine type and imported module names, looks each module up as Windows would and\nappends a report to a log.")
endif()
include(CPack)
