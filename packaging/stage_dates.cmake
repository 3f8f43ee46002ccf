# CPack runs this after staging the files, before it archives them. The DEB
# generator takes its dates from SOURCE_DATE_EPOCH; the archive generators
# take each file's own time, so every staged file gets the commit's date.
if(CPACK_QUORL_SOURCE_DATE_EPOCH STREQUAL "")
  return()
endif()
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_QUORL_SOURCE_DATE_EPOCH}")
# A zip keeps each file's time also as local time: make that local time UTC.
set(ENV{TZ} UTC0)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
if(staged)
  execute_process(COMMAND touch -h -d "@${CPACK_QUORL_SOURCE_DATE_EPOCH}" ${staged}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
