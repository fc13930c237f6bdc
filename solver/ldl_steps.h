// The factor and the solve together with their debug diagnostics, on either
// storage (solver/storage.h). Only a solve that keeps its vectors in the
// records may print, and the diagnostics read those records; a silent solve
// carries no call at all.
#pragma once

#include "instance.h"
#include "solver/console.h"
#include "solver/storage.h"

namespace vorta::VORTA_NS {

template <class V>
inline void factor_step(V& v) {
  factor_values(v.KKT, settings.kkt_reg, v.L, v.d, v.inv_d);
  if (V::talk && settings.debug) {
    console_printf("Squared Frobenius for factorization is %.8g.\n", check_factorization());
  }
}

template <class V>
inline void solve_step(const V& v, const double* b, double* x) {
  solve_values(v.L, v.inv_d, b, x);
  if (V::talk && settings.debug) {
    console_printf("Squared norm for solution is %.8g.\n", check_residual(b, x));
  }
}

}  // namespace vorta::VORTA_NS
