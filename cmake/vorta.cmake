# The layers, each in its folder with its own targets, and the plug-in
# targets built on them. The platform's link options apply to every target
# made after them, the libraries' included.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
elseif(APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
endif()

# The public headers' version, from the project's.
configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/version.h.in
               ${PROJECT_BINARY_DIR}/include/vorta/version.h @ONLY)

find_package(Threads REQUIRED)
add_subdirectory(${PROJECT_SOURCE_DIR}/solver ${PROJECT_BINARY_DIR}/solver)
add_subdirectory(${PROJECT_SOURCE_DIR}/console ${PROJECT_BINARY_DIR}/console)
add_subdirectory(${PROJECT_SOURCE_DIR}/batch ${PROJECT_BINARY_DIR}/batch)
add_subdirectory(${PROJECT_SOURCE_DIR}/api ${PROJECT_BINARY_DIR}/api)

# What every plug-in target has: its host's mex.h (`host_includes`), the
# name <name>.<suffix> in <output_dir>, and only what a call runs: the
# named routines that only tests and C++ callers use fall away with their
# sections. On Linux the GCC runtimes are linked in, never named: hosts bundle
# older ones, and our code takes nothing from them beyond a bit count.
function(vorta_plugin_module target name suffix output_dir host_includes)
  target_include_directories(${target} PRIVATE ${host_includes})
  target_link_libraries(${target} PRIVATE vorta_core)
  if(APPLE)
    target_link_options(${target} PRIVATE -Wl,-dead_strip)
  else()
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
endfunction()

# A plug-in target for one size: the gateway, the console that prints
# through the host, and the records.
function(vorta_plugin_target target size suffix output_dir host_includes)
  add_library(${target} MODULE
    ${PROJECT_SOURCE_DIR}/gateway/vorta.cpp
    ${PROJECT_SOURCE_DIR}/gateway/console_mex.cpp
    $<TARGET_OBJECTS:vorta_records_objects>
    $<TARGET_OBJECTS:vorta_console_format>)
  target_compile_definitions(${target} PRIVATE VORTA_N=${size})
  vorta_plugin_module(${target} vorta ${suffix} ${output_dir} "${host_includes}")
endfunction()

# The batch plug-in: one binary for every size, the gateway and the batches.
function(vorta_batch_plugin_target target suffix output_dir host_includes)
  add_library(${target} MODULE
    ${PROJECT_SOURCE_DIR}/gateway/vorta_batch.cpp
    $<TARGET_OBJECTS:vorta_batch_objects>)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The threads bind to glibc's first versions, which live in libpthread
    # before glibc 2.34: name it, so that older hosts resolve them there.
    target_link_options(${target} PRIVATE
                        -Wl,--push-state,--no-as-needed -l:libpthread.so.0 -Wl,--pop-state)
  endif()
  vorta_plugin_module(${target} vorta_batch ${suffix} ${output_dir} "${host_includes}")
endfunction()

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

# A Linux plug-in on our own host API: exports mexFunction alone and names
# the host libraries (Debian's linker drops unused libraries by default; the
# host wants libmat named).
function(vorta_link_linux_host target)
  set(map ${PROJECT_SOURCE_DIR}/platform/linux/mexFunction.map)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--no-as-needed)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_libraries(${target} PRIVATE vorta_host_mx vorta_host_mex vorta_host_mat m)
endfunction()

# The Linux batch plug-in. No utilities: it is not the records' plug-in.
function(vorta_add_batch_mex_linux)
  vorta_batch_plugin_target(vorta_mex_batch mexa64 ${CMAKE_BINARY_DIR}/mex ${PROJECT_SOURCE_DIR}/host)
  vorta_link_linux_host(vorta_mex_batch)
endfunction()

# The Linux plug-in for one size.
function(vorta_add_mex_linux size)
  set(target vorta_mex_n${size})
  vorta_plugin_target(${target} ${size} mexa64 ${CMAKE_BINARY_DIR}/mex/n${size}
                      ${PROJECT_SOURCE_DIR}/host)
  # The utilities ride along unreferenced: their objects are linked in, and
  # each routine is marked to survive --gc-sections.
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:vorta_util_objects>)
  vorta_link_linux_host(${target})
endfunction()
