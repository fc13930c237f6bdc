# Windows builds (MinGW-w64): what every module of the tree shares, and the
# host's import libraries the plug-ins link against.

if(NOT MINGW)
  message(FATAL_ERROR "The Windows plug-ins are built with MinGW-w64 "
                      "(cmake/toolchains/mingw-w64-x86_64.cmake)")
endif()

# A host user has no GCC runtime DLLs, and the tests run without them too.
add_link_options(-static-libgcc -static-libstdc++)

# Under wine: a prefix inside this build folder (an unset WINEPREFIX means
# the home folder's), no display, no debug chatter, and no prompt to install
# the .NET and HTML engines while a fresh prefix is made.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  set(VORTA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${VORTA_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    sh ${PROJECT_SOURCE_DIR}/platform/windows/wine-run.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  # Made while building: a fresh prefix takes longer than CTest gives a test
  # program to list its cases, which it does when the tests start.
  set(stamp ${VORTA_WINEPREFIX}/vorta-ready.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    COMMENT "Wine prefix for the tests in ${VORTA_WINEPREFIX}")
  add_custom_target(vorta_wineprefix ALL DEPENDS ${stamp})
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

if(VORTA_BUILD_TESTS AND CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/gtest_from_source.cmake)
  # The win32 thread model lacks what GoogleTest's start signal for threads
  # is made of: its configuration hook supplies one.
  target_include_directories(gtest BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/platform/windows/gtest-custom)
endif()

# Import libraries of the host's libmx.dll and libmex.dll, made from our own
# .def files: a plug-in linked against them can import nothing else.
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "no dlltool for ${CMAKE_CXX_COMPILER} (Debian: binutils-mingw-w64-x86-64)")
endif()
set(VORTA_HOST_IMPORT_LIBS)
foreach(lib mx mex)
  set(def ${PROJECT_SOURCE_DIR}/platform/windows/lib${lib}.def)
  set(implib ${CMAKE_BINARY_DIR}/host-imports/lib${lib}.dll.a)
  add_custom_command(OUTPUT ${implib}
    COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname lib${lib}.dll --output-lib ${implib}
    DEPENDS ${def}
    COMMENT "Import library of the host's lib${lib}.dll")
  list(APPEND VORTA_HOST_IMPORT_LIBS ${implib})
endforeach()
add_custom_target(vorta_host_imports DEPENDS ${VORTA_HOST_IMPORT_LIBS})

# The Windows plug-in for one size: a DLL whose export table names the module
# vorta.mexw64 and holds mexFunction alone. The utilities stay out.
function(vorta_add_mex_windows size)
  set(target vorta_mex_n${size})
  vorta_plugin_target(${target} ${size} mexw64 ${CMAKE_BINARY_DIR}/mex/n${size}
                      ${PROJECT_SOURCE_DIR}/host)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/windows/vorta.def)
  add_dependencies(${target} vorta_host_imports)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE ${VORTA_HOST_IMPORT_LIBS})
endfunction()

# The Windows batch plug-in: its own export table (vorta_batch.mexw64, mexFunction).
function(vorta_add_batch_mex_windows)
  set(target vorta_mex_batch)
  vorta_batch_plugin_target(${target} mexw64 ${CMAKE_BINARY_DIR}/mex ${PROJECT_SOURCE_DIR}/host)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/windows/vorta_batch.def)
  add_dependencies(${target} vorta_host_imports)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE ${VORTA_HOST_IMPORT_LIBS})
endfunction()
