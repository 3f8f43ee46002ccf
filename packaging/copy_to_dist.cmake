# CPack runs this once the packages are made: they go to the tree's dist
# folder, with SHA256SUMS listing them (`make dist` collects both trees'
# in build/dist).
file(COPY ${CPACK_PACKAGE_FILES} DESTINATION "${CPACK_QUORL_DIST_DIR}")
file(GLOB packages RELATIVE "${CPACK_QUORL_DIST_DIR}"
     "${CPACK_QUORL_DIST_DIR}/quorl?${CPACK_PACKAGE_VERSION}[-_]*")
list(SORT packages)
set(sums "")
foreach(package IN LISTS packages)
  file(SHA256 "${CPACK_QUORL_DIST_DIR}/${package}" sum)
  string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE "${CPACK_QUORL_DIST_DIR}/SHA256SUMS" "${sums}")
