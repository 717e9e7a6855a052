# Precompiled headers. Every file of a target otherwise parses the same heavy
# outside headers again; a target precompiles them once. The standard library
# is precompiled for every target; the toolkit sets below for a target when
# enough of its files include a header of the set themselves, so that a folder
# whose files do not use DCMTK or Poco is not handed them.
set(QV_PCH_STD
    <algorithm> <array> <atomic> <cstddef> <cstdint> <cstring> <functional> <map> <memory>
    <mutex> <optional> <set> <string> <string_view> <unordered_map> <utility> <vector>)
set(QV_PCH_SETS gtest dcmtk poco)
set(QV_PCH_gtest <gtest/gtest.h>)
set(QV_PCH_dcmtk
    <dcmtk/config/osconfig.h> <dcmtk/dcmdata/dcdeftag.h> <dcmtk/dcmdata/dcdatset.h>
    <dcmtk/dcmdata/dcfilefo.h> <dcmtk/dcmdata/dcsequen.h> <dcmtk/dcmdata/dcitem.h>
    <dcmtk/dcmdata/dcuid.h> <dcmtk/dcmdata/dcelem.h>)
set(QV_PCH_poco <Poco/Foundation.h>)
# On by default for the test build only: GCC 12 loses the system-header
# status of a precompiled libstdc++ and then reports its own false warnings
# from inside std::string at -O3 (bugs 105329, 105651), which -Werror turns
# into a failed optimised build.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(qv_pch_default ON)
else()
  set(qv_pch_default OFF)
endif()
option(QV_PCH "Precompile the heavy outside headers of each target" ${qv_pch_default})

# qv_precompile(TARGET SOURCES...): the precompiled headers of one target of
# ours, chosen from what its sources include. Called by qv_library and
# qv_test_suite; call it for a target made otherwise.
function(qv_precompile target)
  if(NOT QV_PCH)
    return()
  endif()
  list(LENGTH ARGN total)
  if(total LESS 2)
    return()  # one file gains nothing from a header compiled for it alone
  endif()
  set(headers ${QV_PCH_STD})
  foreach(set ${QV_PCH_SETS})
    set(users 0)
    foreach(source ${ARGN})
      file(STRINGS ${source} hits LIMIT_COUNT 1 REGEX "^#include <${set}/")
      if(hits)
        math(EXPR users "${users} + 1")
      endif()
    endforeach()
    # A third of the files: below that the others pay more for loading the
    # bigger header than the few users save.
    math(EXPR enough "(${total} + 2) / 3")
    if(users GREATER_EQUAL enough)
      list(APPEND headers ${QV_PCH_${set}})
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# qv_unity_groups(TARGET BATCH SOURCES...): TARGET's files in unity batches of
# at most BATCH files, placed by cmake/UnityApart.py when CMake runs: two
# files whose internal names (anonymous namespace, file-scope static) clash,
# or of which one hides with an internal name what a header the other
# includes declares, go to different batches; each file goes to the first
# batch with room that it does not clash with, so a file of a clashing pair
# shares a batch still, not a translation unit alone. A file that cannot share
# a translation unit for another reason is set apart with the source
# property SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
# A change of the placing runs CMake again.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/UnityApart.py)
function(qv_unity_groups target batch)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/UnityApart.py --groups ${batch} ${ARGN}
                  OUTPUT_VARIABLE placed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  string(REPLACE "\n" ";" placed "${placed}")
  foreach(line ${placed})
    if(line MATCHES "^([0-9]+) (.+)$")
      set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${target}
                                  PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # GCC takes every file of a batch for a header and then warns of classes
  # based on a type in that file's anonymous namespace, which is sound in a
  # file of its own.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Libraries compile in unity batches too: each file of a library otherwise
# parses our own headers again and compiles and instruments again every inline
# function and template it uses; a batch does it once. Batches of sixteen
# took 70 processor-seconds where batches of eight took 84 for the layout
# library (two cores, no compiler cache). A file that includes itself once for
# each instruction set (Highway's foreach_target) compiles on its own. On by
# default where the precompiled headers are: the optimised build keeps one
# file a translation unit, as its figures were measured.
option(QV_UNITY_LIBS "Compile the libraries in unity batches" ${qv_pch_default})
set(QV_UNITY_LIB_BATCH 16 CACHE STRING "Library files per unity batch")

# qv_unity_library(TARGET SOURCES...): batches a library's files when
# QV_UNITY_LIBS is on; called by qv_library, call it for a library made
# otherwise, with all its sources, in the folder that makes it.
function(qv_unity_library target)
  if(NOT QV_UNITY_LIBS)
    return()
  endif()
  set(batched)
  foreach(source ${ARGN})
    set(alone OFF)
    if(EXISTS ${source})
      file(STRINGS ${source} hits LIMIT_COUNT 1 REGEX "HWY_TARGET_INCLUDE")
      if(hits)
        set(alone ON)
      endif()
    endif()
    if(alone)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      list(APPEND batched ${source})
    endif()
  endforeach()
  qv_unity_groups(${target} ${QV_UNITY_LIB_BATCH} ${batched})
endfunction()

# qv_library(NAME DEPS...): the static library of the current source folder,
# built from every .cpp in it (a program's main.cpp or <Name>Main.cpp
# excluded). Headers are included by
# their folder: #include "settings/PropertyManager.h".
function(qv_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/([A-Z][A-Za-z]*Main|main)\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
  qv_precompile(${name} ${sources})
  qv_unity_library(${name} ${sources})
endfunction()

# Test programs compile in unity batches: their files include the same heavy
# headers (GoogleTest, the toolkits, our own), which a batch parses once and
# whose templates it instantiates once. Batches of sixteen took 64
# processor-seconds where batches of eight took 85 for the layout tests (two
# cores, no compiler cache). Files of a batch share one translation unit, so
# a test file keeps its helpers in an anonymous namespace under names no other
# file of its folder uses; qv_unity_groups keeps apart in different batches
# the files that do not.
option(QV_UNITY_TESTS "Compile the test programs in unity batches" ON)
set(QV_UNITY_BATCH 16 CACHE STRING "Test files per unity batch")

# qv_unity(TARGET SOURCES...): batches TARGET's files when QV_UNITY_TESTS is
# on; called by qv_test_suite, call it for a test program made otherwise.
function(qv_unity target)
  if(QV_UNITY_TESTS)
    qv_unity_groups(${target} ${QV_UNITY_BATCH} ${ARGN})
  endif()
endfunction()

# The tests' own code at -O0 in the sanitizer build. Test files are long runs
# of assertions whose compile at -O1 under the sanitizers costs twice as much
# as at -O0, and they run little code of their own: what they test (the
# libraries) stays at -O1, and both levels carry the same sanitizer checks.
option(QV_TESTS_O0 "Compile the test programs' own files at -O0 in the sanitizer build" ON)

# qv_test_level(TARGET): the tests' optimisation level for a test program.
function(qv_test_level target)
  if(QV_SANITIZE AND QV_TESTS_O0)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# qv_test_program(TARGET SOURCES...): what every test program of ours gets:
# its precompiled headers, its unity batches and the tests' optimisation
# level; called by qv_test_suite, call it for a test program made otherwise.
function(qv_test_program target)
  qv_precompile(${target} ${ARGN})
  qv_unity(${target} ${ARGN})
  qv_test_level(${target})
endfunction()

# qv_discover_tests(TARGET [GROUP N] [TIMEOUT S] [CASE_SECONDS S] [LABELS L...]
#                   [ENVIRONMENT K=V...] [APART REGEX...]):
# TARGET's GoogleTest cases become CTest tests in groups, each a run of the
# program over up to N cases of one suite (cmake/discover_tests.py): a
# sanitizer build's process costs a fifth of a second or more to start and
# end, more than most cases. The cases are listed when CTest runs, after the
# program changed. TIMEOUT is one case's limit (the test command's 300 s
# unless given); a group's grows with its cases. CASE_SECONDS: what a case
# the cost list does not know is taken to last (half a second unless given).
# APART: the cases (SUITE.CASE) that need a process of their own, such as one
# that changes what a library reads once per process.
set(QV_TEST_GROUP 64 CACHE STRING "Most cases of one suite that one test process runs")
function(qv_discover_tests target)
  cmake_parse_arguments(arg "" "GROUP;TIMEOUT;CASE_SECONDS" "LABELS;ENVIRONMENT;APART" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  if(NOT arg_GROUP)
    set(arg_GROUP ${QV_TEST_GROUP})
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(options --workdir "${CMAKE_CURRENT_BINARY_DIR}" --group ${arg_GROUP} --timeout ${arg_TIMEOUT}
              --costs "${PROJECT_SOURCE_DIR}/cmake/QvTestCosts.cmake")
  if(arg_CASE_SECONDS)
    list(APPEND options --case-seconds ${arg_CASE_SECONDS})
  endif()
  foreach(label IN LISTS arg_LABELS)
    list(APPEND options --label "${label}")
  endforeach()
  foreach(variable IN LISTS arg_ENVIRONMENT)
    list(APPEND options --env "${variable}")
  endforeach()
  foreach(apart IN LISTS arg_APART)
    list(APPEND options --apart "${apart}")
  endforeach()
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  set(command "")
  foreach(word "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/discover_tests.py" "$<TARGET_FILE:${target}>"
               "${listed}" ${options})
    string(APPEND command " [==[${word}]==]")
  endforeach()
  file(GENERATE OUTPUT "${include}" CONTENT
"if(NOT EXISTS [==[$<TARGET_FILE:${target}>]==])
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS [==[${listed}]==]
   OR [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${listed}]==]
   OR [==[${PROJECT_SOURCE_DIR}/cmake/QvTestCosts.cmake]==] IS_NEWER_THAN [==[${listed}]==]
   OR [==[${PROJECT_SOURCE_DIR}/cmake/discover_tests.py]==] IS_NEWER_THAN [==[${listed}]==]
   OR \${CMAKE_CURRENT_LIST_FILE} IS_NEWER_THAN [==[${listed}]==])
  execute_process(COMMAND ${command} RESULT_VARIABLE listing)
  if(NOT listing EQUAL 0)
    message(FATAL_ERROR \"The tests of ${target} could not be listed\")
  endif()
endif()
include([==[${listed}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# qv_test_suite(NAME DEPS...): one GoogleTest program from every .cpp in the
# current tests folder; each test case becomes one CTest test, named as the
# program lists it (parameterised cases by their own short names, never by a
# dump of their parameter).
function(qv_test_suite name)
  find_package(GTest REQUIRED)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest qv_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  qv_test_program(${name} ${sources})
  # Labelled by folder: `ctest -L server` runs one program's tests.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # QV_SUITE_TIMEOUT (set by the folder before the call): each test's own
  # time-out in seconds, over the test command's default.
  # QV_CASE_SECONDS likewise: how long a case not in the cost list lasts;
  # QV_APART_CASES: the cases that need a process of their own.
  qv_discover_tests(${name} TIMEOUT ${QV_SUITE_TIMEOUT} CASE_SECONDS ${QV_CASE_SECONDS} APART ${QV_APART_CASES}
                    LABELS ${folder}
                    ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
