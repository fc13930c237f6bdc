# The help file beside every plug-in, and the install layout: one folder per
# size that a user puts on the host's path, and the batch plug-in beside those
# folders. The hosts run the compiled file and show the comment block of the
# .m of the same name for `help vorta`.

# One help file per size, naming that size and the project's version;
# make_vorta.m fills the same placeholders for a user's build.
set(VORTA_HELP_TEMPLATE ${PROJECT_SOURCE_DIR}/gateway/vorta.m.in)
set(VORTA_INSTALL_DIR vorta CACHE STRING "Folder under the install prefix that holds n2/ and n1/")

function(vorta_help_file size out)
  set(VORTA_N ${size})
  # configure_file would fill an unknown placeholder with nothing.
  file(READ ${VORTA_HELP_TEMPLATE} template)
  string(REGEX MATCHALL "@[A-Za-z0-9_]+@" placeholders "${template}")
  foreach(placeholder IN LISTS placeholders)
    string(REPLACE "@" "" name ${placeholder})
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "${placeholder} in ${VORTA_HELP_TEMPLATE} has no value")
    endif()
  endforeach()
  set(file ${CMAKE_BINARY_DIR}/help/n${size}/vorta.m)
  configure_file(${VORTA_HELP_TEMPLATE} ${file} @ONLY)
  set(${out} ${file} PARENT_SCOPE)
endfunction()

# The batch plug-in's help carries the version too.
set(VORTA_BATCH_HELP_SOURCE ${CMAKE_BINARY_DIR}/help/vorta_batch.m)
configure_file(${PROJECT_SOURCE_DIR}/gateway/vorta_batch.m.in ${VORTA_BATCH_HELP_SOURCE} @ONLY)

function(vorta_add_help target help)
  get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  get_filename_component(name ${help} NAME)
  add_custom_command(OUTPUT ${dir}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${help} ${dir}/${name}
    DEPENDS ${help}
    COMMENT "Help file beside ${target}")
  add_custom_target(${target}_help DEPENDS ${dir}/${name})
  # Building the plug-in alone still puts its help beside it.
  add_dependencies(${target} ${target}_help)
endfunction()

foreach(size IN LISTS VORTA_SIZES)
  vorta_help_file(${size} help)
  set(dest ${VORTA_INSTALL_DIR}/n${size})
  foreach(target vorta_oct_n${size} vorta_mex_n${size})
    if(TARGET ${target})
      vorta_add_help(${target} ${help})
      install(TARGETS ${target} LIBRARY DESTINATION ${dest})
    endif()
  endforeach()
  install(FILES ${help} DESTINATION ${dest})
endforeach()

foreach(target vorta_oct_batch vorta_mex_batch)
  if(TARGET ${target})
    vorta_add_help(${target} ${VORTA_BATCH_HELP_SOURCE})
    install(TARGETS ${target} LIBRARY DESTINATION ${VORTA_INSTALL_DIR})
  endif()
endforeach()
install(FILES ${VORTA_BATCH_HELP_SOURCE} DESTINATION ${VORTA_INSTALL_DIR})
