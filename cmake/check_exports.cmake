# Checks the binary interface of a built plug-in:
#   cmake -DFILE=<vorta.mexa64> [-DREADELF=<readelf>] -P check_exports.cmake
# - the only defined global symbol is mexFunction, with the version MEX;
# - every mx/mex function it imports is one the host interface provides;
# - it imports nothing from the C++ library but the runtime's allocation and
#   error hooks, which every host process has;
# - it names libmx.so, libmex.so and libmat.so as needed libraries.
cmake_minimum_required(VERSION 3.20)

if(NOT FILE)
  message(FATAL_ERROR "usage: cmake -DFILE=<plug-in> [-DREADELF=<readelf>] -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "no such file: ${FILE}")
endif()
if(NOT READELF)
  set(READELF readelf)
endif()

set(host_functions
  mexPrintf mexErrMsgTxt
  mxGetField_700 mxSetField_700 mxCreateStructArray_700 mxCreateDoubleMatrix_700
  mxGetPr mxGetM mxGetN mxGetNumberOfElements
  mxIsComplex mxIsClass mxIsSparse mxIsStruct mxIsNumeric mxIsLogical mxGetScalar)
set(needed_libraries libmx.so libmex.so libmat.so)
# C++ runtime imports that need nothing of the C++ library's types:
# operator new/delete, std::terminate and the std::__throw_* helpers.
set(harmless_cxx_regex "^(_Zn[wa]|_Zd[la]|_ZSt9terminatev$|_ZSt[0-9]+__throw_)")

function(run_readelf out)
  execute_process(COMMAND ${READELF} ${ARGN} "${FILE}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} ${ARGN} ${FILE} failed (${rc}): ${errors}")
  endif()
  # Brackets and semicolons would upset CMake's list splitting.
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_readelf(symbol_lines --dyn-syms -W)
set(exports)
set(imports)
set(parsed 0)
foreach(line IN LISTS symbol_lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(NOT line MATCHES "^ *[0-9]+: +[0-9a-f]+ +(0x)?[0-9a-f]+ +[A-Z_]+ +([A-Z_]+) +[A-Z_]+ +([A-Z0-9_]+) +([^ ]+)")
    continue()
  endif()
  math(EXPR parsed "${parsed} + 1")
  set(bind "${CMAKE_MATCH_2}")
  set(ndx "${CMAKE_MATCH_3}")
  set(name "${CMAKE_MATCH_4}")
  if(NOT bind MATCHES "^(GLOBAL|WEAK|UNIQUE)$")
    continue()
  endif()
  if(ndx STREQUAL "UND")
    list(APPEND imports "${name}")
  elseif(NOT ndx STREQUAL "ABS")
    list(APPEND exports "${name}")
  endif()
endforeach()
if(parsed EQUAL 0)
  message(FATAL_ERROR "no dynamic symbols parsed from ${READELF} --dyn-syms -W ${FILE}")
endif()

set(failures)

if(NOT exports STREQUAL "mexFunction@@MEX")
  list(JOIN exports " " shown)
  list(APPEND failures "defined dynamic symbols must be exactly mexFunction@@MEX, found: ${shown}")
endif()

set(unknown_host)
set(cxx_imports)
set(other_imports)
foreach(symbol IN LISTS imports)
  string(REGEX REPLACE "@.*$" "" plain "${symbol}")
  if(plain MATCHES "^(mx|mex)[A-Z_]")
    if(NOT plain IN_LIST host_functions)
      list(APPEND unknown_host "${symbol}")
    endif()
  elseif(plain MATCHES "^_Z")
    if(plain MATCHES "${harmless_cxx_regex}")
      list(APPEND other_imports "${symbol}")
    else()
      list(APPEND cxx_imports "${symbol}")
    endif()
  else()
    list(APPEND other_imports "${symbol}")
  endif()
endforeach()
if(unknown_host)
  list(JOIN unknown_host " " shown)
  list(APPEND failures "imports host functions outside the host interface: ${shown}")
endif()
if(cxx_imports)
  list(JOIN cxx_imports " " shown)
  list(APPEND failures "imports C++ library symbols a host need not provide: ${shown}")
endif()

run_readelf(dynamic_lines -d)
set(needed)
foreach(line IN LISTS dynamic_lines)
  if(line MATCHES "\\(NEEDED\\) +Shared library: <([^>]+)>")
    list(APPEND needed "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(missing)
foreach(library IN LISTS needed_libraries)
  if(NOT library IN_LIST needed)
    list(APPEND missing "${library}")
  endif()
endforeach()
if(missing)
  list(JOIN missing " " shown)
  list(JOIN needed " " have)
  list(APPEND failures "DT_NEEDED lacks ${shown} (has: ${have})")
endif()

if(failures)
  list(JOIN failures "\n  " shown)
  message(FATAL_ERROR "${FILE}:\n  ${shown}")
endif()

list(JOIN imports " " shown_imports)
list(JOIN needed " " shown_needed)
message(STATUS "${FILE}: exports mexFunction@@MEX only")
message(STATUS "imports: ${shown_imports}")
message(STATUS "needed: ${shown_needed}")
