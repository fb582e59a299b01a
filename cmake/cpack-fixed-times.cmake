# Run by CPack on its staging folder before it archives it: every file and
# folder gets the time SOURCE_DATE_EPOCH names (the commit's time when
# scripts/package.sh builds), so archives do not carry the build's time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} 0)
endif()
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                COMMAND_ERROR_IS_FATAL ANY)
