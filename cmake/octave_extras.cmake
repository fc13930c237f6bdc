# The help file beside every plug-in, and the install layout: one folder per
# size that a user puts on the host's path. The hosts run the compiled file and
# show the comment block of the .m of the same name for `help vorta`.

set(VORTA_HELP_SOURCE ${PROJECT_SOURCE_DIR}/gateway/vorta.m)
set(VORTA_INSTALL_DIR vorta CACHE STRING "Folder under the install prefix that holds n2/ and n1/")

function(vorta_add_help target)
  get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  add_custom_command(OUTPUT ${dir}/vorta.m
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VORTA_HELP_SOURCE} ${dir}/vorta.m
    DEPENDS ${VORTA_HELP_SOURCE}
    COMMENT "Help file beside ${target}")
  add_custom_target(${target}_help DEPENDS ${dir}/vorta.m)
  # Building the plug-in alone still puts its help beside it.
  add_dependencies(${target} ${target}_help)
endfunction()

foreach(size IN LISTS VORTA_SIZES)
  set(dest ${VORTA_INSTALL_DIR}/n${size})
  foreach(target vorta_oct_n${size} vorta_mex_n${size})
    if(TARGET ${target})
      vorta_add_help(${target})
      install(TARGETS ${target} LIBRARY DESTINATION ${dest})
    endif()
  endforeach()
  install(FILES ${VORTA_HELP_SOURCE} DESTINATION ${dest})
endforeach()
