# zemb_use_quick_moc(): every AUTOMOC target of the tree runs moc through the script made
# from ZembMoc.sh.in, which gives moc only the tree's own include folders: the same
# meta-object code, and the kit UI's moc step took 1 s instead of 15. Called once, after
# the last folder is added.
function(zemb_use_quick_moc)
  if(NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(ZEMB_MOC_EXECUTABLE Qt6::moc IMPORTED_LOCATION)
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
