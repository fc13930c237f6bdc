# GNU Octave plug-ins: the same gateway and core, compiled against Octave's
# own mex.h. The host functions resolve from the Octave process at load time,
# so nothing is linked; Octave loads only the .mex name.

# Built against the build machine's own Octave, for Linux builds only. A
# Linux cross tree (arm64) builds them too, from the same headers (their
# types are those of any 64-bit Linux), for the binary checks alone: no
# Octave of that machine runs here.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
find_program(VORTA_MKOCTFILE mkoctfile)
if(NOT VORTA_MKOCTFILE)
  message(STATUS "mkoctfile not found: no Octave plug-ins")
  return()
endif()
execute_process(COMMAND ${VORTA_MKOCTFILE} -p OCTINCLUDEDIR
                OUTPUT_VARIABLE VORTA_OCTAVE_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT CMAKE_CROSSCOMPILING)
  find_program(VORTA_OCTAVE_CLI octave-cli)
  set(VORTA_HAVE_OCTAVE ON)
endif()

# Octave has a C++ runtime of its own, possibly older than ours: as for the
# other host, ours is linked in rather than named (vorta_plugin_module).
function(vorta_link_octave target)
  set(map ${PROJECT_SOURCE_DIR}/platform/linux/mexFunction.map)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

foreach(size IN LISTS VORTA_SIZES)
  vorta_plugin_target(vorta_oct_n${size} ${size} mex ${CMAKE_BINARY_DIR}/octave/n${size}
                      "${VORTA_OCTAVE_INCLUDE}/..;${VORTA_OCTAVE_INCLUDE}")
  vorta_link_octave(vorta_oct_n${size})
endforeach()

# The batch plug-in beside the size folders.
vorta_batch_plugin_target(vorta_oct_batch mex ${CMAKE_BINARY_DIR}/octave
                          "${VORTA_OCTAVE_INCLUDE}/..;${VORTA_OCTAVE_INCLUDE}")
vorta_link_octave(vorta_oct_batch)
