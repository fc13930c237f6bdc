# The host functions a plug-in may import, on every platform: the host
# interface plus the structure, size and class queries the gateway's input
# checks use. Read by the export checks, with the helpers they share: the
# argument check, reading a binary tool's report on FILE as a list of lines,
# and the failure report.
set(host_functions
  mexPrintf mexErrMsgTxt mexErrMsgIdAndTxt
  mxGetField_700 mxSetField_700 mxCreateStructArray_700 mxCreateDoubleMatrix_700
  mxGetNumberOfDimensions_700 mxGetDimensions_700 mxGetString_700
  mxGetPr mxGetM mxGetN mxGetNumberOfElements
  mxIsComplex mxIsClass mxIsSparse mxIsStruct mxIsNumeric mxIsLogical mxGetScalar
  mxIsChar mxGetClassName mxGetNumberOfFields mxGetFieldNameByNumber mxCreateString
  mxMalloc mxFree)

function(tool_lines out tool)
  execute_process(COMMAND ${tool} ${ARGN} "${FILE}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${tool} ${ARGN} ${FILE} failed (${rc}): ${errors}")
  endif()
  # Brackets and semicolons would upset CMake's list splitting.
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# FILE must name the plug-in; the tool variable falls back to its default.
macro(require_plugin_file tool_var tool_default)
  if(NOT FILE)
    string(TOLOWER "${tool_var}" tool_shown)
    message(FATAL_ERROR
            "usage: cmake -DFILE=<plug-in> [-D${tool_var}=<${tool_shown}>] -P ${CMAKE_SCRIPT_MODE_FILE}")
  endif()
  if(NOT EXISTS "${FILE}")
    message(FATAL_ERROR "no such file: ${FILE}")
  endif()
  if(NOT ${tool_var})
    set(${tool_var} ${tool_default})
  endif()
endmacro()

# Every failure at once, so one run shows all that is wrong.
function(fail_on failures)
  if(failures)
    list(JOIN failures "\n  " shown)
    message(FATAL_ERROR "${FILE}:\n  ${shown}")
  endif()
endfunction()

# The oldest glibc that FILE must load on, by the machine in its ELF header,
# so that a cross tree holds its own target to its own floor: 2.28 on x86-64
# (what hosts still run), 2.17 on arm64 (its first glibc).
function(oldest_glibc out readelf)
  tool_lines(header ${readelf} -h)
  set(machine "")
  foreach(line IN LISTS header)
    if(line MATCHES "^ *Machine: +(.*[^ ]) *$")
      set(machine "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(machine MATCHES "X86-64")
    set(${out} 2.28 PARENT_SCOPE)
  elseif(machine MATCHES "AArch64")
    set(${out} 2.17 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${FILE}: no glibc floor known for the machine '${machine}'")
  endif()
endfunction()
