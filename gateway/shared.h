// What both plug-ins share: where a field lookup is safe, which settings
// values can be read, which integers fit, and how the entry point is
// exported.
#pragma once

#include "mex.h"

namespace vorta::gateway {

// Hosts disagree on field lookups in anything but a structure with elements
// (an error of their own, or a wild pointer), so those count as "no keys".
inline const mxArray* find_field(const mxArray* s, const char* key) {
  if (!mxIsStruct(s) || mxGetNumberOfElements(s) == 0) return nullptr;
  return mxGetField(s, 0, key);
}

inline bool readable_setting(const mxArray* v) {
  return (mxIsNumeric(v) || mxIsLogical(v)) && !mxIsComplex(v) && !mxIsSparse(v) &&
         mxGetNumberOfElements(v) > 0;
}

// NaN fails both comparisons; bounds are where truncation leaves int32.
inline bool truncates_to_int32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

}  // namespace vorta::gateway

// The only symbol a plug-in exports.
#if defined(_WIN32)
#define VORTA_ENTRY __declspec(dllexport)
#else
#define VORTA_ENTRY __attribute__((visibility("default")))
#endif
