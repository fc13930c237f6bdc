// Static regularisation of one pivot by its expected sign. Both tests are
// strict, so a zero of either sign becomes +r or -r, and a NaN fails the test
// and stays NaN.
#pragma once

#include "solver/lanes.h"

namespace vorta::core {
// Internal linkage: every unit, whatever instruction set it is compiled
// for, keeps its own copy (solver/instances.h says why).
namespace {

template <class T>
T reg_plus(T v, double r) {
  return select(v < 0.0, T(r), v + r);
}
template <class T>
T reg_minus(T v, double r) {
  return select(v > 0.0, T(-r), v - r);
}

}  // namespace
}  // namespace vorta::core
