# Debian ships GoogleTest built for the build machine only; a cross tree
# builds it from its sources for the target, and find_package(GTest) takes
# that.
set(VORTA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
if(NOT EXISTS ${VORTA_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${VORTA_GTEST_SOURCE} (Debian: googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "")
set(INSTALL_GTEST OFF CACHE BOOL "")
include(FetchContent)
FetchContent_Declare(GTest SOURCE_DIR ${VORTA_GTEST_SOURCE} OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)
