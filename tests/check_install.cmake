# Installs the build into PREFIX and runs the installed converter on the sample.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/honmonconv${EXE_SUFFIX} bin/honmonpack${EXE_SUFFIX} share/man/man1/honmonconv.1
             share/man/man1/honmonpack.1)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${EMULATOR} ${PREFIX}/bin/honmonconv${EXE_SUFFIX} ${SAMPLE}/dict.idx ${PREFIX}/HONMON
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PREFIX}/HONMON ${SAMPLE}/HONMON.expected
                RESULT_VARIABLE differs)
if(NOT status EQUAL 0 OR differs)
  message(FATAL_ERROR "the installed converter did not convert the sample: ${err}")
endif()
