# One source tree, one instance per size: the solver core is compiled once per
# size into an object library that the C++ library and the plug-ins share.

# One translation unit per size (it includes the records, matrix_support, ldl
# and solver modules): the solve loop inlines every kernel into straight-line
# code, while the named routines stay defined for the tests.
set(VORTA_CORE_SOURCES solver/core.cpp)

function(vorta_add_instance size)
  set(core vorta_core_n${size})
  list(TRANSFORM VORTA_CORE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_library(${core} OBJECT ${sources})
  target_include_directories(${core} PRIVATE ${PROJECT_SOURCE_DIR}
                                             ${PROJECT_SOURCE_DIR}/instances/n${size})
  target_compile_definitions(${core} PRIVATE VORTA_NS=n${size})

  # The C++ interface without a host: #include "instances/nN/vorta_nN.h".
  add_library(vorta_n${size} STATIC $<TARGET_OBJECTS:${core}>)
  target_include_directories(vorta_n${size} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vorta_n${size} PUBLIC vorta_console)
endfunction()

# A plug-in target for one size and one host API: the gateway, the console
# that prints through the host, and the shared core, named vorta.<suffix> in
# <output_dir>. `host_includes` is where that host's mex.h lives.
function(vorta_plugin_target target size suffix output_dir host_includes)
  add_library(${target} MODULE
    ${PROJECT_SOURCE_DIR}/gateway/vorta.cpp
    ${PROJECT_SOURCE_DIR}/gateway/console_mex.cpp
    $<TARGET_OBJECTS:vorta_core_n${size}>
    $<TARGET_OBJECTS:vorta_console_format>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}
                                               ${PROJECT_SOURCE_DIR}/instances/n${size}
                                               ${host_includes})
  target_compile_definitions(${target} PRIVATE VORTA_NS=n${size})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME vorta
    SUFFIX ".${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
endfunction()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
elseif(APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
endif()

# The host plug-in for one size, named as the platform's host expects.
function(vorta_add_mex size)
  if(WIN32)
    vorta_add_mex_windows(${size})
  elseif(APPLE)
    vorta_add_mex_macos(${size})
  else()
    vorta_add_mex_linux(${size})
  endif()
endfunction()

# The Linux plug-in for one size, on our own host API. Exports mexFunction alone.
function(vorta_add_mex_linux size)
  set(target vorta_mex_n${size})
  vorta_plugin_target(${target} ${size} mexa64 ${CMAKE_BINARY_DIR}/mex/n${size}
                      ${PROJECT_SOURCE_DIR}/host)
  # The utilities ride along unreferenced, as objects so the linker keeps them.
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:vorta_util_objects>)
  set(map ${PROJECT_SOURCE_DIR}/platform/linux/mexFunction.map)
  # Debian's linker drops unused libraries by default; the host wants libmat named.
  # The GCC runtimes are linked in, never named: hosts bundle older ones. Our
  # code takes nothing from them, so in fact nothing of them is copied in.
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--no-as-needed
    -static-libgcc -static-libstdc++)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_libraries(${target} PRIVATE vorta_host_mx vorta_host_mex vorta_host_mat m)
endfunction()
