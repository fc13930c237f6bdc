// Factor and solve of the KKT matrix with the instance's fixed pivot order,
// and their diagnostics, which a printing solve reports when asked.
#pragma once

#include "solver/printer.h"
#include "solver/records.h"

namespace vorta::core {
// Internal linkage: every unit, whatever instruction set it is compiled
// for, keeps its own copy (solver/instances.h says why).
namespace {

template <int N, class T>
void fill_KKT(Work<N, T>& w, const Params<N, T>& p) {
  Instance<N>::fill_kkt_values(p.Q, w.KKT, w.z_over_s, w.zz_diag);
}

// w = K v, both in natural order.
template <int N, class T>
void matrix_multiply(const Work<N, T>& w, T* out, const T* v) {
  Instance<N>::multiply_values(w.KKT, out, v);
}

template <int N>
double check_factorization(const Work<N>& w) {
  return Instance<N>::check_factorization(w.KKT, w.L, w.d);
}

// Squared norm of b - K x; K x is left in perm_buf.
template <int N>
double check_residual(Work<N>& w, const double* b, const double* x) {
  matrix_multiply(w, w.perm_buf, x);
  double sum = 0.0;
  for (int i = 0; i < 3 * N; ++i) {
    const double e = b[i] - w.perm_buf[i];
    sum += e * e;
  }
  return sum;
}

template <int N, class T, class Out>
void ldl_factor(Work<N, T>& w, double kkt_reg, const Out& out) {
  Instance<N>::factor_values(w.KKT, kkt_reg, w.L, w.d, w.inv_d);
  if constexpr (Out::talk) {
    if (out.debug) {
      out.print("Squared Frobenius for factorization is %.8g.\n", check_factorization(w));
    }
  }
}

template <int N, class T, class Out>
void ldl_solve(Work<N, T>& w, const T* b, T* x, const Out& out) {
  Instance<N>::solve_values(w.L, w.inv_d, b, x);
  if constexpr (Out::talk) {
    if (out.debug) out.print("Squared norm for solution is %.8g.\n", check_residual(w, b, x));
  }
}

}  // namespace
}  // namespace vorta::core
