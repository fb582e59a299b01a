# Run by CPack after it has made the packages. Its archive generators list a
# folder's entries in the order the file system gives them, which differs
# between machines, and its ZIP entries carry the files' access and change
# times. Write the ZIP and the .tar.gz again from the same staged files,
# sorted by name, with the time SOURCE_DATE_EPOCH names: the ZIP with
# Info-ZIP's zip -X (no extra fields), the .tar.gz with cmake -E tar, which
# then also leaves the gzip header's time out.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} 0)
endif()
set(ENV{TZ} UTC)  # a ZIP holds local times
execute_process(COMMAND date -u -d "@$ENV{SOURCE_DATE_EPOCH}" "+%Y-%m-%d %H:%M:%S UTC"
                OUTPUT_VARIABLE _mtime OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(_package MATCHES "\\.zip$")
    set(_command zip -X -D -9 -q "${_package}.new")
  elseif(_package MATCHES "\\.tar\\.gz$")
    set(_command "${CMAKE_COMMAND}" -E tar czf "${_package}.new" --format=paxr "--mtime=${_mtime}" --)
  else()
    continue()
  endif()
  get_filename_component(_staged "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_staged}" "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT _files)
  file(REMOVE "${_package}.new")
  execute_process(COMMAND ${_command} ${_files} WORKING_DIRECTORY "${_staged}" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${_package}.new" "${_package}")
endforeach()
