# One step of the install test, run by CTest:
#   cmake -DSTEP=<install|cmake_c|cmake_cxx|pkgconfig> -DWORK=<folder> ... -P consume.cmake
# install:   BUILD_DIR; installs that tree into WORK/prefix.
# cmake_*:   GENERATOR, C_COMPILER/CXX_COMPILER; configures, builds and runs
#            the project in c/ or cxx/ against WORK/prefix.
# pkgconfig: PKG_CONFIG, C_COMPILER, CXX_COMPILER; compiles and runs both
#            programs with what `pkg-config vorta` says, shared and --static.
# A cross tree adds TOOLCHAIN (its toolchain file, for cmake_*) and EMULATOR
# (what runs its programs, the words joined by |).
cmake_minimum_required(VERSION 3.20)

set(prefix ${WORK}/prefix)
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "${shown}\nfailed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  return()
endif()

if(STEP MATCHES "^cmake_(c|cxx)$")
  set(lang ${CMAKE_MATCH_1})
  set(build ${WORK}/build_${lang})
  file(REMOVE_RECURSE ${build})
  if(TOOLCHAIN)
    # The prefix is searched as the target's: the toolchain confines
    # packages to its roots.
    set(compiler -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${prefix})
  elseif(lang STREQUAL "c")
    set(compiler -DCMAKE_C_COMPILER=${C_COMPILER})
  else()
    set(compiler -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  endif()
  # Only the install prefix: not this tree, not the user's package registry.
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/${lang} -B ${build} -G ${GENERATOR}
      ${compiler} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  run(${CMAKE_COMMAND} --build ${build})
  foreach(program consumer_${lang} consumer_${lang}_static)
    run(${emulator} ${build}/${program})
  endforeach()
  return()
endif()

if(STEP STREQUAL "pkgconfig")
  file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${pc_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")  # this prefix's packages alone
  run(${PKG_CONFIG} --modversion vorta)
  run(${PKG_CONFIG} --cflags vorta)
  separate_arguments(cflags UNIX_COMMAND "${run_output}")
  run(${PKG_CONFIG} --libs vorta)
  separate_arguments(libs UNIX_COMMAND "${run_output}")
  run(${PKG_CONFIG} --static --libs vorta)
  separate_arguments(static_libs UNIX_COMMAND "${run_output}")
  # What the archive needs besides itself: its search path, the C++ runtime
  # (for a C program) and the thread library, which glibc 2.34 and later
  # would hide by linking anyway.
  foreach(needed "^-L" "^-lstdc\\+\\+$" "^-lm$" "^(-lpthread|-pthread)$")
    set(found ${static_libs})
    list(FILTER found INCLUDE REGEX "${needed}")
    if(NOT found)
      message(FATAL_ERROR "pkg-config --static --libs vorta lacks ${needed}: ${static_libs}")
    endif()
  endforeach()
  # -l:libvorta.a: the archive although the shared library is beside it.
  list(TRANSFORM static_libs REPLACE "^-lvorta$" "-l:libvorta.a")
  list(GET pc_dirs 0 first_pc_dir)
  get_filename_component(libdir ${first_pc_dir} DIRECTORY)
  set(build ${WORK}/build_pkgconfig)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  set(src ${CMAKE_CURRENT_LIST_DIR})
  run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Werror -pthread ${src}/consumer.c ${cflags}
      -o ${build}/consumer_c ${libs})
  run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Werror -pthread ${src}/consumer.c ${cflags}
      -o ${build}/consumer_c_static ${static_libs})
  run(${CXX_COMPILER} -std=c++17 -Wall -Werror -pthread ${src}/consumer.cpp ${cflags}
      -o ${build}/consumer_cxx ${libs})
  run(${CXX_COMPILER} -std=c++17 -Wall -Werror -pthread ${src}/consumer.cpp ${cflags}
      -o ${build}/consumer_cxx_static ${static_libs})
  # pkg-config gives no run path: the loader is told where the shared one is.
  set(ENV{LD_LIBRARY_PATH} ${libdir})
  foreach(program consumer_c consumer_c_static consumer_cxx consumer_cxx_static)
    run(${emulator} ${build}/${program})
  endforeach()
  # The static programs must not have taken the shared library after all.
  foreach(program consumer_c_static consumer_cxx_static)
    execute_process(COMMAND ${READELF} -d ${build}/${program} OUTPUT_VARIABLE dynamic)
    if(dynamic MATCHES "libvorta")
      message(FATAL_ERROR "${program} needs libvorta.so although linked with the archive")
    endif()
  endforeach()
  return()
endif()

message(FATAL_ERROR "unknown STEP '${STEP}'")
