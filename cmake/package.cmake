# The installed library: headers, the static and the shared library, a CMake
# package (find_package(vorta CONFIG): vorta::vorta shared, vorta::vorta_static)
# and a pkg-config file (vorta.pc; --static for the archive).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorta CACHE STRING
    "Folder under the install prefix for vorta's CMake package")

install(TARGETS vorta vorta_shared EXPORT vortaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/vorta/vorta.h
  ${PROJECT_SOURCE_DIR}/include/vorta/vorta.hpp
  ${PROJECT_SOURCE_DIR}/include/vorta/export.h
  ${PROJECT_BINARY_DIR}/include/vorta/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorta)

# What linking the C++ archive adds for a program linked as C: the C++
# compiler's own libraries that the C compiler does not link anyway
# (libstdc++ and libm with GCC).
set(VORTA_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM VORTA_CXX_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES VORTA_CXX_RUNTIME)

install(EXPORT vortaTargets NAMESPACE vorta:: DESTINATION ${VORTA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/vortaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/vortaConfig.cmake
  INSTALL_DESTINATION ${VORTA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/vortaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/vortaConfig.cmake
              ${PROJECT_BINARY_DIR}/package/vortaConfigVersion.cmake
        DESTINATION ${VORTA_CMAKE_DIR})

# pkg-config: paths relative to the file, so that an install moved or made
# with `cmake --install --prefix` still finds itself.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VORTA_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH up /${pc_dir} /)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(VORTA_PC_PREFIX "\${pcfiledir}/${up}")
endif()
set(VORTA_PC_LIBS_PRIVATE)
foreach(lib IN LISTS VORTA_CXX_RUNTIME)
  string(APPEND VORTA_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
# The archive starts threads of its own: a static link names the thread
# library, also where the C library holds it (glibc 2.34 and later keep an
# empty libpthread.a for this) and CMake therefore found no flag to add.
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND VORTA_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
elseif(CMAKE_USE_PTHREADS_INIT AND NOT WIN32)
  string(APPEND VORTA_PC_LIBS_PRIVATE " -lpthread")
endif()
string(STRIP "${VORTA_PC_LIBS_PRIVATE}" VORTA_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/vorta.pc.in ${PROJECT_BINARY_DIR}/package/vorta.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/vorta.pc DESTINATION ${pc_dir})
