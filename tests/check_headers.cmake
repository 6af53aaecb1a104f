# The installed headers as other compilers see them: the C interface's
# honmon.h reads no C++ header (a C or FFI tool parses it), and a C++
# program below C++20 that includes the C++ headers gets one error that says
# C++20, not a page of template errors.
#   cmake -DCC=... -DCXX=... -DINCLUDE="dir;dir" -DWORK=... -P check_headers.cmake
set(flags)
foreach(dir ${INCLUDE})
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

file(WRITE ${WORK}/c_only.c "#include <honmon/honmon.h>\nint main(void) { return honmon_version_number() == 0; }\n")
execute_process(COMMAND ${CC} -std=c99 -fsyntax-only -H ${flags} ${WORK}/c_only.c
                RESULT_VARIABLE status ERROR_VARIABLE included)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "honmon.h does not compile as C99: ${included}")
endif()
if(included MATCHES "[.]hpp")
  message(FATAL_ERROR "honmon.h reads a C++ header:\n${included}")
endif()

foreach(header honmon.hpp reader.hpp block.hpp format.hpp)
  file(WRITE ${WORK}/old_cxx.cpp "#include <honmon/${header}>\nint main() { return 0; }\n")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${flags} ${WORK}/old_cxx.cpp
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  string(REGEX MATCHALL "error:" error_lines "${errors}")
  list(LENGTH error_lines error_count)
  if(status EQUAL 0 OR NOT errors MATCHES "need C[+][+]20 [(]-std=c[+][+]20[)]" OR error_count GREATER 2)
    message(FATAL_ERROR "${header} below C++20 gives ${error_count} errors, not the one that says C++20:\n${errors}")
  endif()
endforeach()
