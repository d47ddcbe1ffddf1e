# zemb_use_quick_moc(): every AUTOMOC target of the tree runs moc through ZembMoc.sh, which
# leaves the compiler's own include folders out of moc's search path (same output, a third
# of the time). Called once, after the last folder is added.
function(zemb_use_quick_moc)
  if(NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  set(patterns "")
  foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    list(APPEND patterns "\"-I${folder}\"")
  endforeach()
  list(JOIN patterns "|" ZEMB_MOC_DROPPED_PATTERNS)
  set(ZEMB_MOC_EXECUTABLE ${moc})
  set(wrapper ${CMAKE_BINARY_DIR}/generated/zemb-moc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/ZembMoc.sh.in ${wrapper}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  zemb_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()
