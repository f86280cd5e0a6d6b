# Runs a program that must fail and say why: it must end with status 1 (not
# 0, not a crash) and print the expected text.
#   cmake -DPROGRAM=<program> -DARGUMENTS=<a|b|...> -DSAYS=<text> -P ExpectFailure.cmake
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND "${PROGRAM}" ${arguments}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "${PROGRAM} ended with '${status}', not with status 1")
endif()
string(FIND "${output}${errors}" "${SAYS}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} did not say: ${SAYS}")
endif()
