# Run by the test IncludeLayers: the web server's layers, from the lowest
# up, include only their own headers and those of the layers below them
# (tests aside, which see the whole library). Headers are named from the
# project root, so a layer is the folder below webserver/.
#   cmake -DSOURCE_DIR=<project root> -P CheckIncludeLayers.cmake
include(${CMAKE_CURRENT_LIST_DIR}/SentridSources.cmake)
set(layers os core http tls client roles services)
set(faults "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} own)
  sentrid_glob_below(sources ${SOURCE_DIR}/webserver/${layer} "${SENTRID_TESTS_FOLDER_REGEX}" *.cpp *.h)
  if(NOT sources)
    string(APPEND faults "  webserver/${layer}: no sources found (a broken glob checks nothing)\n")
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"webserver/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE ".*\"webserver/([^/\"]+)/.*" "\\1" target "${line}")
      list(FIND layers "${target}" other)
      if(other GREATER own)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(APPEND faults "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "A web-server layer includes a higher one:\n${faults}")
endif()
