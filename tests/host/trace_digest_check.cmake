# Runs quorl-trace with ARGUMENTS ("|"-separated) and checks that it ends
# with status 0 and that the SHA-256 of its whole output is DIGEST. The
# output goes through a pipe to sha256sum: the first hour is 200 MB of text.
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND "${TRACE}" ${arguments} COMMAND sha256sum
                RESULTS_VARIABLE codes OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT codes STREQUAL "0;0")
  message(FATAL_ERROR "exit codes ${codes} (quorl-trace; sha256sum), expected 0;0\nstderr: ${err}")
endif()
string(REGEX MATCH "^[0-9a-f]+" digest "${out}")
if(NOT digest STREQUAL DIGEST)
  message(FATAL_ERROR "the trace's SHA-256 is ${digest}, expected ${DIGEST}")
endif()
