# groff -t -man -ww -z must print nothing for the page (-t for its tables).
execute_process(COMMAND ${GROFF} -t -man -ww -z ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: ${warnings}")
endif()
