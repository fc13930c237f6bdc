# arm64 Linux from Debian's cross compiler, tests run under qemu-user:
#   cmake -S . -B build-arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# (Debian: g++-aarch64-linux-gnu, libc6-dev-arm64-cross,
# binutils-aarch64-linux-gnu, qemu-user-static.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VORTA_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VORTA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORTA_CROSS_TRIPLE}-g++)

set(VORTA_CROSS_SYSROOT /usr/${VORTA_CROSS_TRIPLE})
# Appended: a project that uses an installed vorta names its prefix here.
list(APPEND CMAKE_FIND_ROOT_PATH ${VORTA_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest puts this before every test program. The wrapper also catches a test
# program that runs itself again (GoogleTest's death tests), which without a
# binfmt_misc entry for arm64 the kernel cannot start.
find_program(VORTA_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(VORTA_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../platform/linux/qemu-run.sh
      ${VORTA_QEMU} ${VORTA_CROSS_SYSROOT})
else()
  message(WARNING "no qemu-aarch64 (Debian: qemu-user-static): the tests cannot run")
endif()
