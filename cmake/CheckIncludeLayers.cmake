# Run by the test IncludeLayers: the web server's layers, from the lowest
# up, include only their own headers and those of the layers below them
# (tests aside, which see the whole library). Headers are named from the
# project root, so a layer is the folder below webserver/.
#   cmake -DSOURCE_DIR=<project root> -P CheckIncludeLayers.cmake
set(layers os core http tls client roles services)
set(faults "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} own)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/webserver/${layer}/*.cpp ${SOURCE_DIR}/webserver/${layer}/*.h)
  list(FILTER sources EXCLUDE REGEX "/tests/")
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
