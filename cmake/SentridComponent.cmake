# sentrid_add_component(<name> SOURCES <files...> [LIBS <targets...>]
#                       [OUTPUT_DIRECTORY <dir>])
#
# Builds a test-component library lib<name>.so (name it check<something>:
# the engine loads every "libcheck*.so" beside it) from the component's own
# sources and the framework. The framework's static library is linked whole,
# so that the six exported functions it defines (Initialize, Uninitialize,
# IsInitialized, ExecuteXMLCommand, SetCallback, SetDataRepositoryProvider)
# and its class registrations are part of every component even though the
# component's own code never calls them. The component must define
# CreateTestComponent; an undefined symbol fails the link.
#
# The library lands in the common output directory unless OUTPUT_DIRECTORY
# names another (components built only for tests go elsewhere, so that the
# engine does not load them).
function(sentrid_add_component name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,framework>" jvrcommon textxml ${ARG_LIBS})
  target_link_options(${name} PRIVATE LINKER:--no-undefined)
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
endfunction()

# sentrid_component_catalogs(<name> <directory> <catalogs...>)
#
# Copies a component's catalogs (its language catalogs and its error
# catalog, given relative to the calling directory) into the
# directory that holds the library, where the component adds them from
# when it is initialized; the library depends on them.
function(sentrid_component_catalogs name directory)
  set(outputs)
  foreach(catalog IN LISTS ARGN)
    add_custom_command(OUTPUT ${directory}/${catalog}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              ${CMAKE_CURRENT_SOURCE_DIR}/${catalog} ${directory}/${catalog}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${catalog}
      COMMENT "Copying ${catalog}")
    list(APPEND outputs ${directory}/${catalog})
  endforeach()
  add_custom_target(${name}_catalogs ALL DEPENDS ${outputs})
  add_dependencies(${name} ${name}_catalogs)
endfunction()
