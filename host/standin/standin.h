// Test-only side of the stand-in host: building the input arrays a caller
// would pass, inspecting what a plug-in handed back, and reading what it
// printed. The host functions themselves are declared in host/mex.h.
#ifndef VORTA_STANDIN_H
#define VORTA_STANDIN_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "mex.h"

#if defined(_WIN32)
#if defined(VORTA_BUILDING_HOST)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif
#else
#define STANDIN_API __attribute__((visibility("default")))
#endif

// What mexErrMsgTxt and mexErrMsgIdAndTxt throw. Its key function lives in
// libmex, so every module shares one type_info and the test host can catch
// it by type.
class STANDIN_API StandinMexError : public std::exception {
 public:
  explicit StandinMexError(const char* message, const char* identifier = "");
  ~StandinMexError() override;
  const char* what() const noexcept override;
  // Empty for mexErrMsgTxt.
  const char* identifier() const noexcept;

 private:
  std::string message_;
  std::string identifier_;
};

extern "C" {

// ---- arrays (libmx) --------------------------------------------------------
// Every array is m x n, column-major. Data pointers may be null for all zeros.

// `im` non-null makes the array complex; `sparse` stores only the nonzeros
// (an entry counts as nonzero when its real or imaginary part is).
STANDIN_API mxArray* standin_double(std::size_t m, std::size_t n, const double* re,
                                    const double* im, bool sparse);
STANDIN_API mxArray* standin_single(std::size_t m, std::size_t n, const float* re);
STANDIN_API mxArray* standin_int32(std::size_t m, std::size_t n, const std::int32_t* re);
STANDIN_API mxArray* standin_logical(std::size_t m, std::size_t n, const bool* re);
// A double array of any number of dimensions (column-major data, may be
// null for zeros); stored as a host does, without trailing singletons.
STANDIN_API mxArray* standin_double_nd(std::size_t ndim, const std::size_t* dims,
                                       const double* re);
// A 1 x strlen(text) character row.
STANDIN_API mxArray* standin_char(const char* text);
// Elements start empty (null), like a freshly created host cell.
STANDIN_API mxArray* standin_cell(std::size_t m, std::size_t n);
// Takes ownership of `value`; false (and `value` destroyed) when k is out of range.
STANDIN_API bool standin_cell_set(mxArray* cell, std::size_t k, mxArray* value);
// A 1 x nelem structure array; all fields of all elements start null.
STANDIN_API mxArray* standin_struct(std::size_t nelem, int nfields, const char** names);
// Stores `value` in field `name` of element k and takes ownership of it,
// destroying what the field held before. False (and `value` destroyed) when
// `s` is no structure, k is out of range or the field does not exist.
STANDIN_API bool standin_struct_set(mxArray* s, std::size_t k, const char* name,
                                    mxArray* value);
STANDIN_API int standin_field_count(const mxArray* s);
// Null when i is out of range or `s` is no structure.
STANDIN_API const char* standin_field_name(const mxArray* s, int i);
// "double", "single", "int32", "logical", "char", "cell" or "struct".
STANDIN_API const char* standin_class_name(const mxArray* a);
// Imaginary part of a complex double array, else null.
STANDIN_API const double* standin_imag(const mxArray* a);

// Frees `a` and everything it holds. Null is allowed.
STANDIN_API void standin_destroy(mxArray* a);
// Arrays created (by the host functions or the extras) and not yet destroyed.
STANDIN_API long standin_live_arrays(void);
// `a` plus every array reachable through its cells and fields.
STANDIN_API long standin_tree_size(const mxArray* a);

// mxGetField calls on an array that has no element at that index (not a
// structure, or too few elements): legal here, but hosts differ on them.
STANDIN_API long standin_lookups_without_element(void);
STANDIN_API void standin_lookups_clear(void);

// Blocks from mxMalloc not yet given back with mxFree.
STANDIN_API long standin_live_blocks(void);

// Calls that break a host function's documented contract (reading data of
// the wrong class, a scalar of an empty array, storing into a missing
// field, ...), one line each since the last clear.
STANDIN_API const char* standin_misuse(void);
STANDIN_API void standin_misuse_clear(void);

// ---- console (libmex) ------------------------------------------------------
// Everything mexPrintf wrote since the last clear.
STANDIN_API const char* standin_console(void);
STANDIN_API void standin_console_clear(void);

}  // extern "C"

#endif
