# Writes the GoogleTest suites of one test program, one per list element, into VL_LIST.
# Run right after the program links (cmake -DVL_EXE=... -DVL_LIST=... -DVL_DIR=... -P), so that
# the listing happens in parallel with the rest of the build: CTest reads its include files one
# after another, and a sanitized program takes seconds only to start.
# Also included by GTestSuites.cmake when the list is missing or older than the program.
execute_process(
  COMMAND "${VL_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${VL_DIR}"
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _err
  RESULT_VARIABLE _rc
  TIMEOUT 600)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${VL_EXE} failed (${_rc}):\n${_out}\n${_err}")
endif()
string(REPLACE "\n" ";" _lines "${_out}")
set(_suites)
foreach(_line IN LISTS _lines)
  # A suite line starts in column one and ends with a dot, before an optional comment.
  if(_line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    list(APPEND _suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _suites)
file(WRITE "${VL_LIST}.tmp" "${_suites}")
file(RENAME "${VL_LIST}.tmp" "${VL_LIST}")
