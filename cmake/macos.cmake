# macOS x86-64 plug-in: a loadable bundle vorta.mexmaci64 that exports
# _mexFunction alone, names libmx, libmex and libmat, and carries the
# utilities as on Linux. Not built or run on the project's machines (no macOS
# SDK there); configure it on a Mac with the same commands as on Linux.

# The host's extension is for x86-64; on Apple silicon the tree builds for it
# too, so the stand-ins and the test host match the plug-in.
if(NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES x86_64)
endif()

# Exports _mexFunction alone; the linker keeps every library it is given,
# used or not, so libmat stays named.
function(vorta_link_macos_host target)
  set(exports ${PROJECT_SOURCE_DIR}/platform/macos/mexFunction.exports)
  target_link_options(${target} PRIVATE
    -Wl,-exported_symbols_list,${exports} -Wl,-undefined,error)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  target_link_libraries(${target} PRIVATE vorta_host_mx vorta_host_mex vorta_host_mat)
endfunction()

function(vorta_add_mex_macos size)
  set(target vorta_mex_n${size})
  # A MODULE library is a bundle (-bundle) on this platform.
  vorta_plugin_target(${target} ${size} mexmaci64 ${CMAKE_BINARY_DIR}/mex/n${size}
                      ${PROJECT_SOURCE_DIR}/host)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:vorta_util_objects>)
  vorta_link_macos_host(${target})
endfunction()

function(vorta_add_batch_mex_macos)
  vorta_batch_plugin_target(vorta_mex_batch mexmaci64 ${CMAKE_BINARY_DIR}/mex
                            ${PROJECT_SOURCE_DIR}/host)
  vorta_link_macos_host(vorta_mex_batch)
endfunction()
