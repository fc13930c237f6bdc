# Checks that compiled solver code holds no fused multiply-add and no AVX-512
# instruction: a fused operation rounds once where the single solve rounds
# twice, and AVX-512 is not something the tests here can run. x86-64 and
# arm64 objects (whose compilers contract a*b+c by default, and whose base
# instruction set has FMA), with that target's objdump:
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
  # x86: vfmadd231sd, vfnmsub..., zmm and mask registers. arm64: scalar
  # fmadd/fmsub/fnmadd/fnmsub, vector fmla/fmls, and SVE's fmad/fmsb/fnmla/fnmls.
  string(REGEX MATCHALL "[^\n]*(vf(n)?m(add|sub)[0-9a-z]*|%zmm[0-9]+|%k[1-7]|[ \t]fn?(m(add|sub)|ml[as]|mad|msb)[ \t])[^\n]*"
         found "${out}")
  list(LENGTH found count)
  if(count GREATER 0)
    list(GET found 0 first)
    string(STRIP "${first}" first)
    string(APPEND faults "\n  ${name}: ${count} instructions, the first: ${first}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "fused multiply-add or AVX-512 in solver code:${faults}")
endif()
list(LENGTH OBJECTS checked)
message(STATUS "${checked} objects: no fused multiply-add, no AVX-512")
