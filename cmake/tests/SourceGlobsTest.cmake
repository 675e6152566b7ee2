# Run by the test SourceGlobs: the source lists and the include-layer check
# leave out test folders by the path inside the tree only, so that a
# checkout under a folder named tests keeps its sources and its check.
#   cmake -DSOURCE_DIR=<project root> -DWORK_DIR=<scratch folder> -P SourceGlobsTest.cmake
include(${SOURCE_DIR}/cmake/SentridSources.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(checkout ${WORK_DIR}/tests/checkout)
set(faults "")

# The glob: what sits in a tests folder at any depth goes, the rest stays.
foreach(file a.cpp sub/b.cpp tests/t.cpp sub/tests/u.cpp testsuite/c.cpp)
  file(WRITE ${checkout}/lib/${file} "")
endforeach()
sentrid_glob_below(found ${checkout}/lib "${SENTRID_TESTS_FOLDER_REGEX}" *.cpp)
set(expected ${checkout}/lib/a.cpp ${checkout}/lib/sub/b.cpp ${checkout}/lib/testsuite/c.cpp)
if(NOT found STREQUAL expected)
  string(APPEND faults "  glob below ${checkout}/lib:\n    found    ${found}\n    expected ${expected}\n")
endif()

# The include-layer check, on a tree under the same folder: a lower layer
# that includes a higher one is found; the same include in a test is not.
function(check_layers tree out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}
                          -P ${SOURCE_DIR}/cmake/CheckIncludeLayers.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out} "${status}" PARENT_SCOPE)
  set(${out}_text "${output}" PARENT_SCOPE)
endfunction()
foreach(layer os core http tls client roles services)
  file(WRITE ${checkout}/webserver/${layer}/Own.cpp "#include \"webserver/${layer}/Own.h\"\n")
endforeach()
file(WRITE ${checkout}/webserver/os/tests/OsTest.cpp "#include \"webserver/services/Own.h\"\n")
check_layers(${checkout} clean)
if(NOT clean EQUAL 0)
  string(APPEND faults "  a clean tree failed the layer check:\n${clean_text}\n")
endif()
file(WRITE ${checkout}/webserver/os/Wrong.cpp "#include \"webserver/roles/Own.h\"\n")
check_layers(${checkout} wrong)
if(wrong EQUAL 0 OR NOT wrong_text MATCHES "webserver/os/Wrong.cpp")
  string(APPEND faults "  a lower layer including a higher one passed the layer check:\n${wrong_text}\n")
endif()
# A layer with no sources at all is a broken check, not a clean one.
file(REMOVE_RECURSE ${checkout}/webserver/http)
file(REMOVE ${checkout}/webserver/os/Wrong.cpp)
check_layers(${checkout} empty)
if(empty EQUAL 0)
  string(APPEND faults "  a layer without sources passed the layer check\n")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(faults)
  message(FATAL_ERROR "Source globs:\n${faults}")
endif()
