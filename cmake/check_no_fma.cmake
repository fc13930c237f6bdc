# Checks that compiled solver code holds no fused multiply-add, and AVX-512
# registers only in the unit built for AVX-512 (unit_avx512): a fused
# operation rounds once where the single solve rounds twice, and AVX-512
# elsewhere would run on processors without it. x86-64 and arm64 objects
# (whose compilers contract a*b+c by default, and whose base instruction set
# has FMA), with that target's objdump:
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
  # x86: vfmadd231sd, vfnmsub... arm64: scalar fmadd/fmsub/fnmadd/fnmsub,
  # vector fmla/fmls, and SVE's fmad/fmsb/fnmla/fnmls.
  set(banned "vf(n)?m(add|sub)[0-9a-z]*|[ \t]fn?(m(add|sub)|ml[as]|mad|msb)[ \t]")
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
