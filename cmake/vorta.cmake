# The solver and its libraries, and the plug-in targets built on them.

# The solve, the records and the kernels of every size are headers; a target
# that includes them gets these folders.
add_library(vorta_core INTERFACE)
target_include_directories(vorta_core INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)

# Console formatting, shared by the libraries and the plug-ins; where the text
# goes is the backend's (console_stdio.cpp here, the host's print routine in
# a plug-in).
add_library(vorta_console_format OBJECT ${PROJECT_SOURCE_DIR}/solver/console.cpp)
target_link_libraries(vorta_console_format PRIVATE vorta_core)
add_library(vorta_console STATIC ${PROJECT_SOURCE_DIR}/solver/console_stdio.cpp
                                 $<TARGET_OBJECTS:vorta_console_format>)
target_link_libraries(vorta_console PUBLIC vorta_core)

# The static records and named routines of every size.
add_library(vorta_records_objects OBJECT ${PROJECT_SOURCE_DIR}/solver/records.cpp)
target_link_libraries(vorta_records_objects PUBLIC vorta_core)
add_library(vorta_records STATIC $<TARGET_OBJECTS:vorta_records_objects>)
target_link_libraries(vorta_records PUBLIC vorta_core vorta_console)

# The re-entrant interface (vorta/vorta.hpp).
add_library(vorta_api_objects OBJECT ${PROJECT_SOURCE_DIR}/solver/api.cpp)
target_link_libraries(vorta_api_objects PUBLIC vorta_core)
add_library(vorta STATIC $<TARGET_OBJECTS:vorta_api_objects>)
target_link_libraries(vorta PUBLIC vorta_core)

# A plug-in target for one size and one host API: the gateway, the console
# that prints through the host, and the records, named vorta.<suffix> in
# <output_dir>. `host_includes` is where that host's mex.h lives. Only what a
# call runs is kept: the named routines that only tests and C++ callers use
# fall away with their sections.
function(vorta_plugin_target target size suffix output_dir host_includes)
  add_library(${target} MODULE
    ${PROJECT_SOURCE_DIR}/gateway/vorta.cpp
    ${PROJECT_SOURCE_DIR}/gateway/console_mex.cpp
    $<TARGET_OBJECTS:vorta_records_objects>
    $<TARGET_OBJECTS:vorta_console_format>)
  target_include_directories(${target} PRIVATE ${host_includes})
  target_link_libraries(${target} PRIVATE vorta_core)
  target_compile_definitions(${target} PRIVATE VORTA_N=${size})
  if(APPLE)
    target_link_options(${target} PRIVATE -Wl,-dead_strip)
  else()
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME vorta
    SUFFIX ".${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
endfunction()

# The batch plug-in for one host API: one binary for every size, the gateway
# and the re-entrant interface, named vorta_batch.<suffix> in <output_dir>.
function(vorta_batch_plugin_target target suffix output_dir host_includes)
  add_library(${target} MODULE
    ${PROJECT_SOURCE_DIR}/gateway/vorta_batch.cpp
    $<TARGET_OBJECTS:vorta_api_objects>)
  target_include_directories(${target} PRIVATE ${host_includes})
  target_link_libraries(${target} PRIVATE vorta_core)
  target_compile_definitions(${target} PRIVATE VORTA_VERSION="${PROJECT_VERSION}")
  if(APPLE)
    target_link_options(${target} PRIVATE -Wl,-dead_strip)
  else()
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME vorta_batch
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

# The batch plug-in (target vorta_mex_batch), named as the platform's host expects.
function(vorta_add_batch_mex)
  if(WIN32)
    vorta_add_batch_mex_windows()
  elseif(APPLE)
    vorta_add_batch_mex_macos()
  else()
    vorta_add_batch_mex_linux()
  endif()
endfunction()

# The Linux batch plug-in, linked as the sized ones: mexFunction alone, the
# host libraries named. No utilities: it is not the records' plug-in.
function(vorta_add_batch_mex_linux)
  set(target vorta_mex_batch)
  vorta_batch_plugin_target(${target} mexa64 ${CMAKE_BINARY_DIR}/mex ${PROJECT_SOURCE_DIR}/host)
  set(map ${PROJECT_SOURCE_DIR}/platform/linux/mexFunction.map)
  # The solver's errors are C++ exceptions with text: their types and
  # strings come from a private copy of the C++ library (hidden by the
  # version script), since a host process need not provide ours.
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--no-as-needed -static-libstdc++)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_libraries(${target} PRIVATE vorta_host_mx vorta_host_mex vorta_host_mat m)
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
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--no-as-needed)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_libraries(${target} PRIVATE vorta_host_mx vorta_host_mex vorta_host_mat m)
endfunction()
