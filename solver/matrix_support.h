// The operators of the standard form: P = 2Q, q = -2Qm, G = -I, h = 0 and no
// equality rows. The size-specific products live in the instance headers.
// The identity and empty blocks are kept as written: they fix, among other
// things, the sign of zero results.
#pragma once

#include "solver/records.h"

namespace vorta::core {
// Internal linkage: every unit, whatever instruction set it is compiled
// for, keeps its own copy (solver/instances.h says why).
namespace {

// A has no rows: nothing to read or write.
template <int N, class T>
void multbymA(T* /*dst*/, const T* /*src*/) {}

template <int N, class T>
void multbymAT(T* dst, const T* /*src*/) {
  for (int i = 0; i < N; ++i) dst[i] = T(0.0);
}

template <int N, class T>
void multbymG(T* dst, const T* src) {
  for (int i = 0; i < N; ++i) dst[i] = src[i];
}

template <int N, class T>
void multbymGT(T* dst, const T* src) {
  for (int i = 0; i < N; ++i) dst[i] = src[i];
}

template <int N, class T>
void fillh(Work<N, T>& w) {
  for (int i = 0; i < N; ++i) w.h[i] = T(0.0);
}

template <int N, class T>
void fillb(Work<N, T>& /*w*/) {}

template <int N, class T>
void fillq(Work<N, T>& w, const Params<N, T>& p) {
  Instance<N>::fillq(p.Q, p.m, w.q);
}

template <int N, class T>
void pre_ops(Work<N, T>& w, const Params<N, T>& p) {
  w.objv_const = Instance<N>::objv_const(p.Q, p.m);
}

}  // namespace
}  // namespace vorta::core
