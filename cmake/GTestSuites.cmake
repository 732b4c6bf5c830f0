# Included by CTest (TEST_INCLUDE_FILES) for one test program: adds a test per GoogleTest suite.
# A suite runs its cases in one process: under the sanitizers a test process spends about a
# second of CPU only starting (relocating the instrumented libraries), which per case cost CI
# more than the tests themselves. The build writes the list when the program links
# (GTestList.cmake); it is made here only when missing or older than the program.
# Set by the caller: VL_EXE, VL_LIST (cache of the listing), VL_DIR (working folder),
# VL_PROPERTIES (test properties, a list of name;value pairs).
if(NOT EXISTS "${VL_EXE}")
  get_filename_component(_name "${VL_EXE}" NAME)
  add_test("${_name}_NOT_BUILT" "${VL_EXE}")
  return()
endif()
if(NOT EXISTS "${VL_LIST}" OR "${VL_EXE}" IS_NEWER_THAN "${VL_LIST}")
  include("${CMAKE_CURRENT_LIST_DIR}/GTestList.cmake")
endif()
file(READ "${VL_LIST}" _suites)
foreach(_suite IN LISTS _suites)
  add_test("${_suite}" "${VL_EXE}" "--gtest_filter=${_suite}.*")
  set_tests_properties("${_suite}" PROPERTIES WORKING_DIRECTORY "${VL_DIR}" ${VL_PROPERTIES})
endforeach()
