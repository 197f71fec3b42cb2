# Sanitizer settings for every test and every program a test starts (they inherit the environment).
# Every process writes its sanitizer reports to files in sanitizer-reports/ of the build folder, one
# per process, so that a report from a child process (the program under test, a helper) is not lost
# with the child's standard error: scripts/test.sh prints them and fails when there are any. Under
# AddressSanitizer that covers leaks found at a process's exit; the table of suppressions used is not
# printed, so a clean process writes nothing (and a program whose standard error a test reads stays
# quiet).
set(ZEF_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
set(ZEF_TEST_ENVIRONMENT "")
if(ZEF_SANITIZE STREQUAL "thread")
  file(MAKE_DIRECTORY ${ZEF_SANITIZER_REPORTS})
  set(ZEF_TEST_ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:log_path=${ZEF_SANITIZER_REPORTS}/tsan")
elseif(ZEF_SANITIZE STREQUAL "address")
  file(MAKE_DIRECTORY ${ZEF_SANITIZER_REPORTS})
  # One variable: a list would be split on its way through gtest_discover_tests. Its log path and
  # the suppressions' flag are common to every sanitizer of the process, so AddressSanitizer's own
  # reports go to the files as well; an undefined-behaviour report ends the process, which fails.
  set(ZEF_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0:log_path=${ZEF_SANITIZER_REPORTS}/asan")
endif()

# zef_set_test_environment(<test names...>): the sanitizer settings, for tests added with add_test.
function(zef_set_test_environment)
  if(ZEF_TEST_ENVIRONMENT)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${ZEF_TEST_ENVIRONMENT}")
  endif()
endfunction()

# zef_add_test(<name> SOURCES <files...> LIBS <targets...> [PROPERTIES <ctest properties...>])
# One GoogleTest executable per unit; every test case becomes a CTest test, labelled with the
# top-level folder of its code (`ctest -L '^engine$'`) besides any LABELS given.
function(zef_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(env "")
  if(ZEF_TEST_ENVIRONMENT)
    set(env ENVIRONMENT "${ZEF_TEST_ENVIRONMENT}")
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  # One label per test: a second would be split off as a property name on its way (see above).
  set(properties ${ARG_PROPERTIES})
  list(FIND properties LABELS at)
  if(at EQUAL -1)
    list(APPEND properties LABELS ${folder})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 ${env} ${properties})
endfunction()
