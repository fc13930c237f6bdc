# make_vorta('batch', dir, target) for arm64, from this machine's Octave with
# the aarch64 cross compiler: the objects it makes must be arm64 code with
# the NEON lanes (unit_neon.o defines their entry points and batch.o calls
# them) and without fused multiply-add (-ffp-contract=off reached them all).
#   cmake -DOCTAVE=<octave-cli> -DROOT=<source> -DWORK=<folder> -DCXX=<aarch64 g++>
#         -DNM=<aarch64 nm> -DOBJDUMP=<aarch64 objdump> -DREADELF=<aarch64 readelf>
#         -P make_vorta_target.cmake
cmake_minimum_required(VERSION 3.20)

set(out ${WORK}/make_vorta_arm64)
file(REMOVE_RECURSE ${out})
set(ENV{CXX} ${CXX})
execute_process(COMMAND ${OCTAVE} --no-gui --norc --no-history --path ${ROOT}
                        --eval "make_vorta('batch', '${out}', 'aarch64-unknown-linux-gnu')"
                RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_vorta for arm64 failed (${rc}):\n${output}")
endif()

file(GLOB objects RELATIVE ${out} ${out}/*)
list(SORT objects)
set(expected batch.o threads.o unit_neon.o vorta_batch.o)
if(NOT objects STREQUAL expected)
  message(FATAL_ERROR "objects made: ${objects}; expected ${expected}")
endif()

set(failures)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${READELF} -h ${out}/${object} OUTPUT_VARIABLE header)
  if(NOT header MATCHES "Machine: +AArch64")
    list(APPEND failures "${object} is not arm64 code")
  endif()
endforeach()

# The entry points by their unmangled names, e.g. vorta::batch::batch_neon_n2(...).
execute_process(COMMAND ${NM} -C --defined-only ${out}/unit_neon.o OUTPUT_VARIABLE defined)
execute_process(COMMAND ${NM} -C --undefined-only ${out}/batch.o OUTPUT_VARIABLE called)
foreach(n 1 2)
  if(NOT defined MATCHES "T vorta::batch::batch_neon_n${n}\\(")
    list(APPEND failures "unit_neon.o does not define batch_neon_n${n}")
  endif()
  if(NOT called MATCHES "vorta::batch::batch_neon_n${n}\\(")
    list(APPEND failures "batch.o does not call batch_neon_n${n}: it was built without the NEON lanes")
  endif()
endforeach()

set(list)
foreach(object IN LISTS objects)
  list(APPEND list ${out}/${object})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} "-DOBJECTS=${list}"
                        -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/check_no_fma.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE fma ERROR_VARIABLE fma)
if(NOT rc EQUAL 0)
  list(APPEND failures "${fma}")
endif()

if(failures)
  list(JOIN failures "\n  " shown)
  message(FATAL_ERROR "make_vorta for arm64:\n  ${shown}")
endif()
message(STATUS "make_vorta for arm64: ${objects}, NEON lanes, no fused multiply-add")
