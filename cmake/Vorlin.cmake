# vl_library(<name> [STATIC] DEPS <targets...>)
# One library per folder, made of every .cpp/.c in that folder: static, or shared in the test
# builds (VL_SHARED_LIBS), where some two hundred test programs would otherwise each link a copy.
# STATIC keeps a library static in every build: a test library that carries the static test
# framework must not hand a second copy of its globals to the program that links it.
# Headers are included from the repository root: #include "platform/foundation/Value.h".
function(vl_library name)
  cmake_parse_arguments(ARG "STATIC" "" "DEPS" ${ARGN})
  set(_type ${VL_LIBRARY_TYPE})
  if(ARG_STATIC)
    set(_type STATIC)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_sources)
    add_library(${name} ${_type} ${_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(VL_PCH)
      target_precompile_headers(${name} REUSE_FROM vl_pch)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vl_tests(LIBS <targets...> [WEB_ENGINE <file names...>])
# Every *_test.cpp in the calling folder becomes one GoogleTest program,
# named <folder>_<file>, whose tests CTest lists one by one. Tests of the WEB_ENGINE files
# each start a whole browser engine: they run one at a time, so that on a busy machine
# their synchronous script waits are not starved by one another.
function(vl_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;WEB_ENGINE" ${ARGN})
  include(GoogleTest)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _prefix ${_rel})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_src IN LISTS _tests)
    get_filename_component(_base ${_src} NAME_WE)
    set(_exe ${_prefix}_${_base})
    add_executable(${_exe} ${_src})
    target_link_libraries(${_exe} PRIVATE ${ARG_LIBS} vl_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    if(VL_PCH)
      # -fPIC as Qt's users get it, so that one precompiled header fits every test program.
      target_compile_options(${_exe} PRIVATE -fPIC)
      target_precompile_headers(${_exe} REUSE_FROM vl_test_pch)
    endif()
    set(_lock)
    if(_base IN_LIST ARG_WEB_ENGINE)
      set(_lock RESOURCE_LOCK web_engine)
    endif()
    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "VL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${_lock})
  endforeach()
endfunction()

# vl_benchmarks(LIBS <targets...>)
# Every *_bench.cpp in the calling folder becomes one Google Benchmark program.
function(vl_benchmarks)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(_src IN LISTS _benches)
    get_filename_component(_base ${_src} NAME_WE)
    add_executable(${_base} ${_src})
    target_link_libraries(${_base} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  endforeach()
endfunction()

# vl_fuzzers(LIBS <targets...>)
# Every *_fuzz.cpp in the calling folder becomes one libFuzzer program (clang only).
function(vl_fuzzers)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT VL_FUZZ)
    return()
  endif()
  file(GLOB _fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  foreach(_src IN LISTS _fuzzers)
    get_filename_component(_base ${_src} NAME_WE)
    add_executable(${_base} ${_src})
    target_compile_options(${_base} PRIVATE -fsanitize=fuzzer)
    target_link_options(${_base} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${_base} PRIVATE ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY VL_FUZZERS ${_base})
  endforeach()
endfunction()
