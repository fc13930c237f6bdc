# Checks the units compiled for one instruction set each (batch/unit_*.cpp):
#   cmake -DNM=<nm> -DOBJECTS=<obj;obj> -P check_isa_units.cmake
# Each may define no global or weak symbol but its own entry points (and the
# type descriptions a sanitizer adds): an
# inline function with external linkage compiled there with -mavx2 could be
# the copy the linker keeps for every other unit, and run on a processor
# without AVX2.
cmake_minimum_required(VERSION 3.20)

if(NOT OBJECTS)
  message(FATAL_ERROR "no objects given")
endif()
foreach(object IN LISTS OBJECTS)
  get_filename_component(name "${object}" NAME)
  if(NOT name MATCHES "unit_([a-z0-9]+)\\.cpp")
    message(FATAL_ERROR "${object} is not a per-instruction-set unit")
  endif()
  set(isa "${CMAKE_MATCH_1}")
  execute_process(COMMAND ${NM} -g --defined-only -C "${object}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(entries 0)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] vorta::batch::batch_${isa}_n[12]\\(")
      math(EXPR entries "${entries} + 1")
    elseif(line MATCHES "^[0-9a-fA-F]* *V typeinfo (name )?for ")
      # Data that UBSan's function checks emit: the same bytes in every unit.
    else()
      message(FATAL_ERROR "${name} defines a symbol other units could take: ${line}")
    endif()
  endforeach()
  if(NOT entries EQUAL 2)
    message(FATAL_ERROR "${name}: ${entries} entry points found, 2 expected:\n${out}")
  endif()
endforeach()
