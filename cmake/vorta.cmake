# The solver and its libraries, and the plug-in targets built on them.

# The solve, the records and the kernels of every size are headers; a target
# that includes them gets these folders.
add_library(vorta_core INTERFACE)
target_include_directories(vorta_core INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
                                               ${PROJECT_BINARY_DIR}/include)
# The public headers' version, from the project's.
configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/version.h.in
               ${PROJECT_BINARY_DIR}/include/vorta/version.h @ONLY)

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

# Batches (solver/batch.cpp): the checks, the choice of instruction set and
# the threads, and the lanes, one unit per instruction set, each compiled for
# its own (never with FMA: the lanes keep the single solve's bits) and chosen
# at run time. No exceptions: the plug-ins take nothing of the C++ runtime.
add_library(vorta_batch_objects OBJECT ${PROJECT_SOURCE_DIR}/solver/batch.cpp
                                       ${PROJECT_SOURCE_DIR}/solver/threads.cpp)
target_link_libraries(vorta_batch_objects PUBLIC vorta_core)
if(NOT MSVC)
  target_compile_options(vorta_batch_objects PRIVATE -fno-exceptions)
endif()
# The thread functions bind to versions every glibc since 2.2.5 has.
target_compile_definitions(vorta_batch_objects PRIVATE VORTA_OLD_GLIBC_SYMBOLS)
# The lanes are GCC/Clang vector extensions; elsewhere batches run scalar.
if(NOT MSVC AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_compile_definitions(vorta_batch_objects PRIVATE VORTA_LANES_X86)
  set(VORTA_LANE_UNITS ON)
  target_sources(vorta_batch_objects PRIVATE ${PROJECT_SOURCE_DIR}/solver/batch_sse2.cpp
                                             ${PROJECT_SOURCE_DIR}/solver/batch_avx2.cpp)
  # A lane group is a struct of two vectors; GCC copies one in 8-byte pieces
  # through integer registers unless told that 32-byte moves are fine.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag("-mavx2 -mmove-max=256 -mstore-max=256" VORTA_HAVE_MOVE_MAX)
  set(avx2_options -mavx2)
  if(VORTA_HAVE_MOVE_MAX)
    list(APPEND avx2_options -mmove-max=256 -mstore-max=256)
  endif()
  set_source_files_properties(${PROJECT_SOURCE_DIR}/solver/batch_avx2.cpp PROPERTIES
                              COMPILE_OPTIONS "${avx2_options}")
elseif(NOT MSVC AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  target_compile_definitions(vorta_batch_objects PRIVATE VORTA_LANES_NEON)
  set(VORTA_LANE_UNITS ON)
  target_sources(vorta_batch_objects PRIVATE ${PROJECT_SOURCE_DIR}/solver/batch_neon.cpp)
endif()
find_package(Threads REQUIRED)
if(NOT WIN32)
  target_link_libraries(vorta_batch_objects PUBLIC Threads::Threads)
endif()

# The re-entrant interfaces (vorta/vorta.hpp, vorta/vorta.h), one set of
# objects for the static library `vorta` (installed as vorta::vorta_static)
# and the shared one `vorta_shared` (vorta::vorta). The objects carry the
# DLL's export marks; in the static library they only make a Windows program
# that links it export the same functions.
add_library(vorta_api_objects OBJECT ${PROJECT_SOURCE_DIR}/solver/api.cpp
                                     ${PROJECT_SOURCE_DIR}/solver/c_api.cpp
                                     ${PROJECT_SOURCE_DIR}/solver/version.cpp)
target_link_libraries(vorta_api_objects PUBLIC vorta_core Threads::Threads)
target_compile_definitions(vorta_api_objects PRIVATE VORTA_BUILDING_SHARED)
# Outside this tree only the public headers are seen.
set(vorta_public_includes $<BUILD_INTERFACE:vorta_core> Threads::Threads)
add_library(vorta STATIC $<TARGET_OBJECTS:vorta_api_objects> $<TARGET_OBJECTS:vorta_batch_objects>)
target_link_libraries(vorta PUBLIC ${vorta_public_includes})
set_target_properties(vorta PROPERTIES EXPORT_NAME vorta_static)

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

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
elseif(APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
endif()

# The shared library, made after the platform's link options apply. It uses
# the system's C++ runtime, shared, so that vorta::Error is one type on both
# sides; the Windows build links its runtimes statically, as every module of
# that build does.
add_library(vorta_shared SHARED $<TARGET_OBJECTS:vorta_api_objects> $<TARGET_OBJECTS:vorta_batch_objects>)
target_link_libraries(vorta_shared PUBLIC ${vorta_public_includes})
target_compile_definitions(vorta_shared INTERFACE VORTA_SHARED)
set_target_properties(vorta_shared PROPERTIES
  OUTPUT_NAME vorta
  EXPORT_NAME vorta
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
if(WIN32)
  # vorta.dll beside its import library libvorta.dll.a.
  set_target_properties(vorta_shared PROPERTIES PREFIX "")
elseif(NOT APPLE)
  # Visibility hides our own symbols; the version script also keeps the
  # inline C++ library code the objects instantiate out of the table.
  set(map ${PROJECT_SOURCE_DIR}/platform/linux/libvorta.map)
  target_link_options(vorta_shared PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_property(TARGET vorta_shared APPEND PROPERTY LINK_DEPENDS ${map})
endif()
add_library(vorta::vorta ALIAS vorta_shared)
add_library(vorta::vorta_static ALIAS vorta)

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
  # The utilities ride along unreferenced, as objects so the linker keeps them.
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:vorta_util_objects>)
  vorta_link_linux_host(${target})
endfunction()
