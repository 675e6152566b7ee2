# sentrid_glob_below(<var> <dir> <exclude-regex> <glob>...)
# The files below <dir> that match the globs (relative to <dir>, searched
# recursively), less those whose path inside <dir> matches <exclude-regex>;
# returned as absolute paths. The filter sees only the path inside <dir>,
# so a checkout under a folder named like an excluded one loses nothing.
function(sentrid_glob_below out dir exclude)
  set(patterns)
  foreach(glob IN LISTS ARGN)
    list(APPEND patterns ${dir}/${glob})
  endforeach()
  # A configure step globs again whenever a file comes or goes; a script
  # (cmake -P) runs once and has no step to repeat.
  set(depends CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(depends)
  endif()
  file(GLOB_RECURSE relative_files ${depends} RELATIVE ${dir} ${patterns})
  list(FILTER relative_files EXCLUDE REGEX "${exclude}")
  list(SORT relative_files)
  set(files)
  foreach(relative IN LISTS relative_files)
    list(APPEND files ${dir}/${relative})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The path inside a folder of a file in a folder named tests, at any depth.
set(SENTRID_TESTS_FOLDER_REGEX "(^|/)tests/")
