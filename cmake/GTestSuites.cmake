# Included by CTest (TEST_INCLUDE_FILES) for one test program: adds a test per GoogleTest suite.
# A suite runs its cases in one process: under the sanitizers a test process spends about a
# second of CPU only starting (relocating the instrumented libraries), which per case cost CI
# more than the tests themselves. The list is made again only when the program changes.
# Set by the caller: VL_EXE, VL_LIST (cache of the listing), VL_DIR (working folder),
# VL_PROPERTIES (test properties, a list of name;value pairs).
if(NOT EXISTS "${VL_EXE}")
  get_filename_component(_name "${VL_EXE}" NAME)
  add_test("${_name}_NOT_BUILT" "${VL_EXE}")
  return()
endif()
if(NOT EXISTS "${VL_LIST}" OR "${VL_EXE}" IS_NEWER_THAN "${VL_LIST}")
  execute_process(
    COMMAND "${VL_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${VL_DIR}"
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc
    TIMEOUT 120)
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
endif()
file(READ "${VL_LIST}" _suites)
foreach(_suite IN LISTS _suites)
  add_test("${_suite}" "${VL_EXE}" "--gtest_filter=${_suite}.*")
  set_tests_properties("${_suite}" PROPERTIES WORKING_DIRECTORY "${VL_DIR}" ${VL_PROPERTIES})
endforeach()
