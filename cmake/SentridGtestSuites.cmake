# Run after a test binary is linked (cmake -P): lists the binary's test cases
# and writes a CTest file that registers one test per GoogleTest suite,
# named "<binary>:<suite>" and run as "--gtest_filter=<suite>.*".
#
# A case costs a process start (a fifth of a second under the sanitizers,
# more than most cases themselves): a suite's cases share one process.
#
#   -D TEST_EXECUTABLE=<binary>   the linked test binary
#   -D TEST_SETTINGS=<file>       written at configure time: sets
#                                 test_launcher, test_directory,
#                                 test_timeout and test_properties
#   -D CTEST_FILE=<file>          the CTest file to write
cmake_minimum_required(VERSION 3.20)

include(${TEST_SETTINGS})
get_filename_component(binary_name "${TEST_EXECUTABLE}" NAME)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${test_directory}"
  TIMEOUT 60
  RESULT_VARIABLE listed
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors)
if(NOT listed EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${listed}):\n${listing}${listing_errors}")
endif()

# Suite lines start in the first column and end in "." (a comment with the
# type parameter may follow); case lines are indented.
set(suites)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT suites)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite:\n${listing}")
endif()

set(content "# Written by SentridGtestSuites.cmake for ${binary_name}.\n")
foreach(suite IN LISTS suites)
  set(test_name "${binary_name}:${suite}")
  string(APPEND content
    "add_test([==[${test_name}]==]")
  foreach(word IN LISTS test_launcher)
    string(APPEND content " [==[${word}]==]")
  endforeach()
  string(APPEND content
    " [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==] --gtest_also_run_disabled_tests)\n"
    "set_tests_properties([==[${test_name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${test_directory}]==] TIMEOUT ${test_timeout}")
  foreach(word IN LISTS test_properties)
    string(APPEND content " [==[${word}]==]")
  endforeach()
  string(APPEND content ")\n")
endforeach()

# Written aside and renamed, so that CTest never reads half a file.
file(WRITE "${CTEST_FILE}.new" "${content}")
file(RENAME "${CTEST_FILE}.new" "${CTEST_FILE}")
