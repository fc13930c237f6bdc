// The arithmetic the solve is written in. T is a double (one problem) or a
// vector of lanes (one problem per lane); every operation is exact IEEE
// arithmetic lane by lane, so a lane gives the bits of the single solve.
// A branch of the method is a select on a mask: for a double the mask is a
// bool and the select a plain conditional, which the compiler keeps a branch.
#pragma once

namespace vorta::core {
namespace {

inline double select(bool mask, double if_true, double if_false) {
  return mask ? if_true : if_false;
}
inline bool any(bool mask) { return mask; }

}  // namespace
}  // namespace vorta::core
