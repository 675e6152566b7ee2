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
