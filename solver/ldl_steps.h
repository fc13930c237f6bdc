// The factor and the solve together with their debug diagnostics, in two
// flavours: Talk = true for the named routines and any solve that may print,
// Talk = false for the silent solve loop, which then carries no call at all
// and keeps its values in registers.
#pragma once

#include "instance.h"
#include "solver/console.h"

namespace vorta::VORTA_NS {

template <bool Talk>
inline void factor_step() {
  ldl_factor_pivots(settings.kkt_reg);
  if (Talk && settings.debug) {
    console_printf("Squared Frobenius for factorization is %.8g.\n", check_factorization());
  }
}

template <bool Talk>
inline void solve_step(const double* b, double* x) {
  ldl_solve_sweeps(b, x);
  if (Talk && settings.debug) {
    console_printf("Squared norm for solution is %.8g.\n", check_residual(b, x));
  }
}

}  // namespace vorta::VORTA_NS
