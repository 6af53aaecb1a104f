# Converts the bundled sample and compares the output with the expectation.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${EMULATOR} ${CONVERTER} ${SAMPLE}/dict.idx ${WORK}/HONMON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "conversion failed (${status}): ${err}")
endif()
set(listing "  0  BINDING.DAT\n  1  STARS.DAT\n  2  DRAFT.DAT\n  3  TYPE.DAT\n")
if(CASE_BLIND)
  # Windows joins with a backslash, and its file system, which ignores case,
  # opens the first, all-upper-case candidate.
  string(APPEND listing "opening ${SAMPLE}\\BINDING.DAT\nopening ${SAMPLE}\\STARS.DAT\nopening ${SAMPLE}\\TYPE.DAT\n")
else()
  string(APPEND listing "opening ${SAMPLE}/binding.dat\nopening ${SAMPLE}/Stars.dat\nopening ${SAMPLE}/type.DAT\n")
endif()
if(NOT out STREQUAL listing)
  message(FATAL_ERROR "unexpected listing:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/HONMON ${SAMPLE}/HONMON.expected
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "output differs from ${SAMPLE}/HONMON.expected")
endif()
# And the expectation itself is the directory page followed by the texts.
file(READ ${WORK}/HONMON decoded OFFSET 2048)
file(READ ${SAMPLE}/../glossary/binding.txt binding)
file(READ ${SAMPLE}/../glossary/stars.txt stars)
file(READ ${SAMPLE}/../glossary/type.txt type)
if(NOT decoded STREQUAL "${binding}${stars}${type}")
  message(FATAL_ERROR "the decoded bytes are not the glossary texts")
endif()
