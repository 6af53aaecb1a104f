# The Windows converter run from the POSIX side of wine, as a shell there
# runs it: standard output redirected by the POSIX system, and a lock taken
# with fcntl, as a Linux run takes it.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_refusal what status err expected_err)
  if(NOT status EQUAL 1 OR NOT err STREQUAL expected_err)
    message(FATAL_ERROR "${what}: want status 1 and \"${expected_err}\", got ${status} and \"${err}\"")
  endif()
endfunction()

# Standard output redirected into the output itself: the file's identity
# comes through such a handle only in part, and must still be recognised.
file(WRITE ${WORK}/out "kept")
execute_process(COMMAND ${EMULATOR} ${CONVERTER} ${SAMPLE}/dict.idx ${WORK}/out
                OUTPUT_FILE ${WORK}/out RESULT_VARIABLE status ERROR_VARIABLE err)
expect_refusal("standard output into the output" "${status}" "${err}"
               "refusing to overwrite standard output's file: ${WORK}/out\n")
# Into another file, the run goes ahead.
execute_process(COMMAND ${EMULATOR} ${CONVERTER} ${SAMPLE}/dict.idx ${WORK}/out
                OUTPUT_FILE ${WORK}/listing RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "standard output into another file: status ${status}: ${err}")
endif()

# An output that a POSIX process holds locked with fcntl, as a Linux run
# holds its own (CMake's lock leaves the file empty).
file(LOCK ${WORK}/locked GUARD PROCESS)
execute_process(COMMAND ${EMULATOR} ${CONVERTER} ${SAMPLE}/dict.idx ${WORK}/locked
                OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
expect_refusal("an output locked on the POSIX side" "${status}" "${err}"
               "output file in use by another run: ${WORK}/locked\n")
file(SIZE ${WORK}/locked size)
if(NOT size EQUAL 0)
  message(FATAL_ERROR "the locked output was written")
endif()
