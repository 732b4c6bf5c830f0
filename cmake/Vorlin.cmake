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
    if(ARG_STATIC)
      vl_library_build(${name} STATIC)
    else()
      vl_library_build(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vl_library_build(<name> [STATIC])
# How the test builds compile a library of ours, also for one a folder declares by hand: the
# precompiled standard headers, and several sources a unit.
function(vl_library_build name)
  cmake_parse_arguments(ARG "STATIC" "" "" ${ARGN})
  if(VL_PCH)
    target_precompile_headers(${name} REUSE_FROM vl_pch)
  endif()
  if(VL_TEST_UNITY AND NOT ARG_STATIC)
    # Several sources a unit: most of a file's compile time goes to the headers they share and
    # to the code of the templates they instantiate alike.
    # A type private to one file may now sit in a unit beside a class it is a member of.
    # Archives stay a file an object: a program takes from them only what it uses.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# vl_tests(LIBS <targets...> [WEB_ENGINE <file names...>] [ALONE <file names...>] [EXPORTS])
# Every *_test.cpp in the calling folder is a GoogleTest program named <folder>_<file>, whose
# suites CTest lists one by one. Tests of the WEB_ENGINE files each start a whole browser engine:
# they run one at a time, so that on a busy machine their synchronous script waits are not
# starved by one another.
# With VL_TEST_UNITY (the test builds) the other files of a folder make one program instead,
# <folder>_tests, compiled a few files per translation unit: most of a test file's compile time
# goes to what every test file instantiates alike. A file that reopens a named namespace, or one
# listed under ALONE, keeps a program of its own. EXPORTS: the programs of the files not listed
# export their symbols, so that the libraries they load bind to the programs' own copies.
function(vl_tests)
  cmake_parse_arguments(ARG "EXPORTS" "" "LIBS;WEB_ENGINE;ALONE" ${ARGN})
  set(_programs)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _prefix ${_rel})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_together)
  set(_alone)
  foreach(_src IN LISTS _tests)
    get_filename_component(_base ${_src} NAME_WE)
    set(_own OFF)
    if(NOT VL_TEST_UNITY OR _base IN_LIST ARG_WEB_ENGINE OR _base IN_LIST ARG_ALONE)
      set(_own ON)
    else()
      file(STRINGS ${_src} _reopens REGEX "^namespace [A-Za-z_][A-Za-z0-9_:]* *{")
      if(_reopens)
        set(_own ON)
      endif()
    endif()
    if(_own)
      list(APPEND _alone ${_src})
    else()
      list(APPEND _together ${_src})
    endif()
  endforeach()
  list(LENGTH _together _count)
  if(_count EQUAL 1)
    list(APPEND _alone ${_together})
    set(_together)
  endif()
  foreach(_src IN LISTS _alone)
    get_filename_component(_base ${_src} NAME_WE)
    set(_lock)
    if(_base IN_LIST ARG_WEB_ENGINE)
      set(_lock RESOURCE_LOCK web_engine)
    endif()
    _vl_test_program(${_prefix}_${_base} "${ARG_LIBS}" "${_lock}" ${_src})
    if(NOT _base IN_LIST ARG_WEB_ENGINE AND NOT _base IN_LIST ARG_ALONE)
      list(APPEND _programs ${_prefix}_${_base})
    endif()
  endforeach()
  if(_together)
    # Eight files a unit: fewer units parse less; more keep every core of a big machine busy.
    set(_units)
    set(_batch)
    set(_index 0)
    list(LENGTH _together _left)
    foreach(_src IN LISTS _together)
      list(APPEND _batch ${_src})
      math(EXPR _left "${_left} - 1")
      list(LENGTH _batch _size)
      if(_size EQUAL 8 OR _left EQUAL 0)
        set(_unit ${CMAKE_CURRENT_BINARY_DIR}/${_prefix}_tests_${_index}.cpp)
        string(REPLACE ";" "|" _listed "${_batch}")
        add_custom_command(
          OUTPUT ${_unit}
          COMMAND ${CMAKE_COMMAND} -DOUT=${_unit} -DSOURCES=${_listed}
                  -P ${CMAKE_SOURCE_DIR}/cmake/TestUnity.cmake
          DEPENDS ${_batch} ${CMAKE_SOURCE_DIR}/cmake/TestUnity.cmake
          COMMENT "Gathering ${_prefix} tests ${_index}" VERBATIM)
        list(APPEND _units ${_unit})
        math(EXPR _index "${_index} + 1")
        set(_batch)
      endif()
    endforeach()
    _vl_test_program(${_prefix}_tests "${ARG_LIBS}" "" ${_units})
    list(APPEND _programs ${_prefix}_tests)
    # Test files name their own folder's headers relative to themselves.
    target_include_directories(${_prefix}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    # A fixture in an anonymous namespace now sits in an included file, which GCC flags.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${_prefix}_tests PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(ARG_EXPORTS)
    set_target_properties(${_programs} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endfunction()

function(_vl_test_program exe libs lock)
  add_executable(${exe} ${ARGN})
  target_link_libraries(${exe} PRIVATE ${libs} vl_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(VL_PCH)
    # -fPIC as Qt's users get it, so that one precompiled header fits every test program.
    target_compile_options(${exe} PRIVATE -fPIC)
    target_precompile_headers(${exe} REUSE_FROM vl_test_pch)
  endif()
  # One CTest test per suite, from the list the program writes of itself once linked (see
  # GTestSuites.cmake). A suite may take a while on a loaded 2-core machine, hence the longer
  # limit than ./test's per-test one.
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.txt)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DVL_EXE=$<TARGET_FILE:${exe}> -DVL_LIST=${_list}
            -DVL_DIR=${CMAKE_CURRENT_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/GTestList.cmake
    VERBATIM)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites_include.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"set(VL_EXE [==[$<TARGET_FILE:${exe}>]==])
set(VL_LIST [==[${_list}]==])
set(VL_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(VL_PROPERTIES ENVIRONMENT [==[VL_SOURCE_DIR=${CMAKE_SOURCE_DIR}]==]
    ENVIRONMENT_MODIFICATION [==[LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp]==]
    TIMEOUT 1800 ${lock})
include([==[${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# vl_benchmarks(<program> <targets...> <program> <targets...> ...)
# A table: each word ending in _bench names <program>.cpp in the calling folder, and the targets
# after it are what that one program links. A program links only what it calls, so that its
# smoke run loads no library it never uses. Every *_bench.cpp must have a row.
function(vl_benchmarks)
  set(_program)
  set(_listed)
  foreach(_word IN LISTS ARGN)
    if(_word MATCHES "_bench$")
      set(_program ${_word})
      list(APPEND _listed ${_program})
      add_executable(${_program} ${CMAKE_CURRENT_SOURCE_DIR}/${_program}.cpp)
      # Their helpers are included as bench/<name>.h, also by those that link nothing of ours.
      target_include_directories(${_program} PRIVATE ${CMAKE_SOURCE_DIR})
      target_link_libraries(${_program} PRIVATE benchmark::benchmark_main)
    elseif(NOT _program)
      message(FATAL_ERROR "vl_benchmarks: '${_word}' comes before any program")
    elseif(NOT TARGET ${_word})
      message(FATAL_ERROR "vl_benchmarks: ${_program} names '${_word}', which is no target")
    else()
      target_link_libraries(${_program} PRIVATE ${_word})
    endif()
  endforeach()
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(_src IN LISTS _sources)
    get_filename_component(_base ${_src} NAME_WE)
    if(NOT _base IN_LIST _listed)
      message(FATAL_ERROR "${_src} has no row in vl_benchmarks: list the libraries it uses")
    endif()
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
