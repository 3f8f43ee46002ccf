# Runs quorl-trace with ARGUMENTS ("|"-separated) and checks that it ends with
# EXIT_CODE and that TEXT is found in what it writes: on the error stream
# for a failure, which must then leave the standard output empty, otherwise on
# the standard output. With OUTPUT set, the standard output goes to that file
# and only the error stream is looked at. ABSENT, if set, must not be found in
# what it writes.
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
if(OUTPUT)
  execute_process(COMMAND "${TRACE}" ${arguments}
                  RESULT_VARIABLE code OUTPUT_FILE "${OUTPUT}" ERROR_VARIABLE err)
else()
  execute_process(COMMAND "${TRACE}" ${arguments}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT code STREQUAL EXIT_CODE)
  message(FATAL_ERROR "exit code ${code}, expected ${EXIT_CODE}\nstderr: ${err}")
endif()
if(EXIT_CODE STREQUAL "0")
  set(written "${out}")
else()
  set(written "${err}")
  if(NOT "${out}" STREQUAL "")
    message(FATAL_ERROR "a rejected command line still traced:\n${out}")
  endif()
  # A bad command line is answered with the usage.
  if(EXIT_CODE STREQUAL "2" AND NOT err MATCHES "usage: quorl-trace")
    message(FATAL_ERROR "no usage text after the complaint:\n${err}")
  endif()
endif()
string(FIND "${written}" "${TEXT}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "\"${TEXT}\" not in the output:\n${written}")
endif()
if(NOT "${ABSENT}" STREQUAL "")
  string(FIND "${written}" "${ABSENT}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "\"${ABSENT}\" found in the output:\n${written}")
  endif()
endif()
