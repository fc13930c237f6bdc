/* The host's MEX interface as vorta uses it, declared from the documented
 * signatures. The gateway is written against the 32-bit-dimension interface:
 * the field and creation functions bind to the host's "_700" symbols, exactly
 * as a host header compiled for compatible array dimensions does. Octave builds
 * use Octave's own mex.h instead of this file. */
#ifndef VORTA_HOST_MEX_H
#define VORTA_HOST_MEX_H

#include <stdbool.h>
#include <stddef.h>

#if defined(_WIN32)
#if defined(VORTA_BUILDING_HOST)
#define VORTA_HOST_API __declspec(dllexport)
#else
#define VORTA_HOST_API __declspec(dllimport)
#endif
#define VORTA_MEX_ENTRY __declspec(dllexport)
#else
#define VORTA_HOST_API __attribute__((visibility("default")))
#define VORTA_MEX_ENTRY __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#define VORTA_HOST_NORETURN __attribute__((noreturn))
#define VORTA_HOST_PRINTF __attribute__((format(printf, 1, 2)))
#define VORTA_HOST_PRINTF_ID __attribute__((format(printf, 2, 3)))
#else
#define VORTA_HOST_PRINTF_ID
#define VORTA_HOST_NORETURN
#define VORTA_HOST_PRINTF
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef int mwSize;
typedef int mwIndex;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

VORTA_MEX_ENTRY void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

VORTA_HOST_API int mexPrintf(const char *format, ...) VORTA_HOST_PRINTF;
/* Ends the call: control never comes back to the plug-in. */
VORTA_HOST_API void mexErrMsgTxt(const char *message) VORTA_HOST_NORETURN;
/* The same with an identifier ("component:mnemonic") a caller's catch can
 * read; the message is formatted as by printf. */
VORTA_HOST_API void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...)
    VORTA_HOST_NORETURN VORTA_HOST_PRINTF_ID;

VORTA_HOST_API mxArray *mxGetField_700(const mxArray *s, int index, const char *name);
VORTA_HOST_API void mxSetField_700(mxArray *s, int index, const char *name, mxArray *value);
VORTA_HOST_API mxArray *mxCreateStructArray_700(int ndim, const int *dims, int nfields,
                                                const char **field_names);
VORTA_HOST_API mxArray *mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity);
/* Dimension counts and sizes are ints in this interface, so these bind to
 * "_700" symbols too; trailing singleton dimensions are not counted (at least 2). */
VORTA_HOST_API int mxGetNumberOfDimensions_700(const mxArray *a);
VORTA_HOST_API const int *mxGetDimensions_700(const mxArray *a);
/* Copies at most length - 1 characters and a terminating zero; nonzero when
 * the text did not fit or `a` is no character array. */
VORTA_HOST_API int mxGetString_700(const mxArray *a, char *text, int length);

VORTA_HOST_API double *mxGetPr(const mxArray *a);
VORTA_HOST_API size_t mxGetM(const mxArray *a);
VORTA_HOST_API size_t mxGetN(const mxArray *a);
VORTA_HOST_API size_t mxGetNumberOfElements(const mxArray *a);
VORTA_HOST_API bool mxIsComplex(const mxArray *a);
VORTA_HOST_API bool mxIsClass(const mxArray *a, const char *class_name);
VORTA_HOST_API bool mxIsSparse(const mxArray *a);
VORTA_HOST_API bool mxIsStruct(const mxArray *a);
VORTA_HOST_API bool mxIsNumeric(const mxArray *a);
VORTA_HOST_API bool mxIsLogical(const mxArray *a);
VORTA_HOST_API double mxGetScalar(const mxArray *a);
VORTA_HOST_API bool mxIsChar(const mxArray *a);
VORTA_HOST_API const char *mxGetClassName(const mxArray *a);
VORTA_HOST_API int mxGetNumberOfFields(const mxArray *s);
VORTA_HOST_API const char *mxGetFieldNameByNumber(const mxArray *s, int number);
VORTA_HOST_API mxArray *mxCreateString(const char *text);
/* Memory the host frees by itself when the call ends through an error exit. */
VORTA_HOST_API void *mxMalloc(size_t bytes);
VORTA_HOST_API void mxFree(void *p);

#ifdef __cplusplus
}
#endif

#define mxGetField mxGetField_700
#define mxSetField mxSetField_700
#define mxCreateStructArray mxCreateStructArray_700
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700
#define mxGetDimensions mxGetDimensions_700
#define mxGetString mxGetString_700

#endif
