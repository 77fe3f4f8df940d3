# The suite's one patience factor (scripts/test-patience, which the Makefile
# hands to the build and to every test as ORVANE_TEST_PATIENCE): every limit
# below is written as what a quiet machine needs, with room, and CTest's limit
# is that times the factor, as the waits inside the tests are (their own
# bounds read the same variable). 3 where it is not set.
if(NOT "$ENV{ORVANE_TEST_PATIENCE}" STREQUAL "")
  set(ORVANE_TEST_PATIENCE "$ENV{ORVANE_TEST_PATIENCE}")
else()
  set(ORVANE_TEST_PATIENCE 3)
endif()
# Every test CTest runs is handed the factor its limit was made with, however
# ctest is started (by make or by hand, the variable set or not): the waits
# inside a test and CTest's limit around it then follow one factor.
file(WRITE ${CMAKE_BINARY_DIR}/test-patience.cmake
  "set(ENV{ORVANE_TEST_PATIENCE} ${ORVANE_TEST_PATIENCE})\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_BINARY_DIR}/test-patience.cmake)
# orvane_patient(<variable> <quiet seconds>): the outer limit of a test that a
# quiet machine runs well within <quiet seconds>.
function(orvane_patient out quiet)
  math(EXPR limit "${quiet} * ${ORVANE_TEST_PATIENCE}")
  set(${out} ${limit} PARENT_SCOPE)
endfunction()

# A test program's sources compile in batches, several files to one compiler
# run: each file spends most of its time on the same GoogleTest, JSON and
# standard-library templates, which a batch parses and generates once. Only
# the test programs' own sources: the libraries they test compile file by file
# as in the program. -DORVANE_BATCH_TESTS=OFF compiles every test file alone,
# which also shows an include a test file lacks but a file before it in its
# batch brought in.
option(ORVANE_BATCH_TESTS "Compile each test program's sources in batches" ON)
set(ORVANE_TEST_BATCH_SIZE 8 CACHE STRING "Test sources per compiler run when ORVANE_BATCH_TESTS is on")
# A batch takes more memory than one file: the Makefile caps how many test
# programs' compilers run at once (empty: only the build's own job count).
set(ORVANE_TEST_COMPILE_JOBS "" CACHE STRING "Most compilers of test programs at once (empty: no cap of their own)")
if(ORVANE_TEST_COMPILE_JOBS)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS orvane_test_compile=${ORVANE_TEST_COMPILE_JOBS})
endif()
function(orvane_batch_test_sources name)
  if(ORVANE_BATCH_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_TEST_BATCH_SIZE})
  endif()
  if(ORVANE_TEST_COMPILE_JOBS)
    set_target_properties(${name} PROPERTIES JOB_POOL_COMPILE orvane_test_compile)
  endif()
endfunction()

# orvane_compile_alone(<test program> <sources...>), beside its orvane_add_test:
# these test sources stay out of the batches, because a helper of theirs at
# namespace scope shares its name with another file's of the same program (in
# one batch that is an error or, worse, an overload that takes the other
# file's calls), or because they open a namespace with `using namespace` for
# the files after them.
function(orvane_compile_alone name)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# orvane_add_test(<name> SOURCES <files...> LIBS <targets...> [FIXTURES <names...>]
#                 [TIMEOUT <quiet seconds>])
# One GoogleTest program; each test case becomes a CTest test with a time-out
# (default a quiet 20 s: three times the slowest case, room for the sanitizer
# build, times the patience factor), so a hang fails the case that hung rather
# than the whole run.
function(orvane_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;FIXTURES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 20)
  endif()
  orvane_patient(ARG_TIMEOUT ${ARG_TIMEOUT})
  orvane_patient(discovery_timeout 20)
  add_executable(${name} ${ARG_SOURCES})
  orvane_batch_test_sources(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvane::test_support GTest::gtest GTest::gmock orvane::test_main)
  # ORVANE_TEST_BUILD: what only tests may do (such as taking a model folder
  # from the environment) is compiled into test programs alone.
  target_compile_definitions(${name} PRIVATE
    ORVANE_TEST_BUILD
    ORVANE_AUDIO_FIXTURES="${ORVANE_AUDIO_FIXTURE_DIR}")
  set(props ENVIRONMENT "ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES ${props})
  orvane_add_whole_program_test(${name} FIXTURES ${ARG_FIXTURES}
    ENVIRONMENT "ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1")
endfunction()

# orvane_add_whole_program_test(<program> [TIMEOUT <quiet seconds>] [FIXTURES <names...>]
#                               [ENVIRONMENT <NAME=value...>] [ARGS <arguments...>])
# The GoogleTest program once more with all its cases in one process, as
# <program>.WholeProgram (label "whole"): what one case leaves behind (a
# global, an environment variable, a thread, a socket) then shows in the cases
# after it, as it would in the long-running program. The per-case entries
# stay, so a failure there still names its case. Only in the release build:
# what leaks between cases shows there as well, and the sanitizer stage stays
# within CI's time (the longest program takes under a minute in release).
function(orvane_add_whole_program_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "FIXTURES;ENVIRONMENT;ARGS" ${ARGN})
  if(ORVANE_SANITIZE)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 200)
  endif()
  orvane_patient(ARG_TIMEOUT ${ARG_TIMEOUT})
  add_test(NAME ${name}.WholeProgram COMMAND ${name} ${ARG_ARGS})
  # The longest entries of the run: started first, beside the short cases.
  set_tests_properties(${name}.WholeProgram PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS whole COST 100000
    ENVIRONMENT "${ARG_ENVIRONMENT}")
  if(ARG_FIXTURES)
    set_tests_properties(${name}.WholeProgram PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()

# orvane_add_user_namespace_test(<program> <gtest filter> [TIMEOUT <quiet seconds>])
# Cases that mount a file system (a small tmpfs, a disk that fills up) skip
# where the user has no right to mount. Where the tree is configured by a user
# other than root, they run once more as root of a user namespace of their own
# (`unshare -Urm`, tests/support/scripts/in-user-namespace.sh), as
# <program>.InAUserNamespace, where they can mount. As root (CI) they run in
# their own entries and this adds nothing.
execute_process(COMMAND id -u OUTPUT_VARIABLE ORVANE_CONFIGURING_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
function(orvane_add_user_namespace_test name filter)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(ORVANE_CONFIGURING_UID STREQUAL "0")
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 100)
  endif()
  orvane_patient(ARG_TIMEOUT ${ARG_TIMEOUT})
  add_test(NAME ${name}.InAUserNamespace
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/scripts/in-user-namespace.sh $<TARGET_FILE:${name}>
      --gtest_filter=${filter})
  set_tests_properties(${name}.InAUserNamespace PROPERTIES TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1")
endfunction()

set(ORVANE_AUDIO_FIXTURE_DIR ${PROJECT_BINARY_DIR}/fixtures/audio)

# The entry of every test program: it ends the process as the program does,
# without the exit-time teardown that threads outliving the cases would race.
add_library(orvane_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/src/test_main.cpp)
add_library(orvane::test_main ALIAS orvane_test_main)
target_link_libraries(orvane_test_main PUBLIC GTest::gtest)

# Helpers shared by the tests of every component.
add_library(orvane_test_support INTERFACE)
add_library(orvane::test_support ALIAS orvane_test_support)
target_include_directories(orvane_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/include)
# The kept fixtures (tests/fixtures) are read from the source tree.
target_compile_definitions(orvane_test_support INTERFACE ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Under the sanitizers, leaks inside the desktop libraries are not ours to report.
if(ORVANE_SANITIZE)
  set(ORVANE_SANITIZER_TEST_ENV
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1")
else()
  set(ORVANE_SANITIZER_TEST_ENV "")
endif()

# Runs a test command on a private virtual X server of its own.
set(ORVANE_UNDER_XVFB ${PROJECT_SOURCE_DIR}/tests/support/scripts/under-xvfb.sh)
