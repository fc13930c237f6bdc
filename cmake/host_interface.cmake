# The host functions a plug-in may import, on every platform: the host
# interface plus the structure, size and class queries the gateway's input
# checks use. Read by the export checks.
set(host_functions
  mexPrintf mexErrMsgTxt
  mxGetField_700 mxSetField_700 mxCreateStructArray_700 mxCreateDoubleMatrix_700
  mxGetPr mxGetM mxGetN mxGetNumberOfElements
  mxIsComplex mxIsClass mxIsSparse mxIsStruct mxIsNumeric mxIsLogical mxGetScalar)
