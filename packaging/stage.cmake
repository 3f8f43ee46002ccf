# CPack runs this after staging the files, before it packs them.

# In a Debian package man pages and the changelog are gzipped; -n keeps
# the time and the name out of the gzip header.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE compress "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/man/*"
                             "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc/*/changelog")
  if(compress)
    execute_process(COMMAND gzip -9n ${compress} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  # Every program (an ELF file) stripped as dh_strip strips an executable:
  # its symbols, and the sections no one reads at run time: .note, and
  # .comment, the compiler's name and version (which GCC's own start files,
  # crtbeginS.o, bring even to a program built with -fno-ident).
  file(GLOB_RECURSE files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  foreach(file IN LISTS files)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND "${CPACK_QUORL_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endif()

# The packages carry the commit's date. The DEB generator takes its dates
# from SOURCE_DATE_EPOCH; the archive generators take each file's own time,
# so every staged file gets the commit's date.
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
