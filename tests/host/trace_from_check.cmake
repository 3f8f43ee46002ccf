# Runs quorl-trace with ARGUMENTS ("|"-separated) and --ticks LAST, once
# whole and once with --from FROM, and checks that the second prints exactly
# what the first prints from the line "tick FROM" on (all of it for FROM 1).
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND "${TRACE}" ${arguments} --ticks ${LAST}
                RESULT_VARIABLE code OUTPUT_VARIABLE whole ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the whole trace ended with ${code}: ${err}")
endif()
execute_process(COMMAND "${TRACE}" ${arguments} --ticks ${LAST} --from ${FROM}
                RESULT_VARIABLE code OUTPUT_VARIABLE part ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the trace from tick ${FROM} ended with ${code}: ${err}")
endif()
if(FROM EQUAL 1)
  set(expected "${whole}")
else()
  string(FIND "${whole}" "\ntick ${FROM}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "no tick ${FROM} in the whole trace")
  endif()
  math(EXPR start "${start} + 1")
  string(SUBSTRING "${whole}" ${start} -1 expected)
endif()
if(NOT part STREQUAL expected)
  string(LENGTH "${part}" got)
  string(LENGTH "${expected}" want)
  string(SUBSTRING "${part}" 0 400 head)
  message(FATAL_ERROR "the trace from tick ${FROM} (${got} bytes) is not the whole trace's end (${want} bytes); "
                      "it begins:\n${head}")
endif()
