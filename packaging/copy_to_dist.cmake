# CPack runs this once the packages are made: they go to build/dist, where
# `make dist` writes SHA256SUMS beside them.
file(COPY ${CPACK_PACKAGE_FILES} DESTINATION "${CPACK_QUORL_DIST_DIR}")
