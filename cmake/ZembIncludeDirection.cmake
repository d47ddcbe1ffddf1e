# Keeps a component's folders layered: a file under <root>/<folder>/ may include
# "<name>/<other>/..." (<name> being the root's own folder name, as "dns-core") only when
# <other> comes before <folder> in the given order (or is <folder> itself). Folders not
# in the order (tests, fuzz, tools) are not checked. Fails naming every offending file
# and include.
#
#   zemb_check_include_direction(<root> <folder>...)
#
# Also runs as a script: cmake -DZEMB_INCLUDE_ROOT=<root> -P ZembIncludeDirection.cmake
# checks <root> against its own order (the engine's, or the application's for a root
# named ZembDNS).
set(ZEMB_ENGINE_FOLDER_ORDER wire cache upstream rules forwarder diagnostics config)
# The application: App above Studio above Tabs above Widgets; the view model at the bottom.
set(ZEMB_APP_FOLDER_ORDER ViewModel Desktop Widgets Tabs Studio App)

function(zemb_check_include_direction root)
  set(order ${ARGN})
  get_filename_component(name "${root}" NAME)
  set(problems "")
  foreach(folder IN LISTS order)
    list(FIND order ${folder} rank)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/${folder}/*.hpp" "${root}/${folder}/*.cpp")
    foreach(file IN LISTS files)
      file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"${name}/[A-Za-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX MATCH "\"(${name}/([A-Za-z0-9_]+)/[^\"]*)\"" _ "${line}")
        set(included "${CMAKE_MATCH_1}")
        set(target_folder "${CMAKE_MATCH_2}")
        list(FIND order ${target_folder} target_rank)
        if(target_rank GREATER rank)
          file(RELATIVE_PATH shown "${root}/.." "${file}")
          string(APPEND problems "\n  ${shown} includes ${included}: ${folder} may not include ${target_folder}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    string(REPLACE ";" " < " shown_order "${order}")
    message(FATAL_ERROR "Upward include in ${name} (order: ${shown_order}):${problems}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND ZEMB_INCLUDE_ROOT)
  get_filename_component(checked "${ZEMB_INCLUDE_ROOT}" NAME)
  if(checked STREQUAL "ZembDNS")
    zemb_check_include_direction("${ZEMB_INCLUDE_ROOT}" ${ZEMB_APP_FOLDER_ORDER})
  else()
    zemb_check_include_direction("${ZEMB_INCLUDE_ROOT}" ${ZEMB_ENGINE_FOLDER_ORDER})
  endif()
endif()
