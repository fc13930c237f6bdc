# The help file beside every plug-in, and the install layout: one folder per
# size that a user puts on the host's path, and the batch plug-in beside those
# folders. The hosts run the compiled file and show the comment block of the
# .m of the same name for `help vorta`.

set(VORTA_HELP_SOURCE ${PROJECT_SOURCE_DIR}/gateway/vorta.m)
set(VORTA_BATCH_HELP_SOURCE ${PROJECT_SOURCE_DIR}/gateway/vorta_batch.m)
set(VORTA_INSTALL_DIR vorta CACHE STRING "Folder under the install prefix that holds n2/ and n1/")

function(vorta_add_help target source)
  get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${dir}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${dir}/${name}
    DEPENDS ${source}
    COMMENT "Help file beside ${target}")
  add_custom_target(${target}_help DEPENDS ${dir}/${name})
  # Building the plug-in alone still puts its help beside it.
  add_dependencies(${target} ${target}_help)
endfunction()

foreach(size IN LISTS VORTA_SIZES)
  set(dest ${VORTA_INSTALL_DIR}/n${size})
  foreach(target vorta_oct_n${size} vorta_mex_n${size})
    if(TARGET ${target})
      vorta_add_help(${target} ${VORTA_HELP_SOURCE})
      install(TARGETS ${target} LIBRARY DESTINATION ${dest})
    endif()
  endforeach()
  install(FILES ${VORTA_HELP_SOURCE} DESTINATION ${dest})
endforeach()

foreach(target vorta_oct_batch vorta_mex_batch)
  if(TARGET ${target})
    vorta_add_help(${target} ${VORTA_BATCH_HELP_SOURCE})
    install(TARGETS ${target} LIBRARY DESTINATION ${VORTA_INSTALL_DIR})
  endif()
endforeach()
install(FILES ${VORTA_BATCH_HELP_SOURCE} DESTINATION ${VORTA_INSTALL_DIR})
