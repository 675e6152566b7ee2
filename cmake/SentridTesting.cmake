# Test helpers shared by every directory's tests/ folder.
if(SENTRID_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Tests that serve on the web server's fixed ports declare the "webports"
# lock. Where the system lets a test have network, PID and mount namespaces
# of its own (as root: CI and the set-up scripts), each such test runs in
# them through the privatenet launcher instead and the lock is dropped, so
# these tests run side by side; elsewhere they take turns through the lock.
if(SENTRID_TESTS)
  add_executable(privatenet ${PROJECT_SOURCE_DIR}/testsupport/privatenet.cpp)
  if(NOT DEFINED SENTRID_PRIVATE_NET)
    execute_process(COMMAND unshare -p -f --mount-proc -n true
      RESULT_VARIABLE private_net_probe OUTPUT_QUIET ERROR_QUIET)
    if(private_net_probe EQUAL 0)
      set(private_net_found ON)
    else()
      set(private_net_found OFF)
    endif()
    set(SENTRID_PRIVATE_NET ${private_net_found} CACHE BOOL
      "Run the fixed-port tests in namespaces of their own instead of one at a time")
  endif()
  set(SENTRID_PRIVATE_NET_RUN ${SENTRID_OUTPUT_DIR}/privatenet)
endif()

# Every test binary compiles against one precompiled header of GoogleTest and
# the standard headers most tests use, made once per build by the host
# program below (an executable, so that its code model matches the tests').
if(SENTRID_TESTS)
  add_executable(sentrid_test_pch ${PROJECT_SOURCE_DIR}/testsupport/PchHost.cpp)
  target_link_libraries(sentrid_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(sentrid_test_pch PRIVATE
    <gtest/gtest.h> <string> <vector> <memory> <fstream> <sstream>
    <filesystem> <thread> <chrono> <functional>)
endif()

# The main of every GoogleTest binary: a binary whose cases passed, some
# skipped, ends with status 77, which CTest shows as a skip.
if(SENTRID_TESTS)
  add_library(sentrid_gtest_main STATIC ${PROJECT_SOURCE_DIR}/testsupport/SkipReportingMain.cpp)
  target_link_libraries(sentrid_gtest_main PUBLIC GTest::gtest)
  set(SENTRID_SKIPPED_STATUS 77)
endif()

# In the optimised build the tests' own files are compiled with -O1: they
# compile in two thirds of the time, and the code they test, from its
# libraries or other directories, keeps the build's optimisation. The level
# is the test target's own, so that its files still compile together (a
# file with options of its own would be left out of the unity build); a
# source from another directory gets the build's level back.
function(sentrid_lower_test_optimisation target)
  set(optimised_configs RelWithDebInfo Release MinSizeRel)
  list(JOIN optimised_configs "," any_optimised)
  target_compile_options(${target} PRIVATE $<$<CONFIG:${any_optimised}>:-O1>)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    string(FIND "${path}" "${CMAKE_CURRENT_SOURCE_DIR}/" at)
    if(NOT at EQUAL 0)
      set(restore)
      foreach(config IN LISTS optimised_configs)
        string(TOUPPER ${config} upper)
        string(REGEX MATCHALL "-O[0-9sgz]?" levels "${CMAKE_CXX_FLAGS_${upper}}")
        list(POP_BACK levels level)
        if(level)
          list(APPEND restore $<$<CONFIG:${config}>:${level}>)
        endif()
      endforeach()
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${restore})
      set_property(SOURCE ${source} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Takes "RESOURCE_LOCK webports" out of the list in the variable named by
# the first argument when the fixed-port tests run in namespaces of their
# own; the variable named by the second is set to TRUE then.
function(sentrid_drop_webports_lock _sentrid_list_var _sentrid_out_var)
  set(_sentrid_items ${${_sentrid_list_var}})
  set(${_sentrid_out_var} FALSE PARENT_SCOPE)
  if(NOT SENTRID_PRIVATE_NET)
    return()
  endif()
  list(FIND _sentrid_items webports at)
  if(at GREATER 0)
    math(EXPR key "${at} - 1")
    list(GET _sentrid_items ${key} keyName)
    if(keyName STREQUAL "RESOURCE_LOCK")
      list(REMOVE_AT _sentrid_items ${key} ${at})
      set(${_sentrid_list_var} ${_sentrid_items} PARENT_SCOPE)
      set(${_sentrid_out_var} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# sentrid_add_gtest(<name> SOURCES <files...> [LIBS <targets...>]
#                   [PROPERTIES <name> <value>...] [FULL_OPTIMISATION]
#                   [EACH_CASE] [ON_THEIR_OWN <files...>])
# Builds a GoogleTest binary into the common output directory and registers
# its tests with CTest, one CTest test per GoogleTest suite ("<name>:<suite>",
# see SentridGtestSuites.cmake); tests run from that directory, as the
# installed programs do. EACH_CASE registers each case on its own instead
# ("<suite>.<case>"), for binaries whose cases each take many seconds, so
# that they run side by side. PROPERTIES are set on every test of the binary
# (for example RESOURCE_LOCK for tests that share a fixed port).
# FULL_OPTIMISATION keeps the build's optimisation for the test's own files
# too, for tests of what the optimiser does to the code around them.
# The binary's files compile together, a few to a unit; ON_THEIR_OWN names
# those that declare names a neighbour declares too, compiled apart.
set(SENTRID_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SentridGtestSuites.cmake)
function(sentrid_add_gtest name)
  if(NOT SENTRID_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "FULL_OPTIMISATION;EACH_CASE" "" "SOURCES;LIBS;PROPERTIES;ON_THEIR_OWN" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest sentrid_gtest_main GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM sentrid_test_pch)
  # A binary's test files compile together, a few to a unit: each unit
  # reads the headers once.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(ARG_ON_THEIR_OWN)
    set_source_files_properties(${ARG_ON_THEIR_OWN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  # GCC warns of a fixture in an anonymous namespace once its file is
  # included into a unit: such a fixture is still the file's own.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(NOT ARG_FULL_OPTIMISATION)
    sentrid_lower_test_optimisation(${name} ${ARG_SOURCES})
  endif()
  sentrid_drop_webports_lock(ARG_PROPERTIES own_ports)
  set(launcher)
  if(own_ports)
    # Listing and running the cases both go through the launcher.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${SENTRID_PRIVATE_NET_RUN})
    add_dependencies(${name} privatenet)
    set(launcher ${SENTRID_PRIVATE_NET_RUN})
  endif()
  # Debug output in tests goes to standard error and the log only, never
  # to the machine's console.
  # A binary whose cases skipped shows as skipped (SkipReportingMain.cpp).
  set(properties ENVIRONMENT "SENTRID_DEBUG_CONSOLE=" SKIP_RETURN_CODE ${SENTRID_SKIPPED_STATUS}
    ${ARG_PROPERTIES})
  if(ARG_EACH_CASE)
    # Value-parameterised cases are named by their name generators only,
    # never by the printed parameter (raw object bytes differ from build to
    # build).
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${SENTRID_OUTPUT_DIR}
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES
      PROPERTIES TIMEOUT 300 ${properties})
    return()
  endif()
  # The settings are rewritten only when they change; a binary or settings
  # newer than the CTest file are listed again when CTest reads it.
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_settings.cmake)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(WRITE ${settings}.in
    "set(test_launcher [==[${launcher}]==])\n"
    "set(test_directory [==[${SENTRID_OUTPUT_DIR}]==])\n"
    "set(test_timeout 900)\n"
    "set(test_properties [==[${properties}]==])\n")
  configure_file(${settings}.in ${settings} COPYONLY)
  set(list_suites ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_SETTINGS=${settings}
                  -D CTEST_FILE=${ctest_file} -P ${SENTRID_GTEST_SUITES_SCRIPT})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${list_suites}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  list(JOIN list_suites "]==] [==[" list_command)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake
    CONTENT "if(EXISTS [==[$<TARGET_FILE:${name}>]==] AND
   ([==[$<TARGET_FILE:${name}>]==] IS_NEWER_THAN [==[${ctest_file}]==] OR
    [==[${settings}]==] IS_NEWER_THAN [==[${ctest_file}]==]))
  execute_process(COMMAND [==[${list_command}]==])
endif()
if(EXISTS [==[${ctest_file}]==])
  include([==[${ctest_file}]==])
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
endfunction()

# sentrid_add_browser_test(<name> <module> [TIMEOUT <seconds>]
#                          [ENVIRONMENT <name=value>...])
# Registers a suite of the browser harness (testsupport/browser; Debian's
# python3 with python3-selenium): the Python module <module> of this
# directory's browser/ folder, run by unittest. The suites start the
# program on the fixed ports, so they hold the "webports" lock (see above); their test
# classes skip themselves where Chromium, its driver or Selenium is missing.
# Every suite gets the harness on PYTHONPATH, the output directory and the
# scripted engine; ENVIRONMENT adds to that.
function(sentrid_add_browser_test name module)
  # The pages behave the same in both builds, and the sanitizer build runs
  # every C++ test of the code behind them: the suites run in the optimised
  # build only.
  if(NOT SENTRID_TESTS OR SENTRID_SANITIZE)
    return()
  endif()
  find_program(SENTRID_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT SENTRID_SYSTEM_PYTHON)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  set(environment
    "PYTHONPATH=${PROJECT_SOURCE_DIR}/testsupport/browser"
    "PYTHONDONTWRITEBYTECODE=1"
    "SENTRID_BIN_DIR=${SENTRID_OUTPUT_DIR}"
    "SCRIPTED_ENGINE=${CMAKE_BINARY_DIR}/testlib/scripted/libjvri.so"
    ${ARG_ENVIRONMENT})
  set(properties RESOURCE_LOCK webports)
  sentrid_drop_webports_lock(properties own_ports)
  set(launcher)
  if(own_ports)
    # Each suite drives a Chromium of its own: one suite at a time still,
    # beside the other tests.
    set(launcher ${SENTRID_PRIVATE_NET_RUN})
    set(properties RESOURCE_LOCK browser)
  endif()
  add_test(NAME ${name}
    COMMAND ${launcher} ${SENTRID_SYSTEM_PYTHON} -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/browser)
  # The suites take minutes each and their lock makes them one chain: with
  # no times from an earlier run (a fresh clone), CTest starts them first,
  # longest allowed first, so that the chain runs beside the other tests
  # rather than after them.
  # unittest ends "OK (skipped=N)" when cases skipped and none failed: the
  # suite shows as skipped.
  set_tests_properties(${name} PROPERTIES
    ${properties}
    SKIP_REGULAR_EXPRESSION "OK \\(skipped=[0-9]+\\)"
    TIMEOUT ${ARG_TIMEOUT}
    COST ${ARG_TIMEOUT}
    ENVIRONMENT "${environment}")
endfunction()

# The libraries (full paths separated by colons) that give a test's program
# the shim library of the target: in the sanitizer build the sanitizer
# runtime must be the first library loaded, ahead of it. The test makes the
# settings from them with testsupport/PreloadEnvironment.h (or the browser
# harness's preload_env): a full path cannot stand in LD_PRELOAD, which
# ld.so splits at blanks.
function(sentrid_shim_preload out_var shim_target)
  set(preload "$<TARGET_FILE:${shim_target}>")
  if(SENTRID_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(preload "${runtime}:${preload}")
  endif()
  set(${out_var} "${preload}" PARENT_SCOPE)
endfunction()

# The libraries that give a test's server the memory component's driver
# stand-in.
function(sentrid_driver_preload out_var)
  sentrid_shim_preload(preload ovqhxkd_preload)
  set(${out_var} "${preload}" PARENT_SCOPE)
endfunction()
