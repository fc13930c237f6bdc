# The host functions a plug-in may import, on every platform: the host
# interface plus the structure, size and class queries the gateway's input
# checks use. Read by the export checks, with the helper that reads a
# binary tool's report on FILE as a list of lines.
set(host_functions
  mexPrintf mexErrMsgTxt
  mxGetField_700 mxSetField_700 mxCreateStructArray_700 mxCreateDoubleMatrix_700
  mxGetPr mxGetM mxGetN mxGetNumberOfElements
  mxIsComplex mxIsClass mxIsSparse mxIsStruct mxIsNumeric mxIsLogical mxGetScalar)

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
