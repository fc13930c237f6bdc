# Checks that compiled solver code holds no fused multiply-add, and AVX-512
# registers only in the unit built for AVX-512 (unit_avx512): a fused
# operation rounds once where the single solve rounds twice, and AVX-512
# elsewhere would run on processors without it.
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<obj;obj> -P check_no_fma.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT OBJECTS)
  message(FATAL_ERROR "no objects given")
endif()
set(faults "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn "${object}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}: ${err}")
  endif()
  get_filename_component(name "${object}" NAME)
  set(banned "vf(n)?m(add|sub)[0-9a-z]*")
  if(NOT name MATCHES "unit_avx512\\.")
    string(APPEND banned "|%zmm[0-9]+|%k[1-7]")
  endif()
  string(REGEX MATCHALL "[^\n]*(${banned})[^\n]*" found "${out}")
  list(LENGTH found count)
  if(count GREATER 0)
    list(GET found 0 first)
    string(STRIP "${first}" first)
    string(APPEND faults "\n  ${name}: ${count} instructions, the first: ${first}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "fused multiply-add, or AVX-512 outside its unit, in solver code:${faults}")
endif()
list(LENGTH OBJECTS checked)
message(STATUS "${checked} objects: no fused multiply-add, AVX-512 only in its unit")
