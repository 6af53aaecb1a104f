# A man page is lint-clean (groff -t -man -ww -z prints nothing; -t for its
# tables), reads at 80 columns (no line of it rendered wider), and its SEE
# ALSO names each of the project's main pages but itself (MAIN: a list of
# "name(section)").
execute_process(COMMAND ${GROFF} -t -man -ww -z ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: ${warnings}")
endif()

execute_process(COMMAND ${GROFF} -t -man -Tascii -rLL=80n -P-c -P-b -P-u ${PAGE}
                OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
# Brackets, semicolons and backslashes would be list syntax to CMake; the
# widths stay.
string(REGEX REPLACE "[][;\\]" "." lines "${rendered}")
string(REPLACE "\n" ";" lines "${lines}")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" width)
  if(width GREATER 80)
    message(FATAL_ERROR "${PAGE}: wider than 80 columns:\n${line}")
  endif()
endforeach()

get_filename_component(file ${PAGE} NAME)
string(REGEX REPLACE "[.]([0-9])$" "(\\1)" itself ${file})
string(FIND "${rendered}" "SEE ALSO" see_also)
if(see_also EQUAL -1)
  message(FATAL_ERROR "${PAGE}: no SEE ALSO")
endif()
string(SUBSTRING "${rendered}" ${see_also} -1 see_also_text)
# A name hyphenated at the end of a line is one word again.
string(REGEX REPLACE "-\n +" "" see_also_text "${see_also_text}")
string(REGEX REPLACE "[ \n]+" " " see_also_text "${see_also_text}")
foreach(page ${MAIN})
  if(NOT page STREQUAL itself AND NOT see_also_text MATCHES "${page}")
    string(REPLACE "(" "[(]" pattern ${page})
    string(REPLACE ")" "[)]" pattern ${pattern})
    if(NOT see_also_text MATCHES "${pattern}")
      message(FATAL_ERROR "${PAGE}: SEE ALSO does not name ${page}")
    endif()
  endif()
endforeach()
