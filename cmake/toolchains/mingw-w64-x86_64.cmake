# Windows x64 from Debian's MinGW-w64, tests run under wine:
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORTA_MINGW_TRIPLE x86_64-w64-mingw32)
# The win32 thread model: the posix one makes every module import
# libwinpthread-1.dll, which a host user does not have.
set(CMAKE_C_COMPILER ${VORTA_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${VORTA_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${VORTA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORTA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest puts this before every test program; the project gives it a prefix
# of the build folder's own (cmake/windows.cmake).
find_program(VORTA_WINE wine)
if(VORTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORTA_WINE})
endif()
