# Test helpers shared by every directory's tests/ folder.
if(SENTRID_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# sentrid_add_gtest(<name> SOURCES <files...> [LIBS <targets...>]
#                   [PROPERTIES <name> <value>...])
# Builds a GoogleTest binary into the common output directory and registers
# each of its test cases with CTest; tests run from that directory, as the
# installed programs do. PROPERTIES are set on every test case of the binary
# (for example RESOURCE_LOCK for tests that share a fixed port).
function(sentrid_add_gtest name)
  if(NOT SENTRID_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport)
  # Value-parameterised cases are named by their name generators only, never
  # by the printed parameter (raw object bytes differ from build to build).
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${SENTRID_OUTPUT_DIR}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    # Debug output in tests goes to standard error and the log only, never
    # to the machine's console.
    PROPERTIES TIMEOUT 300 ENVIRONMENT "SENTRID_DEBUG_CONSOLE=" ${ARG_PROPERTIES})
endfunction()

# sentrid_add_browser_test(<name> <module> [TIMEOUT <seconds>]
#                          [ENVIRONMENT <name=value>...])
# Registers a suite of the browser harness (testsupport/browser; Debian's
# python3 with python3-selenium): the Python module <module> of this
# directory's browser/ folder, run by unittest. The suites start the
# program on the fixed ports, so they hold the "webports" lock; their test
# classes skip themselves where Chromium, its driver or Selenium is missing.
# Every suite gets the harness on PYTHONPATH, the output directory and the
# scripted engine; ENVIRONMENT adds to that.
function(sentrid_add_browser_test name module)
  if(NOT SENTRID_TESTS)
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
  add_test(NAME ${name}
    COMMAND ${SENTRID_SYSTEM_PYTHON} -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/browser)
  set_tests_properties(${name} PROPERTIES
    RESOURCE_LOCK webports
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${environment}")
endfunction()
